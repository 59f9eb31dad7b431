/*
 * Checks the autostart entry for zindrel from two sides: the exact bytes of its Exec line, and the
 * words a launcher would get from it. For the second, keysOf picks the value out of the entry,
 * unescapedValue undoes the string escapes, and execWords undoes the quoting, so the tests don't
 * rely on AutostartEntry to judge its own output. The remaining tests cover where the file lies,
 * how it is written, replaced and removed, and what a failure reports and leaves behind. The tests
 * share the process environment: initTestCase sets the home folder, current folder and umask
 * first, and XDG_CONFIG_HOME then stays as the last test left it, so a test that writes an entry
 * points it at a temporary folder of its own beforehand.
 */
#include "desktop/AutostartEntry.h"

#include "BuildSpeed.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace {

// A file that gives no value reads as empty, so a comparison with expected text fails in the
// normal way instead of on an empty optional.
QByteArray fileBytes(const QString &path)
{
    return SettingsFile::readBytes(path).value_or(QByteArray());
}

unsigned int modeOf(const QString &path)
{
    // A path that cannot be examined gives 0, which matches none of the modes the tests expect.
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The mask drops the file type bits: a regular file with st_mode 0100644 gives 0644.
    return status.st_mode & 07777;
}

// The variable belongs to the whole process, so the setting outlasts the calling test and is
// inherited by programs started from it.
void useConfigHome(const QString &path)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
}

// The keys of a desktop entry's main group, values as written in the file.
QMap<QString, QString> keysOf(const QByteArray &entry)
{
    // A key that occurs twice keeps its last value here; execStartsTheProgramSo counts the Exec
    // lines itself for that reason.
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString &line : QString::fromUtf8(entry).split(QLatin1Char('\n'))) {
        // Each group header switches the flag, so keys of a later group, such as an action with
        // its own Exec, cannot replace those of the main group.
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        // Only the first equals sign divides the line, so a value such as "/tmp/it's=1.ini" stays
        // whole. Requiring a position above 0 leaves out lines with no equals sign (-1) and lines
        // with an empty key (0).
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inMainGroup && equals > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// The escapes of a string value undone, as a reader of the file does first.
std::optional<QString> unescapedValue(QStringView value)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            result += value[i];
            continue;
        }
        // Steps on to the character after the backslash, which the switch then reads; a backslash
        // at the very end has none and makes the value invalid. The text \\" in the file becomes
        // \" here, and that remaining backslash is left for execWords.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's':
            result += QLatin1Char(' ');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case 'r':
            result += QLatin1Char('\r');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        // An escape outside the five above spoils the whole value, so a wrongly escaped entry
        // fails the test instead of passing through unchanged.
        default:
            return std::nullopt;
        }
    }
    return result;
}

// A word with "%%" read as "%"; nothing when it holds a field code or a lone "%".
std::optional<QString> withoutFieldCodes(const QString &word)
{
    QString result;
    for (qsizetype i = 0; i < word.size(); ++i) {
        // The increment happens only at a percent sign and moves to its partner, which is then the
        // one appended. So "100%%u.ini" gives "100%u.ini", while "100%u.ini" gives nothing because
        // "u" follows the sign.
        if (word[i] == QLatin1Char('%') && (++i == word.size() || word[i] != QLatin1Char('%')))
            return std::nullopt;
        result += word[i];
    }
    return result;
}

// The characters that force a word into quotes. Neither "=" nor "%" is among them: an equals sign
// may stand in a plain word, and a percent sign is dealt with by doubling, quoted or not.
bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

