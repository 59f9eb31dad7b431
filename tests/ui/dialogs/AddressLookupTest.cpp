/*
 * Drives AddressLookup with a fake resolver that can hold one name unanswered, so a test decides
 * when a lookup ends. The resolver callback shares a GatedNames with the test: asked() tells which
 * names reached the resolver, and the answered() signal tells what came back. With one lookup
 * held, the tests pin down that only the newest other question waits, and that destroying the
 * object neither waits for the lookup nor lets its answer through.
 */
#include "dialogs/AddressLookup.h"

#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A resolver that knows two names, fails on a third, and keeps "slow.invalid" unanswered until
// the gate opens. It keeps every text it was asked, in order.
class GatedNames
{
public:
    ~GatedNames() { open(); }

    std::uint32_t resolve(std::string_view text)
    {
        {
            // The lock ends with this block, before the wait. Held any longer, it would block
            // asked() and open(), and the gate could never be opened.
            std::lock_guard lock(mutex_);
            asked_.emplace_back(text);
        }
        if (text == "slow.invalid")
            gate_.wait();
        if (text == "throws.invalid")
            throw std::runtime_error("no resolver");
        // Addresses are in network byte order: 0x0A000001 lies in memory as the bytes 10, 0, 0, 1
        // whatever the machine's own order.
        if (text == "a.example")
            return htonl(0x0A000001u); // 10.0.0.1
        if (text == "b.example")
            return htonl(0x0A000002u); // 10.0.0.2
        // All bits set means that no address was found. The rows expect the same value for a name
        // whose resolver throws.
        return 0xFFFFFFFFu;
    }

    void open()
    {
        // A promise can be fulfilled once only and throws the second time. The flag lets both a
        // test and the destructor call this.
        std::lock_guard lock(mutex_);
        if (!opened_)
            opener_.set_value();
        opened_ = true;
    }

    std::vector<std::string> asked() const
    {
        // Hands out a copy made under the lock, since the resolver may be appending from another
        // thread.
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::promise<void> opener_;
    // Initialised from opener_, so it must stay declared after it. Once open, the gate stays open
    // for later waits.
    std::shared_future<void> gate_ = opener_.get_future().share();
    bool opened_ = false;
    std::vector<std::string> asked_;
};

using Question = std::vector<std::string>;

QByteArrayList bytesOf(const Question &question)
{
    QByteArrayList texts;
    for (const std::string &text : question)
        texts.append(QByteArray::fromStdString(text));
    return texts;
}

// Argument 0 of answered() is the list of names; the addresses are argument 1.
std::vector<std::string> textsOf(const QList<QVariant> &answer)
{
    std::vector<std::string> texts;
    for (const QByteArray &text : answer.at(0).value<QByteArrayList>())
        texts.push_back(text.toStdString());
    return texts;
}

void useResolver(AddressLookup &lookup, const std::shared_ptr<GatedNames> &names)
{
    // The callback owns a share of the names, so they live as long as any copy of it. The last
    // test reads the end of the thread from that use count.
    lookup.setResolver([names](std::string_view text) { return names->resolve(text); });
}

} // namespace

// Lets Question serve as a test column. It specialises a Qt template and so has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Question)

class AddressLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void questionIsAnsweredAtOnce_data();
    void questionIsAnsweredAtOnce();
    void questionsAskedWhileOneRuns_data();
    void questionsAskedWhileOneRuns();
    void lookupThatOutlivesTheObjectEnds();
};

void AddressLookupTest::questionIsAnsweredAtOnce_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<QList<quint32>>("addresses");

    QTest::newRow("one known name")
        << Question { "a.example" } << QList<quint32> { htonl(0x0A000001u) };
    QTest::newRow("several names, answered in the order asked")
        << Question { "b.example", "nohost.invalid", "a.example" }
        << QList<quint32> { htonl(0x0A000002u), 0xFFFFFFFFu, htonl(0x0A000001u) };
    QTest::newRow("a failing resolver finds nothing for that name only")
        << Question { "throws.invalid", "a.example" }
        << QList<quint32> { 0xFFFFFFFFu, htonl(0x0A000001u) };
}

void AddressLookupTest::questionIsAnsweredAtOnce()
{
    QFETCH(Question, question);
    QFETCH(QList<quint32>, addresses);

    const auto names = std::make_shared<GatedNames>();
    AddressLookup lookup;
    useResolver(lookup, names);
    QSignalSpy answers(&lookup, &AddressLookup::answered);
    lookup.lookUp(question);
    // wait() runs the event loop, through which an answer from another thread is delivered.
    QVERIFY(answers.wait());
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).at(0).value<QByteArrayList>(), bytesOf(question));
    QCOMPARE(answers.at(0).at(1).value<QList<quint32>>(), addresses);
    QCOMPARE(names->asked(), question);
}

