// A chat session of zindrel-console in this process, between pipes, with the lookup of the send
// address's name held at a gate as behind a name server that does not answer. A line that still
// waits for its address when the session ends is written to standard error as not sent, and the
// exit status tells it; a line whose answer comes after the input's end still leaves.

#include "ConsoleSession.h"

#include "AddressResolution.h"
#include "GatedLookup.h"
#include "SettingsFile.h"
#include "UdpPeer.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

namespace {

// A pipe whose ends close with it.
class Pipe
{
public:
    Pipe()
    {
        std::array<int, 2> ends {};
        if (::pipe2(ends.data(), O_CLOEXEC) == 0) {
            read_ = ends[0];
            write_ = ends[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isValid() const { return read_ >= 0; }
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    void closeRead() { closeEnd(read_); }
    void closeWrite() { closeEnd(write_); }

    // Everything up to the end, once every write end has gone.
    QByteArray readAll() const
    {
        QByteArray all;
        std::array<char, 4096> buffer {};
        for (;;) {
            const ssize_t got = ::read(read_, buffer.data(), buffer.size());
            if (got <= 0)
                return all;
            all.append(buffer.data(), got);
        }
    }

private:
    static void closeEnd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int read_ = -1;
    int write_ = -1;
};

} // namespace

class ConsoleSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void lineStillWaitingAtTheEnd_data();
    void lineStillWaitingAtTheEnd();
};

void ConsoleSessionTest::lineStillWaitingAtTheEnd_data()
{
    QTest::addColumn<bool>("inputEnds");
    QTest::addColumn<bool>("answered"); // the lookup answers; otherwise SIGTERM ends the session
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("errors");

    const QByteArray notSent = "zindrel-console: not sent (no address for pc-lisa yet): hello\n";
    QTest::newRow("stop signal, input open") << false << false << 1 << notSent;
    QTest::newRow("stop signal after the input's end") << true << false << 1 << notSent;
    QTest::newRow("answer after the input's end: the line leaves")
        << true << true << 0 << QByteArray();
}

void ConsoleSessionTest::lineStillWaitingAtTheEnd()
{
    QFETCH(bool, inputEnds);
    QFETCH(bool, answered);
    QFETCH(int, status);
    QFETCH(QByteArray, errors);

    UdpPeer listener;
    QVERIFY(listener.isValid());
    const SettingsFile settings;
    QVERIFY(settings.isValid());
    QVERIFY(settings.write(
        NetworkSettings { "pc-lisa", "127.0.0.2", std::to_string(listener.port()) }));
    Pipe input;
    Pipe output;
    Pipe error;
    QVERIFY(input.isValid() && output.isValid() && error.isValid());
    QVERIFY(::write(input.writeEnd(), "hello\n", 6) == 6);

    ConsoleOptions options;
    options.settingsPath = settings.nativePath();
    ConsoleSession session(options, input.readEnd(), output.writeEnd(), error.writeEnd());
    GatedLookup gate("127.0.0.1");
    session.setAddressLookup(addressLookupThrough(gate));
    int exitStatus = -1;
    std::thread running([&] { exitStatus = session.run(); });
    // Should a check fail on the way, the session ends as the input's end and the answer end it.
    const auto join = qScopeGuard([&] {
        gate.release();
        input.closeWrite();
        if (running.joinable())
            running.join();
    });

    // The line was read and sent, and waits for the address of pc-lisa.
    QVERIFY(gate.waitForStarted(1));
    if (inputEnds)
        input.closeWrite();
    if (answered)
        gate.release();
    else
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    running.join();

    QCOMPARE(exitStatus, status);
    error.closeWrite();
    QCOMPARE(error.readAll(), errors);
    if (answered) {
        const std::optional<QByteArray> datagram = listener.receive();
        QVERIFY(datagram);
        const QList<QByteArray> lines { QByteArray::fromStdString(
                                            "<" + localHostName() + "> hello"),
            QByteArray::fromStdString("<" + systemHostName() + "> hello") };
        QVERIFY2(lines.contains(*datagram), datagram->constData());
    }
}

QTEST_GUILESS_MAIN(ConsoleSessionTest)
#include "ConsoleSessionTest.moc"
