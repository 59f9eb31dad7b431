// One copy of the program under a long flood from another computer: numbered chat lines mixed
// with empty datagrams, datagrams too long for the log and random bytes. First a calm phase at a
// rate any machine carries, where every line must show. Afterwards the copy still runs, shows
// no error box, has shown every numbered line in order (but those the kernel dropped for a full
// receive buffer) and the final marker, and ends promptly on Alt+X even while the flood goes on.
//   ZINDREL_SOAK_SECONDS  length of the flood (default 30)
//   ZINDREL_SOAK_SEED     seed of the flood's random choices (default: a new one, printed)

#include "PeerListener.h"
#include "ProgramFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

constexpr int rate = 1000;
const QString marker = u"<pc-b> soak-end"_s;
// Far below what the program takes in a second, even under the sanitizers, and far below what
// the receive buffer holds: here no line has an excuse to be missing.
constexpr int calmRate = 50;
constexpr int calmSeconds = 4;
const QString calmPrefix = u"[calm] "_s;
const QString calmMarker = u"<pc-b> calm-end"_s;

// The numbers of the lines "<prefix>valid-NNNNNN-ok" in the log, in the order shown, and how
// often "<prefix>valid-" occurs anywhere in the log (once per number when each shows whole, as
// a line of its own).
struct Numbered
{
    QList<int> numbers;
    qsizetype mentions = 0;
};

Numbered numberedLines(const QStringList &lines, const QString &prefix)
{
    const QRegularExpression numbered(
        u"^%1valid-(\\d+)-ok$"_s.arg(QRegularExpression::escape(prefix)));
    Numbered found;
    const QString mention = prefix + u"valid-"_s;
    for (const QString &line : lines) {
        found.mentions += line.count(mention);
        if (const auto match = numbered.match(line); match.hasMatch())
            found.numbers << match.captured(1).toInt();
    }
    return found;
}

// The number of valid lines a peer's mix sent, from its summary line, or -1.
int sentValid(const QByteArray &summary)
{
    const auto match
        = QRegularExpression(u"^sent valid=(\\d+) "_s).match(QString::fromLatin1(summary));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int settingFromEnvironment(const char *name, int fallback, int low, int high, bool *ok)
{
    *ok = true;
    if (!qEnvironmentVariableIsSet(name))
        return fallback;
    const int value = qEnvironmentVariableIntValue(name, ok);
    *ok = *ok && value >= low && value <= high;
    return value;
}

// A UDP counter of the process's network namespace, or -1. RcvbufErrors counts datagrams the
// kernel dropped for a full receive buffer: a line missing for this reason never reached the
// program. InDatagrams counts those delivered to a socket.
qint64 udpCounter(qint64 pid, const QByteArray &name)
{
    QFile snmp(u"/proc/%1/net/snmp"_s.arg(pid));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> names;
    // Files in /proc report no size, so they are read whole rather than up to atEnd().
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0) != "Udp:")
            continue;
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const auto at = names.indexOf(name);
        return at < 0 ? -1 : fields.value(at).toLongLong();
    }
    return -1;
}

} // namespace

class SoakLanTest : public ProgramTest
{
    Q_OBJECT

public:
    SoakLanTest()
        : ProgramTest(QStringLiteral(ZINDREL_BINARY))
    {
    }

private slots:
    void floodLeavesTheProgramWorking();
};

