// The zindrel-console program run for real on loopback. A UdpPeer on 127.0.0.1 holds the port P
// that the settings name, so no other test can take it; the console sends to 127.0.0.1:P (the
// peer) and receives on 127.0.0.2:P, a second address of the same loopback, which it can bind
// beside the peer. The peer sends to 127.0.0.2:P to reach the console.

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "NetworkSettings.h"
#include "OwnChatLines.h"
#include "SettingsFile.h"
#include "UdpPeer.h"
#include "ZindrelVersion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const char consoleAddress[] = "127.0.0.2";
// Patience for a process to start, bind, answer or end: not a promise of the program.
constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();

} // namespace

// Each data row gets its own peer, settings file and process: init() builds them and cleanup()
// takes them down. A test may rewrite the settings, but has to do so before start(), since the
// console is launched there. Tests in which the console receives then wait for bound(), because a
// datagram sent to a port that nobody holds yet is lost. After that they exchange datagrams, let
// the process end, and compare the output, standard error and exit code.
class ConsoleProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inputLineBecomesDatagram_data();
    void inputLineBecomesDatagram();
    void datagramBecomesOutputLine_data();
    void datagramBecomesOutputLine();
    void showTimePrefix();
    void showPrivateLeavesSharedLinesAsTheyAre();
    void linesToOneAddress_data();
    void linesToOneAddress();
    void sendOption_data();
    void sendOption();
    void sendFailureReported();
    void bindError_data();
    void bindError();
    void stopSignal_data();
    void stopSignal();
    void outputReaderGone();
    void settingsLocation_data();
    void settingsLocation();
    void commandLine_data();
    void commandLine();
    void legacyPageOfTheOutput_data();
    void legacyPageOfTheOutput();
    void lineLeavesInTheChosenEncoding_data();
    void lineLeavesInTheChosenEncoding();

private:
    // The settings file of init() with a text_encoding line; none for a null value.
    bool writeTextEncoding(const QByteArray &value, const char *receiveAddress = consoleAddress);
    // Starts the console in the settings file's directory with these arguments.
    bool start(const QStringList &arguments, const QString &directory = {});
    // Asks about the receive socket, so it is of no use with --send, which binds none; those tests
    // wait for the exit instead.
    bool bound() const { return udpBound(consoleAddress, port()); }
    bool waitForExit();
    quint16 port() const { return peer_->port(); }
    QByteArray standardOutput();
    QString standardError();

    // Held through pointers so that init() can replace them for every row and cleanup() can choose
    // the order in which they go.
    std::unique_ptr<UdpPeer> peer_;
    std::unique_ptr<SettingsFile> settings_;
    std::unique_ptr<QProcess> console_;
    // All standard output read so far; see standardOutput().
    QByteArray output_;
};

// Fails once, before any row runs, instead of letting every start time out or fail separately.
void ConsoleProgramTest::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(ZINDREL_CONSOLE_BINARY)).isExecutable(),
        "zindrel-console is not built");
}

void ConsoleProgramTest::init()
{
    // The peer comes first because its port number goes into the settings file.
    peer_ = std::make_unique<UdpPeer>();
    QVERIFY(peer_->isValid());
    settings_ = std::make_unique<SettingsFile>();
    QVERIFY(settings_->isValid());
    const std::string portText = std::to_string(port());
    // The fields are the send address, the receive address and the port, in this order.
    QVERIFY(settings_->write(NetworkSettings { "127.0.0.1", consoleAddress, portText }));
    console_ = std::make_unique<QProcess>();
    output_.clear();
}

// Runs after failed rows too. A failed check returns from the test at once and may leave the
// console running, hence the kill; the wait that follows reaps it.
void ConsoleProgramTest::cleanup()
{
    if (console_ && console_->state() != QProcess::NotRunning) {
        console_->kill();
        console_->waitForFinished(patienceMs);
    }
    // Prints what the test has not read yet, as reading empties the channel.
    if (QTest::currentTestFailed() && console_)
        qInfo().noquote() << "standard error of the console:" << standardError();
    // The process goes first, then the directory it ran in, then the peer it talked to.
    console_.reset();
    settings_.reset();
    peer_.reset();
}

bool ConsoleProgramTest::start(const QStringList &arguments, const QString &directory)
{
    // A copy of the full environment, because setProcessEnvironment() replaces everything the
    // child would otherwise inherit.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks the other locale variables, so system messages such as "No such file or
    // directory" come in English, as the tables expect.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    console_->setProcessEnvironment(environment);
    // Without --settings the console takes zindrel.ini from its current directory, so this choice
    // decides which settings it reads.
    console_->setWorkingDirectory(directory.isEmpty() ? settings_->directory() : directory);
    console_->start(QStringLiteral(ZINDREL_CONSOLE_BINARY), arguments);
    // True means that the process runs, not that it has bound its socket; tests that send to it
    // have to wait for bound() as well.
    if (console_->waitForStarted(patienceMs))
        return true;
    qWarning().noquote() << "cannot start the console:" << console_->errorString();
    return false;
}