// The words of an Exec command as a launcher reads them: a word either plain, with no reserved
// character, or quoted whole, where only \", \`, \$ and \\ are escapes; then "%%" gives "%".
// Nothing for a command that breaks these rules.
std::optional<QStringList> execWords(QStringView command)
{
    // Expects a value that has already been through unescapedValue. An empty command gives an
    // empty list, not a failure, so the caller's comparison of the words has to catch it.
    QStringList words;
    qsizetype i = 0;
    while (i < command.size()) {
        // Only blanks separate words, and several in a row count as one. A tab is no separator: in
        // a plain word it is reserved and the command fails.
        if (command[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString word;
        if (command[i] == QLatin1Char('"')) {
            // The index starts behind the opening quote and stops on the closing one, or at the
            // end of the command if there is none.
            for (++i; i < command.size() && command[i] != QLatin1Char('"'); ++i) {
                // A backslash moves the index to the character it protects, so an escaped quote is
                // appended below and does not end the word. A backslash before other characters,
                // or as the last one, breaks the command.
                if (command[i] == QLatin1Char('\\')
                    && (++i == command.size() || !QStringView(u"\"`$\\").contains(command[i])))
                    return std::nullopt;
                word += command[i];
            }
            // The end was reached without a closing quote.
            if (i == command.size())
                return std::nullopt;
            ++i;
            // A word is quoted whole or not at all, so "a"b is refused. The opposite, a quote in
            // the middle of a plain word, fails below as a reserved character.
            if (i < command.size() && command[i] != QLatin1Char(' '))
                return std::nullopt;
        } else {
            for (; i < command.size() && command[i] != QLatin1Char(' '); ++i) {
                if (isReserved(command[i]))
                    return std::nullopt;
                word += command[i];
            }
        }
        // Percent signs are read after the quotes are undone, so quoted and plain words follow the
        // same rule: "/tmp/100%% sure.ini" in quotes gives /tmp/100% sure.ini.
        const std::optional<QString> plain = withoutFieldCodes(word);
        if (!plain)
            return std::nullopt;
        words << *plain;
    }
    return words;
}

// The tests that ask for the user settings pass an empty path along with them.
AutostartEntry::Launch launchOf(const QString &program, bool userSettings, const QString &path)
{
    AutostartEntry::Launch launch;
    launch.program = program;
    launch.userSettings = userSettings;
    launch.settingsPath = path;
    return launch;
}

// Only written into entries; no test starts it, so it need not be installed.
const QString installedProgram = QStringLiteral("/usr/bin/zindrel");

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase before the rest, and
// calls a slot ending in _data to fill the table for the test of the same name.
class AutostartEntryTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, since it is both the home folder and the current folder of
    // the whole run.
    QTemporaryDir home_;

private slots:
    void initTestCase();
    void execStartsTheProgramSo_data();
    void execStartsTheProgramSo();
    void writtenEntryIsValid_data();
    void writtenEntryIsValid();
    void entryMatchesTheMenuEntry();
    void filePathFollowsTheConfigFolder_data();
    void filePathFollowsTheConfigFolder();
    void entryComesAndGoes();
    void unmakeableFolderLeavesNothing();
    void failedWriteKeepsTheOlderEntry_data();
    void failedWriteKeepsTheOlderEntry();
    void failedRemoveNamesTheFile();
};

// Must come before all else: the expected paths in the data tables are built from the home and
// current folders set here. The fixed umask makes the file modes checked in entryComesAndGoes
// independent of the shell that starts the test.
void AutostartEntryTest::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
    useConfigHome(home_.filePath(QStringLiteral(".config")));
    // Relative settings paths are taken from here.
    QVERIFY(QDir::setCurrent(home_.path()));
    ::umask(022);
}

