#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace e2e {

// A D-Bus session bus of the test's own, so that what the program asks of the desktop (a
// notification, the attention request's companions) meets the same bus on every machine,
// whether or not the machine runs one. It listens on a socket file, not an abstract socket, so
// that programs in the test's network namespaces reach it too.
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool start();
    void stop();
    bool running() const { return daemon_.state() == QProcess::Running; }
    QString address() const { return address_; }
    QString errorString() const { return error_; }

private:
    QTemporaryDir directory_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

} // namespace e2e
