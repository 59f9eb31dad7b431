#include "XServer.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Whether an X server accepts connections on the display's socket file, the way a client in
// another network namespace has to reach it (the abstract socket belongs to the namespace the
// server was started in).
bool socketAnswers(int number)
{
    const QByteArray path = QFile::encodeName(u"/tmp/.X11-unix/X%1"_s.arg(number));
    sockaddr_un address {};
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// The process that holds the display's lock file, or 0.
qint64 lockHolder(int number)
{
    QFile lock(u"/tmp/.X%1-lock"_s.arg(number));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.readAll().trimmed().toLongLong();
}

} // namespace

XServer::~XServer()
{
    stop();
}

bool XServer::start(int timeoutMs)
{
    // The number is ours to choose, not one that Xvfb finds with -displayfd: to find one, Xvfb
    // makes and removes the sockets of every number it tries, and so removes the socket file of
    // a live server whose abstract socket it found taken, cutting off that server's clients in
    // other network namespaces. Given a number, Xvfb takes the number's lock file before it
    // makes any socket, and ends at once when a live server holds it; then the next is tried.
    const int first = 100 + int(QCoreApplication::applicationPid() % 800);
    for (int number = first; number < first + 100; ++number) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        zindrel::test::endWithTest(process_);
        // -noreset: by default the server resets itself whenever its last client leaves, as
        // between two tests, and a program that connects during the reset is turned away.
        process_.start(u"Xvfb"_s,
            { u":%1"_s.arg(number), u"-noreset"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s,
                u"1024x768x24"_s });
        if (!process_.waitForStarted(timeoutMs)) {
            error_ = u"Xvfb did not start: "_s + process_.errorString();
            return false;
        }
        // Ready once its own socket answers: the lock names this server, so the socket is not
        // one of another server that held the number a moment ago.
        const QDeadlineTimer deadline(timeoutMs);
        bool ready = false;
        while (running() && !deadline.hasExpired()) {
            if (lockHolder(number) == process_.processId() && socketAnswers(number)) {
                ready = true;
                break;
            }
            process_.waitForFinished(20);
        }
        if (ready) {
            display_ = u":%1"_s.arg(number);
            return true;
        }
        const bool ended = !running();
        const QString output = QString::fromLocal8Bit(process_.readAll()).trimmed();
        stop();
        error_ = ended ? u"Xvfb on :%1 ended: %2"_s.arg(number).arg(output)
                       : u"Xvfb on :%1 did not answer in time: %2"_s.arg(number).arg(output);
        if (!ended)
            return false;
    }
    return false;
}

void XServer::stop()
{
    display_.clear();
    zindrel::test::stopProcess(process_);
}
