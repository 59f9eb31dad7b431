#pragma once

#include "VirtualDisplay.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace e2e {

// The accessibility bus of a virtual display, as a screen reader on a desktop meets it: the
// launcher owns org.a11y.Bus on the display's session bus and starts the bus, which starts the
// registry when the first client asks for it. Its sockets are files in a runtime folder of its
// own, so programs in the test's network namespaces reach it too.
class AccessibilityBus
{
public:
    // Debian's own Python, which has pyatspi; a python3 earlier on the PATH may not. Its clients
    // run with -B, so that the module they share leaves no cache in the source tree.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }

    explicit AccessibilityBus(const VirtualDisplay &display)
        : display_(display)
    {
    }
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // Why the bus or its Python client cannot run here, or an empty string.
    static QString missing();
    // Starts the launcher and waits until it answers for the bus.
    bool start();
    void stop();
    QString errorString() const { return error_; }

    // The display's environment with the bus's runtime folder, for the bus's clients.
    QProcessEnvironment environment() const;
    // What a program started on the display needs to serve the bus whatever the desktop's
    // settings say, as variables of its environment.
    QMap<QString, QString> programVariables() const;

private:
    const VirtualDisplay &display_;
    QTemporaryDir runtimeDirectory_;
    QProcess launcher_;
    QString error_;
};

} // namespace e2e
