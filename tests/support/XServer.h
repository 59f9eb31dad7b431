#pragma once

#include <QProcess>
#include <QString>

// A private virtual X server (Xvfb) on a display number of its own, for the tests and the
// benchmarks that show real windows. Nothing listens on TCP. The server ends with this object,
// or with the process that started it, however that ends.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts the server and returns once its socket file answers.
    bool start(int timeoutMs = 20000);
    void stop();
    bool running() const { return process_.state() == QProcess::Running; }
    // ":N"
    QString display() const { return display_; }
    QString errorString() const { return error_; }

private:
    QProcess process_;
    QString display_;
    QString error_;
};