// Each row holds both the raw line and the words it must turn into, so an error in the escaping
// and an error in this file's own reader cannot easily hide each other. The rows also serve
// writtenEntryIsValid.
void AutostartEntryTest::execStartsTheProgramSo_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("userSettings");
    QTest::addColumn<QString>("settingsPath");
    QTest::addColumn<QByteArray>("exec"); // the line as the file holds it
    QTest::addColumn<QStringList>("words"); // what the program is started with

    const QString minimized = QStringLiteral("--minimized");
    const QString settings = QStringLiteral("--settings");
    const auto started = [&](const QString &path) {
        return QStringList { installedProgram, settings, path, minimized };
    };

    QTest::newRow("user settings")
        << installedProgram << true << QString()
        << QByteArray("Exec=/usr/bin/zindrel --user-settings --minimized")
        << QStringList { installedProgram, QStringLiteral("--user-settings"), minimized };
    QTest::newRow("plain absolute path")
        << installedProgram << false << QStringLiteral("/home/ann/zindrel.ini")
        << QByteArray("Exec=/usr/bin/zindrel --settings /home/ann/zindrel.ini --minimized")
        << started(QStringLiteral("/home/ann/zindrel.ini"));
    QTest::newRow("path with blanks")
        << installedProgram << false << QStringLiteral("/home/ann/my chat/zindrel.ini")
        << QByteArray(
               R"(Exec=/usr/bin/zindrel --settings "/home/ann/my chat/zindrel.ini" --minimized)")
        << started(QStringLiteral("/home/ann/my chat/zindrel.ini"));
    // Two layers of escaping meet here: quoting turns " into \", and the string value then doubles
    // that backslash, which gives \\" in the file.
    QTest::newRow("double quotes")
        << installedProgram << false << QStringLiteral(R"(/tmp/"hi".ini)")
        << QByteArray(R"(Exec=/usr/bin/zindrel --settings "/tmp/\\"hi\\".ini" --minimized)")
        << started(QStringLiteral(R"(/tmp/"hi".ini)"));
    QTest::newRow("dollar and backticks")
        << installedProgram << false << QStringLiteral("/tmp/$HOME/`id`.ini")
        << QByteArray(R"(Exec=/usr/bin/zindrel --settings "/tmp/\\$HOME/\\`id\\`.ini" --minimized)")
        << started(QStringLiteral("/tmp/$HOME/`id`.ini"));
    // Nothing in this path is reserved, so the word stays without quotes and only the percent sign
    // is doubled. Left single, "%u" would be read as a field code.
    QTest::newRow("percent sign")
        << installedProgram << false << QStringLiteral("/tmp/100%u.ini")
        << QByteArray("Exec=/usr/bin/zindrel --settings /tmp/100%%u.ini --minimized")
        << started(QStringLiteral("/tmp/100%u.ini"));
    QTest::newRow("percent sign in quotes")
        << installedProgram << false << QStringLiteral("/tmp/100% sure.ini")
        << QByteArray(R"(Exec=/usr/bin/zindrel --settings "/tmp/100%% sure.ini" --minimized)")
        << started(QStringLiteral("/tmp/100% sure.ini"));
    // One backslash becomes four: quoting makes it two, and the string value doubles each of
    // those.
    QTest::newRow("backslash")
        << installedProgram << false << QStringLiteral(R"(/tmp/back\slash.ini)")
        << QByteArray(R"(Exec=/usr/bin/zindrel --settings "/tmp/back\\\\slash.ini" --minimized)")
        << started(QStringLiteral(R"(/tmp/back\slash.ini)"));
    // The single quote is what calls for the double quotes here; inside them neither it nor the
    // equals sign is escaped.
    QTest::newRow("single quote and equals sign")
        << installedProgram << false << QStringLiteral("/tmp/it's=1.ini")
        << QByteArray(R"(Exec=/usr/bin/zindrel --settings "/tmp/it's=1.ini" --minimized)")
        << started(QStringLiteral("/tmp/it's=1.ini"));
    // A hexadecimal escape in C++ takes in all the hexadecimal digits that follow, so it matters
    // that "/" comes right after \xab.
    QTest::newRow("letters beyond ASCII, in UTF-8")
        << installedProgram << false << QStringLiteral("/home/zo\u00eb/zindrel.ini")
        << QByteArray("Exec=/usr/bin/zindrel --settings /home/zo\xc3\xab/zindrel.ini --minimized")
        << started(QStringLiteral("/home/zo\u00eb/zindrel.ini"));
    QTest::newRow("program path with a blank")
        << QStringLiteral("/opt/my apps/zindrel") << true << QString()
        << QByteArray(R"(Exec="/opt/my apps/zindrel" --user-settings --minimized)")
        << QStringList { QStringLiteral("/opt/my apps/zindrel"), QStringLiteral("--user-settings"),
               minimized };

    // The session starts the program in the home folder, not where it runs now.
    const QString here = QDir::currentPath();
    // The expected path starts from the current folder as the system reports it, which can differ
    // in spelling from home_.path() where a symbolic link is involved.
    QTest::newRow("relative path made absolute")
        << installedProgram << false << QStringLiteral("chat/zindrel.ini")
        << "Exec=/usr/bin/zindrel --settings " + QFile::encodeName(here)
            + "/chat/zindrel.ini --minimized"
        << started(here + QStringLiteral("/chat/zindrel.ini"));
    QTest::newRow("no path: zindrel.ini in the current folder")
        << installedProgram << false << QString()
        << "Exec=/usr/bin/zindrel --settings " + QFile::encodeName(here)
            + "/zindrel.ini --minimized"
        << started(here + QStringLiteral("/zindrel.ini"));
}

