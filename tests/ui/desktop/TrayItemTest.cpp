/*
 * Shows a TrayItem on a private X display and looks at it from the other side, through a fake
 * status notifier watcher that plays the tray host on the session bus. Counts and the Notify
 * action go in through the item and are read back over the bus as tooltip, icon and menu; clicks
 * start at the watcher and come out as signals of the item. ShownItem holds the pieces for this,
 * and its registered() has to succeed before anything is read. The case without a host needs a
 * fresh process: the program starts itself again with an environment variable set, prints one line
 * and stays until its input is closed.
 */
#include "desktop/TrayItem.h"
#include "BuildSpeed.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateDisplay.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using zindrel::test::defaultWaitMs;

namespace {

// Set for the run that shows a tray item where there is no tray host.
constexpr char withoutHost[] = "ZINDREL_TRAY_TEST_WITHOUT_HOST";
// Given to QSKIP in initTestCase(), which skips all tests of the class: each of them needs the
// bus.
constexpr char noBus[] = "no session bus of the test's own (the test runs under dbus-run-session)";

// The connections on the bus that show an item at /StatusNotifierItem, as a host finds them.
QStringList exportedItems(FakeStatusNotifierWatcher &watcher)
{
    QStringList items;
    // Contains both the unique names such as ":1.5" and the well-known names that connections have
    // taken.
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames();
    for (const QString &name : names) {
        // A connection has one unique name but may own several others. Counting just the names
        // with a colon keeps one item from being listed twice.
        if (!name.startsWith(u':'))
            continue;
        // A connection without an item has no such property, and the reading is then not valid.
        if (watcher.itemProperty(name, u"Status"_s).isValid())
            items << name;
    }
    return items;
}

// Shows a tray item for a test, and finds it at the fake host.
struct ShownItem
{
    // Declared before the tray because members are built in this order and destroyed in reverse:
    // the host is there when the item looks for one and outlives it.
    FakeStatusNotifierWatcher watcher;
    TrayItem tray;
    QAction notifyAction { u"&Notify"_s };
    // The item's name on the bus, empty until registered() has returned true. The reading methods
    // below ask this name.
    QString service;

    // The action has to be checkable for the menu to show it with a check mark.
    ShownItem()
    {
        notifyAction.setCheckable(true);
        tray.setNotifyAction(&notifyAction);
    }

    // Runs the event loop until the watcher knows an item, then keeps the first one's name. False
    // means that none came within the time limit, and the name stays unset.
    bool registered()
    {
        if (!QTest::qWaitFor([this] { return !watcher.items().isEmpty(); }, defaultWaitMs))
            return false;
        service = watcher.items().first();
        return true;
    }

    // Asks over the bus on each call, so that it can be repeated in a QTRY_ check until the value
    // has changed.
    QVariant property(const QString &name) { return watcher.itemProperty(service, name); }

    QString toolTip() { return watcher.toolTipTitle(service); }
    QList<QByteArray> iconPixmaps() { return watcher.iconPixmaps(service); }
    QList<TrayMenuEntry> menu() { return watcher.menu(service); }
};

// Run in a process of its own: Qt asks the desktop for its tray host once per process.
int runWithoutHost(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TrayItem tray;
    // Unseen lines give the item something to announce, and even then no icon may appear.
    tray.setUnseenLines(2);
    qsizetype shown = 0;
    // Counts the visible icons among the item's children at any depth, so an icon that exists but
    // is hidden does not count.
    for (const QSystemTrayIcon *icon : tray.findChildren<QSystemTrayIcon *>())
        shown += icon->isVisible() ? 1 : 0;
    // The test compares this line word for word; change the two together.
    std::printf("available: %s, icons shown: %lld\n", tray.isAvailable() ? "yes" : "no",
        static_cast<long long>(shown));
    // Output to a pipe is buffered, and the process stays alive after this. Without the flush the
    // test would wait for a line that is not sent yet.
    std::fflush(stdout);
    // Stays on the bus until the test has looked, and ends when its input closes.
    QSocketNotifier input(0, QSocketNotifier::Read);
    // A closed input makes the descriptor readable, which ends the event loop with exit code 0.
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

class TrayItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checked before the bus: on another platform the results would say nothing about the tray
        // item on X.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
    }

