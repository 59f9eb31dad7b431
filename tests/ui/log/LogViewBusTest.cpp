// What Qt's active accessibility bridge hears of a log view: the view runs in a probe of its own
// (LogViewAccessibilityProbe) on a virtual display with a private session bus and accessibility
// bus, and prints every text event it sent.

#include "Command.h"
#include "VirtualDisplay.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

#ifndef ZINDREL_LOG_VIEW_PROBE
#define ZINDREL_LOG_VIEW_PROBE ""
#endif

namespace {

const QString busLauncher = u"/usr/libexec/at-spi-bus-launcher"_s;

} // namespace

class LogViewBusTest : public QObject
{
    Q_OBJECT

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = display_.environment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeDirectory_.path());
        // No desktop settings service on the private bus.
        environment.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
        return environment;
    }

    VirtualDisplay display_;
    QTemporaryDir runtimeDirectory_;
    QProcess launcher_;

private slots:
    void initTestCase()
    {
        for (const QString &tool : { u"Xvfb"_s, u"dbus-daemon"_s, u"dbus-send"_s }) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(u"%1 is missing (tools/install-deps.sh installs it)"_s.arg(tool)));
        }
        if (!QFileInfo(busLauncher).isExecutable())
            QSKIP("at-spi-bus-launcher is missing: at-spi2-core (tools/install-deps.sh installs "
                  "it)");
        QVERIFY2(runtimeDirectory_.isValid(), qPrintable(runtimeDirectory_.errorString()));
        QVERIFY2(display_.start(), qPrintable(display_.errorString()));
        // The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus.
        launcher_.setProcessEnvironment(environment());
        launcher_.setProcessChannelMode(QProcess::MergedChannels);
        endWithTest(launcher_);
        launcher_.start(busLauncher, { u"--launch-immediately"_s });
        QVERIFY2(launcher_.waitForStarted(patienceMs), qPrintable(launcher_.errorString()));
        CommandResult address;
        const bool answered = waitUntil([&] {
            address = runCommand(u"dbus-send"_s,
                { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                    u"org.a11y.Bus.GetAddress"_s },
                patienceMs, environment());
            return address.ok() || launcher_.state() != QProcess::Running;
        });
        QVERIFY2(answered && address.ok(),
            qPrintable(u"the accessibility bus does not answer: %1\n%2"_s.arg(
                address.describe(), QString::fromLocal8Bit(launcher_.readAll()))));
    }

    void cleanupTestCase()
    {
        stopProcess(launcher_);
        display_.stop();
    }

    // Each batch of lines is one insertion where the text ended, and the lines that leave the
    // top one removal before it, both with the separators between the lines; the caret and the
    // selection are told as they move; the focus stays where it was.
    void logViewTellsEachEditOnce()
    {
        QProcessEnvironment probeEnvironment = environment();
        probeEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        probeEnvironment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        const CommandResult probe = runCommand(QStringLiteral(ZINDREL_LOG_VIEW_PROBE),
            { QString::number(patienceMs) }, 2 * patienceMs, probeEnvironment);
        QVERIFY2(probe.ok(), qPrintable(probe.describe()));

        const auto change = [](int batch, const char *event, int position, const QString &text) {
            return QJsonObject { { u"batch"_s, batch }, { u"object"_s, u"log"_s },
                { u"event"_s, QLatin1String(event) }, { u"position"_s, position },
                { u"text"_s, text } };
        };
        const auto moved = [](int position) {
            return QJsonObject { { u"batch"_s, 5 }, { u"object"_s, u"log"_s },
                { u"event"_s, u"caret"_s }, { u"position"_s, position } };
        };
        const QList<QJsonObject> expected {
            change(1, "insert", 0, u"<ann> one\n<bob> two http://a.lan/"_s),
            change(2, "insert", 33, u"\n<cy> three"_s),
            change(3, "remove", 0, u"<ann> one\n<bob> two http://a.lan/\n"_s),
            change(3, "insert", 10, u"\n<dee> four\n<eve> five"_s),
            change(4, "remove", 0, u"<cy> three\n<dee> four\n<eve> five"_s),
            change(4, "insert", 0, u"b\nc\nd"_s),
            moved(3),
            moved(5),
            QJsonObject { { u"batch"_s, 5 }, { u"object"_s, u"log"_s },
                { u"event"_s, u"selection"_s }, { u"position"_s, 3 }, { u"end"_s, 5 } },
            QJsonObject { { u"focus"_s, u"inputLine"_s } },
        };
        QList<QJsonObject> told;
        for (const QByteArray &line : probe.out.split('\n')) {
            if (!line.trimmed().isEmpty())
                told << QJsonDocument::fromJson(line).object();
        }
        QStringList expectedLines;
        for (const QJsonObject &object : expected)
            expectedLines << QString::fromUtf8(
                QJsonDocument(object).toJson(QJsonDocument::Compact));
        QVERIFY2(told == expected,
            qPrintable(u"the probe told:\n%1\nexpected:\n%2"_s.arg(
                QString::fromUtf8(probe.out), expectedLines.join(u'\n'))));
    }
};

QTEST_GUILESS_MAIN(LogViewBusTest)
#include "LogViewBusTest.moc"
