#include "ChatEngine.h"

#include "BuildSpeed.h"
#include "FixedClock.h"
#include "Flooder.h"
#include "RecordingSink.h"
#include "SendWhenAnswered.h"
#include "UdpPeer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Generous: a hang check, not a timing test.
constexpr qint64 stopBoundMs = 2000 * zindrel::test::slowBuildFactor();
// Patience for a flood to bring lines, which a busy machine delays.
constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

// Sends to 127.0.0.1 and binds 127.0.0.1 at a port of the system's choice.
NetworkSettings loopbackSettings()
{
    return { "127.0.0.1", "127.0.0.1", "0" };
}

enum class Callback { Bound, Line, Dropped };

// Records like RecordingSink, and holds the receiver inside one kind of call until released, so
// the stop can be made to come while the receiver is outside its receive. Counts every call
// made after the release.
class GateSink : public RecordingSink
{
public:
    explicit GateSink(Callback holdIn)
        : holdIn_(holdIn)
    {
    }

    void receiverBound(std::string localAddress) override
    {
        RecordingSink::receiverBound(std::move(localAddress));
        pass(Callback::Bound);
    }
    void lineReceived(std::string line) override
    {
        RecordingSink::lineReceived(std::move(line));
        pass(Callback::Line);
    }
    void datagramDropped(DroppedDatagram notice) override
    {
        RecordingSink::datagramDropped(std::move(notice));
        pass(Callback::Dropped);
    }

    bool held() const { return held_.load(); }
    int callsAfterRelease() const { return callsAfterRelease_.load(); }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    void pass(Callback kind)
    {
        std::unique_lock lock(mutex_);
        if (released_) {
            ++callsAfterRelease_;
            return;
        }
        if (kind != holdIn_ || held_.load())
            return;
        held_.store(true);
        wake_.wait(lock, [this] { return released_; });
    }

    const Callback holdIn_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::atomic<bool> held_ { false };
    std::atomic<int> callsAfterRelease_ { 0 };
};

// Throws from one kind of call, as a sink whose queue cannot grow would.
class ThrowingSink : public RecordingSink
{
public:
    explicit ThrowingSink(Callback throwIn)
        : throwIn_(throwIn)
    {
    }

    void receiverBound(std::string localAddress) override
    {
        RecordingSink::receiverBound(std::move(localAddress));
        maybeThrow(Callback::Bound);
    }
    void lineReceived(std::string line) override
    {
        RecordingSink::lineReceived(std::move(line));
        maybeThrow(Callback::Line);
    }
    void datagramDropped(DroppedDatagram notice) override
    {
        RecordingSink::datagramDropped(std::move(notice));
        maybeThrow(Callback::Dropped);
    }

private:
    void maybeThrow(Callback kind) const
    {
        if (kind == throwIn_)
            throw std::runtime_error("sink full");
    }

    const Callback throwIn_;
};

qint64 timedStop(ChatEngine &engine)
{
    QElapsedTimer timer;
    timer.start();
    engine.stop();
    return timer.elapsed();
}

} // namespace

Q_DECLARE_METATYPE(Callback)

// The engine's stop and lifetime where they can go wrong: a stop that comes while the receiver is
// busy outside its receive, restarts under a flood of datagrams, values shared with the receiver
// changed while it runs, and a sink that throws. The sanitizer builds run these too.
class EngineFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void stopWhileReceiverIsBusy_data();
    void stopWhileReceiverIsBusy();
    void restartsUnderFlood();
    void sharedValuesChangedWhileFlooded();
    void throwingSinkEndsOnlyTheReceiver_data();
    void throwingSinkEndsOnlyTheReceiver();
};

void EngineFaultTest::stopWhileReceiverIsBusy_data()
{
    QTest::addColumn<Callback>("holdIn");
    QTest::newRow("bound, before its first receive") << Callback::Bound;
    QTest::newRow("handing over a line, more datagrams queued") << Callback::Line;
    QTest::newRow("reporting an oversized datagram, more queued") << Callback::Dropped;
}

void EngineFaultTest::stopWhileReceiverIsBusy()
{
    QFETCH(Callback, holdIn);

    GateSink sink(holdIn);
    ChatEngine engine(FixedClock().source());
    std::thread releaser;
    auto cleanup = qScopeGuard([&] {
        sink.release();
        if (releaser.joinable())
            releaser.join();
    });
    engine.start(loopbackSettings(), sink);

    UdpPeer sender;
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    if (holdIn == Callback::Dropped)
        QVERIFY(sender.sendTo(port, QByteArray(300, 'x')));
    else if (holdIn == Callback::Line)
        QVERIFY(sender.sendTo(port, "first"));
    QTRY_VERIFY(sink.held());
    for (int i = 0; i < 20; ++i)
        QVERIFY(sender.sendTo(port, i % 2 ? QByteArray(300, 'y') : QByteArray("queued")));

    // The receiver goes on only once the stop has begun, so its wake-up comes while the receiver
    // is not waiting in a receive.
    releaser = std::thread([&] {
        while (engine.receiverId_.load() != 0)
            std::this_thread::yield();
        sink.release();
    });
    const qint64 elapsed = timedStop(engine);
    QVERIFY2(elapsed < stopBoundMs, qPrintable(QString("stop took %1 ms").arg(elapsed)));
    QCOMPARE(sink.callsAfterRelease(), 0);
    QVERIFY(sink.failures().empty());
    QVERIFY(!engine.receiverRunning());
    QVERIFY(!engine.sendSocket_ && !engine.receiveSocket_);
}