void AutostartEntryTest::execStartsTheProgramSo()
{
    QFETCH(QString, program);
    QFETCH(bool, userSettings);
    QFETCH(QString, settingsPath);
    QFETCH(QByteArray, exec);
    QFETCH(QStringList, words);

    const QByteArray entry = AutostartEntry::text(launchOf(program, userSettings, settingsPath));
    // Keeps all lines that begin with "Exec=", so comparing with a list of one catches a missing
    // line and a repeated one as well as a wrong one.
    const QList<QByteArray> execLines = [&] {
        QList<QByteArray> lines = entry.split('\n');
        lines.removeIf([](const QByteArray &line) { return !line.startsWith("Exec="); });
        return lines;
    }();
    QCOMPARE(execLines, QList<QByteArray> { exec });

    // The order matters: string escapes first, then quoting. An entry without the key gives an
    // empty string here and is caught by the last comparison.
    const std::optional<QString> command
        = unescapedValue(keysOf(entry).value(QStringLiteral("Exec")));
    QVERIFY(command);
    const std::optional<QStringList> started = execWords(*command);
    QVERIFY2(started, qPrintable(*command));
    QCOMPARE(*started, words);
}

void AutostartEntryTest::writtenEntryIsValid_data()
{
    // The same launches are used again; the "exec" and "words" columns are simply not fetched.
    execStartsTheProgramSo_data();
}

void AutostartEntryTest::writtenEntryIsValid()
{
    QFETCH(QString, program);
    QFETCH(bool, userSettings);
    QFETCH(QString, settingsPath);

    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is an optional tool, so its absence skips the test and does not fail it.
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QTemporaryDir config;
    useConfigHome(config.path());
    // AutostartEntry::write reports by message: an empty string means success, and comparing with
    // one prints the message when there is any.
    QCOMPARE(AutostartEntry::write(launchOf(program, userSettings, settingsPath)), QString());

    QProcess check;
    // Puts standard error into the same output, so a complaint is seen on whichever stream it is
    // written.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validator, { AutostartEntry::filePath() });
    // Also false when the validator could not be started or is still running when the time is up.
    QVERIFY(check.waitForFinished(zindrel::test::defaultWaitMs));
    const QByteArray output = check.readAll();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, output);
    // Warnings and hints leave the exit code at 0: a clean entry draws none.
    QVERIFY2(output.isEmpty(), output);
}

void AutostartEntryTest::entryMatchesTheMenuEntry()
{
    const QString menuFile = QFINDTESTDATA("../../../packaging/org.example.zindrel.desktop");
    QVERIFY(!menuFile.isEmpty());
    const QMap<QString, QString> menu = keysOf(fileBytes(menuFile));
    const QMap<QString, QString> entry
        = keysOf(AutostartEntry::text(launchOf(installedProgram, true, {})));
    for (const char *key : { "Type", "Name", "Comment", "Icon", "Terminal" }) {
        const QString name = QString::fromLatin1(key);
        // Checked before the values are compared, since a key missing from both files would
        // otherwise pass as two equal empty strings.
        QVERIFY2(menu.contains(name), key);
        QCOMPARE(entry.value(name), menu.value(name));
    }
    // Checked by itself because it is not among the keys compared with the menu entry.
    QCOMPARE(entry.value(QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));
}

