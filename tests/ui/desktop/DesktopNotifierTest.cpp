/*
 * Runs a DesktopNotifier against a fake notification service on the session bus and checks what
 * arrives there: how notices fold into one notification, when it is closed, which clicks count and
 * what a call carries. Except in the last two tests, the fake service has its bus name before the
 * notifier is built. Calls, answers and signals cross the bus asynchronously, so their effects are
 * awaited with the QTRY_ macros, while the plain checks test what must hold already at that point.
 * Service and notifier are local to a test; the application's window icon is shared, so the test
 * that sets it also resets it.
 */
#include "desktop/DesktopNotifier.h"
#include "BuildSpeed.h"
#include "FakeNotificationService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

namespace {

using NotifyCall = FakeNotificationService::NotifyCall;

// An array rather than a QString, because both qInfo() and QSKIP() take it as C text.
constexpr char noBus[] = "no session bus of the test's own (the test runs under dbus-run-session)";

// Keeps the order of the calls, and a notice that replaced another has its own entry. Comparing
// the result with a list therefore checks number, order and text of the Notify calls at once.
QStringList bodies(const QList<NotifyCall> &calls)
{
    QStringList texts;
    for (const NotifyCall &call : calls)
        texts << call.body;
    return texts;
}

// The body of the newest Notify call, empty before the first.
QString newestBody(const FakeNotificationService &service)
{
    // One copy serves both the check and the access, and the check has to come first: last() must
    // not be called on an empty list.
    const QList<NotifyCall> calls = service.notifyCalls();
    return calls.isEmpty() ? QString() : calls.last().body;
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase() first. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row and reads its row
// with QFETCH; the column names there must match the ones added here.
class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A missing bus is merely reported here. A QSKIP at this place would skip the whole class,
        // and noBusNeverWaits() can run without a session bus; the other tests skip themselves.
        if (!QDBusConnection::sessionBus().isConnected())
            qInfo("%s", noBus);
    }

