#pragma once

#include "AccessibilityBus.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace e2e {

// The tool tips of one running program, as a screen reader hears of them: a client of the
// accessibility bus (atspi_tooltip_client.py) that reports every tip the program shows.
class TooltipClient
{
public:
    explicit TooltipClient(const AccessibilityBus &bus)
        : bus_(bus)
    {
    }
    ~TooltipClient();
    TooltipClient(const TooltipClient &) = delete;
    TooltipClient &operator=(const TooltipClient &) = delete;

    // Starts the client for the program with that pid and waits until it finds the program on
    // the bus. The client gives up after deadlineMs.
    bool start(qint64 pid, int deadlineMs);
    QString errorString() const { return error_; }

    // The tips heard, up to one that matches; the last one heard, if any, else what went wrong,
    // is left in `heard`.
    bool waitFor(const QRegularExpression &tip, QString *heard);
    // What the client wrote to its standard error so far.
    QString errors();
    void stop();

private:
    const AccessibilityBus &bus_;
    QProcess client_;
    QString error_;
};

} // namespace e2e
