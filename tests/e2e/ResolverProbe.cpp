// Runs the main window in this process, inside a network namespace whose name server never
// answers, and measures what a user would feel: how long the GUI thread goes without running a
// 10 ms timer, and how long a line takes from Enter to the wire. It also times one direct lookup
// of the host's own name, which shows that the name server really is silent. Prints the figures
// as key=value lines; SilentResolverTest judges them.
//
// With --send-address NAME the send address is that host name, whose lookup hangs: the line
// waits for it, and the window is closed while it still hangs. The wire is then watched at the
// limited broadcast address, where the line would go once the lookup failed; a lookup of the
// name of the probe's own, begun at Enter, tells how long the window's lookup hung at the least.

#include "AddressResolution.h"
#include "ChatSession.h"
#include "MainWindow.h"
#include "UdpPeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int probeIntervalMs = 10;
// Long enough for the lookups begun at the start and after the line to run into their
// time-outs while the window goes on.
constexpr int watchMs = 12000;
// From Enter to the close when the line waits for a name: well inside the resolver's first
// time-out (5 s), so the lookup still hangs.
constexpr int waitingWatchMs = 3000;

// A lookup on a thread of its own, timed.
class TimedLookup
{
public:
    template<typename Lookup> void start(Lookup lookup)
    {
        thread_ = std::thread([this, lookup] {
            QElapsedTimer took;
            took.start();
            lookup();
            ms_ = took.elapsed();
        });
    }
    // Waits for the lookup's end; its time, or -1 when none was begun.
    qint64 finish()
    {
        if (thread_.joinable())
            thread_.join();
        return ms_.load();
    }

private:
    std::thread thread_;
    std::atomic<qint64> ms_ { -1 };
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype nameAt = arguments.indexOf(QStringLiteral("--send-address")) + 1;
    const QString sendName
        = nameAt > 0 && nameAt < arguments.size() ? arguments.at(nameAt) : QString();
    const bool toName = !sendName.isEmpty();

    TimedLookup direct;
    direct.start([] { localHostName(); });

    UdpPeer peer(toName ? "255.255.255.255" : "127.0.0.1");
    QTemporaryDir directory;
    QFile settings(directory.filePath(QStringLiteral("zindrel.ini")));
    if (!peer.isValid() || !directory.isValid() || !settings.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot set up the peer or the settings file\n");
        direct.finish();
        return 2;
    }
    // The window's receiver binds the same port on another loopback address.
    settings.write("[CONFIG]\r\nsend_ip_addr=" + (toName ? sendName.toUtf8() : "127.0.0.1")
        + "\r\nrecv_ip_addr=127.0.0.2\r\nudp_port=" + QByteArray::number(peer.port()) + "\r\n");
    settings.close();

    ChatSession session(settings.fileName().toStdString());
    auto window = std::make_unique<MainWindow>(session);
    session.start();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the window was not shown\n");
        direct.finish();
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.elapsed();
    qint64 worstGapMs = 0;
    qint64 worstWaitingGapMs = 0; // from Enter on
    qint64 enterAtMs = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(probeIntervalMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGapMs = std::max(worstGapMs, now - lastTick);
        if (enterAtMs >= 0)
            worstWaitingGapMs = std::max(worstWaitingGapMs, now - lastTick);
        lastTick = now;
    });
    probe.start();

    qint64 arrivedAtMs = -1;
    QByteArray datagram;
    QString inputAfterEnter;
    QString noticeAfterEnter;
    TimedLookup nameLookup;
    QTimer::singleShot(500, window.get(), [&] {
        auto *input = window->findChild<QLineEdit *>(QStringLiteral("inputLine"));
        auto *notice = window->findChild<QLabel *>(QStringLiteral("noticePanel"));
        if (!input || !notice)
            return;
        QTest::keyClicks(input, QStringLiteral("through a silent name server"));
        if (toName)
            nameLookup.start([name = sendName.toStdString()] { lookUpHostAddress(name); });
        enterAtMs = clock.elapsed();
        QTest::keyClick(input, Qt::Key_Return);
        inputAfterEnter = input->text();
        noticeAfterEnter = notice->text();
    });
    QTimer watchWire;
    QObject::connect(&watchWire, &QTimer::timeout, [&] {
        if (arrivedAtMs >= 0)
            return;
        if (auto received = peer.receive(0)) {
            arrivedAtMs = clock.elapsed();
            datagram = *received;
        }
    });
    watchWire.start(1);

    qint64 enterToCloseMs = -1;
    qint64 closeMs = -1;
    if (toName) {
        // Closed and destroyed while the window's lookup hangs; the close ends the event loop.
        QTimer::singleShot(500 + waitingWatchMs, &app, [&] {
            probe.stop();
            watchWire.stop();
            enterToCloseMs = enterAtMs < 0 ? -1 : clock.elapsed() - enterAtMs;
            QElapsedTimer took;
            took.start();
            window->close();
            window.reset();
            closeMs = took.elapsed();
        });
    } else {
        QTimer::singleShot(watchMs, &app, &QCoreApplication::quit);
    }
    app.exec();
    window.reset();
    const qint64 directLookupMs = direct.finish();
    const qint64 nameLookupMs = nameLookup.finish();

    std::printf("worst_gap_ms=%lld\n", static_cast<long long>(worstGapMs));
    std::printf("enter_to_wire_ms=%lld\n",
        static_cast<long long>(arrivedAtMs < 0 || enterAtMs < 0 ? -1 : arrivedAtMs - enterAtMs));
    std::printf("direct_lookup_ms=%lld\n", static_cast<long long>(directLookupMs));
    std::printf("datagram=%s\n", datagram.constData());
    if (toName) {
        std::printf("worst_waiting_gap_ms=%lld\n", static_cast<long long>(worstWaitingGapMs));
        std::printf("input_after_enter=%s\n", inputAfterEnter.toUtf8().constData());
        std::printf("notice_after_enter=%s\n", noticeAfterEnter.toUtf8().constData());
        std::printf("enter_to_close_ms=%lld\n", static_cast<long long>(enterToCloseMs));
        std::printf("close_ms=%lld\n", static_cast<long long>(closeMs));
        std::printf("name_lookup_ms=%lld\n", static_cast<long long>(nameLookupMs));
    }
    return 0;
}
