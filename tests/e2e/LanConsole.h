#pragma once

#include "Lan.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// zindrel-console (program) run on a host of the LAN under the host's name, with the settings
// file at settingsPath, its output collected.
class LanConsole
{
public:
    LanConsole(const QString &program, const Host &host, const QString &settingsPath,
        const QStringList &arguments);
    ~LanConsole();
    LanConsole(const LanConsole &) = delete;
    LanConsole &operator=(const LanConsole &) = delete;

    bool started();
    bool finished();
    int exitCode() const { return process_.exitCode(); }

    // Standard output so far, one entry a line.
    QStringList lines();
    QString errors();

private:
    QString program_;
    QProcess process_;
    QByteArray output_;
};

// Whether a datagram socket of the host's namespace is bound to the port.
bool udpPortBound(const Lan &lan, const Host &host, int port);

} // namespace e2e