bool ConsoleProgramTest::waitForExit()
{
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended.
    return console_->state() == QProcess::NotRunning || console_->waitForFinished(patienceMs);
}

QByteArray ConsoleProgramTest::standardOutput()
{
    // readAllStandardOutput() hands out each byte once, while the QTRY macros call this function
    // again and again. Gathering the pieces lets a later call still see the whole output, even
    // when a line arrives in two parts.
    output_ += console_->readAllStandardOutput();
    return output_;
}

QString ConsoleProgramTest::standardError()
{
    // Unlike standardOutput() this keeps nothing: a second call returns just what has come since.
    // The tests therefore read it once, after the exit.
    return QString::fromUtf8(console_->readAllStandardError());
}

void ConsoleProgramTest::inputLineBecomesDatagram_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("texts");
    // The text lengths of the lines refused as too long, in order.
    QTest::addColumn<QList<int>>("refused");

    using L = QList<QByteArray>;
    QTest::newRow("one line") << QByteArray("hello\n") << L { "hello" } << QList<int> {};
    QTest::newRow("CR LF is not sent") << QByteArray("hello\r\n") << L { "hello" } << QList<int> {};
    // The lone byte e9 is not valid UTF-8, yet it has to leave unchanged, as do the control bytes
    // and the tab.
    QTest::newRow("bytes as they are: UTF-8, invalid UTF-8, controls, tab")
        << QByteArray("gr\xc3\xbc\xc3\x9f \xe9 \x01\x1b[1m\t|\n")
        << L { QByteArray("gr\xc3\xbc\xc3\x9f \xe9 \x01\x1b[1m\t|") } << QList<int> {};
    // A CR counts as part of the line end only directly before the LF; elsewhere it becomes a
    // blank.
    QTest::newRow("a CR inside the line goes as a blank")
        << QByteArray("a\rb\n") << L { "a b" } << QList<int> {};
    // Four lines, three of them empty, one of these ended by CR LF: one datagram in all.
    QTest::newRow("empty lines send nothing")
        << QByteArray("\nnext\n\r\n\n") << L { "next" } << QList<int> {};
    // The end of the input ends the last line as a line break would, so "last" is sent too.
    QTest::newRow("last line without a line end")
        << QByteArray("first\nlast") << L { "first", "last" } << QList<int> {};
    // The refusal concerns the one line: reading goes on and the exit code is still 0.
    QTest::newRow("too long a line is refused, the next one goes") << QByteArray(300, 'x')
            + "\nafter\n" << L { "after" } << QList<int> { 300 };
    // A Linux pipe holds 65536 bytes by default, so the line cannot arrive in one piece. The
    // reported length has to be the full 100000, without the CR LF.
    QTest::newRow("a line far too long to keep is refused with its length")
        << QByteArray(100000, 'y') + "\r\nafter\n"
        << L { "after" } << QList<int> { 100000 };
    QByteArray many;
    L numbered;
    for (int i = 0; i < 200; ++i) {
        numbered << "line " + QByteArray::number(i);
        many += numbered.last() + '\n';
    }
    QTest::newRow("200 lines in one write, in order") << many << numbered << QList<int> {};
}

void ConsoleProgramTest::inputLineBecomesDatagram()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, refused);

    QVERIFY(start({}));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    // This puts the bytes into QProcess's buffer; they flow to the child while the test waits
    // below.
    QCOMPARE(console_->write(input), input.size());
    // Closes the pipe once the buffered bytes are out. The console sees the end of its input,
    // which is what makes it stop here without a signal.
    console_->closeWriteChannel();
    QVERIFY2(waitForExit(), "the end of the input did not end the console");
    QCOMPARE(console_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(console_->exitCode(), 0);

    // The process has ended, but its datagrams wait in the peer's socket. texts() gives the lines
    // without the "<name> " in front, which datagrams() keeps.
    ReceivedDatagrams sent(*peer_);
    QTRY_COMPARE_WITH_TIMEOUT(sent.texts(), texts, patienceMs);

    const QStringList errors = standardError().split(u'\n', Qt::SkipEmptyParts);
    // One line of standard error for each refused line. The sizes have to be equal before the loop
    // uses one index for both lists.
    QCOMPARE(errors.size(), refused.size());
    for (qsizetype i = 0; i < refused.size(); ++i)
        QVERIFY2(isTooLongReason(errors[i], refused[i]), qPrintable(errors[i]));
}

