// The real program with the log kept between starts: what came before an Exit is in the log of
// the next start, in order, above the marker line, and the kept files are the user's alone.

#include "PeerListener.h"
#include "ProgramFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

// Gives the permission bits, with set-id and sticky bits, or -1 when stat fails. No real mode is
// -1, so a missing path fails the comparison.
int modeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class KeptLogLanTest : public ProgramTest
{
    Q_OBJECT

public:
    KeptLogLanTest()
        : ProgramTest(QStringLiteral(ZINDREL_BINARY))
    {
    }

private slots:
    void linesOfTheLastRunComeBackAboveTheMarker();
};

void KeptLogLanTest::linesOfTheLastRunComeBackAboveTheMarker()
{
    const Lan &lan = fixture_.lan();
    const QString directory = fixture_.workingDirectory(lan.a());
    QVERIFY(QDir().mkpath(directory));
    QFile settings(directory + u"/zindrel.ini"_s);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[CONFIG]\r\nsend_ip_addr=127.0.0.1\r\n[WINDOW]\r\nkeep_log=1\r\n");
    settings.close();
    ChatProgram::Launch launch;
    const QString state = directory + u"/state"_s;
    // Both starts get this same launch, so the second one looks for its kept log where the first
    // one wrote it, inside the test's own working directory.
    launch.variables.insert(u"XDG_STATE_HOME"_s, state);

    QString error;
    ChatProgram *first = fixture_.startProgram(lan.a(), &error, launch);
    QVERIFY2(first, qPrintable(error));
    QStringList lines;
    QVERIFY(first->sendLine(u"said before the exit"_s));
    QVERIFY(first->waitForLog(
        [](const QStringList &log) {
            // The whole list is compared, so a first start with nothing kept must show no marker
            // line.
            return log == QStringList { u"<pc-a> said before the exit"_s };
        },
        &lines));
    const auto sent = runPeer(
        lan.b(), { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s, u"from the other host"_s });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    QVERIFY2(
        first->waitForLog(
            [](const QStringList &log) {
                // The peer's bare text is expected as it was sent, without a name in front.
                // Waiting for it before the exit also settles the order of the two lines that the
                // second start is checked for.
                return log
                    == QStringList { u"<pc-a> said before the exit"_s, u"from the other host"_s };
            },
            &lines),
        qPrintable(lines.join(u'\n')));
    QVERIFY(first->focus());
    QVERIFY(fixture_.display().key({ u"alt+x"_s }));
    // The folder is inspected and the second start made after the first process has ended, so
    // neither meets a log still being written.
    QVERIFY2(first->waitForExit(patienceMs), "the program did not end after Alt+X");

    const QStringList folders = QDir(state + u"/zindrel"_s).entryList({ u"log-*"_s }, QDir::Dirs);
    // Must come before first(), which needs a list that is not empty.
    QCOMPARE(folders.size(), 1);
    const QString folder = state + u"/zindrel/"_s + folders.first();
    QCOMPARE(modeOf(state + u"/zindrel"_s), 0700);
    QCOMPARE(modeOf(folder), 0700);
    const QStringList segments = QDir(folder).entryList({ u"segment-*.log"_s }, QDir::Files);
    QCOMPARE(segments.size(), 1);
    // Modes are compared exactly: 0600 lets the owner read and write and gives group and others
    // nothing.
    QCOMPARE(modeOf(folder + u'/' + segments.first()), 0600);

    ChatProgram *second = fixture_.startProgram(lan.a(), &error, launch);
    QVERIFY2(second, qPrintable(error));
    const QRegularExpression marker(
        u"^--- kept log: last stopped \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d ---$"_s);
    QVERIFY2(second->waitForLog(
                 [&](const QStringList &log) {
                     // The size is tested first, so the indexes stay in range while the log is
                     // still filling.
                     return log.size() == 3 && log[0] == u"<pc-a> said before the exit"_s
                         && log[1] == u"from the other host"_s && marker.match(log[2]).hasMatch();
                 },
                 &lines),
        qPrintable(lines.join(u'\n')));
    // A new line comes below the marker.
    QVERIFY(second->sendLine(u"after the start"_s));
    QVERIFY2(second->waitForLog(
                 [&](const QStringList &log) {
                     // Four lines in all means the kept lines and the marker were not repeated.
                     return log.size() == 4 && log[3] == u"<pc-a> after the start"_s;
                 },
                 &lines),
        qPrintable(lines.join(u'\n')));
}

QTEST_MAIN(KeptLogLanTest)
#include "KeptLogLanTest.moc"
