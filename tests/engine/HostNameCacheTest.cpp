#include "HostNameCache.h"

#include "BuildSpeed.h"
#include "GatedLookup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using zindrel::test::slowBuildFactor;

class HostNameCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fallbackUntilTheFirstAnswer();
    void oneLookupAtATime();
    void answers_data();
    void answers();
    void burstAsksForOneLookup();
    void changedNameShowsAfterTheInterval();
    void destructionDoesNotWaitForALookup();
    void idleCacheLeavesNoThreadBehind();

private:
    int threadsAtStart_ = 0;
};

namespace {

// Patience for what other threads do: not a promise of the cache.
constexpr int patienceMs = 5000 * slowBuildFactor();

// The threads of this process, as the system counts them.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

void HostNameCacheTest::initTestCase()
{
    threadsAtStart_ = threadCount();
}

// Every test ends with the threads it made ended, a lookup thread let go in a lookup too once its
// lookup has answered, so that the next test counts from the same number. A thread ends a little
// after it is joined or its work returns, hence the wait.
void HostNameCacheTest::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsAtStart_, patienceMs);
}

void HostNameCacheTest::fallbackUntilTheFirstAnswer()
{
    GatedLookup lookup("pc7.example");
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    HostNameCache cache(lookup.function(), "pc7");
    QCOMPARE(QString::fromStdString(cache.name()), "pc7");
    QVERIFY(!cache.lookupRunning());

    cache.refresh();
    QVERIFY(lookup.waitForStarted(1));
    QVERIFY(cache.lookupRunning());
    QCOMPARE(QString::fromStdString(cache.name()), "pc7");

    lookup.release();
    QTRY_COMPARE(QString::fromStdString(cache.name()), "pc7.example");
    QTRY_VERIFY(!cache.lookupRunning());
}

void HostNameCacheTest::oneLookupAtATime()
{
    GatedLookup lookup("pc7.example");
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    HostNameCache cache(lookup.function(), "pc7", 0s);

    for (int i = 0; i < 10; ++i)
        cache.refresh();
    QVERIFY(lookup.waitForStarted(1));
    for (int i = 0; i < 100; ++i)
        cache.refresh();
    QVERIFY(cache.lookupRunning());

    // Lookups started by any of those refreshes would have reached the gate by now.
    lookup.release();
    QTRY_VERIFY(!cache.lookupRunning());
    QVERIFY(lookup.waitForFinished(1));
    QCOMPARE(lookup.started(), 1);
    cache.refresh();
    QVERIFY(lookup.waitForStarted(2));
    QTRY_VERIFY(!cache.lookupRunning());
    QCOMPARE(lookup.started(), 2);
}

void HostNameCacheTest::answers_data()
{
    QTest::addColumn<QStringList>("answers"); // one lookup each; "!" throws
    QTest::addColumn<QString>("name");

    QTest::newRow("one answer") << QStringList { "pc7.example" } << "pc7.example";
    QTest::newRow("newest answer wins")
        << QStringList { "pc7.example", "pc8.example" } << "pc8.example";
    QTest::newRow("empty answer keeps the fallback") << QStringList { "" } << "pc7";
    QTest::newRow("failed lookup keeps the fallback") << QStringList { "!" } << "pc7";
    QTest::newRow("empty answer keeps the last answer")
        << QStringList { "pc7.example", "" } << "pc7.example";
    QTest::newRow("failed lookup keeps the last answer")
        << QStringList { "pc7.example", "!" } << "pc7.example";
    QTest::newRow("answer after a failure") << QStringList { "!", "pc8.example" } << "pc8.example";
}

void HostNameCacheTest::answers()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, name);

    GatedLookup lookup("");
    lookup.release();
    HostNameCache cache(lookup.function(), "pc7", 0s);
    int count = 0;
    for (const QString &answer : answers) {
        lookup.setAnswer(answer.toStdString());
        cache.refresh();
        QVERIFY(lookup.waitForFinished(++count));
        QTRY_VERIFY(!cache.lookupRunning());
    }
    QCOMPARE(QString::fromStdString(cache.name()), name);
}

