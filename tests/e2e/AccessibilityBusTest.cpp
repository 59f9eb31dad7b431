// The program as a screen reader meets it: on a virtual display with a private session bus and
// accessibility bus, a client of the AT-SPI registry (atspi_log_client.py, on Debian's pyatspi)
// finds the chat log by its name, reads its text, and is told of a line that arrives as text
// inserted into the log, once; and the input line, in a probe of its own, tells Qt's bridge to
// whom it writes.

#include "AccessibilityBus.h"
#include "Command.h"
#include "UdpPeer.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

// How long the client looks for what it expects, over the whole test.
constexpr int clientDeadlineMs = 3 * patienceMs * slowBuildFactor();

// What the client reported: "KIND {json}", or "FAILED reason".
struct Report
{
    QString kind;
    QJsonObject data;
    QString reason;
};

Report parseReport(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    Report report { space < 0 ? text : text.left(space), {}, {} };
    if (space >= 0) {
        report.reason = text.mid(space + 1);
        report.data = QJsonDocument::fromJson(report.reason.toUtf8()).object();
    }
    return report;
}

// A loopback port that nothing holds: the system's choice for a socket that closes again.
std::uint16_t freeUdpPort()
{
    const UdpPeer probe;
    return probe.port();
}

} // namespace

class AccessibilityBusTest : public QObject
{
    Q_OBJECT

private:
    QProcessEnvironment environment() const { return bus_.environment(); }

    // Reads the client's reports into seen up to the next one of the kind, or a failure; none
    // when the client ends or the deadline passes first.
    std::optional<Report> nextReport(std::vector<Report> *seen, const QString &kind)
    {
        std::optional<Report> found;
        const bool came = waitUntil(
            [&] {
                while (client_.canReadLine()) {
                    Report report = parseReport(client_.readLine());
                    seen->push_back(report);
                    if (report.kind == kind || report.kind == u"FAILED"_s) {
                        found = report;
                        return true;
                    }
                }
                return client_.state() != QProcess::Running && !client_.canReadLine();
            },
            clientDeadlineMs, 20);
        if (!came)
            return std::nullopt;
        return found;
    }

    QString clientFailure(const std::optional<Report> &report)
    {
        const QString errors = QString::fromUtf8(client_.readAllStandardError());
        if (!report)
            return u"the client reported nothing in time; its errors:\n"_s + errors;
        return u"the client failed: %1\n%2"_s.arg(report->reason, errors);
    }

    QString programOutput() { return QString::fromLocal8Bit(program_.readAll()); }