void SoakLanTest::floodLeavesTheProgramWorking()
{
    bool ok = false;
    const int seconds = settingFromEnvironment("ZINDREL_SOAK_SECONDS", 30, 1, 86400, &ok);
    QVERIFY2(ok, "ZINDREL_SOAK_SECONDS must be a whole number of seconds from 1 to 86400");
    const int seed = settingFromEnvironment(
        "ZINDREL_SOAK_SEED", QRandomGenerator::global()->bounded(1 << 30), 0, 1 << 30, &ok);
    QVERIFY2(ok, "ZINDREL_SOAK_SEED must be a number from 0 to 2^30");
    qInfo("flood of %d s at %d datagrams/s, ZINDREL_SOAK_SEED=%d", seconds, rate, seed);

    const Lan &lan = fixture_.lan();
    VirtualDisplay &display = fixture_.display();
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));
    QVERIFY2(udpCounter(a->pid(), "RcvbufErrors") >= 0,
        "cannot read the UDP counters of the program's namespace");

    const auto calm = runPeer(lan.b(),
        { u"mix"_s, u"255.255.255.255:6540"_s, u"--seconds"_s, QString::number(calmSeconds),
            u"--rate"_s, QString::number(calmRate), u"--kinds"_s, u"valid"_s, u"--prefix"_s,
            calmPrefix },
        calmSeconds * 1000 + patienceMs);
    QVERIFY2(calm.ok(), qPrintable(calm.describe()));
    const int calmSent = sentValid(calm.out);
    QVERIFY2(calmSent > 0, calm.out.constData());
    const auto calmEnd
        = runPeer(lan.b(), { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s, calmMarker });
    QVERIFY2(calmEnd.ok(), qPrintable(calmEnd.describe()));
    QStringList lines;
    QVERIFY2(a->waitForLog([](const QStringList &log) { return log.last() == calmMarker; }, &lines),
        qPrintable(u"the log does not end with \"%1\" but with \"%2\""_s.arg(
            calmMarker, lines.value(lines.size() - 1))));
    const Numbered calmShown = numberedLines(lines, calmPrefix);
    QCOMPARE(calmShown.mentions, calmShown.numbers.size());
    QList<int> calmExpected;
    for (int i = 0; i < calmSent; ++i)
        calmExpected << i;
    QCOMPARE(calmShown.numbers, calmExpected);

    const qint64 dropsBefore = udpCounter(a->pid(), "RcvbufErrors");

    const auto mix = runPeer(lan.b(),
        { u"mix"_s, u"255.255.255.255:6540"_s, u"--seconds"_s, QString::number(seconds),
            u"--rate"_s, QString::number(rate), u"--seed"_s, QString::number(seed), u"--kinds"_s,
            u"valid,random,empty,big"_s, u"--prefix"_s, u"<pc-b> "_s },
        seconds * 1000 + patienceMs);
    QVERIFY2(mix.ok(), qPrintable(mix.describe()));
    const int sent = sentValid(mix.out);
    QVERIFY2(sent >= 0, mix.out.constData());
    qInfo("%s", mix.out.trimmed().constData());

    const auto end
        = runPeer(lan.b(), { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s, marker });
    QVERIFY2(end.ok(), qPrintable(end.describe()));
    const bool markerShown
        = a->waitForLog([](const QStringList &log) { return log.last() == marker; }, &lines,
            qMax(patienceMs, seconds * 1000));
    QVERIFY2(markerShown,
        qPrintable(u"the log does not end with \"%1\" but with \"%2\""_s.arg(
            marker, lines.value(lines.size() - 1))));
    const qint64 dropped = udpCounter(a->pid(), "RcvbufErrors") - dropsBefore;

    const auto [numbers, mentions] = numberedLines(lines, u"<pc-b> "_s);
    QCOMPARE(mentions, numbers.size()); // each numbered line shown whole, as a line of its own
    for (qsizetype i = 1; i < numbers.size(); ++i)
        QVERIFY2(numbers[i - 1] < numbers[i],
            qPrintable(u"line %1 shown after line %2"_s.arg(numbers[i]).arg(numbers[i - 1])));
    if (dropped == 0) {
        QCOMPARE(numbers.size(), sent);
    } else {
        qInfo("the kernel dropped %lld datagrams for a full receive buffer; %lld numbered lines "
              "are missing",
            dropped, static_cast<long long>(sent - numbers.size()));
        QVERIFY2(sent - numbers.size() <= dropped,
            qPrintable(u"%1 of %2 numbered lines missing, %3 dropped by the kernel"_s
                           .arg(sent - numbers.size())
                           .arg(sent)
                           .arg(dropped)));
    }

    QVERIFY2(a->running(), qPrintable(a->output()));
    QVERIFY2(display.windows(a->pid(), u"^ERROR"_s).isEmpty(), "an error box is shown");

    // The stop must not wait for a quiet moment: the flood goes on while the program ends.
    const auto flood = startPeer(lan.b(),
        { u"mix"_s, u"255.255.255.255:6540"_s, u"--seconds"_s, QString::number(patienceMs / 1000),
            u"--rate"_s, QString::number(rate), u"--seed"_s,
            QString::number((seed + 1) % (1 << 30)) });
    const qint64 delivered = udpCounter(a->pid(), "InDatagrams");
    QVERIFY2(waitUntil([&] { return udpCounter(a->pid(), "InDatagrams") - delivered >= rate / 4; }),
        "the second flood does not reach the program");
    QVERIFY(a->focus());
    QElapsedTimer exit;
    exit.start();
    QVERIFY(display.key({ u"alt+x"_s }));
    const int promise = 1000 * slowBuildFactor();
    const bool ended = a->waitForExit(promise + patienceMs);
    QVERIFY2(
        ended, qPrintable(u"the program did not end after Alt+X; its threads:\n"_s + a->threads()));
    qInfo("ended %lld ms after Alt+X", static_cast<long long>(exit.elapsed()));
    QVERIFY2(exit.elapsed() <= promise,
        qPrintable(u"the program took %1 ms to end after Alt+X"_s.arg(exit.elapsed())));
    QVERIFY2(flood->running(), "the flood ended before the program did");
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    QCOMPARE(a->exitCode(), 0);
}

QTEST_GUILESS_MAIN(SoakLanTest)
#include "SoakLanTest.moc"
