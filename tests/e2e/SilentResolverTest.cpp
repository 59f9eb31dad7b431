// A name server that has gone away must not freeze the window: on a LAN whose name server never
// answers, the window keeps running its timers while a line is sent, the line leaves at once,
// and it carries the computer's own host name.

#include "Command.h"
#include "Lan.h"
#include "SessionBus.h"

#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

#ifndef ZINDREL_RESOLVER_PROBE
#define ZINDREL_RESOLVER_PROBE ""
#endif

class SilentResolverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    void windowAndLineDoNotWaitForTheNameServer()
    {
        Lan lan(Lan::NameServer::Silent);
        QVERIFY2(lan.up(), qPrintable(lan.errorString()));

        SessionBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        const auto probe = runCommand(u"ip"_s,
            Lan::inside(lan.a(),
                { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s, u"hostname \"$1\" && exec \"$2\""_s,
                    u"sh"_s, lan.a().name, QStringLiteral(ZINDREL_RESOLVER_PROBE) }),
            60000 * slowBuildFactor(), environment);
        QVERIFY2(probe.ok(), qPrintable(probe.describe()));

        QHash<QString, QString> figures;
        for (const QString &line : QString::fromUtf8(probe.out).split(u'\n', Qt::SkipEmptyParts))
            figures.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        const QString report = QString::fromUtf8(probe.out);

        // Without this the LAN's name server answered after all, and the rest proves nothing.
        QVERIFY2(figures.value(u"direct_lookup_ms"_s).toLongLong() >= 2000, qPrintable(report));

        // At once, and in any build well below the resolver's first time-out (5 s).
        const qint64 enterToWire = figures.value(u"enter_to_wire_ms"_s).toLongLong();
        QVERIFY2(enterToWire >= 0 && enterToWire <= qMin(1000 * slowBuildFactor(), 4000),
            qPrintable(report));
        QVERIFY2(figures.value(u"worst_gap_ms"_s).toLongLong() <= 100 * slowBuildFactor(),
            qPrintable(report));
        QCOMPARE(figures.value(u"datagram"_s), u"<pc-a> through a silent name server"_s);
    }
};

QTEST_GUILESS_MAIN(SilentResolverTest)
#include "SilentResolverTest.moc"