void ConsoleProgramTest::datagramBecomesOutputLine_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("shown");
    // What standard error says about it, with %1 for the peer's "address:port".
    QTest::addColumn<QString>("notice");

    QTest::newRow("chat line") << QByteArray("<pc7> hello") << u"<pc7> hello\n"_s << QString();
    // The whole datagram stays one output line: LF shows as U+240A, and CR LF as two pictures,
    // U+240D and U+240A.
    QTest::newRow("line breaks as pictures")
        << QByteArray("one\ntwo\r\nthree") << u"one\u240Atwo\u240D\u240Athree\n"_s << QString();
    // A control byte shows as the character at U+2400 plus its value: 1b becomes U+241B and 07
    // becomes U+2407. The terminal thus gets nothing it would obey.
    QTest::newRow("escape sequence shown, not obeyed")
        << QByteArray("\x1b[2J\x1b[31mred\x07") << u"\u241B[2J\u241B[31mred\u2407\n"_s << QString();
    QTest::newRow("tab stays a tab") << QByteArray("a\tb") << u"a\tb\n"_s << QString();
    // Byte 85 tells windows-1252 from ISO-8859-1, where it would be a control character.
    QTest::newRow("invalid UTF-8 as windows-1252, where 85 is an ellipsis")
        << QByteArray("caf\xe9\x85!") << u"caf\u00e9\u2026!\n"_s << QString();
    // The bytes e2 80 a8 are U+2028, which some programs treat as a line break; it shows as
    // U+2424. DEL lies outside the run of control bytes below 20 and has its own picture, U+2421.
    QTest::newRow("UTF-8 line separator and DEL")
        << QByteArray("a\xe2\x80\xa8z\x7f") << u"a\u2424z\u2421\n"_s << QString();
    // The length is given because a QByteArray made from a literal alone would stop at the zero
    // byte: 4 + 1 + 6 = 11.
    QTest::newRow("a zero byte ends the line")
        << QByteArray("seen\0unseen", 11) << u"seen\n"_s << QString();
    // With the 256-byte row below, this pins the limit from both sides: 255 bytes are shown whole,
    // while 256 are dropped and not cut.
    QTest::newRow("255 bytes, the longest line")
        << QByteArray(255, 'w') << QString(255, u'w') + u'\n' << QString();
    QTest::newRow("empty datagram: no line, a notice")
        << QByteArray() << QString()
        << u"Dropped a datagram of 0 bytes from %1: Socket is not connected"_s;
    QTest::newRow("256 bytes: no line, a notice") << QByteArray(
        256, 'w') << QString() << u"Dropped a datagram of 256 bytes from %1: Message too long"_s;
}

