/*
 * Tests how answers to address lookups are kept, reused and dropped. Asking for a name gives a
 * kept answer at once or nothing, and in the second case a lookup runs on another thread and the
 * answered handler is told when it ends. A GatedLookup stands in for the resolver, so a test
 * decides when lookups may finish and can count those started. The usual path is to set the
 * handler, ask, wait for the handler and ask again; the count of started lookups then tells a kept
 * answer from a new lookup.
 */
#include "AddressLookups.h"

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "GatedLookup.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = AddressLookups::Clock;

// Registers the enum with Qt's meta-type system, through which addColumn and QFETCH carry the kind
// column.
Q_DECLARE_METATYPE(HostAddress::Kind)

namespace {

constexpr int patienceMs = GatedLookup::patienceMs;
// Long enough that no answer of a test grows old by accident, however slow the build.
constexpr Clock::duration longAge = 24h;

// Counts the calls of the answered handler, for the test's thread to wait on.
class AnswerCount
{
public:
    // The handler keeps a pointer to this object, so the tests declare the AnswerCount before the
    // AddressLookups, which is then destroyed first.
    std::function<void()> handler()
    {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }

    bool waitFor(int count)
    {
        std::unique_lock lock(mutex_);
        // The count is a running total that is never reset: an answer that came before the wait
        // began still counts, and a test waiting for its second answer passes 2, not 1. Returns
        // false when the patience runs out.
        return changed_.wait_for(
            lock, std::chrono::milliseconds(patienceMs), [this, count] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_, as the handler runs on the lookup thread and waitFor() on the test's.
    int count_ = 0;
};

std::string hostName(int number)
{
    return "host-" + std::to_string(number);
}

} // namespace

class AddressLookupsTest : public QObject
{
    Q_OBJECT

private slots:
    void oneLookupWhileItRuns();
    void handlerFindsTheAnswerInPlace();
    void keptAnswers_data();
    void keptAnswers();
    void destinations_data();
    void destinations();
    void destructionLetsAHeldLookupGo();
    void namesAskedForLongestAgoGoFirst();
};

void AddressLookupsTest::oneLookupWhileItRuns()
{
    GatedLookup gate("192.0.2.2");
    AnswerCount answers;
    AddressLookups lookups(addressLookupThrough(gate), longAge);
    lookups.setAnsweredHandler(answers.handler());
    const Clock::time_point since = Clock::now();

    QVERIFY(!lookups.answer("pc-b", since));
    QVERIFY(gate.waitForStarted(1));
    // The gate is still closed, so the first lookup is certainly running during these two asks;
    // they must neither get an answer nor queue another lookup.
    QVERIFY(!lookups.answer("pc-b", since));
    QVERIFY(!lookups.answer("pc-b", since));

    gate.release();
    QVERIFY(answers.waitFor(1));
    const std::optional<HostAddress> answer = lookups.answer("pc-b", since);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->address, *numericAddress("192.0.2.2"));
    // The lookups run in the order asked: once another name's answer is in, any second lookup
    // of the first name would have run.
    QVERIFY(!lookups.answer("pc-c", since));
    QVERIFY(answers.waitFor(2));
    // One for pc-b and one for pc-c; a repeated lookup of pc-b would make it 3.
    QCOMPARE(gate.started(), 2);
}

void AddressLookupsTest::handlerFindsTheAnswerInPlace()
{
    GatedLookup gate("192.0.2.2");
    // Asked on the lookup thread, as the sending thread would after being told. Only the first
    // call counts: an ask without an answer in place would start another lookup.
    std::promise<std::optional<HostAddress>> seen;
    std::atomic<bool> called { false };
    const Clock::time_point since = Clock::now();
    AddressLookups lookups(addressLookupThrough(gate), longAge);
    lookups.setAnsweredHandler([&] {
        // A second set_value on the same promise would throw on the lookup thread, hence the
        // exchange. If the handler ran before the answer was stored, the promise would receive an
        // empty optional and has_value() below would fail.
        if (!called.exchange(true))
            seen.set_value(lookups.answer("pc-b", since));
    });

    QVERIFY(!lookups.answer("pc-b", since));
    gate.release();
    std::future<std::optional<HostAddress>> future = seen.get_future();
    QVERIFY(future.wait_for(std::chrono::milliseconds(patienceMs)) == std::future_status::ready);
    const std::optional<HostAddress> answer = future.get();
    QVERIFY(answer.has_value());
    QCOMPARE(answer->address, *numericAddress("192.0.2.2"));
    QCOMPARE(gate.started(), 1);
}

void AddressLookupsTest::keptAnswers_data()
{
    QTest::addColumn<bool>("aged"); // maxAge zero: every answer is older than that
    QTest::addColumn<bool>("enteredAfterAnswer"); // the line came after the answer
    QTest::addColumn<bool>("used");

    QTest::newRow("younger than the age limit") << false << true << true;
    QTest::newRow("older than the age limit") << true << true << false;
    // The age limit is zero here too, but the line is older than the answer, so the answer is
    // fresh as far as that line is concerned.
    QTest::newRow("older, but came after the line") << true << false << true;
}

void AddressLookupsTest::keptAnswers()
{
    QFETCH(bool, aged);
    QFETCH(bool, enteredAfterAnswer);
    QFETCH(bool, used);

    GatedLookup gate("192.0.2.2");
    gate.release();
    AnswerCount answers;
    AddressLookups lookups(addressLookupThrough(gate), aged ? Clock::duration::zero() : longAge);
    lookups.setAnsweredHandler(answers.handler());
    const Clock::time_point firstLine = Clock::now();
    QVERIFY(!lookups.answer("pc-b", firstLine));
    QVERIFY(answers.waitFor(1));
    // Holds in the aged case as well, because firstLine was taken before the lookup began.
    QVERIFY(lookups.answer("pc-b", firstLine).has_value());

    const Clock::time_point since = enteredAfterAnswer ? Clock::now() : firstLine;
    // When the kept answer is too old, this very ask starts the second lookup that the else branch
    // waits for.
    QCOMPARE(lookups.answer("pc-b", since).has_value(), used);
    if (used) {
        QCOMPARE(gate.started(), 1);
    } else {
        QVERIFY(answers.waitFor(2));
        QCOMPARE(gate.started(), 2);
        // The new answer came after the line, so it is used although the age limit is still zero.
        QVERIFY(lookups.answer("pc-b", since).has_value());
    }
}

// A name without an address and a lookup that throws still end in an answer, told apart by its
// kind; the destination is then the broadcast address 255.255.255.255.
void AddressLookupsTest::destinations_data()
{
    QTest::addColumn<QString>("lookupAnswer");
    QTest::addColumn<HostAddress::Kind>("kind");
    QTest::addColumn<QString>("destination");

    QTest::newRow("found") << "192.0.2.2" << HostAddress::Kind::Found << "192.0.2.2";
    QTest::newRow("no such name") << "" << HostAddress::Kind::NotFound << "255.255.255.255";
    QTest::newRow("lookup throws") << "!" << HostAddress::Kind::Failed << "255.255.255.255";
}

void AddressLookupsTest::destinations()
{
    QFETCH(QString, lookupAnswer);
    QFETCH(HostAddress::Kind, kind);
    QFETCH(QString, destination);

    GatedLookup gate(lookupAnswer.toStdString());
    gate.release();
    AnswerCount answers;
    AddressLookups lookups(addressLookupThrough(gate), longAge);
    lookups.setAnsweredHandler(answers.handler());
    const Clock::time_point since = Clock::now();
    QVERIFY(!lookups.answer("pc-b", since));
    QVERIFY(answers.waitFor(1));

    const std::optional<HostAddress> answer = lookups.answer("pc-b", since);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->kind, kind);
    QCOMPARE(answer->destination(), *numericAddress(destination.toStdString()));
}

