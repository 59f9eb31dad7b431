/*
 * Runs the peer program on a host of the test LAN through the ip command: to its end, in the
 * background, or as a listener whose output is parsed. start() has to succeed first. After that
 * each accessor calls readLines(), which turns the complete lines printed so far into entries of
 * three lists that grow together, so one index means the same datagram in all of them. waitFor()
 * repeats this until a payload turns up or time runs out.
 */
#include "PeerListener.h"

#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

namespace e2e {

QString peerProgram()
{
    return QStringLiteral(ZINDREL_PEER_BINARY);
}

CommandResult runPeer(const Host &host, const QStringList &arguments, int timeoutMs)
{
    return runCommand(
        u"ip"_s, Lan::inside(host, QStringList { peerProgram() } + arguments), timeoutMs);
}

std::unique_ptr<BackgroundCommand> startPeer(const Host &host, const QStringList &arguments)
{
    return std::make_unique<BackgroundCommand>(
        u"ip"_s, Lan::inside(host, QStringList { peerProgram() } + arguments));
}

PeerListener::PeerListener(const Host &host, int port, int seconds, QStringList options)
    : host_(host)
    , port_(port)
    , seconds_(seconds)
    , options_(std::move(options))
{
}

PeerListener::~PeerListener()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool PeerListener::start()
{
    endWithTest(process_);
    process_.start(u"ip"_s,
        Lan::inside(host_,
            QStringList { peerProgram(), u"listen"_s, QString::number(port_), u"--seconds"_s,
                QString::number(seconds_) }
                + options_));
    QDeadlineTimer deadline(patienceMs);
    // One wait may bring only part of a line, hence the loop. It also ends when the peer exits
    // early, for instance because the port is taken, and the check below then fails.
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning
        && !deadline.hasExpired())
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    if (process_.readLine() != "ready\n") {
        error_ = u"the peer on %1 does not listen on port %2: %3"_s.arg(host_.name)
                     .arg(port_)
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
        return false;
    }
    return true;
}

void PeerListener::readLines()
{
    // "rx HEX", with " ttl T", " from ADDR" and " to D local L" after it as the options ask;
    // HEX is empty for an empty datagram.
    while (process_.canReadLine()) {
        // split() keeps empty fields, so "rx  to D local L" still has its empty payload at index 1
        // and "to" at index 2.
        const QList<QByteArray> fields = process_.readLine().trimmed().split(' ');
        if (fields.value(0) != "rx")
            continue;
        Arrival arrival { QByteArray::fromHex(fields.value(1)), {}, {} };
        if (const qsizetype to = fields.indexOf("to"); to > 0 && fields.value(to + 2) == "local") {
            arrival.destination = QString::fromLatin1(fields.value(to + 1));
            arrival.receivingAddress = QString::fromLatin1(fields.value(to + 3));
        }
        datagrams_.append(arrival.payload);
        arrivals_.append(arrival);
        const qsizetype from = fields.indexOf("from");
        // An empty entry is added when no sender was printed, which keeps this list in step with
        // the other two.
        senders_.append(from > 0 ? QString::fromLatin1(fields.value(from + 1)) : QString());
    }
}

const QList<PeerListener::Arrival> &PeerListener::arrivals()
{
    readLines();
    return arrivals_;
}

const QStringList &PeerListener::senders()
{
    readLines();
    return senders_;
}

const QList<QByteArray> &PeerListener::datagrams()
{
    readLines();
    return datagrams_;
}

bool PeerListener::waitFor(const QByteArray &payload, int timeoutMs)
{
    return waitUntil([&] { return datagrams().contains(payload); }, timeoutMs);
}

} // namespace e2e
