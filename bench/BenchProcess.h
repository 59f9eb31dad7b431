#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// A program that a benchmark starts and ends, as a user would start it: in a directory of its own
// (which may hold a zindrel.ini), on the offscreen platform unless a display is given.
class BenchProcess
{
public:
    BenchProcess();
    ~BenchProcess(); // kills the program when it still runs

    BenchProcess(const BenchProcess &) = delete;
    BenchProcess &operator=(const BenchProcess &) = delete;

    // zindrel.ini in the program's directory: the send and receive addresses and the port.
    bool writeSettings(std::uint16_t port, const std::string &sendAddress = "127.0.0.1",
        const std::string &receiveAddress = "127.0.0.1");
    // On this X display (":12") through xcb rather than offscreen.
    void setDisplay(const QString &display) { display_ = display; }
    // Has Qt load the program probe (ProgramProbePlugin.cpp) into the program; before start().
    void loadProbe() { probe_ = true; }

    bool start(const QString &program, const QStringList &arguments = {});
    pid_t pid() const;
    bool running() const { return process_.state() == QProcess::Running; }
    // The next line of standard output that starts with prefix, or nothing on the timeout.
    std::optional<QByteArray> waitForOutputLine(const QByteArray &prefix, int timeoutMs = 20000);
    void kill();

    // What the probe tells; a figure the program does not report is left empty.
    struct ProbeAnswer
    {
        std::optional<std::uint64_t> droppedLines; // by the program's bounded queue, so far
        std::optional<std::uint64_t> benchLines; // bench lines handed to the log, so far
    };
    // Asks the probe; nothing when it did not answer in time (not loaded, or the program busy).
    std::optional<ProbeAnswer> askProbe(int timeoutMs = 20000);

    // Standard error so far, for a report of what went wrong.
    QByteArray errorOutput() const;
    QString directory() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    QProcess process_;
    QString display_;
    bool probe_ = false;
    int questions_ = 0;
};

// A UDP port on 127.0.0.1 that nothing is bound to right now.
std::uint16_t freeUdpPort();

// Waits until the process has a UDP socket bound to the port; false on the timeout.
bool waitForUdpPort(pid_t pid, std::uint16_t port, int timeoutMs = 20000);

// The directory of this benchmark's executable, where the other benchmark programs are.
QString benchDirectory();
