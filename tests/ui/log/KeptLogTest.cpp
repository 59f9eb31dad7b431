/*
 * Checks the log kept on disk by writing it with one KeptLog, stopping that one, and reading the
 * folder back with a fresh one. Each test gets a temporary folder of its own, and a fixed clock
 * makes the date in the marker line predictable. Some cases lay down a segment file by hand
 * through KeptLogFormat instead, to stand for a crash or for damaged bytes. Lines given to keep()
 * are written later, so a test calls stop() before it reads them back; stop() also frees the
 * folder for the next copy. Gate holds the writer still, and PrivateMount supplies a full or
 * read-only folder.
 */
#include "log/KeptLog.h"

#include "BuildSpeed.h"
#include "PrivateMount.h"
#include "SettingsFile.h"
#include "log/KeptLogFormat.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int maxLines = 100;
// 2026-12-31 17:04:05 UTC.
constexpr std::int64_t stopTime = 1798736645;

// The delivery defaults to Shared, so only a test about another kind names it. inet_addr() gives
// the address in network byte order, while the port is passed as a plain number.
LineOrigin v4Origin(const char *address, std::uint16_t port, std::uint32_t secondOfDay,
    LineDelivery delivery = LineDelivery::Shared)
{
    LineOrigin origin;
    origin.sender = PeerAddress::v4(::inet_addr(address), port);
    origin.secondOfDay = secondOfDay;
    origin.delivery = delivery;
    return origin;
}

// Fills the fields that an IPv4 origin leaves alone, so that a field lost on the way to disk and
// back shows up as an unequal origin.
LineOrigin scopedV6Origin()
{
    LineOrigin origin;
    origin.sender.family = PeerAddress::Family::V6;
    ::inet_pton(AF_INET6, "fe80::1:2", origin.sender.bytes.data());
    origin.sender.scopeId = 40000; // no interface of the machine: shown by number
    origin.sender.port = 6541;
    // 17:05:05 in seconds: 17 * 3600 + 5 * 60 + 5. It agrees with the "17:05:05 " that opens the
    // line sent with this origin, and those nine characters are the textStart below.
    origin.secondOfDay = 61505;
    origin.textStart = 9;
    origin.delivery = LineDelivery::ToThisHost;
    return origin;
}

QStringList textsOf(const LineBatch &batch)
{
    QStringList texts;
    for (const std::string &line : batch.lines)
        texts << QString::fromStdString(line);
    return texts;
}

// Gives the permission bits without the file type, or -1 when stat() fails, so a missing file can
// never match an expected mode.
int modeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Builds the bytes of a segment file with no stop record at its end. Each line gets the same
// origin and the time 1, one second into 1970, which is the date the marker then shows.
QByteArray records(const QStringList &texts)
{
    std::string out;
    for (const QString &text : texts)
        KeptLogFormat::appendLine(out, text.toStdString(), v4Origin("10.0.0.9", 6540, 3600), 1);
    return QByteArray::fromStdString(out);
}

// A lock the test holds the writer at: write() waits until released.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once release() has set it, so later writes pass straight through.
    bool open = false;
    int waiting = 0;

    // Called on the writer's side. It counts itself in and notifies before it waits, so
    // waitForWriter() can see it arrive; the wait gives up the mutex, without which release()
    // could not get in.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Returns false if no writer arrives in time, so a writer that never starts fails the test
    // instead of hanging it.
    bool waitForWriter()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10 * zindrel::test::slowBuildFactor()),
            [this] { return waiting > 0; });
    }
};

} // namespace

