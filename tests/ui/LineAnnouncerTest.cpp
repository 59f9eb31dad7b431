/*
 * Checks what a LineAnnouncer does with incoming lines, using a real widget and a notification
 * service that the test puts on the session bus. A batch goes into the LogStore, which decodes it
 * and applies the mention rule, and then to the announcer, which updates its count, the window's
 * alert and the notification. Count and alert change during the call and are compared directly;
 * notifications travel over D-Bus and are polled for. Each case builds a fresh AnnouncedWindow, so
 * counts and recorded calls start from nothing.
 */
#include "LineAnnouncer.h"
#include "FakeNotificationService.h"
#include "TextEncoding.h"
#include "desktop/WindowAlert.h"
#include "log/LogStore.h"
#include "log/MentionRule.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

using NotifyCall = FakeNotificationService::NotifyCall;

constexpr char noBus[] = "no session bus of the test's own (the test runs under dbus-run-session)";

// The batch carries no origins, so its lines count as ordinary shared ones from an unknown sender.
LineBatch batchOf(std::vector<std::string> lines)
{
    LineBatch batch;
    batch.lines = std::move(lines);
    return batch;
}

// The history of the counts told, in order: a batch of one and then a batch of two give { 1, 3 }.
// Comparing the whole list also catches a signal too many, which the current count would not show.
QList<int> counts(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

// A window, never shown unless a case shows it, with its log, its announcer and a notification
// service of the test's own.
struct AnnouncedWindow
{
    // Members are built in this order, and it matters: the service is on the bus before the
    // announcer exists, the log before the announcer that is given it, and the announcer before
    // the spy that listens to it.
    FakeNotificationService service;
    QWidget window;
    LogStore log { 100 };
    LineAnnouncer *announcer = new LineAnnouncer(&window, log);
    QSignalSpy unseen { announcer, &LineAnnouncer::unseenLinesChanged };

    // Lines come as the window takes them in: into the log first, then to the announcer.
    void receive(const LineBatch &batch, const TextEncoding &legacy = TextEncoding::windows1252())
    {
        // The encoding is handed to the log alone. The announcer still shows decoded text, because
        // it takes the words from the log, so the append has to come first.
        log.append(batch, legacy);
        announcer->announce(batch);
    }

    // Looked up by object name among the window's children; null when there is none, which the
    // first case checks.
    WindowAlert *alert() const { return window.findChild<WindowAlert *>(u"windowAlert"_s); }
    // Gives an empty call while nothing has come yet, so that the polled comparisons can simply
    // try again instead of reading the last entry of an empty list.
    NotifyCall newestNotice() const
    {
        const QList<NotifyCall> calls = service.notifyCalls();
        return calls.isEmpty() ? NotifyCall {} : calls.last();
    }
};

} // namespace

