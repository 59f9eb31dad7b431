/*
 * Runs a console session inside the test process and checks what it returns, what it writes to its
 * error stream and what reaches a UDP peer. The one-line cases call run() on the test's thread and
 * read the pipes afterwards; the chat and waiting-line cases run it on a second thread and feed it
 * through a pipe. A case that starts a thread must end the input and join before it reads the
 * status. The settings file ties the two sides together, as it carries the port that the peer got.
 */
#include "ConsoleSession.h"

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "GatedLookup.h"
#include "OwnChatLines.h"
#include "SettingsFile.h"
#include "UdpPeer.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using zindrel::test::defaultWaitMs;

namespace {

const char sessionAddress[] = "127.0.0.2";

// A pipe whose ends close with it, unless one was closed before.
struct Pipe
{
    // -1 marks an end that is not open; isValid() and closeEnd() both go by it.
    std::array<int, 2> fds { -1, -1 };

    Pipe()
    {
        if (::pipe2(fds.data(), O_CLOEXEC) != 0)
            fds = { -1, -1 };
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    // A copy would hold the same descriptor numbers, and both destructors would close them.
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isValid() const { return fds[0] >= 0 && fds[1] >= 0; }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    void closeRead() { closeEnd(fds[0]); }
    void closeWrite() { closeEnd(fds[1]); }

    // True only if the whole of the bytes went in; a short write and the -1 of an error both give
    // false.
    bool write(const QByteArray &bytes) const
    {
        return ::write(fds[1], bytes.constData(), static_cast<std::size_t>(bytes.size()))
            == bytes.size();
    }

    // What the pipe holds now, without waiting.
    QByteArray drain() const
    {
        QByteArray bytes;
        pollfd wait { fds[0], POLLIN, 0 };
        // The zero timeout makes poll() return at once, so read() is called only when there is
        // something to read and an open but empty pipe can't block the test. Once the write end is
        // closed, bytes already in the pipe are still read first.
        while (::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, got);
        }
        return bytes;
    }

private:
    // Takes the descriptor by reference and resets it to -1, so closing twice does nothing.
    // Without the reset the destructor could close a number that the process has since given to
    // another file.
    static void closeEnd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

ConsoleOptions optionsFor(ConsoleOptions::Mode mode, const SettingsFile &file)
{
    ConsoleOptions options;
    options.mode = mode;
    options.settingsPath = file.nativePath();
    return options;
}

} // namespace

// A run of the console in the test's own process, on pipes for its standard streams: the
// settings file it reads, the exit status it gives, and the lines between the pipes and a
// loopback peer. The peer holds the port on 127.0.0.1, where the session sends; the session
// receives on 127.0.0.2.
class ConsoleSessionTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row. The new peer
    // replaces the last one, so a datagram left unread by one row can't be counted in the next,
    // and the settings are rewritten with the new peer's port.
    void init()
    {
        peer_.emplace();
        QVERIFY(peer_->isValid());
        QVERIFY(settings_.isValid());
        QVERIFY(settings_.write(
            SettingsFile::textOf({ "127.0.0.1", sessionAddress, std::to_string(peer_->port()) })));
    }