void ConsoleProgramTest::datagramBecomesOutputLine()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, shown);
    QFETCH(QString, notice);

    QVERIFY(start({ u"--listen"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    QVERIFY(peer_->sendTo(port(), datagram, consoleAddress));
    // The second datagram marks the end. It follows the first from the same socket, so once "end"
    // is shown the first has been dealt with, and rows that show nothing need no waiting time.
    QVERIFY(peer_->sendTo(port(), "end", consoleAddress));
    QTRY_VERIFY2_WITH_TIMEOUT(standardOutput().endsWith("end\n"), standardOutput(), patienceMs);
    // Compares the complete output, so an extra line before "end" fails as well.
    QCOMPARE(QString::fromUtf8(standardOutput()), shown + u"end\n"_s);

    // terminate() sends SIGTERM, since --listen does not end by itself. Standard error is complete
    // once the process is gone.
    console_->terminate();
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitCode(), 0);
    // The peer's address is known only now, not in the data function, so %1 is filled in here.
    const QString expected = notice.isEmpty()
        ? QString()
        : notice.arg(QString::fromStdString(peer_->address())) + u'\n';
    QCOMPARE(standardError(), expected);
}

void ConsoleProgramTest::showTimePrefix()
{
    QVERIFY(start({ u"--listen"_s, u"--show-time"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    QVERIFY(peer_->sendTo(port(), "<pc7> on time", consoleAddress));
    QTRY_VERIFY_WITH_TIMEOUT(standardOutput().endsWith('\n'), patienceMs);
    // Checks the form and not the time itself, so a second that passes between sending and
    // printing does no harm. The hour may have one digit or two.
    static const QRegularExpression timed(u"^\\[\\d{1,2}:\\d\\d:\\d\\d\\] <pc7> on time\n$"_s);
    QVERIFY2(timed.match(QString::fromUtf8(standardOutput())).hasMatch(), standardOutput());
}

// A line to a loopback address is heard by every copy on this computer: never private, so the
// output is the same with --show-private as without.
void ConsoleProgramTest::showPrivateLeavesSharedLinesAsTheyAre()
{
    QVERIFY(start({ u"--listen"_s, u"--show-private"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    QVERIFY(peer_->sendTo(port(), "<pc7> to 127.0.0.2", consoleAddress));
    QVERIFY(peer_->sendTo(port(), "end", consoleAddress));
    QTRY_VERIFY2_WITH_TIMEOUT(standardOutput().endsWith("end\n"), standardOutput(), patienceMs);
    QCOMPARE(standardOutput(), QByteArray("<pc7> to 127.0.0.2\nend\n"));
}

void ConsoleProgramTest::linesToOneAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("texts");

    QTest::newRow("each line read")
        << QStringList { u"--to"_s, u"127.0.0.1"_s } << QByteArray("one\ntwo\n")
        << QList<QByteArray> { "one", "two" };
    // The input is empty, so the one datagram has to come from the argument.
    QTest::newRow("the line of --send") << QStringList { u"--send"_s, u"one"_s, u"--to"_s,
        u"127.0.0.1"_s } << QByteArray() << QList<QByteArray> { "one" };
}

// The settings send to a peer on 127.0.0.3; --to sends to the one on 127.0.0.1 instead, at the
// settings' port.
void ConsoleProgramTest::linesToOneAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, texts);

    // Takes the same port number on another address. --to replaces the address and keeps the
    // settings' port, so the address alone decides which of the two peers hears the line.
    UdpPeer everyone("127.0.0.3", port());
    QVERIFY(everyone.isValid());
    // Replaces the file from init(), and so has to precede start().
    QVERIFY(
        settings_->write(NetworkSettings { "127.0.0.3", consoleAddress, std::to_string(port()) }));
    QVERIFY(start(arguments));
    QCOMPARE(console_->write(input), input.size());
    console_->closeWriteChannel();
    QVERIFY(waitForExit());
    QCOMPARE(standardError(), QString());
    QCOMPARE(console_->exitCode(), 0);

    ReceivedDatagrams alone(*peer_);
    QTRY_COMPARE_WITH_TIMEOUT(alone.texts(), texts, patienceMs);
    // Anything the console had sent there would be queued before this.
    QVERIFY(peer_->sendTo(port(), "after the run", "127.0.0.3"));
    // An empty result becomes "(nothing)", which makes a failure readable.
    QCOMPARE(everyone.receive().value_or("(nothing)"), QByteArray("after the run"));
}

void ConsoleProgramTest::sendOption_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("sentText"); // empty: nothing sent
    QTest::addColumn<QString>("error");

    // --send asks the resolver for the name, so the line carries localHostName().
    const qsizetype room = 255 - 3 - qsizetype(localHostName().size());
    QTest::newRow("plain line") << QByteArray("build 42 passed") << 0
                                << QByteArray("build 42 passed") << QString();
    QTest::newRow("text that looks like an option")
        << QByteArray("--listen") << 0 << QByteArray("--listen") << QString();
    QTest::newRow("UTF-8 and controls as they are")
        << QByteArray("\xc3\xa9\x01") << 0 << QByteArray("\xc3\xa9\x01") << QString();
    // A CR LF pair becomes a single blank: "a\nb\r\nc" goes as "a b c".
    QTest::newRow("line breaks go as blanks")
        << QByteArray("a\nb\r\nc") << 0 << QByteArray("a b c") << QString();
    // The chat line is "<", the name, ">", a blank and the text, so 3 bytes and the name come off
    // the 255. With a name of 3 bytes room is 249, and 249 + 3 + 3 = 255.
    QTest::newRow("a chat line of exactly 255 bytes")
        << QByteArray(room, 'm') << 0 << QByteArray(room, 'm') << QString();
    // One more byte makes a chat line of 256, and the reason names that total, not the length of
    // the text.
    QTest::newRow("one byte over 255")
        << QByteArray(room + 1, 'm') << 1 << QByteArray() << tooLongReason(256) + u'\n';
    QTest::newRow("empty text") << QByteArray() << 1 << QByteArray()
                                << u"Nothing sent: the line is empty\n"_s;
}

// The settings bind the receive address to the peer's own address and port: a console that
// bound a receive socket for --send would fail there and say so.
void ConsoleProgramTest::sendOption()
{
    QFETCH(QByteArray, text);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, sentText);
    QFETCH(QString, error);

    const std::string portText = std::to_string(port());
    QVERIFY(settings_->write(NetworkSettings { "127.0.0.1", "127.0.0.1", portText }));
    QVERIFY(start({ u"--send"_s, QString::fromUtf8(text) }));
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitStatus(), QProcess::NormalExit);
    // Standard error is compared before the exit code, so a failing row shows what the console
    // said and not just a number.
    QCOMPARE(standardError(), error);
    QCOMPARE(console_->exitCode(), exitCode);
    QCOMPARE(standardOutput(), QByteArray());
    // Compares whole datagrams, so the name in front of the text is checked too.
    const QList<QByteArray> expected = sentText.isEmpty()
        ? QList<QByteArray> {}
        : QList<QByteArray> { "<" + QByteArray::fromStdString(localHostName()) + "> " + sentText };
    ReceivedDatagrams received(*peer_);
    // Where nothing is expected this holds at the first look. The console has ended by then, so no
    // later datagram from it can follow.
    QTRY_COMPARE_WITH_TIMEOUT(received.datagrams(), expected, patienceMs);
}

// In a network namespace of its own, made for this run, where even the loopback is down.
void ConsoleProgramTest::sendFailureReported()
{
    // Making a network namespace takes privileges, so without root or the unshare tool the test is
    // skipped, not failed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"unshare"_s).isEmpty())
        QSKIP("needs root and unshare to make a network namespace");
    console_->setWorkingDirectory(settings_->directory());
    // The program launched here is unshare, so start() does not fit. unshare replaces itself with
    // the console, whose standard error and exit code are therefore the ones seen below.
    console_->start(u"unshare"_s,
        { u"--net"_s, QStringLiteral(ZINDREL_CONSOLE_BINARY), u"--send"_s, u"unheard"_s });
    QVERIFY(console_->waitForStarted(patienceMs));
    QVERIFY(waitForExit());
    QCOMPARE(standardError(), u"Not sent: Send Error #10051 (Network is unreachable)\n"_s);
    QCOMPARE(console_->exitCode(), 1);
}

void ConsoleProgramTest::bindError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("receiveAddress"); // empty: the peer's own address and port
    QTest::addColumn<QString>("error");

    const QString inUse = u"Bind Error #10048 (Address already in use)\n"_s;
    QTest::newRow("port taken, listening")
        << QStringList { u"--listen"_s } << QByteArray() << inUse;
    QTest::newRow("port taken, with a line waiting on the input")
        << QStringList {} << QByteArray() << inUse;
    QTest::newRow("address of no interface here")
        << QStringList { u"--listen"_s } << QByteArray("192.0.2.1")
        << u"Bind Error #10049 (Can't assign requested address)\n"_s;
}

