#pragma once

// What the accessibility probes share: one JSON object a line on the standard output, a wait that
// keeps the events flowing, and the failure line.

#include <QAccessible>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace probe {

inline void print(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

inline int fail(const char *reason)
{
    std::printf("FAILED %s\n", reason);
    return 1;
}

// How long to wait for the bridge, in milliseconds: the first argument.
inline int timeoutFrom(int argc, char *argv[])
{
    return argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
}

// Waits until Qt's bridge has found the accessibility bus; false, with the failure printed, when
// it never does.
inline bool waitForBridge(int timeoutMs)
{
    if (waitFor([] { return QAccessible::isActive(); }, timeoutMs))
        return true;
    fail("Qt's accessibility bridge never became active");
    return false;
}

// Shows the window, active, with the focus in the input line; false, with the failure printed,
// when the line never has it.
inline bool showWithFocus(QWidget &window, QWidget *inputLine, int timeoutMs)
{
    window.show();
    window.activateWindow();
    inputLine->setFocus();
    if (waitFor([inputLine] { return inputLine->hasFocus(); }, timeoutMs))
        return true;
    fail("the input line never had the focus");
    return false;
}

} // namespace probe