void AddressLookupsTest::destructionLetsAHeldLookupGo()
{
    GatedLookup gate("192.0.2.2");
    // Held by the lookup function alone besides this test: its count tells when the lookup
    // thread has let go of everything it shared with the object.
    auto token = std::make_shared<int>(0);
    // Shared with the handler by value, so the counter lives as long as either the test or the
    // handler needs it.
    auto handlerCalls = std::make_shared<std::atomic<int>>(0);
    auto lookups
        = std::make_unique<AddressLookups>([token, lookup = addressLookupThrough(gate)](
                                               const std::string &name) { return lookup(name); },
            longAge);
    lookups->setAnsweredHandler([handlerCalls] { ++*handlerCalls; });
    QVERIFY(!lookups->answer("pc-b", Clock::now()));
    QVERIFY(gate.waitForStarted(1));

    // Should the destructor wait for the lookup after all, this lets the test end.
    std::promise<void> destroyed;
    // Does nothing when the destructor returns in time. Otherwise it opens the gate after
    // patienceMs, the lookup finishes, and heldAfterDestruction comes out false instead of the
    // test hanging.
    std::thread watchdog([&gate, done = destroyed.get_future()] {
        if (done.wait_for(std::chrono::milliseconds(patienceMs)) != std::future_status::ready)
            gate.release();
    });
    lookups.reset();
    // A time-out of 0 asks for the present state only. The result is checked after the join,
    // because a failing QVERIFY returns from the function, and destroying a thread that is still
    // joinable terminates the process.
    const bool heldAfterDestruction = !gate.waitForFinished(1, 0);
    destroyed.set_value();
    watchdog.join();
    QVERIFY(heldAfterDestruction);

    gate.release();
    QVERIFY(gate.waitForFinished(1));
    // Back to 1 once the lookup function and its copy of the token are gone. Only then is the
    // handler count worth checking, since the lookup thread has nothing left to call it with.
    QTRY_COMPARE_WITH_TIMEOUT(token.use_count(), 1L, patienceMs);
    QCOMPARE(handlerCalls->load(), 0);
}

