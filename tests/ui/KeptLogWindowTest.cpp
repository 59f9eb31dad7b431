// The main window with the log kept between starts: the lines come back above the marker, Find
// searches them, a second copy on the same log keeps nothing, a full disk or a read-only state
// folder only costs the keeping, a held writer never holds the window, and the Preferences switch
// the keeping and delete what was kept.

#include "BuildSpeed.h"
#include "ChatSession.h"
#include "MainWindow.h"
#include "PrivateMount.h"
#include "SettingsFile.h"
#include "TestWindow.h"
#include "WidgetChecks.h"
#include "log/KeptLog.h"
#include "log/LogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Upper limit for the polled checks, stretched for slow builds. A check that holds earlier goes on
// at once, so a large value costs time only on failure.
constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();
// Matches a whole line such as "--- kept log: last stopped 2024-05-01 09:30 ---". The anchors keep
// a chat line that merely contains the words from passing as the marker.
const QRegularExpression marker(
    u"^--- kept log: last stopped \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d ---$"_s);

LogView *chatLog(const MainWindow &window)
{
    return part<LogView>(window, "log");
}

QString notice(const MainWindow &window)
{
    return part<QLabel>(window, "noticePanel")->text();
}

// Origins go by index, so one is added for each line, even when it is the default, unknown one.
LineBatch linesFrom(const std::vector<std::string> &texts, const LineOrigin &origin = {})
{
    LineBatch batch;
    for (const std::string &text : texts) {
        batch.lines.push_back(text);
        batch.origins.push_back(origin);
    }
    return batch;
}

// Together with fromV6() this gives two origins that differ in address family, port, time and
// delivery, so a part lost or mixed up on the way through the kept log shows in a plain
// comparison. 36000 is 10 * 3600, ten o'clock.
LineOrigin fromV4()
{
    LineOrigin origin;
    origin.sender = PeerAddress::v4(::inet_addr("127.0.0.9"), 6540);
    origin.secondOfDay = 36000;
    return origin;
}

LineOrigin fromV6()
{
    LineOrigin origin;
    // A link-local address with a scope: the %1 has to survive the keeping as well for the origins
    // to be equal.
    origin.sender = PeerAddress::parse("fe80::7%1", 6541);
    origin.secondOfDay = 36001;
    origin.delivery = LineDelivery::ToThisHost;
    return origin;
}

// The lines as a receiver hands them over, through the session's bridge.
void receive(MainWindow &window, const LineBatch &batch)
{
    window.session().sink().batchReceived(batch);
}

// Stops the writer's thread inside pass() until the test calls release(). Both flags are read and
// written under the mutex. Once open it stays open, so later writes go straight through.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // The predicate covers a release() that came before this wait, and wakeups without cause.
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool isEntered()
    {
        const std::lock_guard lock(mutex);
        return entered;
    }
};

// Set once by main() before the cases run. While false, the cases that mount something over the
// state folder are skipped.
bool ownMounts = false;

} // namespace

class KeptLogWindowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> state_;
    std::unique_ptr<SettingsFile> file_;

    // Leaving the section out is what switches the keeping off: the Preferences then show the box
    // unchecked.
    bool writeSettings(bool keepLog) const
    {
        QByteArray text = SettingsFile::textOf({ "127.0.0.1", "127.0.0.1", "0" });
        if (keepLog)
            text += "[WINDOW]\r\nkeep_log=1\r\n";
        return file_->write(text);
    }