// What the window does for lines that come while it is not active: it counts them, asks for
// attention and shows a notification of the count and the newest line, until it is active.
class LineAnnouncerTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case. Without a bus the service could not register, so the case is skipped
    // and not failed.
    void init()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
    }

    void linesOfAnInactiveWindowAreAnnounced()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        QVERIFY(w.alert());

        w.receive(batchOf({ "<alice> hello" }));
        QCOMPARE(w.announcer->unseenLines(), 1);
        QVERIFY(w.alert()->isRequested());
        // Polling for the body is enough: the summary belongs to the same call and can be compared
        // directly afterwards.
        QTRY_COMPARE(w.newestNotice().body, u"<alice> hello"_s);
        QCOMPARE(w.newestNotice().summary, u"1 new line"_s);

        w.receive(batchOf({ "<bob> one", "<bob> two" }));
        // The count runs on over the batches, 1 + 2 = 3, while the body shows just the last line
        // of the newest batch.
        QCOMPARE(w.announcer->unseenLines(), 3);
        QTRY_COMPARE(w.newestNotice().body, u"<bob> two"_s);
        QCOMPARE(w.newestNotice().summary, u"3 new lines"_s);
        // One signal for each batch, not for each line: the count goes from 1 to 3 without telling
        // 2.
        QCOMPARE(counts(w.unseen), (QList<int> { 1, 3 }));
        // One notification, replaced in place.
        QCOMPARE(w.service.shown().size(), 1);
    }

    // A line addressed to this computer alone says so in the notification, when it is the
    // newest; the count is of every line, as for the others.
    void aPrivateLineIsToldOnlyToYou_data()
    {
        QTest::addColumn<int>("delivery");
        QTest::addColumn<QString>("body");
        QTest::newRow("to this computer alone")
            << int(LineDelivery::ToThisHost) << u"<bob> psst (only to you)"_s;
        QTest::newRow("to everyone") << int(LineDelivery::Shared) << u"<bob> psst"_s;
    }

    void aPrivateLineIsToldOnlyToYou()
    {
        QFETCH(int, delivery);
        QFETCH(QString, body);
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        LineOrigin origin { PeerAddress::v4(0x0700000a, 6540), 0, 0, LineDelivery(delivery) };
        LineOrigin shared { PeerAddress::v4(0x0800000a, 6540), 0, 0 };
        // Origins match the lines by index: the first line is shared, the second has the delivery
        // under test.
        w.receive({ { "<ann> hi", "<bob> psst" }, { shared, origin } });
        QCOMPARE(w.announcer->unseenLines(), 2);
        QTRY_COMPARE(w.newestNotice().body, body);
        QCOMPARE(w.newestNotice().summary, u"2 new lines"_s);

        // A shared line after it is the newest, and says nothing of it.
        w.receive({ { "<ann> again" }, { shared } });
        QTRY_COMPARE(w.newestNotice().body, u"<ann> again"_s);
        QCOMPARE(counts(w.unseen), (QList<int> { 2, 3 }));
    }

    void emptyBatchAnnouncesNothing()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        w.receive(LineBatch {});
        QCOMPARE(w.announcer->unseenLines(), 0);
        QVERIFY(!w.alert()->isRequested());
        QVERIFY(w.unseen.isEmpty());
        // The next real line is the first notice the service sees.
        w.receive(batchOf({ "line" }));
        // An absence cannot be waited for, so a real line is sent after the empty batch. A notice
        // for the empty batch would have come first and made the calls two.
        QTRY_COMPARE(w.service.notifyCalls().size(), 1);
        QCOMPARE(w.newestNotice().summary, u"1 new line"_s);
    }

    void linesOfTheActiveWindowAreSeen()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        w.window.show();
        w.window.activateWindow();
        // Activation is granted by the window system and takes time; lines received before it
        // would be counted as unseen.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));

        w.receive(batchOf({ "one", "two" }));
        QCOMPARE(w.announcer->unseenLines(), 0);
        QVERIFY(!w.alert()->isRequested());
        QVERIFY(w.unseen.isEmpty());

        // Another window takes the activation: the next line is the first one announced.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The first window has to know that it lost the activation, which may come after the other
        // one has gained it.
        QTRY_VERIFY(!w.window.isActiveWindow());
        w.receive(batchOf({ "three" }));
        QCOMPARE(w.announcer->unseenLines(), 1);
        // Just one call in all, so the two lines received while active were not announced late
        // either.
        QTRY_COMPARE(w.service.notifyCalls().size(), 1);
        QCOMPARE(w.newestNotice().summary, u"1 new line"_s);
        QCOMPARE(w.newestNotice().body, u"three"_s);
    }

    void activationSeesEverything()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        w.receive(batchOf({ "one", "two" }));
        QTRY_COMPARE(w.service.shown().size(), 1);

        // Called directly, since the window of this case is never shown and cannot become active
        // by itself.
        w.announcer->windowActivated();
        QCOMPARE(w.announcer->unseenLines(), 0);
        QVERIFY(!w.alert()->isRequested());
        // The 0 is told as well, so whoever shows the count can clear it.
        QCOMPARE(counts(w.unseen), (QList<int> { 2, 0 }));
        // Activation also takes the notification back, and that reaches the service over the bus.
        QTRY_VERIFY(w.service.shown().isEmpty());

        // Nothing unseen: a second activation says nothing.
        w.announcer->windowActivated();
        QCOMPARE(counts(w.unseen), (QList<int> { 2, 0 }));

        // The count starts again, in a new notification.
        w.receive(batchOf({ "three" }));
        QCOMPARE(w.announcer->unseenLines(), 1);
        QTRY_COMPARE(w.newestNotice().body, u"three"_s);
        QCOMPARE(w.newestNotice().summary, u"1 new line"_s);
        // An id of 0 asks for a new notification. The one shown before was withdrawn, so there is
        // nothing to replace.
        QCOMPARE(w.newestNotice().replacesId, 0u);
    }

    void notificationsSwitchedOffStillCount()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        // Switches off the notification alone; the count and the request for attention go on.
        w.announcer->setNotifying(false);
        w.receive(batchOf({ "one" }));
        QCOMPARE(w.announcer->unseenLines(), 1);
        QVERIFY(w.alert()->isRequested());

        // Back on, the next line's notice is the first the service sees, with the whole count.
        w.announcer->setNotifying(true);
        w.receive(batchOf({ "two" }));
        // A single call shows that nothing was sent for "one", yet the summary says two: lines
        // that came while it was off are still unseen.
        QTRY_COMPARE(w.service.notifyCalls().size(), 1);
        QCOMPARE(w.newestNotice().summary, u"2 new lines"_s);
        QCOMPARE(w.newestNotice().body, u"two"_s);
    }

    void bodyIsReadAsTheLogReadsIt_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("body");
        // C3 A9 is valid UTF-8 and is read as such. A lone E9 at the end is not, so the legacy
        // page decides: é in windows-1252, U+0418 in KOI8-R.
        QTest::newRow("UTF-8 as it is") << u""_s << "caf\xC3\xA9"_ba << u"café"_s;
        QTest::newRow("other bytes in windows-1252 unless chosen")
            << u""_s << "caf\xE9"_ba << u"café"_s;
        QTest::newRow("other bytes in the page chosen")
            << u"KOI8-R"_s << "caf\xE9"_ba << u"caf\u0418"_s;
    }

    void bodyIsReadAsTheLogReadsIt()
    {
        QFETCH(QString, legacy);
        QFETCH(QByteArray, line);
        QFETCH(QString, body);
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        // An empty name stands for no choice made, and receive() then uses its default page.
        if (legacy.isEmpty()) {
            w.receive(batchOf({ line.toStdString() }));
        } else {
            const auto encoding = TextEncoding::named(legacy.toStdString());
            QVERIFY(encoding);
            w.receive(batchOf({ line.toStdString() }), *encoding);
        }
        QTRY_COMPARE(w.newestNotice().body, body);
    }

    void notifyForMentionsAnnouncesTheLinesForTheUser_data()
    {
        QTest::addColumn<bool>("mentionsOnly");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("deliveries"); // a letter a line: s shared, t to this host, o
                                                 // sent to one
        QTest::addColumn<int>("unseen");
        QTest::addColumn<QString>("body"); // empty: no notification

        // The letters of "ssts" go with these lines by index, so the third, "psst", is the private
        // one.
        const QStringList mixed { u"<bob> hello all"_s, u"<bob> lisa, lunch?"_s, u"<ann> psst"_s,
            u"<bob> bye"_s };
        QTest::newRow("all: every line") << false << mixed << u"ssts"_s << 4 << u"<bob> bye"_s;
        // Two of the four count: the line with "lisa" and the private one. The body is the newest
        // of those two, not the "bye" that came last.
        QTest::newRow("mentions: the line that names me and the private line")
            << true << mixed << u"ssts"_s << 2 << u"<ann> psst (only to you)"_s;
        // Letter case does not matter: "LISA?" names the user. It is newer than the private line,
        // so it is the one shown.
        QTest::newRow("mentions: the newest line that names me shows")
            << true << QStringList { u"<ann> psst"_s, u"<cy> LISA?"_s, u"<bob> bye"_s } << u"tss"_s
            << 2 << u"<cy> LISA?"_s;
        // The name has to stand as a word of its own; "monalisa" contains it but does not count.
        QTest::newRow("mentions: none for me arrive silently")
            << true << QStringList { u"<bob> hello all"_s, u"<bob> monalisa"_s } << u"ss"_s << 0
            << QString();
        // The delivery outweighs the text: the line names lisa, but it was sent from here, so
        // neither count nor alert moves.
        QTest::newRow("mentions: a line sent to one from here is not for me")
            << true << QStringList { u"<pc-lisa> lisa?"_s } << u"o"_s << 0 << QString();
        QTest::newRow("all: lines that do not name me still count")
            << false << QStringList { u"<bob> hello all"_s, u"<bob> monalisa"_s } << u"ss"_s << 2
            << u"<bob> monalisa"_s;
    }

    void notifyForMentionsAnnouncesTheLinesForTheUser()
    {
        QFETCH(bool, mentionsOnly);
        QFETCH(QStringList, lines);
        QFETCH(QString, deliveries);
        QFETCH(int, unseen);
        QFETCH(QString, body);

        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        // Set before any line is received, so that the log judges all lines of the case by it: the
        // host name and one further word.
        w.log.setMentionRule(MentionRule(u"pc-lisa"_s, { u"lisa"_s }));
        w.announcer->setNotifyLines(mentionsOnly ? NotifyLines::Mentions : NotifyLines::All);
        LineBatch batch;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // t and o have deliveries of their own; any other letter is taken as shared.
            const QChar kind = deliveries.at(i);
            const LineDelivery delivery = kind == u't' ? LineDelivery::ToThisHost
                : kind == u'o'                         ? LineDelivery::SentToOne
                                                       : LineDelivery::Shared;
            batch.lines.push_back(lines.at(i).toStdString());
            batch.origins.push_back({ PeerAddress::v4(0x0700000A, 6540), 0, 0, delivery });
        }
        w.receive(batch);

        QCOMPARE(w.announcer->unseenLines(), unseen);
        QCOMPARE(w.alert()->isRequested(), unseen != 0);
        // The batch gives one signal with its final count, or none when no line in it was for the
        // user.
        QCOMPARE(counts(w.unseen), unseen != 0 ? QList<int> { unseen } : QList<int> {});
        // No notification is expected, which cannot be waited for; a further line with all lines
        // announced makes the service's first call.
        if (body.isEmpty()) {
            // A line after them that is for everyone's attention is the first one told.
            w.announcer->setNotifyLines(NotifyLines::All);
            w.receive(batchOf({ "<bob> next" }));
            QTRY_COMPARE(w.service.notifyCalls().size(), 1);
            // The summary says one line, so the lines passed over were not added to the count
            // later.
            QCOMPARE(w.newestNotice().summary, u"1 new line"_s);
            return;
        }
        QTRY_COMPARE(w.newestNotice().body, body);
        QCOMPARE(w.newestNotice().summary,
            unseen == 1 ? u"1 new line"_s : QStringLiteral("%1 new lines").arg(unseen));
        // However many lines of the batch count, they share one notification.
        QCOMPARE(w.service.notifyCalls().size(), 1);
    }

    void clickOnTheNotificationWantsTheChat()
    {
        AnnouncedWindow w;
        QVERIFY2(w.service.registered(), qPrintable(w.service.errorString()));
        QSignalSpy wanted(w.announcer, &LineAnnouncer::chatWanted);
        w.receive(batchOf({ "line" }));
        // The notification has to be shown before its action can be invoked, since its id is taken
        // from the service's list.
        QTRY_COMPARE(w.service.shown().size(), 1);
        // "default" is the action for a click on the notification itself, not on a button. The
        // answer crosses the bus, so the signal is polled for.
        w.service.invokeAction(w.service.shown().first(), u"default"_s);
        QTRY_COMPARE(wanted.size(), 1);
    }
};

// The cases make widgets and wait for activation, so a full application is needed, not just an
// event loop.
QTEST_MAIN(LineAnnouncerTest)
#include "LineAnnouncerTest.moc"