class KeptLogTest : public QObject
{
    Q_OBJECT

private:
    QString stateFolder() const { return dir_->path() + u"/state/zindrel"_s; }
    QString logFolder() const { return stateFolder() + u"/log-test"_s; }
    // Gives a log that is not started yet, so a test can still set a write gate or connect a spy.
    // Calling it twice in one test gives two copies over the same folder.
    std::unique_ptr<KeptLog> keptLog(int lines = maxLines) const
    {
        auto log = std::make_unique<KeptLog>(QFile::encodeName(stateFolder()).toStdString(),
            QFile::encodeName(logFolder()).toStdString(), lines);
        log->setClock([] { return stopTime; });
        return log;
    }
    QString segmentPath(std::uint64_t number) const
    {
        return logFolder() + u'/' + QString::fromStdString(KeptLogFormat::segmentName(number));
    }
    // Sorted by name, and empty while the folder does not exist yet.
    QStringList segments() const
    {
        return QDir(logFolder()).entryList({ u"segment-*.log"_s }, QDir::Files, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    // Stays false where the process may not make its own mounts; the test that needs them then
    // skips itself.
    bool ownMounts_ = false;

private slots:
    void initTestCase()
    {
        // The marker shows its time in the local zone, so the zone is pinned before any log is
        // started; tzset() makes the C library take up the new value.
        qputenv("TZ", "UTC");
        ::tzset();
        // The mounts of the full and read-only cases stay in a namespace of this process.
        ownMounts_ = PrivateMount::enterOwnNamespace();
    }

    void init()
    {
        // Runs before each test and each data row. Replacing the pointer also deletes the previous
        // folder with all its files.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void restartBringsTheLinesBackWithTheirOrigins()
    {
        const LineOrigin fromV4 = v4Origin("192.168.1.20", 6540, 61500);
        const LineOrigin fromV6 = scopedV6Origin();
        // Differs from fromV4 in delivery as well as in address and time, so the comparison after
        // the restart covers that field too.
        const LineOrigin sentToOne = v4Origin("10.1.2.3", 6540, 61510, LineDelivery::SentToOne);
        {
            const auto log = keptLog();
            const KeptLog::Start start = log->start(KeptLog::Restore::Lines);
            QVERIFY(start.lines.lines.empty());
            QCOMPARE(start.notice, QString());
            log->keep({ { "<pc-a> first", "17:05:05 <pc-b> \x01 bytes \xff as sent" },
                { fromV4, fromV6 } });
            log->keep({ { "<pc-a> to you only" }, { sentToOne } });
            log->stop();
        }
        const auto log = keptLog();
        const KeptLog::Start start = log->start(KeptLog::Restore::Lines);
        QCOMPARE(start.notice, QString());
        QCOMPARE(textsOf(start.lines),
            QStringList({ u"<pc-a> first"_s,
                QString::fromUtf8("17:05:05 <pc-b> \x01 bytes \xff as sent"),
                u"<pc-a> to you only"_s, u"--- kept log: last stopped 2026-12-31 17:04 ---"_s }));
        // Compared as bytes, since \xff is not valid UTF-8 and the texts above would be equal for
        // any other invalid byte in its place.
        QCOMPARE(start.lines.lines[1], std::string("17:05:05 <pc-b> \x01 bytes \xff as sent"));
        // Three lines and the marker: origins has an entry for every line, also for one without a
        // known sender.
        QCOMPARE(start.lines.origins.size(), std::size_t(4));
        QVERIFY(start.lines.origins[0] == fromV4);
        QVERIFY(start.lines.origins[1] == fromV6);
        QCOMPARE(QString::fromStdString(start.lines.origins[1].sender.text()),
            u"[fe80::1:2%40000]:6541"_s);
        QVERIFY(start.lines.origins[2] == sentToOne);
        // The marker is nobody's line.
        QVERIFY(!start.lines.origins[3].isKnown());
    }

    void markerFollowsALogThatWasNotStopped()
    {
        std::string bytes;
        // One hour before the fixed clock and with no stop record after it. The marker must read
        // 16:04, from the last record's own time, and not 17:04 from the clock.
        KeptLogFormat::appendLine(bytes, "<pc-a> before the crash", {}, stopTime - 3600);
        QDir().mkpath(logFolder());
        QFile file(segmentPath(1));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        const auto log = keptLog();
        QCOMPARE(textsOf(log->start(KeptLog::Restore::Lines).lines),
            QStringList({ u"<pc-a> before the crash"_s,
                u"--- kept log: last stopped 2026-12-31 16:04 ---"_s }));
    }

    void folderAndFilesAreTheUsersAlone_data()
    {
        QTest::addColumn<int>("umask");
        // With umask 022 a folder made with default permissions would come out as 0755, and with
        // 000 as 0777; 0700 must come out of both.
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void folderAndFilesAreTheUsersAlone()
    {
        QFETCH(int, umask);
        // The umask belongs to the whole process. No check that could return early stands between
        // here and the call that puts it back, or later tests would run with the changed one.
        const mode_t before = ::umask(mode_t(umask));
        {
            const auto log = keptLog();
            log->start(KeptLog::Restore::Lines);
            log->keep({ { "<pc-a> hello" }, {} });
            log->stop();
        }
        ::umask(before);
        QCOMPARE(modeOf(stateFolder()), 0700);
        QCOMPARE(modeOf(logFolder()), 0700);
        QCOMPARE(segments(), QStringList { QString::fromStdString(KeptLogFormat::segmentName(1)) });
        QCOMPARE(modeOf(segmentPath(1)), 0600);
        QCOMPARE(modeOf(logFolder() + u"/lock"_s), 0600);
    }

    void damageCostsOnlyTheRecordsItTouches_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("notice");
        // Records of 59, 59 and 61 bytes, 179 in all, since "<a> one" and "<a> two" have 7 bytes
        // and "<a> three" has 9. Cutting off 5 leaves 56 bytes of the last one, the number in its
        // notice.
        const QByteArray whole = records({ u"<a> one"_s, u"<a> two"_s, u"<a> three"_s });
        // Each record: 12 bytes of frame, 40 of origin and time, then the line's bytes.
        QTest::newRow("whole file")
            << whole << QStringList { u"<a> one"_s, u"<a> two"_s, u"<a> three"_s } << QString();
        QTest::newRow("cut in the middle of the last record")
            << whole.left(whole.size() - 5) << QStringList { u"<a> one"_s, u"<a> two"_s }
            << u"Kept log: skipped 1 damaged part (56 bytes)"_s;
        QByteArray badChecksum = whole;
        // The second record starts at 59 and its text at 59 + 52 = 111, so this changes text and
        // leaves the frame alone. The reader can drop exactly that record and go on at 118.
        badChecksum[59 + 12 + 40 + 2] = 'X'; // a byte of "two"
        QTest::newRow("bad checksum between good records")
            << badChecksum << QStringList { u"<a> one"_s, u"<a> three"_s }
            << u"Kept log: skipped 1 damaged part (59 bytes)"_s;
        QByteArray badLength = whole;
        // With its length unusable the first record cannot tell where the next begins. The reader
        // has to find the second one by searching, and the 59 bytes before it count as one part.
        badLength[4] = '\x7f'; // the first record's length runs past the file
        QTest::newRow("wrong length") << badLength << QStringList { u"<a> two"_s, u"<a> three"_s }
                                      << u"Kept log: skipped 1 damaged part (59 bytes)"_s;
        // Two separate stretches: 4 bytes of "junk" before the first record and 300 zero bytes
        // after it, 304 together.
        QTest::newRow("garbage between records and at the start")
            << QByteArray("junk") + whole.left(59) + QByteArray(300, '\0') + whole.mid(59)
            << QStringList { u"<a> one"_s, u"<a> two"_s, u"<a> three"_s }
            << u"Kept log: skipped 2 damaged parts (304 bytes)"_s;
        QByteArray random(4096, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run. The check below makes sure that these
        // four bytes do not occur among them, as the case expects a single damaged part.
        QRandomGenerator generator(30);
        for (char &byte : random)
            byte = char(generator.bounded(256));
        QVERIFY(!random.contains("ZKL\xa7"));
        QTest::newRow("random bytes")
            << random << QStringList {} << u"Kept log: skipped 1 damaged part (4,096 bytes)"_s;
    }
    void damageCostsOnlyTheRecordsItTouches()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, lines);
        QFETCH(QString, notice);
        QVERIFY(QDir().mkpath(logFolder()));
        QVERIFY(SettingsFile::writeBytes(segmentPath(1), file));
        {
            const auto log = keptLog();
            const KeptLog::Start start = log->start(KeptLog::Restore::Lines);
            QStringList restored = textsOf(start.lines);
            // The marker follows restored lines only: the random bytes yield none, so there is no
            // marker to take off.
            if (!restored.isEmpty())
                QCOMPARE(restored.takeLast(), u"--- kept log: last stopped 1970-01-01 00:00 ---"_s);
            QCOMPARE(restored, lines);
            QCOMPARE(start.notice, notice);
            QVERIFY(log->isKeeping());
            // Writes after the damage, to show that a damaged file is still added to and that the
            // new record can be read back.
            log->keep({ { "<a> four" }, {} });
            log->stop();
        }
        // The next start finds the new line after what survived, and a cut tail gone; damage
        // inside the file is still told.
        const auto log = keptLog();
        const KeptLog::Start start = log->start(KeptLog::Restore::Lines);
        QStringList afterRestart = lines;
        afterRestart << u"<a> four"_s << u"--- kept log: last stopped 2026-12-31 17:04 ---"_s;
        QCOMPARE(textsOf(start.lines), afterRestart);
        // In these two cases the damage reaches the end of the file and is cut away before new
        // records are added. The cut file goes on after its 118 whole bytes, so nothing is left to
        // tell.
        if (QTest::currentDataTag() == "cut in the middle of the last record"_L1
            || QTest::currentDataTag() == "random bytes"_L1)
            QCOMPARE(start.notice, QString());
        else
            QCOMPARE(start.notice, notice);
    }

    void secondCopyKeepsNothing()
    {
        const auto first = keptLog();
        first->start(KeptLog::Restore::Lines);
        first->keep({ { "<a> kept by the first" }, {} });

        const auto second = keptLog();
        const KeptLog::Start start = second->start(KeptLog::Restore::Lines);
        QCOMPARE(start.notice, u"Not keeping the log: another copy of Zindrel keeps it"_s);
        QVERIFY(start.lines.lines.empty());
        QVERIFY(!second->isKeeping());
        // Must be dropped without harm to the first copy's file; the last start below finds only
        // the first copy's line.
        second->keep({ { "<a> from the second" }, {} });
        second->stop();
        first->stop();

        // The first copy still exists here but has been stopped, which is enough for this one to
        // take over the folder.
        const auto next = keptLog();
        QCOMPARE(textsOf(next->start(KeptLog::Restore::Lines).lines),
            QStringList({ u"<a> kept by the first"_s,
                u"--- kept log: last stopped 2026-12-31 17:04 ---"_s }));
    }

    // Sends 7000 lines in batches of 7, so that old segments have to be dropped many times while
    // the log is running.
    void fileStaysBoundedAndKeepsTheNewest()
    {
        int sent = 0;
        {
            const auto log = keptLog();
            log->start(KeptLog::Restore::Lines);
            for (int batch = 0; batch < 1000; ++batch) {
                LineBatch lines;
                for (int i = 0; i < 7; ++i)
                    lines.lines.push_back("<a> line " + std::to_string(sent++));
                log->keep(lines);
                // Never more than one and a half times the lines kept, in three files at most.
                QVERIFY2(segments().size() <= 3, qPrintable(segments().join(u' ')));
            }
            log->stop();
        }
        qint64 bytes = 0;
        for (const QString &name : segments())
            bytes += QFileInfo(logFolder() + u'/' + name).size();
        // 150 records of at most 12 + 40 + 13 bytes ("<a> line 6999"), and one stop record.
        QVERIFY2(bytes <= 150 * (52 + 13) + 28, qPrintable(QString::number(bytes)));
        QStringList expected;
        for (int n = sent - maxLines; n < sent; ++n)
            expected << u"<a> line %1"_s.arg(n);
        expected << u"--- kept log: last stopped 2026-12-31 17:04 ---"_s;
        const auto log = keptLog();
        QCOMPARE(textsOf(log->start(KeptLog::Restore::Lines).lines), expected);
    }

    void keepingNeverWaitsForTheWriter()
    {
        // Declared before the log, so it is destroyed after it: the log's write hook refers to
        // this object.
        Gate gate;
        const auto log = keptLog();
        log->setWriteGate([&gate] { gate.pass(); });
        log->start(KeptLog::Restore::Lines);
        log->keep({ { "<a> held" }, {} });
        QVERIFY(gate.waitForWriter());
        // The writer is held inside its write; the caller goes on.
        for (int i = 0; i < 50; ++i)
            log->keep({ { "<a> behind " + std::to_string(i) }, {} });
        // The hook runs before any byte is written, so nothing of the held line may be in the file
        // yet.
        QVERIFY(segments().isEmpty() || QFileInfo(segmentPath(1)).size() == 0);
        gate.release();
        log->stop();
        const auto next = keptLog();
        const LineBatch back = next->start(KeptLog::Restore::Lines).lines;
        // The held line, the 50 behind it and the marker. Index 0 is "held", so "behind 49" stands
        // at 50; stop() has written all that was queued.
        QCOMPARE(back.lines.size(), std::size_t(52));
        QCOMPARE(back.lines[50], std::string("<a> behind 49"));
    }

    void fullOrReadOnlyFolderIsToldOnce_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("notice");
        QTest::newRow("full disk")
            << u"size=8k"_s
            << u"The log cannot be kept: cannot write %1: No space left on device"_s;
        QTest::newRow("read-only folder")
            << u"ro"_s << u"The log cannot be kept: cannot make %1: Read-only file system"_s;
    }
    void fullOrReadOnlyFolderIsToldOnce()
    {
        QFETCH(QString, options);
        QFETCH(QString, notice);
        if (!ownMounts_)
            QSKIP("needs root and a mount namespace of its own");
        // The mount goes one level above the state folder, so on the read-only one even making
        // that folder fails, and the notice names it.
        const QString mountPoint = dir_->path() + u"/state"_s;
        QVERIFY(QDir().mkpath(mountPoint));
        const PrivateMount mount(mountPoint, options);
        QVERIFY2(mount.isMounted(), qPrintable(mount.errorString()));

        const auto log = keptLog();
        QSignalSpy trouble(log.get(), &KeptLog::troubleOccurred);
        const KeptLog::Start start = log->start(KeptLog::Restore::Lines);
        const QString full = notice.arg(
            QTest::currentDataTag() == "full disk"_L1 ? segmentPath(1) : stateFolder());
        if (QTest::currentDataTag() == "full disk"_L1) {
            QCOMPARE(start.notice, QString());
            QVERIFY(log->isKeeping());
            // Each record takes 12 + 40 + 200 = 252 bytes, so 90 of them need 22,680, well over
            // the 8 KiB of the mount. start() still succeeds, and the trouble comes later as a
            // signal.
            for (int i = 0; i < 90; ++i)
                log->keep({ { std::string(200, 'x') }, {} });
            QVERIFY(trouble.wait(10000 * zindrel::test::slowBuildFactor()));
            QCOMPARE(trouble.at(0).at(0).toString(), full);
            log->keep({ { "<a> after" }, {} });
        } else {
            QCOMPARE(start.notice, full);
            QVERIFY(!log->isKeeping());
            log->keep({ { "<a> not kept" }, {} });
        }
        log->stop();
        // Delivers signals that are still queued, so that a second report would be counted: one at
        // most for the full disk, none for the read-only folder.
        QCoreApplication::processEvents();
        QVERIFY(trouble.size() <= 1);
    }
};

// Needs no display: a QCoreApplication is enough for the signals and the waiting.
QTEST_GUILESS_MAIN(KeptLogTest)
#include "KeptLogTest.moc"
