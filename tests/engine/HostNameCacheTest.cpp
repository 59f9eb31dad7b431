#include "HostNameCache.h"

#include "GatedLookup.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <optional>
#include <string>

class HostNameCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void fallbackUntilTheFirstAnswer();
    void oneLookupAtATime();
    void answers_data();
    void answers();
    void destructionDoesNotWaitForALookup();
};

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
    HostNameCache cache(lookup.function(), "pc7");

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
    HostNameCache cache(lookup.function(), "pc7");
    int count = 0;
    for (const QString &answer : answers) {
        lookup.setAnswer(answer.toStdString());
        cache.refresh();
        QVERIFY(lookup.waitForFinished(++count));
        QTRY_VERIFY(!cache.lookupRunning());
    }
    QCOMPARE(QString::fromStdString(cache.name()), name);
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
    QVERIFY2(elapsed < 100, qPrintable(QStringLiteral("destruction took %1 ms").arg(elapsed)));

    // The abandoned lookup still answers, into state that outlived the cache.
    lookup.release();
    QVERIFY(lookup.waitForFinished(1));
}

QTEST_GUILESS_MAIN(HostNameCacheTest)
#include "HostNameCacheTest.moc"