    VirtualDisplay display_;
    AccessibilityBus bus_ { display_ };
    QProcess client_;
    QProcess program_;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QStringLiteral(ZINDREL_BINARY)).isExecutable(),
            "the program is not built: " ZINDREL_BINARY);
        QVERIFY2(!QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty(),
            "Xvfb is missing (tools/install-deps.sh installs it)");
        const QString missing = AccessibilityBus::missing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(display_.start(), qPrintable(display_.errorString()));
        QVERIFY2(bus_.start(), qPrintable(bus_.errorString()));
    }

    void cleanupTestCase()
    {
        bus_.stop();
        display_.stop();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qInfo().noquote() << "output of the program:\n" << programOutput();
            qInfo().noquote() << "errors of the client:\n"
                              << QString::fromUtf8(client_.readAllStandardError());
        }
        stopProcess(program_);
        client_.closeWriteChannel();
        stopProcess(client_);
    }

    // What Qt's active bridge is told of a log's edits: each batch of lines as one insertion
    // where the text ended, the lines that leave the top as one removal before it, both with the
    // separators between the lines; the caret and the selection as they move; and the focus left
    // where it was.
    void logTellsEachEditOnce()
    {
        QProcessEnvironment probeEnvironment = environment();
        probeEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        probeEnvironment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        const CommandResult probe = runCommand(QStringLiteral(ZINDREL_ACCESSIBILITY_LOG_PROBE),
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

    // The input line tells Qt's active bridge, while it has the focus, of each change of whom it
    // writes to: its name and its description, once each.
    void inputLineTellsToWhomItWrites()
    {
        QProcessEnvironment probeEnvironment = environment();
        probeEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        probeEnvironment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        const CommandResult probe
            = runCommand(QStringLiteral(ZINDREL_ACCESSIBILITY_INPUT_LINE_PROBE),
                { QString::number(patienceMs) }, 2 * patienceMs, probeEnvironment);
        QVERIFY2(probe.ok(), qPrintable(probe.describe()));

        const auto told = [](const char *event, const QString &text) {
            return QString::fromUtf8(QJsonDocument(
                QJsonObject { { u"event"_s, QLatin1String(event) }, { u"text"_s, text } })
                                         .toJson(QJsonDocument::Compact));
        };
        const QStringList expected {
            told("name", u"Line to send to bob only"_s),
            told("description",
                u"Enter sends the line to bob alone; Escape in the empty line writes to everyone "
                "again; Up and Down step through the lines sent before"_s),
            told("name", u"Line to send"_s),
            told("description",
                u"Enter sends the line to everyone on the network; Up and Down step through the "
                "lines sent before"_s),
        };
        QStringList lines;
        for (const QByteArray &line : probe.out.split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(
                    QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact));
        }
        QVERIFY2(lines == expected,
            qPrintable(u"the probe told:\n%1\nexpected:\n%2"_s.arg(
                QString::fromUtf8(probe.out), expected.join(u'\n'))));
    }

    void arrivingLineIsToldAsInsertedText()
    {
        QTemporaryDir files;
        QVERIFY2(files.isValid(), qPrintable(files.errorString()));
        const std::uint16_t port = freeUdpPort();
        QVERIFY(port != 0);
        QFile settings(files.filePath(u"zindrel.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(u"[CONFIG]\r\nsend_ip_addr=127.0.0.1\r\nrecv_ip_addr=127.0.0.1\r\n"
                       "udp_port=%1\r\n"_s.arg(port)
                           .toLatin1());
        settings.close();

        const QByteArray before = "<reader> a line from before";
        const QByteArray arriving = "<reader> a line that arrives now";
        const QByteArray after = "<reader> and one after it";
        std::vector<Report> seen;

        // The client listens before the program starts, so that the program knows of it from
        // the start.
        client_.setProcessEnvironment(environment());
        endWithTest(client_);
        client_.start(AccessibilityBus::python(),
            { u"-B"_s, QStringLiteral(ZINDREL_ATSPI_CLIENT), QString::fromUtf8(before),
                QString::number(clientDeadlineMs) });
        QVERIFY2(client_.waitForStarted(patienceMs), qPrintable(client_.errorString()));
        std::optional<Report> report = nextReport(&seen, u"LISTENING"_s);
        QVERIFY2(report && report->kind == u"LISTENING"_s, qPrintable(clientFailure(report)));

        QProcessEnvironment programEnvironment = environment();
        programEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // Qt's bridge then serves the accessibility bus whatever the desktop's settings say.
        programEnvironment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        program_.setProcessEnvironment(programEnvironment);
        program_.setWorkingDirectory(files.path());
        program_.setProcessChannelMode(QProcess::MergedChannels);
        endWithTest(program_);
        program_.start(QStringLiteral(ZINDREL_BINARY), QStringList());
        QVERIFY2(program_.waitForStarted(patienceMs), qPrintable(program_.errorString()));
        QVERIFY2(display_.waitForWindow(program_.processId(), u"^Zindrel$"_s),
            qPrintable(u"the program shows no window:\n"_s + programOutput()));

        client_.write(QByteArray::number(program_.processId()) + '\n');
        UdpPeer sender;
        QVERIFY(sender.isValid());
        QVERIFY(sender.sendTo(port, before));
        report = nextReport(&seen, u"READY"_s);
        QVERIFY2(report && report->kind == u"READY"_s, qPrintable(clientFailure(report)));
        const int charactersBefore = report->data.value(u"characters"_s).toInt(-1);
        QVERIFY2(report->data.value(u"text"_s).toString().contains(QString::fromUtf8(before)),
            qPrintable(report->reason));

        const auto insertionOf = [&](const QByteArray &line) {
            return std::find_if(seen.begin(), seen.end(), [&](const Report &seenReport) {
                return seenReport.kind == u"INSERT"_s
                    && seenReport.data.value(u"text"_s).toString().contains(
                        QString::fromUtf8(line));
            });
        };
        const auto waitForInsertionOf = [&](const QByteArray &line) {
            while (insertionOf(line) == seen.end()) {
                report = nextReport(&seen, u"INSERT"_s);
                if (!report || report->kind != u"INSERT"_s)
                    return false;
            }
            return true;
        };
        QVERIFY(sender.sendTo(port, arriving));
        QVERIFY2(waitForInsertionOf(arriving),
            qPrintable(
                u"the arriving line was not told as inserted text: "_s + clientFailure(report)));
        // A line sent once the first is told comes in a batch of its own; when it is told,
        // everything told of the one before has come too.
        QVERIFY(sender.sendTo(port, after));
        QVERIFY2(waitForInsertionOf(after),
            qPrintable(
                u"the line after it was not told as inserted text: "_s + clientFailure(report)));

        const auto insertion = insertionOf(arriving);
        const auto tellings
            = std::count_if(seen.begin(), seen.end(), [&](const Report &seenReport) {
                  return seenReport.kind == u"INSERT"_s
                      && seenReport.data.value(u"text"_s).toString().contains(
                          QString::fromUtf8(arriving));
              });
        QCOMPARE(tellings, 1);
        // The insertion starts at the end of the text the log held, and says what is there now.
        const QJsonObject inserted = insertion->data;
        QCOMPARE(inserted.value(u"position"_s).toInt(-1), charactersBefore);
        QCOMPARE(inserted.value(u"atPosition"_s).toString(), inserted.value(u"text"_s).toString());
        QCOMPARE(inserted.value(u"length"_s).toInt(-1),
            int(inserted.value(u"text"_s).toString().size()));
    }
};

QTEST_GUILESS_MAIN(AccessibilityBusTest)
#include "AccessibilityBusTest.moc"
