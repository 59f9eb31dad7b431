// Runs the main window in this process, inside a network namespace whose name server never
// answers, and measures what a user would feel: how long the GUI thread goes without running a
// 10 ms timer, and how long a line takes from Enter to the wire. It also times one direct lookup
// of the host's own name, which shows that the name server really is silent. Prints the figures
// as key=value lines; SilentResolverTest judges them.

#include "AddressResolution.h"
#include "MainWindow.h"
#include "UdpPeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int probeIntervalMs = 10;
// Long enough for the lookups begun at the start and after the line to run into their
// time-outs while the window goes on.
constexpr int watchMs = 12000;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    std::atomic<qint64> directLookupMs { -1 };
    std::thread direct([&directLookupMs] {
        QElapsedTimer took;
        took.start();
        localHostName();
        directLookupMs = took.elapsed();
    });

    UdpPeer peer("127.0.0.1");
    QTemporaryDir directory;
    QFile settings(directory.filePath(QStringLiteral("zindrel.ini")));
    if (!peer.isValid() || !directory.isValid() || !settings.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot set up the peer or the settings file\n");
        direct.join();
        return 2;
    }
    // The window's receiver binds the same port on another loopback address.
    settings.write("[CONFIG]\r\nsend_ip_addr=127.0.0.1\r\nrecv_ip_addr=127.0.0.2\r\nudp_port="
        + QByteArray::number(peer.port()) + "\r\n");
    settings.close();

    MainWindow window(settings.fileName().toStdString());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        direct.join();
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.elapsed();
    qint64 worstGapMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(probeIntervalMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGapMs = std::max(worstGapMs, now - lastTick);
        lastTick = now;
    });
    probe.start();

    qint64 enterAtMs = -1;
    qint64 arrivedAtMs = -1;
    QByteArray datagram;
    QTimer::singleShot(500, &window, [&] {
        auto *input = window.findChild<QLineEdit *>(QStringLiteral("inputLine"));
        if (!input)
            return;
        QTest::keyClicks(input, QStringLiteral("through a silent name server"));
        enterAtMs = clock.elapsed();
        QTest::keyClick(input, Qt::Key_Return);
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
    QTimer::singleShot(watchMs, &app, &QCoreApplication::quit);
    app.exec();
    direct.join();

    std::printf("worst_gap_ms=%lld\n", static_cast<long long>(worstGapMs));
    std::printf("enter_to_wire_ms=%lld\n",
        static_cast<long long>(arrivedAtMs < 0 || enterAtMs < 0 ? -1 : arrivedAtMs - enterAtMs));
    std::printf("direct_lookup_ms=%lld\n", static_cast<long long>(directLookupMs.load()));
    std::printf("datagram=%s\n", datagram.constData());
    return 0;
}