    void itemRegistersWithTheHost()
    {
        ShownItem item;
        QVERIFY2(item.watcher.registered(), qPrintable(item.watcher.errorString()));
        // Asked before the item has registered: it is enough that a host is there.
        QVERIFY(item.tray.isAvailable());
        QVERIFY(item.registered());
        QCOMPARE(item.watcher.items().size(), 1);
        // The search over the whole bus and the host's own list must agree, so there is no second
        // item that did not register.
        QCOMPARE(exportedItems(item.watcher), item.watcher.items());
        QCOMPARE(item.property(u"Status"_s).toString(), u"Active"_s);
    }

    // The rows with two counts show that a count replaces the one before: 1 and then 3 gives 3,
    // not 4, and 0 leads back to the plain title.
    void itemShowsTheUnseenLines_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QList<int> {} << u"Zindrel"_s;
        QTest::newRow("one") << QList<int> { 1 } << u"1 new line"_s;
        QTest::newRow("three") << QList<int> { 3 } << u"3 new lines"_s;
        QTest::newRow("one, then three") << QList<int> { 1, 3 } << u"3 new lines"_s;
        QTest::newRow("three, then all seen") << QList<int> { 3, 0 } << u"Zindrel"_s;
    }

    void itemShowsTheUnseenLines()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, expected);
        ShownItem item;
        QVERIFY2(item.watcher.registered(), qPrintable(item.watcher.errorString()));
        QVERIFY(item.registered());
        // Waits for the state without unseen lines first, so that the icon read next is the plain
        // one to compare with.
        QTRY_COMPARE_WITH_TIMEOUT(item.toolTip(), u"Zindrel"_s, defaultWaitMs);
        const QList<QByteArray> plainIcon = item.iconPixmaps();
        QVERIFY(!plainIcon.isEmpty());

        for (int count : counts)
            item.tray.setUnseenLines(count);
        // Qt gives the tooltip as the title, with no text or icon of its own.
        QTRY_COMPARE_WITH_TIMEOUT(item.toolTip(), expected, defaultWaitMs);
        // The last count decides; the row without counts leaves the item as it started.
        const bool unseen = !counts.isEmpty() && counts.last() > 0;
        const QList<QByteArray> icon = item.iconPixmaps();
        QCOMPARE(icon.size(), plainIcon.size());
        // Must differ exactly when lines are unseen. After 3 and then 0 the pixmaps have to equal
        // the plain ones again, while the number of pixmaps stays the same in all rows.
        QCOMPARE(icon != plainIcon, unseen);
    }

    // A click on the icon and the menu's Show entry are two different signals. Activation must
    // raise the first and leave the second alone.
    void activateOverTheBusAsksForTheChat()
    {
        ShownItem item;
        QVERIFY2(item.watcher.registered(), qPrintable(item.watcher.errorString()));
        QVERIFY(item.registered());
        QSignalSpy activated(&item.tray, &TrayItem::activated);
        QSignalSpy showRequested(&item.tray, &TrayItem::showRequested);

        QVERIFY(item.watcher.activate(item.service));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, defaultWaitMs);
        QCOMPARE(showRequested.count(), 0);
    }

    void menuHoldsNotifyShowExit()
    {
        ShownItem item;
        QVERIFY2(item.watcher.registered(), qPrintable(item.watcher.errorString()));
        QVERIFY(item.registered());
        // Checked before the menu is read, so that the toggle state below is expected to be 1.
        item.notifyAction.setChecked(true);

        QList<TrayMenuEntry> menu;
        // The lambda is called anew on each try, because the menu may not be complete at first. It
        // leaves its last reading in menu, which the checks after it use.
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                menu = item.menu();
                QStringList labels;
                for (const TrayMenuEntry &entry : menu)
                    labels << entry.plainLabel();
                return labels;
            }(),
            (QStringList { u"Notify"_s, u"Show"_s, u"Exit"_s }), defaultWaitMs);
        QCOMPARE(menu.first().properties.value(u"toggle-type"_s).toString(), u"checkmark"_s);
        QCOMPARE(menu.first().properties.value(u"toggle-state"_s).toInt(), 1);
        // Show is a plain command, so it must not carry a check mark.
        QVERIFY(!menu.at(1).properties.contains(u"toggle-type"_s));
    }

    // The action starts checked, so "notifying" is true where the click must leave it alone and
    // false for Notify, which switches it off. The numbers are the signals expected from a single
    // click.
    void menuEntriesAct_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("notifying");
        QTest::addColumn<int>("shows");
        QTest::addColumn<int>("exits");
        QTest::newRow("Notify switches the window's notifications")
            << u"Notify"_s << false << 0 << 0;
        QTest::newRow("Show") << u"Show"_s << true << 1 << 0;
        QTest::newRow("Exit") << u"Exit"_s << true << 0 << 1;
    }

    void menuEntriesAct()
    {
        QFETCH(QString, label);
        QFETCH(bool, notifying);
        QFETCH(int, shows);
        QFETCH(int, exits);
        ShownItem item;
        QVERIFY2(item.watcher.registered(), qPrintable(item.watcher.errorString()));
        QVERIFY(item.registered());
        item.notifyAction.setChecked(true);
        QSignalSpy showRequested(&item.tray, &TrayItem::showRequested);
        QSignalSpy exitRequested(&item.tray, &TrayItem::exitRequested);
        QSignalSpy activated(&item.tray, &TrayItem::activated);
        // The entry is looked up by its label, so the click has to wait until the menu holds all
        // three.
        QTRY_COMPARE_WITH_TIMEOUT(item.menu().size(), 3, defaultWaitMs);

        QVERIFY(item.watcher.clickMenuEntry(item.service, label));
        QTRY_COMPARE_WITH_TIMEOUT(item.notifyAction.isChecked(), notifying, defaultWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(showRequested.count(), shows, defaultWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(exitRequested.count(), exits, defaultWaitMs);
        // A choice in the menu must not count as a click on the icon as well.
        QCOMPARE(activated.count(), 0);
    }

    void hostThatEndsTakesTheTrayAway()
    {
        // Held by pointer so that the host can end in the middle of the test while the item lives
        // on.
        auto watcher = std::make_unique<FakeStatusNotifierWatcher>();
        QVERIFY2(watcher->registered(), qPrintable(watcher->errorString()));
        TrayItem tray;
        QVERIFY(tray.isAvailable());
        // The item must have been registered before the host goes, or the test would show no more
        // than a tray that was never there.
        QTRY_COMPARE_WITH_TIMEOUT(watcher->items().size(), 1, defaultWaitMs);
        watcher.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isAvailable(), defaultWaitMs);
    }

    void withoutATrayHostNothingShows()
    {
        QProcess probe;
        // A copy of the test's own environment, so that the probe uses the same display and bus,
        // with the one variable added that makes main() take the other path.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(withoutHost), u"1"_s);
        probe.setProcessEnvironment(environment);
        probe.setReadChannel(QProcess::StandardOutput);
        probe.start(QCoreApplication::applicationFilePath());
        QVERIFY2(probe.waitForStarted(defaultWaitMs), qPrintable(probe.errorString()));
        // Waits for a whole line, not just for some output, since a part of it would not compare
        // equal.
        QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), defaultWaitMs);
        QCOMPARE(probe.readLine().trimmed(), "available: no, icons shown: 0");

        // A host that looks now finds no item on the bus.
        FakeStatusNotifierWatcher watcher;
        // The watcher is created after the probe has reported; one that came earlier would give
        // the probe a host.
        QVERIFY2(watcher.registered(), qPrintable(watcher.errorString()));
        QVERIFY(exportedItems(watcher).isEmpty());
        // End of input is the probe's signal to quit, so it has to come after the look at the bus.
        probe.closeWriteChannel();
        QVERIFY(probe.waitForFinished(defaultWaitMs));
        QCOMPARE(probe.exitCode(), 0);
    }
};

// On a private X server (Qt's D-Bus tray needs xcb), with the probe of a tray without a host
// run by the test itself.
int main(int argc, char *argv[])
{
    // Has to come first: the probe would otherwise set up a display and run all tests again,
    // starting a further probe.
    if (qEnvironmentVariableIsSet(withoutHost))
        return runWithoutHost(argc, argv);
    // Each entry pairs a name with a function that runs a test class; here there is one.
    return zindrel::test::runOnPrivateDisplay(
        argc, argv, { { "with host", zindrel::test::execTest<TrayItemTest> } });
}

#include "TrayItemTest.moc"