void ConsoleProgramTest::bindError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, receiveAddress);
    QFETCH(QString, error);

    const std::string portText = std::to_string(port());
    const std::string bindAddress
        = receiveAddress.isEmpty() ? std::string("127.0.0.1") : receiveAddress.toStdString();
    QVERIFY(settings_->write(NetworkSettings { "127.0.0.1", bindAddress, portText }));
    QVERIFY(start(arguments));
    // The line waits on the input while the bind fails. The console has to end without sending it,
    // which the empty list at the end confirms.
    console_->write("must not be sent\n");
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(standardError(), error);
    // In these tests 2 stands for a start that failed, through the bind, the options or the
    // settings file, and 1 for a line that was not sent.
    QCOMPARE(console_->exitCode(), 2);
    QCOMPARE(standardOutput(), QByteArray());
    QCOMPARE(ReceivedDatagrams(*peer_).datagrams(), QList<QByteArray> {});
}

void ConsoleProgramTest::stopSignal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM while listening") << QStringList { u"--listen"_s } << int(SIGTERM);
    QTest::newRow("SIGINT while listening") << QStringList { u"--listen"_s } << int(SIGINT);
    // The test does not close the input, so the console cannot end because its input did: the
    // signal alone has to stop it while it waits for both a line and a datagram.
    QTest::newRow("SIGTERM while chatting, input open") << QStringList {} << int(SIGTERM);
    QTest::newRow("SIGINT while chatting, input open") << QStringList {} << int(SIGINT);
}

void ConsoleProgramTest::stopSignal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);

    QVERIFY(start(arguments));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    // One datagram goes through before the signal, so that the signal meets a console at work and
    // not one still starting.
    QVERIFY(peer_->sendTo(port(), "receiving", consoleAddress));
    QTRY_COMPARE_WITH_TIMEOUT(standardOutput(), QByteArray("receiving\n"), patienceMs);

    QElapsedTimer timer;
    timer.start();
    // Uses kill() directly because QProcess::terminate() can send SIGTERM but not SIGINT.
    QCOMPARE(::kill(static_cast<pid_t>(console_->processId()), signal), 0);
    QVERIFY2(waitForExit(), "the console did not stop");
    const qint64 took = timer.elapsed();
    qInfo("stopped %lld ms after the signal", took);
    // A process that the signal itself had killed would count as CrashExit, so this shows that the
    // console handles the signal and leaves by its own exit.
    QCOMPARE(console_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(console_->exitCode(), 0);
    QCOMPARE(standardError(), QString());
    // A stop that waited for another datagram or a time-out would take far longer; the margin
    // over the 100 ms promised is for a loaded machine and the process's own exit.
    QVERIFY2(took < 1000 * zindrel::test::slowBuildFactor(),
        qPrintable(u"the stop took %1 ms"_s.arg(took)));
}

