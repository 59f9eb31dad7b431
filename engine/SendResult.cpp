/*
 * A send's outcome is put into words here, chosen by its status. Failures of single addresses are
 * joined into one line, used both when some addresses took the line and when several all failed;
 * the other statuses have a fixed sentence filled from the result's fields.
 */
#include "SendResult.h"

#include "ChatEngine.h"

namespace {

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string failureText(const SendResult::AddressFailure &failure)
{
    return "Send Error #" + std::to_string(failure.code) + " (" + failure.description + ")";
}

// "Not sent to a: Send Error #n (text); not sent to b: ..."
std::string addressFailuresText(const std::vector<SendResult::AddressFailure> &failures)
{
    std::string text;
    for (const SendResult::AddressFailure &failure : failures) {
        text += text.empty() ? "Not sent to " : "; not sent to ";
        // An empty address is shown as a pair of quotes, so that the notice still has something to
        // point at.
        text += (failure.address.empty() ? std::string("\"\"") : failure.address) + ": "
            + failureText(failure);
    }
    return text;
}

} // namespace

std::string SendResult::reason() const
{
    switch (status) {
    case Status::Sent:
        // A partial success still has something to tell: the addresses that missed the line.
        // Without failures the text is empty.
        return addressFailuresText(failures);
    case Status::Empty:
        return "Nothing sent: the line is empty";
    case Status::TooLong:
        return "Not sent: the line is " + std::to_string(bytes)
            + " bytes long, and no copy shows more than "
            + std::to_string(ChatEngine::maxChatLineBytes);
    case Status::Failed:
        // With one address the notice is as it always was.
        if (addressCount > 1 && !failures.empty())
            return addressFailuresText(failures);
        // Also reached when composing failed for want of a socket: addressCount is then still 0
        // and failures is empty, so code and description are all there is to show.
        return "Not sent: Send Error #" + std::to_string(code) + " (" + description + ")";
    case Status::Waiting:
        return "Waiting for the address of " + joined(waitingFor);
    case Status::Busy:
        return "Not sent: " + std::to_string(ChatEngine::maxWaitingLines)
            + " lines already wait for the address of " + joined(waitingFor);
    }
    // Every named status has returned by now; this covers a value outside the enum.
    return {};
}