    void sendOneLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("sent"); // the text the peer receives; empty for none
        QTest::addColumn<QString>("error");
        QTest::newRow("line sent")
            << "hello there"_ba << ConsoleSession::exitDone << "hello there"_ba << QString();
        QTest::newRow("empty line refused")
            << QByteArray() << ConsoleSession::exitNotSent << QByteArray()
            << u"Nothing sent: the line is empty\n"_s;
        // "too long" is a marker, not the expected message: the test body sees it and checks the
        // reason with isTooLongReason() for the 300 bytes given here.
        QTest::newRow("line too long refused")
            << QByteArray(300, 'x') << ConsoleSession::exitNotSent << QByteArray() << u"too long"_s;
    }

    void sendOneLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(QByteArray, sent);
        QFETCH(QString, error);
        Pipe errors;
        QVERIFY(errors.isValid());
        ConsoleOptions options = optionsFor(ConsoleOptions::Mode::Send, settings_);
        options.sendText = text.toStdString();

        // Input and output are -1 because this case gives the session nothing but an error stream.
        // run() has returned before the pipe is drained, so one drain() gets the whole message.
        QCOMPARE(ConsoleSession(options, -1, -1, errors.writeEnd()).run(), status);
        const QString written = QString::fromUtf8(errors.drain());
        if (error == u"too long"_s)
            QVERIFY2(isTooLongReason(written.chopped(1), 300), qPrintable(written));
        else
            QCOMPARE(written, error);
        ReceivedDatagrams received(*peer_);
        if (sent.isEmpty()) {
            // The peer's own datagram to itself comes alone.
            QVERIFY(peer_->sendTo(peer_->port(), "mark"));
            // The list is compared whole. Had the refused line gone out, it would have been sent
            // before the mark, and the list could not equal the mark alone.
            QTRY_COMPARE(received.datagrams(), QList<QByteArray> { "mark"_ba });
        } else {
            QTRY_COMPARE(received.texts(), QList<QByteArray> { sent });
        }
    }

    void unreadableSettingsFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file") << u"missing"_s << u"No such file or directory"_s;
        QTest::newRow("a directory") << u"directory"_s << u"not a regular file"_s;
    }

    void unreadableSettingsFileFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // The file is never written, so its path serves as the missing file; the other row swaps
        // in the directory's path below.
        const SettingsFile file(u"sub/zindrel.ini"_s);
        QVERIFY(file.isValid());
        std::string path = file.nativePath();
        if (kind == u"directory"_s)
            path = QFile::encodeName(file.directory()).toStdString();
        Pipe errors;
        QVERIFY(errors.isValid());
        ConsoleOptions options;
        options.mode = ConsoleOptions::Mode::Send;
        options.sendText = "hello";
        options.settingsPath = path;

        QCOMPARE(
            ConsoleSession(options, -1, -1, errors.writeEnd()).run(), ConsoleSession::exitFailed);
        // Passing both values in one arg() call fills the places in a single pass, so a "%2"
        // within the path would stay as it is.
        QCOMPARE(QString::fromUtf8(errors.drain()),
            u"zindrel-console: cannot read the settings file %1: %2\n"_s.arg(
                QFile::decodeName(path.c_str()), why));
    }

    void textEncoding_data()
    {
        QTest::addColumn<QByteArray>("setting"); // text_encoding in the file; empty for none
        QTest::addColumn<QString>("option"); // --encoding; empty for none
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("error");
        const QByteArray cafe = "caf\xC3\xA9";
        QTest::newRow("UTF-8 by default") << QByteArray() << QString() << cafe << QString();
        QTest::newRow("the settings' page")
            << "windows-1252"_ba << QString() << "caf\xE9"_ba << QString();
        // KOI8-R has no é, hence the "?". Had the settings' windows-1252 won, the last byte would
        // be E9, so this row shows which of the two is used.
        QTest::newRow("the option in place of the settings' page")
            << "windows-1252"_ba << u"KOI8-R"_s << "caf?"_ba << QString();
        QTest::newRow("an encoding not known: UTF-8, with a warning")
            << "klingon"_ba << QString() << cafe
            << u"zindrel-console: the settings' text_encoding \"klingon\" is not an encoding "
               "zindrel-console knows; lines are sent as UTF-8\n"_s;
    }

    void textEncoding()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, option);
        QFETCH(QByteArray, sent);
        QFETCH(QString, error);
        QByteArray text
            = SettingsFile::textOf({ "127.0.0.1", sessionAddress, std::to_string(peer_->port()) });
        // With an empty setting the key is left out altogether, rather than written with an empty
        // value.
        if (!setting.isEmpty())
            text += "text_encoding=" + setting + "\r\n";
        QVERIFY(settings_.write(text));
        Pipe errors;
        QVERIFY(errors.isValid());
        ConsoleOptions options = optionsFor(ConsoleOptions::Mode::Send, settings_);
        options.sendText = "caf\xC3\xA9";
        options.textEncoding = option.toStdString();

        QCOMPARE(
            ConsoleSession(options, -1, -1, errors.writeEnd()).run(), ConsoleSession::exitDone);
        QCOMPARE(QString::fromUtf8(errors.drain()), error);
        ReceivedDatagrams received(*peer_);
        QTRY_COMPARE(received.texts(), QList<QByteArray> { sent });
    }

    // Standard input goes out line by line, and what comes in reaches standard output, until
    // the input ends.
    void chatUntilTheInputEnds()
    {
        Pipe input;
        Pipe output;
        Pipe errors;
        QVERIFY(input.isValid() && output.isValid() && errors.isValid());
        const ConsoleOptions options = optionsFor(ConsoleOptions::Mode::Chat, settings_);
        // Written by the session's thread without a lock, so it may be read only after join(). It
        // stays empty if run() never returned a value.
        std::optional<int> status;
        std::thread session([&] {
            status = ConsoleSession(options, input.readEnd(), output.writeEnd(), errors.writeEnd())
                         .run();
        });
        // However the case ends, the input's end ends the session.
        auto ended = qScopeGuard([&] {
            input.closeWrite();
            session.join();
        });

        // A datagram sent to the session before its socket is bound would be lost, so the test
        // waits for the bind first.
        QTRY_VERIFY_WITH_TIMEOUT(udpBound(sessionAddress, peer_->port()), defaultWaitMs);
        // Both lines go in with one write, so the session has to split them itself.
        QVERIFY(input.write("one\ntwo\n"));
        ReceivedDatagrams received(*peer_);
        QTRY_COMPARE(received.texts(), (QList<QByteArray> { "one"_ba, "two"_ba }));

        QVERIFY(peer_->sendTo(peer_->port(), "<carol> hi", sessionAddress));
        QByteArray shown;
        // QTRY_COMPARE evaluates its expression again on each try, and drain() removes what it
        // returns. Adding to shown keeps the parts already read, should the line arrive in pieces.
        QTRY_COMPARE((shown += output.drain()), "<carol> hi\n"_ba);

        // A last line without a line end still goes at the input's end.
        QVERIFY(input.write("three"));
        // The guard must be dismissed before the explicit join, as joining the same thread twice
        // throws.
        ended.dismiss();
        input.closeWrite();
        session.join();
        QCOMPARE(status, std::optional(ConsoleSession::exitDone));
        QTRY_COMPARE(received.texts(), (QList<QByteArray> { "one"_ba, "two"_ba, "three"_ba }));
        QCOMPARE(errors.drain(), QByteArray());
    }

    void portTakenFailsBeforeReadingInput()
    {
        // Takes the session's own address and port first, so the session's bind has to fail.
        UdpPeer holder(sessionAddress, peer_->port());
        QVERIFY(holder.isValid());
        Pipe input;
        Pipe errors;
        QVERIFY(input.isValid() && errors.isValid());
        // The line is ready before run() starts, so a session that read its input before binding
        // would have something to send. The write end stays open, so run() must also return
        // without waiting for the input's end.
        QVERIFY(input.write("never sent\n"));

        const ConsoleOptions options = optionsFor(ConsoleOptions::Mode::Chat, settings_);
        QCOMPARE(ConsoleSession(options, input.readEnd(), -1, errors.writeEnd()).run(),
            ConsoleSession::exitFailed);
        QCOMPARE(
            QString::fromUtf8(errors.drain()), u"Bind Error #10048 (Address already in use)\n"_s);
        ReceivedDatagrams received(*peer_);
        QVERIFY(peer_->sendTo(peer_->port(), "mark"));
        QTRY_COMPARE(received.datagrams(), QList<QByteArray> { "mark"_ba });
    }

    // A line that still waits for its address when the session ends is written to standard
    // error as not sent, and the exit status tells it; a line whose answer comes after the
    // input's end still leaves.
    void lineStillWaitingAtTheEnd_data()
    {
        QTest::addColumn<bool>("inputEnds");
        QTest::addColumn<bool>(
            "answered"); // the lookup answers; otherwise SIGTERM ends the session
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");

        const QByteArray notSent
            = "zindrel-console: not sent (no address for pc-lisa yet): hello\n";
        QTest::newRow("stop signal, input open") << false << false << 1 << notSent;
        QTest::newRow("stop signal after the input's end") << true << false << 1 << notSent;
        QTest::newRow("answer after the input's end: the line leaves")
            << true << true << 0 << QByteArray();
    }

    void lineStillWaitingAtTheEnd()
    {
        QFETCH(bool, inputEnds);
        QFETCH(bool, answered);
        QFETCH(int, status);
        QFETCH(QByteArray, errors);

        UdpPeer listener;
        QVERIFY(listener.isValid());
        const SettingsFile settings;
        QVERIFY(settings.isValid());
        // The target is a name rather than an address, so the line needs a lookup before it can
        // leave.
        QVERIFY(settings.write(
            NetworkSettings { "pc-lisa", "127.0.0.2", std::to_string(listener.port()) }));
        Pipe input;
        Pipe output;
        Pipe error;
        QVERIFY(input.isValid() && output.isValid() && error.isValid());
        QVERIFY(input.write("hello\n"));

        // The mode keeps its default here, and the session reads its lines from the input pipe.
        ConsoleOptions options;
        options.settingsPath = settings.nativePath();
        ConsoleSession session(options, input.readEnd(), output.writeEnd(), error.writeEnd());
        GatedLookup gate("127.0.0.1");
        session.setAddressLookup(addressLookupThrough(gate));
        // The rows expect 0 or 1, so -1 can't pass for a result if run() never set it.
        int exitStatus = -1;
        std::thread running([&] { exitStatus = session.run(); });
        // Should a check fail on the way, the session ends as the input's end and the answer end
        // it.
        const auto join = qScopeGuard([&] {
            // The guard is declared last and so runs first, while the gate, the session and the
            // pipes still exist. A std::thread destroyed while joinable would terminate the
            // process; after the normal join below, joinable() is false and the join is skipped.
            gate.release();
            input.closeWrite();
            if (running.joinable())
                running.join();
        });

        // The line was read and sent, and waits for the address of pc-lisa.
        QVERIFY(gate.waitForStarted(1));
        if (inputEnds)
            input.closeWrite();
        // The signal goes to the whole test process, whose default action on SIGTERM is to end. It
        // is therefore sent only after waitForStarted() has shown that the session is running.
        if (answered)
            gate.release();
        else
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        running.join();

        QCOMPARE(exitStatus, status);
        error.closeWrite();
        QCOMPARE(error.drain(), errors);
        if (answered) {
            const std::optional<QByteArray> datagram = listener.receive();
            QVERIFY(datagram);
            // The sender's name may be either of the two host names, so both forms are accepted;
            // for a host called box the datagram reads "<box> hello".
            const QList<QByteArray> lines { QByteArray::fromStdString(
                                                "<" + localHostName() + "> hello"),
                QByteArray::fromStdString("<" + systemHostName() + "> hello") };
            QVERIFY2(lines.contains(*datagram), datagram->constData());
        }
    }

private:
    SettingsFile settings_;
    // Optional so that init() can destroy the old peer and build a new one in place.
    std::optional<UdpPeer> peer_;
};

// Makes a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(ConsoleSessionTest)
#include "ConsoleSessionTest.moc"