private slots:
    // Each case gets an empty state folder and a settings file of its own. The variable has to be
    // set before a window is made, since the kept log is looked for below it. Windows made within
    // one case share both, so making another one stands for a restart.
    void init()
    {
        state_ = std::make_unique<QTemporaryDir>();
        QVERIFY(state_->isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_->path()));
        file_ = std::make_unique<SettingsFile>();
        QVERIFY(file_->isValid());
        QVERIFY(writeSettings(true));
    }

    void linesComeBackAboveTheMarker()
    {
        {
            TestWindow window(*file_);
            QVERIFY(window);
            // With nothing kept there is no marker either: the log starts with no lines at all.
            QCOMPARE(chatLog(*window)->store().lineCount(), 0);
            receive(*window, linesFrom({ "<pc-a> hello from before" }, fromV4()));
            receive(*window, linesFrom({ "<pc-b> a word to you", "<pc-b> and another" }, fromV6()));
            // The batch passes through the session's bridge and reaches the log later, so the
            // count is polled.
            QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 3, patienceMs);
            window->close();
        }
        TestWindow window(*file_);
        QVERIFY(window);
        const LogStore &store = chatLog(*window)->store();
        // Three kept lines and the marker below them.
        QCOMPARE(store.lineCount(), 4);
        QCOMPARE(store.text(0), u"<pc-a> hello from before"_s);
        QCOMPARE(store.text(1), u"<pc-b> a word to you"_s);
        QCOMPARE(store.text(2), u"<pc-b> and another"_s);
        QVERIFY2(marker.match(store.text(3)).hasMatch(), qPrintable(store.text(3)));
        QVERIFY(store.origin(0) == fromV4());
        QVERIFY(store.origin(1) == fromV6());
        // The marker is the window's own line, so it has no sender.
        QVERIFY(!store.origin(3).isKnown());
        QVERIFY2(!notice(*window).contains(u"kept"_s), qPrintable(notice(*window)));
        // Find searches the lines brought back like any other.
        const std::optional<LogMatch> found = store.find(u"word to"_s, {}, FindDirection::Newer);
        QVERIFY(found);
        QCOMPARE(found->line, 1);

        // New lines come below the marker and are kept after the old ones.
        receive(*window, linesFrom({ "<pc-a> after the restart" }, fromV4()));
        QTRY_COMPARE_WITH_TIMEOUT(store.lineCount(), 5, patienceMs);
        // The closed window stays in scope while the next one opens the same log, so close()
        // itself has to finish the writing and let go of the log, not the destructor.
        window->close();
        TestWindow again(*file_);
        QVERIFY(again);
        const LogStore &next = chatLog(*again)->store();
        // Three old lines, one new and a fresh marker. The earlier marker was shown but not kept;
        // otherwise there would be six.
        QCOMPARE(next.lineCount(), 5);
        QCOMPARE(next.text(2), u"<pc-b> and another"_s);
        QCOMPARE(next.text(3), u"<pc-a> after the restart"_s);
        QVERIFY2(marker.match(next.text(4)).hasMatch(), qPrintable(next.text(4)));
    }

    void secondCopyOnTheSameLogKeepsNothing()
    {
        // The window made first takes the log and holds it while it is open; the order of these
        // two windows decides which one gets the notice.
        TestWindow first(*file_);
        QVERIFY(first);
        QVERIFY2(!notice(*first).contains(u"keep"_s), qPrintable(notice(*first)));
        TestWindow second(*file_);
        QVERIFY(second);
        QCOMPARE(notice(*second), u"Not keeping the log: another copy of Zindrel keeps it"_s);
        receive(*second, linesFrom({ "<pc-a> seen by the second" }));
        // Not keeping does not touch the window: the second copy still shows what it receives.
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*second)->store().lineCount(), 1, patienceMs);
        receive(*first, linesFrom({ "<pc-a> seen by the first" }));
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*first)->store().lineCount(), 1, patienceMs);
        second->close();
        first->close();

        TestWindow after(*file_);
        QVERIFY(after);
        const LogStore &store = chatLog(*after)->store();
        // The line of the first copy and the marker; the line of the second copy must not be in
        // between.
        QCOMPARE(store.lineCount(), 2);
        QCOMPARE(store.text(0), u"<pc-a> seen by the first"_s);
    }

    void fullOrReadOnlyStateFolderCostsOnlyTheKeeping_data()
    {
        // The options go to the mount that is put over the state folder. The expected text is the
        // system's own message for the error, which ends the notice.
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full disk") << u"size=4k"_s << u"No space left on device"_s;
        QTest::newRow("read-only folder") << u"ro"_s << u"Read-only file system"_s;
    }
    void fullOrReadOnlyStateFolderCostsOnlyTheKeeping()
    {
        QFETCH(QString, options);
        QFETCH(QString, expected);
        if (!ownMounts)
            QSKIP("needs root and a mount namespace of its own");
        // Has to be in place before the window is made, as the window opens the kept log when it
        // starts.
        const PrivateMount mount(state_->path(), options);
        QVERIFY2(mount.isMounted(), qPrintable(mount.errorString()));

        TestWindow window(*file_);
        QVERIFY(window);
        // 40 batches of two lines. The long lines alone come to 40 * 200 = 8000 bytes, more than
        // the 4096 of the small disk, so the writing is sure to fail there.
        for (int i = 0; i < 40; ++i)
            receive(*window, linesFrom({ std::string(200, 'x'), "<pc-a> still here" }));
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 80, patienceMs);
        // The failure is found while writing, apart from the lines' way to the window, so the
        // notice may come after all 80 lines are shown.
        QTRY_VERIFY2_WITH_TIMEOUT(notice(*window).startsWith(u"The log cannot be kept: "_s)
                && notice(*window).endsWith(expected),
            qPrintable(notice(*window)), patienceMs);
        // Said once: later lines do not bring it back once it has gone.
        QMetaObject::invokeMethod(part<QLabel>(*window, "noticePanel"), "clearNotice");
        receive(*window, linesFrom({ "<pc-a> later" }));
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 81, patienceMs);
        // Lets a notice that is already queued arrive first, so that the check for its absence
        // means something.
        QCoreApplication::processEvents();
        QVERIFY2(!notice(*window).contains(u"kept"_s), qPrintable(notice(*window)));
    }

    void heldWriterNeverHoldsTheWindow()
    {
        TestWindow window(*file_);
        QVERIFY(window);
        auto *keptLog = window->findChild<KeptLog *>(u"keptLog"_s);
        QVERIFY(keptLog);
        Gate gate;
        // Runs before the window is destroyed, so a check that fails early does not leave the
        // writer waiting in the gate.
        const auto release = qScopeGuard([&gate] { gate.release(); });
        // The window has already started the keeping. It is stopped so that the gate is in place
        // before the writer's first write, then started without restoring, which adds no lines to
        // the log on show.
        keptLog->stop();
        keptLog->setWriteGate([&gate] { gate.pass(); });
        QVERIFY(keptLog->start(KeptLog::Restore::Nothing).notice.isEmpty());

        receive(*window, linesFrom({ "<pc-a> first" }));
        // Without this the 200 lines might come before the writer is held, and the case would
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(gate.isEntered(), patienceMs);
        // The writer waits inside its write; the window goes on taking lines.
        for (int i = 0; i < 200; ++i)
            receive(*window, linesFrom({ "<pc-a> line " + std::to_string(i) }));
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 201, patienceMs);
        QCOMPARE(chatLog(*window)->store().text(200), u"<pc-a> line 199"_s);
        // Opened before the close, since the lines that piled up behind the held write still have
        // to reach the log.
        gate.release();
        window->close();

        TestWindow after(*file_);
        QVERIFY(after);
        // All 201 lines and the marker: none was dropped while the writer was held.
        QCOMPARE(chatLog(*after)->store().lineCount(), 202);
        QCOMPARE(chatLog(*after)->store().text(200), u"<pc-a> line 199"_s);
    }

    void preferencesSwitchTheKeepingAndDeleteTheLog()
    {
        QVERIFY(writeSettings(false));
        {
            TestWindow window(*file_);
            QVERIFY(window);
            receive(*window, linesFrom({ "<pc-a> before it was on" }));
            QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 1, patienceMs);
            QVERIFY(usePreferences(*window, [](QDialog &dialog) {
                auto *box = dialog.findChild<QCheckBox *>(u"keepLogCheckBox"_s);
                QVERIFY(box && !box->isChecked());
                box->setChecked(true);
                dialog.findChild<QPushButton *>(u"okButton"_s)->click();
            }));
            // OK writes the choice to the settings file at once, in the same form as
            // writeSettings(true).
            QVERIFY(file_->read()->endsWith("[WINDOW]\r\nkeep_log=1\r\n"));
            receive(*window, linesFrom({ "<pc-a> while on" }));
            QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 2, patienceMs);
            QVERIFY(usePreferences(*window, [](QDialog &dialog) {
                dialog.findChild<QCheckBox *>(u"keepLogCheckBox"_s)->setChecked(false);
                dialog.findChild<QPushButton *>(u"okButton"_s)->click();
            }));
            receive(*window, linesFrom({ "<pc-a> after it was off" }));
            QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->store().lineCount(), 3, patienceMs);
            window->close();
        }
        // The window left the keeping switched off in the file; it is switched on again so that
        // the next window brings back what was kept.
        QVERIFY(writeSettings(true));
        TestWindow window(*file_);
        QVERIFY(window);
        const LogStore &store = chatLog(*window)->store();
        // One line and the marker. What came before the keeping was on, or after it was off, is
        // missing, and switching it off did not delete the line kept until then.
        QCOMPARE(store.lineCount(), 2);
        QCOMPARE(store.text(0), u"<pc-a> while on"_s);

        // Yes to the question deletes every kept line; the keeping goes on from there.
        QVERIFY(usePreferences(*window, [](QDialog &dialog) {
            // The question is open while the click on the delete button is being handled, so the
            // answer cannot come from the lines after the click. A timer started before it looks
            // every 10 ms for a visible box and presses Yes.
            auto *answer = new QTimer(&dialog);
            answer->setInterval(10);
            QObject::connect(answer, &QTimer::timeout, &dialog, [&dialog, answer] {
                auto *box = dialog.findChild<QMessageBox *>();
                if (!box || !box->isVisible())
                    return;
                // Stopped before the click, so that a later tick does not answer twice.
                answer->stop();
                box->button(QMessageBox::Yes)->click();
            });
            answer->start();
            dialog.findChild<QPushButton *>(u"deleteKeptLogButton"_s)->click();
            // The dialog is cancelled, yet the log is gone: the deletion takes effect by itself
            // and does not wait for OK.
            dialog.findChild<QPushButton *>(u"cancelButton"_s)->click();
        }));
        QCOMPARE(notice(*window), u"Kept log deleted"_s);
        receive(*window, linesFrom({ "<pc-a> after the deletion" }));
        // The deletion empties the kept log, not the window: the restored line and the marker are
        // still shown, and the new line makes three.
        QTRY_COMPARE_WITH_TIMEOUT(store.lineCount(), 3, patienceMs);
        window->close();
        TestWindow after(*file_);
        QVERIFY(after);
        // The new line and the marker; "while on" did not come back.
        QCOMPARE(chatLog(*after)->store().lineCount(), 2);
        QCOMPARE(chatLog(*after)->store().text(0), u"<pc-a> after the deletion"_s);
    }
};

// Written out instead of QTEST_MAIN, which would make the application before the mount namespace
// could be entered.
int main(int argc, char *argv[])
{
    // Before any thread: the mounts of the full and read-only cases stay in this process.
    ownMounts = PrivateMount::enterOwnNamespace();
    QApplication app(argc, argv);
    KeptLogWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KeptLogWindowTest.moc"
