/*
 * Turns send results and lists of waiting names into translated sentences. The functions keep no
 * state and build on one another: names are joined in one place for the busy, waiting and exit
 * texts, and a refusal that concerns several addresses is handed to the per-address wording. Bytes
 * from the engine become text here, just before they are put into a sentence.
 */
#include "SendFeedback.h"

#include "ChatEngine.h"
#include "widgets/TextFromBytes.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Free functions have no class to supply a translation context, so this fixes one for the wordings
// below.
QString tr(const char *text)
{
    return QCoreApplication::translate("SendFeedback", text);
}

} // namespace

namespace SendFeedback {

QString namesText(const std::vector<std::string> &names)
{
    QStringList texts;
    for (const std::string &name : names)
        texts << textFromBytes(name);
    return texts.join(QStringLiteral(", "));
}

QString addressFailuresText(const SendResult &result)
{
    QStringList parts;
    for (const SendResult::AddressFailure &failure : result.failures) {
        // An empty address shows as a pair of quotation marks, so that the sentence does not read
        // "not sent to :".
        parts << tr("not sent to %1: Send Error #%2 (%3)")
                     .arg(failure.address.empty() ? QStringLiteral("\"\"")
                                                  : textFromBytes(failure.address))
                     .arg(failure.code)
                     .arg(textFromBytes(failure.description));
    }
    QString text = parts.join(QStringLiteral("; "));
    // The parts start in lower case because they may follow a semicolon; only the first letter of
    // the joined text is raised. The check keeps text[0] from being read when there were no
    // failures.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString refusalText(const SendResult &result)
{
    switch (result.status) {
    case SendResult::Status::Busy:
        return tr("Not sent: %1 lines already wait for the address of %2")
            .arg(ChatEngine::maxWaitingLines)
            .arg(namesText(result.waitingFor));
    case SendResult::Status::TooLong:
        return tr("Not sent: the line is %1 bytes long, and no copy shows more than %2")
            .arg(result.bytes)
            .arg(ChatEngine::maxChatLineBytes);
    case SendResult::Status::Failed:
        // With several addresses each failure has to name its own; with one, the code and
        // description are enough.
        if (result.addressCount > 1)
            return addressFailuresText(result);
        return tr("Not sent: Send Error #%1 (%2)")
            .arg(result.code)
            .arg(textFromBytes(result.description));
    default:
        // Any other status falls back on the result's own reason.
        return textFromBytes(result.reason());
    }
}

QString waitingText(const std::vector<std::string> &names)
{
    return tr("Waiting for the address of %1").arg(namesText(names));
}

QString unsentLinesQuestion(std::size_t waiting, const std::vector<std::string> &names)
{
    if (waiting == 1) {
        return tr("1 line still waits for the address of %1 and will not be sent. Exit anyway?")
            .arg(namesText(names));
    }
    // Each arg fills the lowest marker left, so the count must come before the names: 3 and "a, b"
    // give "3 lines still wait for the address of a, b".
    return tr("%1 lines still wait for the address of %2 and will not be sent. Exit anyway?")
        .arg(waiting)
        .arg(namesText(names));
}

} // namespace SendFeedback
