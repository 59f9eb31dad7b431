// A name server that has gone away must not freeze the window: on a LAN whose name server never
// answers, the window keeps running its timers while a line is sent, the line leaves at once,
// and it carries the computer's own host name. A line to a host name waits for its address away
// from the window, which runs on and closes at once all the same.

#include "Command.h"
#include "Lan.h"
#include "SessionBus.h"

#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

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
        runProbe({});
        if (QTest::currentTestFailed())
            return;

        // At once, and in any build well below the resolver's first time-out (5 s).
        const qint64 enterToWire = figure(u"enter_to_wire_ms"_s);
        QVERIFY2(enterToWire >= 0 && enterToWire <= qMin(1000 * slowBuildFactor(), 4000),
            qPrintable(report_));
        QVERIFY2(figure(u"worst_gap_ms"_s) <= 100 * slowBuildFactor(), qPrintable(report_));
        QCOMPARE(figures_.value(u"datagram"_s), u"<pc-a> through a silent name server"_s);
    }

    // pc-b is in no hosts file of this LAN: only the silent name server could answer for it.
    void lineToAHostNameWaitsAwayFromTheWindow()
    {
        runProbe({ u"--send-address"_s, u"pc-b"_s });
        if (QTest::currentTestFailed())
            return;

        // Without this the lookup of the name had ended before the window was closed.
        QVERIFY2(
            figure(u"name_lookup_ms"_s) > figure(u"enter_to_close_ms"_s) + figure(u"close_ms"_s),
            qPrintable(report_));
        QVERIFY2(figure(u"worst_waiting_gap_ms"_s) <= 50 * slowBuildFactor(), qPrintable(report_));
        // Taken from the input line, and waiting: the text is the engine's now.
        QCOMPARE(figures_.value(u"input_after_enter"_s), QString());
        QVERIFY2(figures_.value(u"notice_after_enter"_s).startsWith(u"Waiting for the address of"_s)
                && figures_.value(u"notice_after_enter"_s).contains(u"pc-b"_s),
            qPrintable(report_));
        QCOMPARE(figures_.value(u"datagram"_s), QString());
        const qint64 closeMs = figure(u"close_ms"_s);
        QVERIFY2(closeMs >= 0 && closeMs <= 1000 * slowBuildFactor(), qPrintable(report_));
    }

private:
    // Runs the probe in computer a of a LAN whose name server never answers, and keeps its
    // figures. The probe runs at a real-time priority, so that what else the machine is doing
    // does not show as a gap of its own: what is measured is the window's waiting alone.
    void runProbe(const QStringList &arguments)
    {
        figures_.clear();
        report_.clear();
        Lan lan(Lan::NameServer::Silent);
        QVERIFY2(lan.up(), qPrintable(lan.errorString()));

        SessionBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        const auto probe = runCommand(u"ip"_s,
            Lan::inside(lan.a(),
                QStringList { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
                    u"hostname \"$1\" && shift && exec chrt --rr 20 \"$@\""_s, u"sh"_s,
                    lan.a().name, QStringLiteral(ZINDREL_RESOLVER_PROBE) }
                    + arguments),
            60000 * slowBuildFactor(), environment);
        QVERIFY2(probe.ok(), qPrintable(probe.describe()));

        for (const QString &line : QString::fromUtf8(probe.out).split(u'\n', Qt::SkipEmptyParts))
            figures_.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        report_ = QString::fromUtf8(probe.out);

        // Without this the LAN's name server answered after all, and the rest proves nothing.
        QVERIFY2(figure(u"direct_lookup_ms"_s) >= 2000, qPrintable(report_));
    }

    qint64 figure(const QString &key) const { return figures_.value(key, u"-1"_s).toLongLong(); }

    QHash<QString, QString> figures_;
    QString report_;
};

QTEST_GUILESS_MAIN(SilentResolverTest)
#include "SilentResolverTest.moc"