void EngineFaultTest::restartsUnderFlood()
{
    RecordingSink sink;
    ChatEngine engine(FixedClock().source());
    NetworkSettings settings = loopbackSettings();
    engine.start(settings, sink);
    // Every later start binds the port the system chose for the first.
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    settings.port = portText(port);
    const Flooder flooder(port);

    for (int cycle = 0; cycle < 12; ++cycle) {
        if (cycle > 0)
            engine.start(settings, sink);
        if (cycle % 3 == 1) // a start while running stops the running receiver first
            engine.start(settings, sink);
        if (cycle % 2 == 0) {
            const std::size_t before = sink.lineCount();
            QTRY_VERIFY2_WITH_TIMEOUT(sink.lineCount() > before + 100 || !sink.failures().empty(),
                qPrintable(QString("cycle %1").arg(cycle)), patienceMs);
        }
        const qint64 elapsed = timedStop(engine);
        QVERIFY2(elapsed < stopBoundMs,
            qPrintable(QString("cycle %1: stop took %2 ms").arg(cycle).arg(elapsed)));
        QVERIFY(!engine.receiverRunning());
        QVERIFY(!engine.sendSocket_ && !engine.receiveSocket_);
        // Every receiver released its port, so the next one binds it again.
        const auto failures = sink.failures();
        QVERIFY2(failures.empty(), failures.empty() ? "" : failures.front().c_str());
    }
    QVERIFY(sink.dropped().empty());
}

void EngineFaultTest::sharedValuesChangedWhileFlooded()
{
    UdpPeer elsewhere;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source());
    engine.start(loopbackSettings(), sink);
    // What the Options dialog does on OK, while the receiver is still binding: the receiver
    // binds with the values of the start.
    engine.setSettings({ "127.0.0.1", "127.0.0.2", portText(elsewhere.port()) });
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    QVERIFY(port != elsewhere.port());
    QCOMPARE(QString::fromStdString(sink.bound()), "127.0.0.1:" + QString::number(port));

    const Flooder flooder(port);
    std::atomic<bool> toggling { true };
    std::thread toggler([&] {
        for (bool on = true; toggling.load(); on = !on)
            engine.setShowTime(on);
    });
    auto stopToggler = qScopeGuard([&] {
        toggling.store(false);
        toggler.join();
    });

    for (int i = 0; i < 50; ++i) {
        engine.setSettings(
            { i % 2 ? "127.0.0.1" : "localhost", "127.0.0.2", portText(elsewhere.port()) });
        QVERIFY(sendWhenAnswered(engine, "to elsewhere").sent());
    }
    QTRY_VERIFY_WITH_TIMEOUT(sink.lineCount() > 2000, patienceMs);
    engine.stop();

    for (const std::string &line : sink.lines())
        QVERIFY2(line == "flood" || line == "[09:05:03] flood", line.c_str());
    QVERIFY(sink.failures().empty());
    QVERIFY(elsewhere.receive().has_value());
}

void EngineFaultTest::throwingSinkEndsOnlyTheReceiver_data()
{
    QTest::addColumn<Callback>("throwIn");
    QTest::newRow("throws when told of the bind") << Callback::Bound;
    QTest::newRow("throws when handed a line") << Callback::Line;
    QTest::newRow("throws when told of a dropped datagram") << Callback::Dropped;
}

void EngineFaultTest::throwingSinkEndsOnlyTheReceiver()
{
    QFETCH(Callback, throwIn);

    ThrowingSink sink(throwIn);
    ChatEngine engine(FixedClock().source());
    engine.start(loopbackSettings(), sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);

    UdpPeer sender;
    QVERIFY(sender.sendTo(port, throwIn == Callback::Dropped ? QByteArray() : QByteArray("hi")));
    QTRY_VERIFY(!engine.receiverRunning());
    QVERIFY(sender.sendTo(port, "unseen"));

    // The rest of the engine works on.
    UdpPeer peer;
    engine.setSettings({ "127.0.0.1", "127.0.0.1", portText(peer.port()) });
    QVERIFY(engine.send("still sending").sent());
    QVERIFY(peer.receive().has_value());
    const qint64 elapsed = timedStop(engine);
    QVERIFY2(elapsed < stopBoundMs, qPrintable(QString("stop took %1 ms").arg(elapsed)));
    QVERIFY(sink.lineCount() <= 1);
}

QTEST_GUILESS_MAIN(EngineFaultTest)
#include "EngineFaultTest.moc"