void AddressLookupsTest::namesAskedForLongestAgoGoFirst()
{
    GatedLookup gate("192.0.2.2");
    gate.release();
    AnswerCount answers;
    AddressLookups lookups(addressLookupThrough(gate), longAge);
    lookups.setAnsweredHandler(answers.handler());
    const Clock::time_point since = Clock::now();
    const int full = int(AddressLookups::maxNames);
    for (int i = 0; i < full; ++i) {
        QVERIFY(!lookups.answer(hostName(i), since));
        // Waiting for each answer before the next ask keeps the names in a known order and ends
        // with the store exactly full.
        QVERIFY(answers.waitFor(i + 1));
    }
    // Asked for again, the first name is the newest now; the second is the oldest.
    QVERIFY(lookups.answer(hostName(0), since).has_value());

    // One name more than fits, so one has to go. With room for 3, host-0 to host-2 are kept,
    // host-0 is asked for again, and host-3 pushes out host-1.
    QVERIFY(!lookups.answer(hostName(full), since));
    QVERIFY(answers.waitFor(full + 1));
    QCOMPARE(gate.started(), full + 1);
    QVERIFY(lookups.answer(hostName(0), since).has_value());
    QVERIFY(lookups.answer(hostName(full), since).has_value());
    // Unchanged, so both names were answered from the store; had host-0 been dropped, asking for
    // it would have started another lookup.
    QCOMPARE(gate.started(), full + 1);

    // The name that was dropped has no answer any more and is looked up afresh, which brings the
    // count to full + 2.
    QVERIFY(!lookups.answer(hostName(1), since));
    QVERIFY(answers.waitFor(full + 2));
    QCOMPARE(gate.started(), full + 2);
}

QTEST_GUILESS_MAIN(AddressLookupsTest)
#include "AddressLookupsTest.moc"
