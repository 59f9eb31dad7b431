/*
 * Runs a Python client as a child process and talks to it over its pipes: start() writes the pid
 * to its standard input and waits for the line READY, and waitFor() then reads the lines that
 * follow, each TIP with a JSON object or FAILED with a reason. Lines not yet read stay buffered in
 * the process object between calls, so start() has to succeed before waitFor() is of use.
 */
#include "TooltipClient.h"

#include "Command.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace e2e {

TooltipClient::~TooltipClient()
{
    stop();
}

bool TooltipClient::start(qint64 pid, int deadlineMs)
{
    client_.setProcessEnvironment(bus_.environment());
    endWithTest(client_);
    client_.start(AccessibilityBus::python(),
        { u"-B"_s, QStringLiteral(ZINDREL_ATSPI_TOOLTIP_CLIENT), QString::number(deadlineMs) });
    if (!client_.waitForStarted(patienceMs)) {
        error_ = client_.errorString();
        return false;
    }
    client_.write(QByteArray::number(pid) + '\n');
    // Also ends when the client exits, so that a client that dies early fails here without using
    // up the whole wait.
    const bool ready = waitUntil([&] {
        return client_.canReadLine() || client_.state() != QProcess::Running;
    }) && client_.readLine().trimmed() == "READY";
    if (!ready) {
        error_ = u"the tip client found no window: "_s
            + QString::fromUtf8(client_.readAll() + client_.readAllStandardError());
        return false;
    }
    return true;
}

bool TooltipClient::waitFor(const QRegularExpression &tip, QString *heard)
{
    return waitUntil(
               [&] {
                   // Stops at the first match and leaves later lines buffered for the next call.
                   while (client_.canReadLine()) {
                       const QString line = QString::fromUtf8(client_.readLine()).trimmed();
                       if (line.startsWith(u"FAILED"_s)) {
                           *heard = line;
                           return true;
                       }
                       // The line TIP {"text":"Send"} leaves Send in heard.
                       if (line.startsWith(u"TIP "_s))
                           *heard = QJsonDocument::fromJson(line.mid(4).toUtf8())
                                        .object()
                                        .value(u"text"_s)
                                        .toString();
                       if (tip.match(*heard).hasMatch())
                           return true;
                   }
                   return client_.state() != QProcess::Running;
               },
               patienceMs, 20)
        && tip.match(*heard).hasMatch();
}

QString TooltipClient::errors()
{
    return QString::fromUtf8(client_.readAllStandardError());
}

void TooltipClient::stop()
{
    // Lets the destructor follow an explicit stop() without effect.
    if (client_.state() == QProcess::NotRunning)
        return;
    client_.closeWriteChannel();
    stopProcess(client_);
}

} // namespace e2e