void AutostartEntryTest::filePathFollowsTheConfigFolder_data()
{
    // Tells a variable that is unset from one that is set but empty: both rows hold an empty
    // "configHome", and both must lead to the home folder.
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("expected");

    const QString inHome = home_.filePath(QStringLiteral(".config/autostart/zindrel.desktop"));
    QTest::newRow("absolute folder")
        << true << QByteArray("/srv/conf") << QStringLiteral("/srv/conf/autostart/zindrel.desktop");
    QTest::newRow("absolute folder with a trailing slash")
        << true << QByteArray("/srv/conf/")
        << QStringLiteral("/srv/conf/autostart/zindrel.desktop");
    // The folder already ends in a slash, so plain joining would give "//autostart".
    QTest::newRow("root folder") << true << QByteArray("/")
                                 << QStringLiteral("/autostart/zindrel.desktop");
    QTest::newRow("unset") << false << QByteArray() << inHome;
    QTest::newRow("empty") << true << QByteArray() << inHome;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and not taken
    // from the current folder.
    QTest::newRow("relative") << true << QByteArray("conf") << inHome;
}

void AutostartEntryTest::filePathFollowsTheConfigFolder()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, configHome);
    QFETCH(QString, expected);

    // Only the path is computed in this test, so /srv/conf and the root folder are not touched.
    if (set)
        qputenv("XDG_CONFIG_HOME", configHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(AutostartEntry::filePath(), expected);
}

void AutostartEntryTest::entryComesAndGoes()
{
    QTemporaryDir dir;
    // Two levels are missing, "made" and "config", so the write has to create the folders above
    // "autostart" too.
    const QString config = dir.filePath(QStringLiteral("made/config"));
    useConfigHome(config);
    const QString autostart = config + QStringLiteral("/autostart");
    const QString entry = autostart + QStringLiteral("/zindrel.desktop");
    QCOMPARE(AutostartEntry::filePath(), entry);
    QVERIFY(!AutostartEntry::isPresent());
    // Removing an entry that isn't there counts as success; the same is checked again at the end,
    // after a real removal.
    QCOMPARE(AutostartEntry::remove(), QString());

    // The missing folders are made private, as the configuration folder should be.
    const AutostartEntry::Launch first = launchOf(installedProgram, true, {});
    QCOMPARE(AutostartEntry::write(first), QString());
    QVERIFY(AutostartEntry::isPresent());
    QCOMPARE(fileBytes(entry), AutostartEntry::text(first));
    QCOMPARE(modeOf(config), 0700u);
    QCOMPARE(modeOf(autostart), 0700u);
    // The file keeps the usual 0644 though its folders are private.
    QCOMPARE(modeOf(entry), 0644u);

    const AutostartEntry::Launch second
        = launchOf(installedProgram, false, QStringLiteral("/srv/z.ini"));
    QCOMPARE(AutostartEntry::write(second), QString());
    QCOMPARE(fileBytes(entry), AutostartEntry::text(second));
    // Replacing the entry must leave just the one file, with no temporary file beside it.
    QCOMPARE(SettingsFile::entriesOf(autostart), QStringList { QStringLiteral("zindrel.desktop") });

    QCOMPARE(AutostartEntry::remove(), QString());
    QVERIFY(!AutostartEntry::isPresent());
    QCOMPARE(SettingsFile::entriesOf(autostart), QStringList());
    QCOMPARE(AutostartEntry::remove(), QString());
}

// A file where a folder should be stops root too.
void AutostartEntryTest::unmakeableFolderLeavesNothing()
{
    // The configuration folder is placed below a regular file, so creating it fails with ENOTDIR
    // whatever the permissions are.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QVERIFY(SettingsFile::writeBytes(blocker, "not a folder\n"));
    useConfigHome(blocker + QStringLiteral("/config"));

    const QString message = AutostartEntry::write(launchOf(installedProgram, true, {}));
    QVERIFY2(message.contains(AutostartEntry::filePath()), qPrintable(message));
    // The reason is compared through Qt's own text for the error number, so the test does not
    // depend on the wording of the system message.
    QVERIFY2(message.contains(qt_error_string(ENOTDIR)), qPrintable(message));
    QCOMPARE(fileBytes(blocker), QByteArray("not a folder\n"));
    QCOMPARE(SettingsFile::entriesOf(dir.path()), QStringList { QStringLiteral("blocker") });
    QVERIFY(!AutostartEntry::isPresent());
    // An entry that cannot exist because its folder cannot is treated as already absent, not as an
    // error.
    QCOMPARE(AutostartEntry::remove(), QString());
}

