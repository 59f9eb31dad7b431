/*
 * Runs a program as a child process in a temporary directory and talks to it over standard input
 * and output. The display and the probe must be chosen before the start, because the environment
 * is put together there. Questions to the probe go in as numbered lines, and the answers are
 * picked out of the same output that callers wait on. Two free functions serve UDP ports: one
 * finds a port, the other polls until the process holds it.
 */
#include "BenchProcess.h"

#include "ProcessProbe.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BenchProcess::BenchProcess()
{
    process_.setWorkingDirectory(directory_.path());
    // Kept in a file, standard error can be read at any time, also after the program has ended.
    process_.setStandardErrorFile(directory_.filePath(QStringLiteral("stderr.txt")));
}

BenchProcess::~BenchProcess()
{
    // The program has to be gone before the members are destroyed, since directory_ then removes
    // the directory it runs in.
    kill();
}

bool BenchProcess::writeSettings(
    std::uint16_t port, const std::string &sendAddress, const std::string &receiveAddress)
{
    QFile file(directory_.filePath(QStringLiteral("zindrel.ini")));
    const QByteArray text = "[CONFIG]\r\nsend_ip_addr=" + QByteArray::fromStdString(sendAddress)
        + "\r\nrecv_ip_addr=" + QByteArray::fromStdString(receiveAddress)
        + "\r\nudp_port=" + QByteArray::number(port) + "\r\n";
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool BenchProcess::start(const QString &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display_.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.remove(QStringLiteral("XAUTHORITY"));
    }
    if (probe_) {
        const QString plugins = benchDirectory() + QStringLiteral("/plugins");
        const QString path = environment.value(QStringLiteral("QT_PLUGIN_PATH"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
            path.isEmpty() ? plugins : plugins + QLatin1Char(':') + path);
        environment.insert(
            QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("zindrelprobe"));
    }
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory_.path());
    process_.setProcessEnvironment(environment);
    // A relative path means one from here, not from the program's own directory.
    const QFileInfo file(program);
    // A name that is no existing file is passed on as given, so that a bare command name is still
    // looked up in PATH.
    process_.start(file.exists() ? file.absoluteFilePath() : program, arguments);
    return process_.waitForStarted(20000);
}

pid_t BenchProcess::pid() const
{
    return static_cast<pid_t>(process_.processId());
}

// Lines without the prefix are read and thrown away, so a caller that wants several lines must ask
// for them in the order they are printed.
std::optional<QByteArray> BenchProcess::waitForOutputLine(const QByteArray &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines are drained before the state is checked, so output already read from a
        // program that has ended is still found.
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith(prefix))
                return line;
        }
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            return std::nullopt;
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

std::optional<BenchProcess::ProbeAnswer> BenchProcess::askProbe(int timeoutMs)
{
    // Numbered, so that an answer that came too late for an earlier question is not taken for
    // this one's.
    const QByteArray tag = QByteArray::number(++questions_);
    process_.write("ask " + tag + '\n');
    if (!process_.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    // The space after the tag keeps question 1 from taking an answer tagged 12.
    const auto line = waitForOutputLine("zindrel-probe " + tag + ' ', timeoutMs);
    if (!line)
        return std::nullopt;
    // zindrel-probe <tag> dropped <n or -> lines <n or ->
    const QList<QByteArray> words = line->split(' ');
    if (words.size() != 6 || words[2] != "dropped" || words[4] != "lines")
        return std::nullopt;
    const auto figure = [](const QByteArray &word) -> std::optional<std::uint64_t> {
        // A "-" does not parse and leaves that one figure empty, while the answer as a whole still
        // counts.
        bool ok = false;
        const qulonglong value = word.toULongLong(&ok);
        return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
    };
    return ProbeAnswer { figure(words[3]), figure(words[5]) };
}

void BenchProcess::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(20000);
}

QByteArray BenchProcess::errorOutput() const
{
    QFile file(directory_.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint16_t freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    std::uint16_t port = 0;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname() tells which port it
    // took. The result stays 0 when one of the calls fails.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &length) == 0)
        port = ntohs(sin.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool waitForUdpPort(pid_t pid, std::uint16_t port, int timeoutMs)
{
    const ProcessProbe probe(pid);
    QDeadlineTimer deadline(timeoutMs);
    // The socket is looked for before the deadline is checked, so even a zero timeout gets one
    // look.
    while (!probe.udpSocket(port)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString benchDirectory()
{
    // The link leads to the running executable whatever the working directory is; /a/b/tool gives
    // /a/b.
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
}