// A reader that has had enough, such as head, closes the pipe: the console ends quietly.
void ConsoleProgramTest::outputReaderGone()
{
    QProcess head;
    // Joins the two processes before either starts, as QProcess sets up its channels at the start.
    // From here on the console's output goes to head and is read from there.
    console_->setStandardOutputProcess(&head);
    head.start(u"head"_s, { u"-n"_s, u"1"_s });
    QVERIFY(start({ u"--listen"_s }));
    QVERIFY(head.waitForStarted(patienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    QVERIFY(peer_->sendTo(port(), "read by head", consoleAddress));
    // head ends after one line. Waiting for that makes sure the reading end is closed before the
    // next datagram; otherwise its line could still fit into the open pipe and the console would
    // notice nothing.
    QVERIFY(head.waitForFinished(patienceMs));
    QCOMPARE(head.readAllStandardOutput(), QByteArray("read by head\n"));

    // Printing this line meets the closed pipe. By default SIGPIPE would kill the process and show
    // as CrashExit, so the checks below ask for a normal exit with code 0 and no message.
    QVERIFY(peer_->sendTo(port(), "nobody reads this", consoleAddress));
    QVERIFY2(waitForExit(), "the console went on after its output was closed");
    QCOMPARE(console_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(console_->exitCode(), 0);
    QCOMPARE(standardError(), QString());
}

void ConsoleProgramTest::settingsLocation_data()
{
    // %1 stands for the directory that holds the named file; "named" and "current" for the peer
    // that the named file or the current directory's zindrel.ini sends to.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reached");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QString send = u"--send"_s;
    const QString line = u"where"_s;
    QTest::newRow("zindrel.ini of the current directory")
        << QStringList { send, line } << u"current"_s << 0 << QString();
    QTest::newRow("--settings with an absolute path")
        << QStringList { u"--settings"_s, u"%1/other.ini"_s, send, line } << u"named"_s << 0
        << QString();
    QTest::newRow("--settings=PATH")
        << QStringList { u"--settings=%1/other.ini"_s, send, line } << u"named"_s << 0 << QString();
    // The path is taken from the console's working directory, which start() sets to the directory
    // that holds sub.
    QTest::newRow("--settings relative to the current directory") << QStringList { u"--settings"_s,
        u"sub/other.ini"_s, send, line } << u"named"_s << 0 << QString();
    // A valid zindrel.ini lies in the current directory, yet it is not used in place of the
    // missing file: neither peer may get the line.
    QTest::newRow("--settings naming a missing file")
        << QStringList { u"--settings"_s, u"missing.ini"_s, send, line } << QString() << 2
        << u"zindrel-console: cannot read the settings file missing.ini: No such file or "
           "directory\n"_s;
    // The test itself makes the directory sub, so the name exists but cannot serve as a settings
    // file.
    QTest::newRow("--settings naming a directory")
        << QStringList { u"--settings"_s, u"sub"_s, send, line } << QString() << 2
        << u"zindrel-console: cannot read the settings file sub: not a regular file\n"_s;
    QTest::newRow("--settings missing while listening")
        << QStringList { u"--settings"_s, u"missing.ini"_s, u"--listen"_s } << QString() << 2
        << u"zindrel-console: cannot read the settings file missing.ini: No such file or "
           "directory\n"_s;
}

void ConsoleProgramTest::settingsLocation()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reached);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    UdpPeer named;
    QVERIFY(named.isValid());
    const QString current = settings_->directory();
    QVERIFY(QDir(current).mkpath(u"sub"_s));
    const QString namedFile = current + u"/sub/other.ini"_s;
    QVERIFY(SettingsFile::writeBytes(namedFile,
        SettingsFile::textOf({ "127.0.0.1", consoleAddress, std::to_string(named.port()) })));
    // The directory belongs to this row's settings file and does not exist yet when the table is
    // filled, hence the placeholder in the arguments.
    for (QString &argument : arguments)
        argument.replace(u"%1"_s, current + u"/sub"_s);

    QVERIFY(start(arguments, current));
    QVERIFY(waitForExit());
    QCOMPARE(standardError(), error);
    QCOMPARE(console_->exitCode(), exitCode);
    const QList<QByteArray> where { "where" };
    ReceivedDatagrams atCurrent(*peer_);
    ReceivedDatagrams atNamed(named);
    // Both peers are checked in every row: the one named gets the line and the other nothing. An
    // empty reached means that neither does.
    QTRY_COMPARE_WITH_TIMEOUT(
        atCurrent.texts(), reached == u"current"_s ? where : QList<QByteArray> {}, patienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        atNamed.texts(), reached == u"named"_s ? where : QList<QByteArray> {}, patienceMs);
}

void ConsoleProgramTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outputStart");
    QTest::addColumn<QString>("error");

    QTest::newRow("version") << QStringList { u"--version"_s } << 0
                             << u"zindrel-console %1\n"_s.arg(QLatin1String(Zindrel::version))
                             << QString();
    // Only the beginning is given, so the rest of the help text may change without touching this
    // table.
    QTest::newRow("help") << QStringList { u"--help"_s } << 0
                          << u"Usage: zindrel-console [--settings PATH]"_s << QString();
    QTest::newRow("unknown encoding")
        << QStringList { u"--encoding"_s, u"EBCDIC-US"_s } << 2 << QString()
        << u"zindrel-console: unknown encoding \"EBCDIC-US\" (see --help for the names)\n"
           "Try 'zindrel-console --help'.\n"_s;
    QTest::newRow("unknown option")
        << QStringList { u"--loud"_s } << 2 << QString()
        << u"zindrel-console: unknown option --loud\nTry 'zindrel-console --help'.\n"_s;
    QTest::newRow("send and listen together")
        << QStringList { u"--send"_s, u"x"_s, u"--listen"_s } << 2 << QString()
        << u"zindrel-console: --send and --listen exclude each other\n"
           "Try 'zindrel-console --help'.\n"_s;
    QTest::newRow("to a host name")
        << QStringList { u"--to"_s, u"localhost"_s } << 2 << QString()
        << u"zindrel-console: --to needs a numeric address, IPv4 or IPv6, not \"localhost\"\n"
           "Try 'zindrel-console --help'.\n"_s;
    // An IPv6 address is accepted although the settings are all IPv4. Nobody has to listen at ::1,
    // as UDP does not tell the sender; the test's peer, on IPv4, hears nothing.
    QTest::newRow("to an IPv6 address")
        << QStringList { u"--to"_s, u"::1"_s, u"--send"_s, u"x"_s } << 0 << QString() << QString();
}

void ConsoleProgramTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outputStart);
    QFETCH(QString, error);

    QVERIFY(start(arguments));
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitCode(), exitCode);
    QCOMPARE(standardError(), error);
    const QString output = QString::fromUtf8(standardOutput());
    QVERIFY2(output.startsWith(outputStart), qPrintable(output));
    // Every text starts with the empty one, so for these rows the check above proves nothing and
    // silence is checked separately.
    if (outputStart.isEmpty())
        QCOMPARE(output, QString());
    QCOMPARE(ReceivedDatagrams(*peer_).datagrams(), QList<QByteArray> {});
}

bool ConsoleProgramTest::writeTextEncoding(const QByteArray &value, const char *receiveAddress)
{
    QByteArray text = SettingsFile::textOf(
        NetworkSettings { "127.0.0.1", receiveAddress, std::to_string(port()) });
    // Null leaves the key out, while an empty value that is not null would write "text_encoding=".
    // The line is appended, so the text before it has to end with a line break inside the section
    // that holds the key.
    if (!value.isNull())
        text += "text_encoding=" + value + "\r\n";
    return settings_->write(text);
}

void ConsoleProgramTest::legacyPageOfTheOutput_data()
{
    QTest::addColumn<QByteArray>("textEncoding"); // null: no such key in the file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("error");

    // The literal is split after \x80 because a hexadecimal escape takes every hex digit that
    // follows and would swallow the 5.
    const QByteArray cp1252Line("<pc-w> na\xefve \x80"
                                "5 \x93quoted\x94 \x96 dash");
    const QString cp1252Shown = u"<pc-w> na\u00efve \u20ac5 \u201cquoted\u201d \u2013 dash\n"_s;
    const QByteArray cp1250Line("<pc-c> P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2");
    const QString cp1250Shown
        = u"<pc-c> P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148\n"_s;
    const QStringList listen { u"--listen"_s };
    QTest::newRow("no setting: windows-1252")
        << QByteArray() << listen << cp1252Line << cp1252Shown << QString();
    // Choosing UTF-8 does not turn the fallback off: a line that is not valid UTF-8 is still read
    // as windows-1252.
    QTest::newRow("UTF-8 chosen: windows-1252 for the rest")
        << QByteArray("UTF-8") << listen << cp1252Line << cp1252Shown << QString();
    // Here the page matters: byte f8 is U+0159 in windows-1250 but U+00F8 in windows-1252.
    QTest::newRow("windows-1250 chosen in the file")
        << QByteArray("windows-1250") << listen << cp1250Line << cp1250Shown << QString();
    // The command line wins over the file; KOI8-R would give Cyrillic letters for these bytes.
    QTest::newRow("windows-1250 on the command line over the file's KOI8-R")
        << QByteArray("KOI8-R") << QStringList { u"--listen"_s, u"--encoding=windows-1250"_s }
        << cp1250Line << cp1250Shown << QString();
    // Validity as UTF-8 decides before the chosen page does: c5 99 is shown as the single letter
    // U+0159, not as two characters of windows-1250.
    QTest::newRow("valid UTF-8 stays UTF-8 whatever is chosen")
        << QByteArray("windows-1250") << listen << QByteArray("<pc-u> P\xc5\x99\xc3\xadli\xc5\xa1")
        << u"<pc-u> P\u0159\u00edli\u0161\n"_s << QString();
    // An unknown name in the file costs a warning and the console runs on, while the same mistake
    // after --encoding ends it with exit code 2.
    QTest::newRow("an unknown name in the file: windows-1252 and a warning")
        << QByteArray("no-such-page") << listen << cp1252Line << cp1252Shown
        << u"zindrel-console: the settings' text_encoding \"no-such-page\" is not an encoding "
           "zindrel-console knows; lines are sent as UTF-8\n"_s;
}