void HostNameCacheTest::burstAsksForOneLookup()
{
    GatedLookup lookup("pc7.example");
    lookup.release();
    HostNameCache cache(lookup.function(), "pc7", 1h);

    cache.refresh();
    QVERIFY(lookup.waitForFinished(1));
    QTRY_VERIFY(!cache.lookupRunning());
    QCOMPARE(QString::fromStdString(cache.name()), "pc7.example");

    // A lookup asked for shows at once in lookupRunning(), before the thread takes it.
    lookup.setAnswer("pc8.example");
    for (int i = 0; i < 100; ++i) {
        cache.refresh();
        QVERIFY2(!cache.lookupRunning(), qPrintable(QStringLiteral("refresh %1").arg(i)));
    }
    QCOMPARE(lookup.started(), 1);
    QCOMPARE(QString::fromStdString(cache.name()), "pc7.example");
}

void HostNameCacheTest::changedNameShowsAfterTheInterval()
{
    GatedLookup lookup("pc7.example");
    lookup.release();
    // Which threads the lookups ran on.
    struct Threads
    {
        std::mutex mutex;
        std::set<std::thread::id> ids;
    };
    const auto threads = std::make_shared<Threads>();
    const auto recordThread = [threads, gated = lookup.function()] {
        {
            std::lock_guard lock(threads->mutex);
            threads->ids.insert(std::this_thread::get_id());
        }
        return gated();
    };
    HostNameCache cache(recordThread, "pc7", 200ms);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    cache.refresh();
    QVERIFY(lookup.waitForFinished(1));
    QTRY_VERIFY(!cache.lookupRunning());

    // The computer is renamed; the lines keep asking, and once the interval has passed one of
    // them starts the lookup that finds the new name, on the thread that made the first.
    lookup.setAnswer("pc8.example");
    QTRY_VERIFY_WITH_TIMEOUT((cache.refresh(), lookup.started() == 2), patienceMs);
    QVERIFY(sinceFirst.elapsed() >= 200);
    QVERIFY(lookup.waitForFinished(2));
    QTRY_COMPARE(QString::fromStdString(cache.name()), "pc8.example");
    QTRY_VERIFY(!cache.lookupRunning());
    QCOMPARE(lookup.started(), 2);
    std::lock_guard lock(threads->mutex);
    QCOMPARE(threads->ids.size(), std::size_t(1));
}

void HostNameCacheTest::destructionDoesNotWaitForALookup()
{
    GatedLookup lookup("pc7.example");
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    std::optional<HostNameCache> cache;
    cache.emplace(lookup.function(), "pc7");
    cache->refresh();
    QVERIFY(lookup.waitForStarted(1));

    QElapsedTimer timer;
    timer.start();
    cache.reset();
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < 100 * slowBuildFactor(),
        qPrintable(QStringLiteral("destruction took %1 ms").arg(elapsed)));

    // The abandoned lookup still answers, into state that outlived the cache.
    lookup.release();
    QVERIFY(lookup.waitForFinished(1));
}

void HostNameCacheTest::idleCacheLeavesNoThreadBehind()
{
    // A thread still running when the program exits would outlive everything it reports to (and
    // makes a sanitizer's exit wait for it).
    const int before = threadCount();
    // Held by the lookup alone, which goes with the state that the cache shares with its thread.
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> lookupHeld = token;
    std::optional<HostNameCache> cache;
    cache.emplace([token = std::move(token)] { return std::string("pc8.example"); }, "pc8");
    cache->refresh();
    QTRY_COMPARE(cache->name(), std::string("pc8.example"));
    QTRY_VERIFY(!cache->lookupRunning());
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before + 1, patienceMs);
    cache.reset();
    // The idle thread was waited for, not let go: by the time the cache is gone, the thread has
    // given up its share of the state.
    QVERIFY(lookupHeld.expired());
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, patienceMs);
}

QTEST_GUILESS_MAIN(HostNameCacheTest)
#include "HostNameCacheTest.moc"