// While "slow.invalid" is held back, the row's questions are asked; the lookups that follow are
// the ones the resolver sees after it, and the answers that come.
void AddressLookupTest::questionsAskedWhileOneRuns_data()
{
    QTest::addColumn<std::vector<Question>>("meanwhile");
    QTest::addColumn<Question>("askedAfter");
    QTest::addColumn<std::vector<Question>>("answeredAfter");

    // a.example is replaced by b.example before the gate opens, so the resolver never sees it and
    // no answer for it comes.
    QTest::newRow("only the newest question waits")
        << std::vector<Question> { { "a.example" }, { "b.example" } } << Question { "b.example" }
        << std::vector<Question> { { "b.example" } };
    QTest::newRow("a waiting question of several names")
        << std::vector<Question> { { "a.example", "b.example" } }
        << Question { "a.example", "b.example" }
        << std::vector<Question> { { "a.example", "b.example" } };
    QTest::newRow("the running question again is not asked twice")
        << std::vector<Question> { { "slow.invalid" } } << Question {} << std::vector<Question> {};
    // The empty question clears the waiting place and gets no answer itself.
    QTest::newRow("a question without names drops the waiting one")
        << std::vector<Question> { { "a.example" }, {} } << Question {} << std::vector<Question> {};
    QTest::newRow("a question after the one without names waits")
        << std::vector<Question> { { "a.example" }, {}, { "b.example" } }
        << Question { "b.example" } << std::vector<Question> { { "b.example" } };
}

void AddressLookupTest::questionsAskedWhileOneRuns()
{
    QFETCH(std::vector<Question>, meanwhile);
    QFETCH(Question, askedAfter);
    QFETCH(std::vector<Question>, answeredAfter);

    const auto names = std::make_shared<GatedNames>();
    AddressLookup lookup;
    useResolver(lookup, names);
    QSignalSpy answers(&lookup, &AddressLookup::answered);
    lookup.lookUp({ "slow.invalid" });
    // The held lookup must have reached the resolver first; otherwise the questions below might
    // replace it instead of waiting behind it.
    QTRY_COMPARE(names->asked(), Question { "slow.invalid" });
    for (const Question &question : meanwhile)
        lookup.lookUp(question);
    QCOMPARE(names->asked(), Question { "slow.invalid" });

    names->open();
    QVERIFY(answers.wait());
    QCOMPARE(textsOf(answers.at(0)), Question { "slow.invalid" });
    // Asked behind whatever the first answer started, so once it is answered nothing else runs.
    lookup.lookUp({ "end.invalid" });
    QTRY_COMPARE(textsOf(answers.last()), Question { "end.invalid" });

    // For the first row this builds slow.invalid, b.example, end.invalid, in the order the
    // resolver must have been asked.
    Question asked { "slow.invalid" };
    asked.insert(asked.end(), askedAfter.begin(), askedAfter.end());
    asked.push_back("end.invalid");
    QCOMPARE(names->asked(), asked);
    std::vector<Question> answered { { "slow.invalid" } };
    answered.insert(answered.end(), answeredAfter.begin(), answeredAfter.end());
    answered.push_back({ "end.invalid" });
    // Equal sizes rule out surplus answers and keep the index below in range.
    QCOMPARE(qsizetype(answered.size()), answers.size());
    for (std::size_t i = 0; i < answered.size(); ++i)
        QCOMPARE(textsOf(answers.at(qsizetype(i))), answered[i]);
}

// The object goes while its lookup is held; the lookup then finishes and ends its thread
// without reaching for the object.
void AddressLookupTest::lookupThatOutlivesTheObjectEnds()
{
    const auto names = std::make_shared<GatedNames>();
    auto lookup = std::make_unique<AddressLookup>();
    useResolver(*lookup, names);
    bool answered = false;
    QObject receiver;
    // The receiver outlives the lookup, so a late signal would still set the flag.
    connect(lookup.get(), &AddressLookup::answered, &receiver, [&answered] { answered = true; });
    lookup->lookUp({ "slow.invalid" });
    QTRY_COMPARE(names->asked(), Question { "slow.invalid" });
    // The gate is still shut here and opens only afterwards, so a destructor that waited for the
    // lookup would hang.
    lookup.reset();

    names->open();
    // The thread's copy of the resolver is the last one but the test's.
    QTRY_COMPARE(names.use_count(), 1L);
    // Gives an answer that was already queued the chance to arrive before the flag is read.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

// Signals and threads need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(AddressLookupTest)
#include "AddressLookupTest.moc"