void ConsoleProgramTest::legacyPageOfTheOutput()
{
    QFETCH(QByteArray, textEncoding);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, datagram);
    QFETCH(QString, shown);
    QFETCH(QString, error);

    QVERIFY(writeTextEncoding(textEncoding));
    QVERIFY(start(arguments));
    QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
    QVERIFY(peer_->sendTo(port(), datagram, consoleAddress));
    // One datagram gives one line, so the line end marks the output as complete.
    QTRY_VERIFY2_WITH_TIMEOUT(standardOutput().endsWith('\n'), standardOutput(), patienceMs);
    QCOMPARE(QString::fromUtf8(standardOutput()), shown);
    console_->terminate();
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitCode(), 0);
    QCOMPARE(standardError(), error);
}

void ConsoleProgramTest::lineLeavesInTheChosenEncoding_data()
{
    QTest::addColumn<QByteArray>("textEncoding"); // null: no such key in the file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sentText");

    const QString czech = u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd"_s;
    // The same words as above in windows-1250, one byte for each letter; in UTF-8 the accented
    // ones take two.
    const QByteArray inCp1250("P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd");
    QTest::newRow("--send in the file's windows-1250")
        << QByteArray("windows-1250") << QStringList { u"--send"_s, czech } << inCp1250;
    QTest::newRow("--send in the command line's windows-1250")
        << QByteArray() << QStringList { u"--encoding"_s, u"windows-1250"_s, u"--send"_s, czech }
        << inCp1250;
    // ISO-8859-1 has no euro sign, so it leaves as "?" and the line is sent all the same.
    QTest::newRow("--send of a character the page lacks")
        << QByteArray("ISO-8859-1") << QStringList { u"--send"_s, u"5 \u20ac"_s }
        << QByteArray("5 ?");
    QTest::newRow("--send in UTF-8 by default")
        << QByteArray() << QStringList { u"--send"_s, czech } << czech.toUtf8();
    // No arguments means that the test types the line itself.
    QTest::newRow("standard input in windows-1250")
        << QByteArray("windows-1250") << QStringList {} << inCp1250;
}

// The console's own lines: the text is typed in UTF-8 and leaves in the chosen encoding.
void ConsoleProgramTest::lineLeavesInTheChosenEncoding()
{
    QFETCH(QByteArray, textEncoding);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sentText);

    const bool sending = arguments.contains(u"--send"_s);
    // --send binds no receive socket, so the receive address may be the peer's own.
    QVERIFY(writeTextEncoding(textEncoding, sending ? "127.0.0.1" : consoleAddress));
    QVERIFY(start(arguments));
    if (!sending) {
        QTRY_VERIFY_WITH_TIMEOUT(bound(), patienceMs);
        // Has to stay the same text as czech in the data function, whose windows-1250 bytes the
        // row expects.
        console_->write(u"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd\n"_s.toUtf8());
        // The end of the input is what lets the console finish, so the wait below needs it.
        console_->closeWriteChannel();
    }
    QVERIFY(waitForExit());
    QCOMPARE(console_->exitCode(), 0);
    ReceivedDatagrams received(*peer_);
    QTRY_COMPARE_WITH_TIMEOUT(received.texts(), QList<QByteArray> { sentText }, patienceMs);
}

// QProcess needs an application object but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(ConsoleProgramTest)
#include "ConsoleProgramTest.moc"