    // The rows that wait fix the exact number of Notify calls. The row that sends ten lines at
    // once leaves it open, because notices may be folded together while an answer is on its way.
    void burstIsOneNotificationReplacedInPlace_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("waitForEach");
        QTest::newRow("one line") << 1 << false;
        QTest::newRow("two lines, the second after the first is shown") << 2 << true;
        QTest::newRow("ten lines at once") << 10 << false;
        QTest::newRow("ten lines, each after the one before is shown") << 10 << true;
    }

    void burstIsOneNotificationReplacedInPlace()
    {
        QFETCH(int, lines);
        QFETCH(bool, waitForEach);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;

        for (int i = 1; i <= lines; ++i) {
            notifier.notify(
                QStringLiteral("%1 new lines").arg(i), QStringLiteral("line %1").arg(i));
            // Going on only when the service has this body gives the line a Notify call of its
            // own, which the exact count below relies on.
            if (waitForEach)
                QTRY_COMPARE(newestBody(service), QStringLiteral("line %1").arg(i));
        }
        const QString newest = QStringLiteral("line %1").arg(lines);
        // Bodies in between may be left out, but the last one has to arrive, whatever was folded.
        QTRY_COMPARE(newestBody(service), newest);

        const QList<NotifyCall> calls = service.notifyCalls();
        // An upper bound: ten lines at once may take fewer than ten calls, but a line must not
        // cause more than one.
        QVERIFY(calls.size() <= lines);
        if (waitForEach)
            QCOMPARE(calls.size(), lines);
        // In a Notify call a replaces id of 0 asks for a new notification. The first call has to
        // use it, and the id given for that call is the one the later calls must name.
        QCOMPARE(calls.first().replacesId, 0u);
        const uint id = calls.first().id;
        // Starts at the second call, so a single call passes through with nothing to compare. Both
        // ids are checked: the one the notifier asked to replace and the one the service gave
        // back.
        for (qsizetype i = 1; i < calls.size(); ++i) {
            QCOMPARE(calls[i].replacesId, id);
            QCOMPARE(calls[i].id, id);
        }
        QCOMPARE(calls.last().summary, QStringLiteral("%1 new lines").arg(lines));
        // However many calls were made, one notification is left, still under the first id. It was
        // replaced and not closed, hence no close calls either.
        QCOMPARE(service.shown(), QList<uint> { id });
        QVERIFY(service.closeCalls().isEmpty());
    }

    // Checks that withdraw() ends a burst completely: the notification is closed by its id, and
    // the next notice shares nothing with it.
    void withdrawClosesAndTheNextNoticeStartsAnew()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;

        notifier.notify(QStringLiteral("New line"), QStringLiteral("first"));
        // The id has to be read while the notification is up, because shown() is empty once it is
        // closed.
        QTRY_COMPARE(service.shown().size(), 1);
        const uint first = service.shown().first();
        notifier.withdraw();
        QTRY_COMPARE(service.closeCalls(), QList<uint> { first });
        QVERIFY(service.shown().isEmpty());
        QVERIFY(!notifier.isShowing());

        notifier.notify(QStringLiteral("New line"), QStringLiteral("second"));
        QTRY_COMPARE(service.shown().size(), 1);
        // A new id and a replaces id of 0 together show that the second notice started a
        // notification of its own and did not reuse the closed one.
        QVERIFY(service.shown().first() != first);
        QCOMPARE(service.notifyCalls().size(), 2);
        QCOMPARE(service.notifyCalls().last().replacesId, 0u);
        QCOMPARE(service.notifyCalls().last().body, QStringLiteral("second"));
    }

    // The fake service sends the action signals a real one sends on a click; a spy on opened()
    // counts which of them the notifier accepts.
    void clickOnTheNotificationOpensTheChat()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;
        QSignalSpy opened(&notifier, &DesktopNotifier::opened);

        notifier.notify(QStringLiteral("New line"), QStringLiteral("first"));
        QTRY_COMPARE(service.shown().size(), 1);
        const uint id = service.shown().first();
        // value(0) yields an empty string for an empty list, so a notice without actions fails the
        // comparison instead of breaking the access.
        QCOMPARE(service.notifyCalls().last().actions.value(0), QStringLiteral("default"));

        // Another action, or another program's notification, opens nothing.
        service.invokeAction(id, QStringLiteral("reply"));
        // An id that the notifier was not given, standing for another program's notification; the
        // action key is the right one, so the id alone has to rule it out.
        service.invokeAction(id + 100, QStringLiteral("default"));
        service.invokeAction(id, QStringLiteral("default"));
        QTRY_COMPARE(opened.count(), 1);

        // Once the burst is over, its old notification opens nothing either.
        notifier.withdraw();
        // Sent before the next notice, so the old id is tried when the notifier has already
        // withdrawn it.
        service.invokeAction(id, QStringLiteral("default"));
        notifier.notify(QStringLiteral("New line"), QStringLiteral("second"));
        // The second notification's id is known only after its Notify call has reached the
        // service.
        QTRY_COMPARE(service.notifyCalls().size(), 2);
        const uint second = service.notifyCalls().last().id;
        service.invokeAction(second, QStringLiteral("default"));
        // The spy keeps counting over both bursts: 1 from the first, none for the withdrawn id and
        // 1 for the second make 2.
        QTRY_COMPARE(opened.count(), 2);
    }

    void withdrawnWhileTheServiceIsAnswering_data()
    {
        QTest::addColumn<bool>("noticeAfter");
        QTest::newRow("nothing after") << false;
        QTest::newRow("a new notice at once") << true;
    }

    // Covers the gap between sending a notice and learning its id. During that time there is no id
    // to close, so the withdrawal has to be remembered and carried out when the answer comes.
    void withdrawnWhileTheServiceIsAnswering()
    {
        QFETCH(bool, noticeAfter);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;
        // A first burst, so that the notifier knows the service and its next notice goes out at
        // once.
        notifier.notify(QStringLiteral("New line"), QStringLiteral("first burst"));
        // The first burst must be over on the service's side too, so that its one close call is
        // not mistaken for the one this test waits for.
        QTRY_COMPARE(service.shown().size(), 1);
        notifier.withdraw();
        QTRY_COMPARE(service.closeCalls().size(), 1);

        // From here to the last notify() the test does not return to the event loop, so no answer
        // is handled in between: the second notice finds the first unanswered and has to wait.
        notifier.notify(QStringLiteral("New line"), QStringLiteral("early"));
        notifier.notify(QStringLiteral("2 new lines"), QStringLiteral("folded away"));
        // A notice counts as showing from the moment it is sent, before the service has answered.
        QVERIFY(notifier.isShowing());
        notifier.withdraw();
        if (noticeAfter)
            notifier.notify(QStringLiteral("New line"), QStringLiteral("late"));

        // The notification that came up for the ended burst is closed again as soon as the
        // service has given its id; the notice folded into it never goes out.
        QTRY_COMPARE(service.closeCalls().size(), 2);
        // With a late notice its notification stays up while the early one goes, which leaves 1;
        // without it nothing is left.
        QTRY_COMPARE(service.shown().size(), noticeAfter ? 1 : 0);
        // "folded away" is missing on purpose: it waited for the answer, and its burst ended
        // before that came.
        QStringList expected { QStringLiteral("first burst"), QStringLiteral("early") };
        if (noticeAfter)
            expected << QStringLiteral("late");
        QTRY_COMPARE(bodies(service.notifyCalls()), expected);
        // Index 1 is the "early" notice, after "first burst" at 0. The last close call must name
        // its id and not that of the late notice.
        QCOMPARE(service.closeCalls().last(), service.notifyCalls()[1].id);
        // The late notice belongs to a new burst, so it must not replace the early notification
        // that is being closed.
        if (noticeAfter)
            QCOMPARE(service.notifyCalls().last().replacesId, 0u);
    }

    void bodyIsEscapedForAServiceThatReadsMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        // The same text as the test below passes to notify(), since the plain service has to
        // receive it unchanged; change both together. It holds angle brackets, an ampersand and
        // quotes, so each kind of escape shows in the markup row.
        const QString line = QStringLiteral("<pc-b> <b>bold</b> & \"quoted\"");
        QTest::newRow("plain text service") << QStringList { QStringLiteral("body") } << line;
        QTest::newRow("markup service")
            << QStringList { QStringLiteral("body"), QStringLiteral("body-markup") }
            << QStringLiteral("&lt;pc-b&gt; &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;");
    }

    // The capabilities are handed to the fake service, and the notifier must choose the form of
    // the body by what the service reports. One notice is enough, so the very first one must
    // already have the right form.
    void bodyIsEscapedForAServiceThatReadsMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service(capabilities);
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;

        notifier.notify(
            QStringLiteral("New <i>line</i>"), QStringLiteral("<pc-b> <b>bold</b> & \"quoted\""));
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        QCOMPARE(service.notifyCalls().first().body, body);
        // The summary is never read as markup.
        QCOMPARE(service.notifyCalls().first().summary, QStringLiteral("New <i>line</i>"));
    }

    void noticeAsksForNoSound()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;

        notifier.notify(QStringLiteral("New line"), QStringLiteral("quiet"));
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        const NotifyCall call = service.notifyCalls().first();
        QCOMPARE(call.appName, QCoreApplication::applicationName());
        // A hint that is not there reads as an invalid QVariant, which is not equal to true, so a
        // missing hint fails too.
        QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
        QCOMPARE(
            call.hints.value(QStringLiteral("category")), QVariant(QStringLiteral("im.received")));
        // Besides asking for silence, the notice must not name a sound either.
        QVERIFY(!call.hints.contains(QStringLiteral("sound-file")));
        QVERIFY(!call.hints.contains(QStringLiteral("sound-name")));
    }

    void noticeCarriesTheProgramsIcon_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("no window icon") << false;
        QTest::newRow("a window icon") << true;
    }

    void noticeCarriesTheProgramsIcon()
    {
        QFETCH(bool, withIcon);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        // Width and height differ, and so do the three colour values, so that a swapped size or a
        // swapped channel order shows in the checks below.
        QImage picture(16, 8, QImage::Format_RGBA8888);
        picture.fill(QColor(0x12, 0x34, 0x56));
        // Set before the notifier is built, so the icon is there whether it is read at
        // construction or with the first notice.
        QGuiApplication::setWindowIcon(withIcon ? QIcon(QPixmap::fromImage(picture)) : QIcon());
        DesktopNotifier notifier;

        notifier.notify(QStringLiteral("New line"), QStringLiteral("with a picture"));
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        const QVariantMap hints = service.notifyCalls().first().hints;
        // Reset before the checks, because a failed check returns from the function at once and
        // would leave the icon set for the tests that follow.
        QGuiApplication::setWindowIcon(QIcon());
        QCOMPARE(hints.contains(QStringLiteral("image-data")), withIcon);
        if (!withIcon)
            return;
        // The hint is a D-Bus structure and arrives still packed. Its fields have to be read in
        // exactly the order in which they were written, between beginStructure() and
        // endStructure().
        const auto data = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        int width = 0;
        int height = 0;
        int rowBytes = 0;
        bool alpha = false;
        int bitsPerSample = 0;
        int channels = 0;
        QByteArray pixels;
        data.beginStructure();
        data >> width >> height >> rowBytes >> alpha >> bitsPerSample >> channels >> pixels;
        data.endStructure();
        QCOMPARE(QSize(width, height), QSize(16, 8));
        // Four bytes for a pixel make at least 64 for a row of 16; a row may be longer because of
        // padding. Without padding the 8 rows come to 512 bytes.
        QVERIFY(rowBytes >= width * 4);
        QVERIFY(alpha);
        QCOMPARE(bitsPerSample, 8);
        QCOMPARE(channels, 4);
        QCOMPARE(pixels.size(), rowBytes * height);
        // The first pixel as red, green, blue and alpha; the fill colour was given without alpha
        // and is therefore opaque, 0xff.
        QCOMPARE(pixels.left(4), QByteArray("\x12\x34\x56\xff"));
    }

    void switchedOffShowsNothing_data()
    {
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("off before the first notice") << false;
        QTest::newRow("off while a notification is shown") << true;
    }

    // Switching off must close what is shown and drop what comes later, and a dropped notice must
    // not turn up when the notifier is switched on again.
    void switchedOffShowsNothing()
    {
        QFETCH(bool, shownBefore);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        DesktopNotifier notifier;
        QVERIFY(notifier.isEnabled());

        if (shownBefore) {
            notifier.notify(QStringLiteral("New line"), QStringLiteral("before"));
            QTRY_COMPARE(service.shown().size(), 1);
        }
        notifier.setEnabled(false);
        QVERIFY(!notifier.isEnabled());
        notifier.notify(QStringLiteral("New line"), QStringLiteral("while off"));
        // A notification shown before may still have its id on the way; it is closed once that
        // comes, and nothing is shown after.
        QTRY_VERIFY(!notifier.isShowing());
        // In the row without an earlier notice this holds at once; in the other it waits for the
        // close call to take effect.
        QTRY_VERIFY(service.shown().isEmpty());

        // Back on, the next notice is the first one the service has seen since.
        notifier.setEnabled(true);
        notifier.notify(QStringLiteral("New line"), QStringLiteral("after"));
        QTRY_COMPARE(service.shown().size(), 1);
        // "while off" has no place in the list: the comparison at the end fails if the notice was
        // kept and sent later.
        QStringList expected { QStringLiteral("after") };
        if (shownBefore)
            expected.prepend(QStringLiteral("before"));
        QCOMPARE(bodies(service.notifyCalls()), expected);
    }

    void noServiceCostsNothing()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
        // Built before any fake service here, so the first notice meets a bus where nobody answers
        // to the name.
        DesktopNotifier notifier;

        // Nobody owns the service's name: the call fails, and the rest of the burst does not ask
        // again.
        notifier.notify(QStringLiteral("New line"), QStringLiteral("unheard"));
        // The failure is learned from the bus, so it has to be awaited. Only after that may the
        // service come up, or the first notice could still reach it.
        QTRY_VERIFY(!notifier.isShowing());
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        // The service is there by now, but the burst has failed already. The check that follows
        // does not wait: the notice must be dropped within the call itself.
        notifier.notify(QStringLiteral("New line"), QStringLiteral("still unheard"));
        QVERIFY(!notifier.isShowing());

        // The next burst finds the service that has come up meanwhile.
        notifier.withdraw();
        notifier.notify(QStringLiteral("New line"), QStringLiteral("heard"));
        QTRY_COMPARE(service.shown().size(), 1);
        // The two unheard notices are not sent afterwards.
        QCOMPARE(bodies(service.notifyCalls()), QStringList { QStringLiteral("heard") });
    }

    void noBusNeverWaits()
    {
        // A bus address where nothing listens, as on a computer without a session bus.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/zindrel-test-bus"), QStringLiteral("none"));
        // Makes sure that the connection really is down; with a live one the time measured below
        // would prove nothing.
        QVERIFY(!none.isConnected());
        DesktopNotifier notifier(none);

        QElapsedTimer timer;
        timer.start();
        // A single wait of 25 s would already exceed the limit of 5 s, as long as the factor for
        // slow builds stays below 5.
        for (int i = 0; i < 100; ++i)
            notifier.notify(QStringLiteral("New line"), QStringLiteral("line %1").arg(i));
        notifier.withdraw();
        QVERIFY(!notifier.isShowing());
        // A call that waited for an answer would take D-Bus's 25 s.
        QVERIFY2(timer.elapsed() < 5000 * zindrel::test::slowBuildFactor(),
            qPrintable(QStringLiteral("100 notices took %1 ms").arg(timer.elapsed())));
        // Qt keeps connections by name for the whole process, so the name is given back at the
        // end.
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
};

// Not the guiless variant, because the icon test needs a GUI application for QPixmap and the
// window icon.
QTEST_MAIN(DesktopNotifierTest)
#include "DesktopNotifierTest.moc"