// The first five rows must be refused because of the launch itself, the last because of the file
// already in place. "reason" is a piece of the expected message, not the whole of it.
void AutostartEntryTest::failedWriteKeepsTheOlderEntry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settingsPath");
    QTest::addColumn<bool>("readOnly"); // the older entry made read-only for its owner
    QTest::addColumn<QString>("reason");

    const QString controlCharacter = QStringLiteral("control character");
    QTest::newRow("settings path with a line feed")
        << installedProgram << QStringLiteral("/tmp/two\nlines.ini") << false << controlCharacter;
    QTest::newRow("settings path with a tab")
        << installedProgram << QStringLiteral("/tmp/a\tb.ini") << false << controlCharacter;
    QTest::newRow("program path with a carriage return")
        << QStringLiteral("/opt/z\r/zindrel") << QStringLiteral("/tmp/z.ini") << false
        << controlCharacter;
    // Only the program path is refused for an equals sign; in a settings path it is allowed, as
    // the row "single quote and equals sign" shows.
    QTest::newRow("program path with an equals sign")
        << QStringLiteral("/opt/a=b/zindrel") << QStringLiteral("/tmp/z.ini") << false
        << QStringLiteral("\"=\"");
    QTest::newRow("program path unknown")
        << QString() << QStringLiteral("/tmp/z.ini") << false << QStringLiteral("unknown");
    // The folder stays writable, so replacing the file by renaming another over it would be
    // possible; the write must still respect the read-only mode and report EACCES.
    QTest::newRow("older entry read-only for its owner")
        << installedProgram << QStringLiteral("/tmp/z.ini") << true << qt_error_string(EACCES);
}

void AutostartEntryTest::failedWriteKeepsTheOlderEntry()
{
    QFETCH(QString, program);
    QFETCH(QString, settingsPath);
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);

    QTemporaryDir config;
    useConfigHome(config.path());
    const QString entry = AutostartEntry::filePath();
    const AutostartEntry::Launch older = launchOf(installedProgram, true, {});
    // The older entry has to be written before its mode is changed, and is the text expected to
    // survive the failure.
    QCOMPARE(AutostartEntry::write(older), QString());
    if (readOnly)
        QVERIFY(::chmod(QFile::encodeName(entry).constData(), 0444) == 0);

    const QString message = AutostartEntry::write(launchOf(program, false, settingsPath));
    // The message has to name the entry's file even when the cause lies in one of the other paths.
    QVERIFY2(message.contains(entry), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(fileBytes(entry), AutostartEntry::text(older));
    // Shows that the failed attempt left no partly written file next to the older entry.
    QCOMPARE(SettingsFile::entriesOf(QFileInfo(entry).path()),
        QStringList { QStringLiteral("zindrel.desktop") });
}

void AutostartEntryTest::failedRemoveNamesTheFile()
{
    QTemporaryDir config;
    useConfigHome(config.path());
    const QString entry = AutostartEntry::filePath();
    // Makes a folder at the very path of the entry, which gives a removal that fails with EISDIR.
    // A folder there does not count as a present entry.
    QVERIFY(QDir().mkpath(entry));
    QVERIFY(!AutostartEntry::isPresent());

    const QString message = AutostartEntry::remove();
    QVERIFY2(message.contains(entry), qPrintable(message));
    QVERIFY2(message.contains(qt_error_string(EISDIR)), qPrintable(message));
    // The folder must survive: removal is meant for a file and must not fall back to deleting a
    // directory.
    QVERIFY(QFileInfo(entry).isDir());
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "AutostartEntryTest.moc"
