/*
 * Checks with Qt Test where the settings file and the state folder lie, which paths are refused,
 * and when folders appear on disk. The path rules are tried first with environment values passed
 * as arguments and then through the real environment, which a scoped object changes and puts back.
 * The other tests build files, links and FIFOs in a temporary directory, run one call and compare
 * the result, mostly together with directory listings taken before and after. The data tables
 * write @ for that directory, whose path is not known until a test body makes it and fills it in.
 */
#include "SettingsLocation.h"
#include "AtomicFile.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Folder = SettingsLocation::Folder;

// The first three fields differ from the defaults, so reading them back shows that they came from
// the file. The last two must stay at the defaults: save() does not write them, and a later load
// fills them in again.
const NetworkSettings loopback { "127.0.0.1", "127.0.0.2", "7000", "UTF-8", "4" };

// The permission bits of a file or folder; -1 when it is not there.
int modeOf(const QString &path)
{
    // stat() follows links, so a link to a folder gives the folder's mode and a dangling link
    // gives -1, like a path that does not exist.
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type bits, so a folder whose st_mode is 040700 compares equal to a
    // plain 0700.
    return static_cast<int>(st.st_mode & 07777);
}

// The target is stored as given and need not exist, so dangling links can be made too. A relative
// target is resolved from the link's own folder: "file.ini" stored in root/link-to-file leads to
// root/file.ini.
bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        == 0;
}

// Sets an environment variable for the life of the object; a null value unsets it.
class ScopedVariable
{
public:
    // The old value and the flag are read in the initialisers, before set() overwrites the
    // variable. The name is kept as a pointer, so it must outlive the object, as a string literal
    // does. An empty value that is not null sets the variable to an empty string.
    ScopedVariable(const char *name, const QByteArray &value)
        : name_(name)
        , old_(qgetenv(name))
        , wasSet_(qEnvironmentVariableIsSet(name))
    {
        set(value.isNull() ? std::nullopt : std::optional(value));
    }
    // Objects in one scope are destroyed in reverse order, so two of them on the same variable
    // would still end at the first old value.
    ~ScopedVariable() { set(wasSet_ ? std::optional(old_) : std::nullopt); }
    // A copy would restore the variable a second time from its own destructor, perhaps after
    // another object had changed it.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

    const char *name_;
    QByteArray old_;
    // An unset variable and one set to an empty string both read back without bytes, so this flag
    // decides which of the two states is restored.
    bool wasSet_;
};

} // namespace

// Where the user's settings file lies, which paths the window refuses as its settings file, and
// the user's folder made by the first save and not before.
class SettingsLocationTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in their order of declaration and calls a test once for each row
    // that its partner ending in _data has added.
    void userFile_data();
    void userFile();
    void userFileFromTheEnvironment_data();
    void userFileFromTheEnvironment();

    void stateFolder_data();
    void stateFolder();
    void keptLogFolderIsOnePerSettingsFile();
    void problemWith_data();
    void problemWith();

    void folderMadeOnFirstSave_data();
    void folderMadeOnFirstSave();
    void noFolderMadeForOtherPaths_data();
    void noFolderMadeForOtherPaths();

    void standInFor_data();
    void standInFor();
};

// The rule behind the rows: an absolute XDG_CONFIG_HOME wins, otherwise an absolute HOME with
// /.config added, otherwise the result is an empty path. For instance "cfg" is relative, so it is
// passed over and /home/ann gives /home/ann/.config/zindrel/zindrel.ini.
void SettingsLocationTest::userFile_data()
{
    QTest::addColumn<QByteArray>("configHome"); // null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");

    const QString inHome = u"/home/ann/.config/zindrel/zindrel.ini"_s;
    const QString inConfigHome = u"/srv/cfg/zindrel/zindrel.ini"_s;
    QTest::newRow("XDG_CONFIG_HOME set") << "/srv/cfg"_ba
                                         << "/home/ann"_ba << inConfigHome;
    // The slash at the end must not be doubled: "/srv/cfg/" gives the same text as "/srv/cfg", and
    // the comparison is by characters, not by file.
    QTest::newRow("XDG_CONFIG_HOME with a trailing slash") << "/srv/cfg/"_ba
                                                           << "/home/ann"_ba << inConfigHome;
    // An empty literal is not a null QByteArray, so this row passes a pointer to an empty string,
    // while the unset row passes a null pointer. Both have to fall back to HOME.
    QTest::newRow("XDG_CONFIG_HOME empty") << ""_ba
                                           << "/home/ann"_ba << inHome;
    QTest::newRow("XDG_CONFIG_HOME relative") << "cfg"_ba
                                              << "/home/ann"_ba << inHome;
    QTest::newRow("XDG_CONFIG_HOME unset") << QByteArray() << "/home/ann"_ba << inHome;
    QTest::newRow("HOME with a trailing slash") << QByteArray() << "/home/ann/"_ba << inHome;
    QTest::newRow("XDG_CONFIG_HOME set, no HOME") << "/srv/cfg"_ba << QByteArray() << inConfigHome;
    QTest::newRow("neither usable") << "cfg"_ba
                                    << "home/ann"_ba << QString();
}

void SettingsLocationTest::userFile()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);

    // constData() of a null QByteArray still points to an empty string, so the null case needs its
    // own test here. Without it the unset rows would merely repeat the empty ones.
    const std::string path
        = SettingsLocation::userFile(configHome.isNull() ? nullptr : configHome.constData(),
            home.isNull() ? nullptr : home.constData());
    QCOMPARE(QString::fromStdString(path), expected);
}

// The fallbacks are those of userFile(), with ~/.local/state in place of ~/.config, and the result
// is a folder without a file name in it.
void SettingsLocationTest::stateFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome"); // null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");

    const QString inHome = u"/home/ann/.local/state/zindrel"_s;
    QTest::newRow("XDG_STATE_HOME set") << "/srv/state"_ba
                                        << "/home/ann"_ba << u"/srv/state/zindrel"_s;
    QTest::newRow("XDG_STATE_HOME with a trailing slash")
        << "/srv/state/"_ba
        << "/home/ann"_ba << u"/srv/state/zindrel"_s;
    QTest::newRow("XDG_STATE_HOME empty") << ""_ba
                                          << "/home/ann"_ba << inHome;
    QTest::newRow("XDG_STATE_HOME relative") << "state"_ba
                                             << "/home/ann"_ba << inHome;
    QTest::newRow("XDG_STATE_HOME unset") << QByteArray() << "/home/ann/"_ba << inHome;
    // A relative XDG_STATE_HOME and no HOME leave nothing to build on, which gives an empty string
    // and not a path relative to the current directory.
    QTest::newRow("neither usable") << "state"_ba << QByteArray() << QString();
}

void SettingsLocationTest::stateFolder()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(
                 SettingsLocation::stateFolder(stateHome.isNull() ? nullptr : stateHome.constData(),
                     home.isNull() ? nullptr : home.constData())),
        expected);
}

// Two names of one settings file share its log; two files keep apart.
void SettingsLocationTest::keptLogFolderIsOnePerSettingsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"a"_s));
    // The link gives the folder a second name, so link/zindrel.ini and a/zindrel.ini mean the same
    // file. Neither file is created: the names must be matched through their folders, which do
    // exist.
    QVERIFY(QFile::link(dir.filePath(u"a"_s), dir.filePath(u"link"_s)));
    const std::string state = "/srv/state/zindrel";
    auto folderOf = [&](const QString &path) {
        return QString::fromStdString(
            SettingsLocation::keptLogFolder(state, QFile::encodeName(path).toStdString()));
    };
    const QString folder = folderOf(dir.filePath(u"a/zindrel.ini"_s));
    QVERIFY2(folder.startsWith(u"/srv/state/zindrel/log-"_s), qPrintable(folder));
    // The last part of the name is "log-" and 16 more characters. The checks below require those
    // to depend on where the settings file really lies and not on how its path is spelled.
    QCOMPARE(folder.size(), QString(u"/srv/state/zindrel/log-"_s).size() + 16);
    QCOMPARE(folderOf(dir.filePath(u"link/zindrel.ini"_s)), folder);
    QCOMPARE(folderOf(dir.filePath(u"a/../a/zindrel.ini"_s)), folder);
    // Another file name in the same folder and the same file name in another folder must both lead
    // to a different log folder.
    QVERIFY(folderOf(dir.filePath(u"a/other.ini"_s)) != folder);
    QVERIFY(folderOf(dir.filePath(u"zindrel.ini"_s)) != folder);
    // An empty state folder is what stateFolder() gives when no variable is usable. The result
    // must then be empty too, and not a "/log-" path at the root.
    QCOMPARE(SettingsLocation::keptLogFolder({}, "/x/zindrel.ini"), std::string());
}

void SettingsLocationTest::userFileFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("configHome"); // "@": the temporary directory; null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_CONFIG_HOME set") << "@/cfg"_ba
                                         << "@"_ba << u"@/cfg/zindrel/zindrel.ini"_s;
    // The relative value must not be resolved against the current directory: the answer comes from
    // HOME, here the temporary directory.
    QTest::newRow("XDG_CONFIG_HOME relative") << "cfg"_ba
                                              << "@"_ba << u"@/.config/zindrel/zindrel.ini"_s;
    QTest::newRow("XDG_CONFIG_HOME unset")
        << QByteArray() << "@"_ba << u"@/.config/zindrel/zindrel.ini"_s;
}

void SettingsLocationTest::userFileFromTheEnvironment()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    // A null value goes through unchanged, because ScopedVariable takes null to mean unset. The
    // replaced text needs the encoded path, since environment values are bytes.
    const ScopedVariable xdg(
        "XDG_CONFIG_HOME", configHome.isNull() ? configHome : configHome.replace('@', root));
    const ScopedVariable homeVariable("HOME", home.replace('@', root));
    // The call without arguments takes its values from the environment, so both variables have to
    // be in place before this line.
    QCOMPARE(QString::fromStdString(SettingsLocation::userFile()),
        QString(expected).replace(u'@', dir.path()));
}

// The messages quote the path as it was given. The second column decides whether a missing folder
// is a problem; a wrong kind of file is refused with either value.
void SettingsLocationTest::problemWith_data()
{
    QTest::addColumn<QString>("path"); // "@": a temporary directory with the files below
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<QString>("problem"); // empty: the path is fine

    const Folder given = Folder::MustExist;
    const Folder user = Folder::MadeOnFirstSave;
    QTest::newRow("regular file") << u"@/file.ini"_s << given << QString();
    QTest::newRow("link to a regular file") << u"@/link-to-file"_s << given << QString();
    QTest::newRow("new file in an existing folder") << u"@/new.ini"_s << given << QString();
    // A bare name has no folder part, so the folder that must exist is the current directory.
    QTest::newRow("new file, relative path") << u"new.ini"_s << given << QString();
    QTest::newRow("new file in a missing folder")
        << u"@/missing/zindrel.ini"_s << given
        << u"the folder of the settings file @/missing/zindrel.ini does not exist"_s;
    // Two folders are missing here, and that is accepted because the first save may make them. The
    // row above, with MustExist, is refused for one.
    QTest::newRow("new file in missing folders, made by the first save")
        << u"@/missing/zindrel/zindrel.ini"_s << user << QString();
    QTest::newRow("directory") << u"@/dir"_s << given
                               << u"the settings file @/dir is a directory"_s;
    QTest::newRow("directory where the user's file goes")
        << u"@/dir"_s << user << u"the settings file @/dir is a directory"_s;
    // The link is followed to find out what it is, but the message names the link, the path the
    // user knows.
    QTest::newRow("link to a directory")
        << u"@/link-to-dir"_s << given << u"the settings file @/link-to-dir is a directory"_s;
    QTest::newRow("FIFO") << u"@/fifo"_s << given
                          << u"the settings file @/fifo is not a regular file"_s;
    QTest::newRow("device") << u"/dev/null"_s << given
                            << u"the settings file /dev/null is not a regular file"_s;
    QTest::newRow("folder is a file")
        << u"@/file.ini/zindrel.ini"_s << given
        << u"the folder of the settings file @/file.ini/zindrel.ini is not a directory"_s;
    // The direct folder @/file.ini/zindrel is merely absent, yet the regular file above it means
    // that it can't be made. The search therefore has to go up to the nearest thing that exists.
    QTest::newRow("folder is a file, for the user's file")
        << u"@/file.ini/zindrel/zindrel.ini"_s << user
        << u"the folder of the settings file @/file.ini/zindrel/zindrel.ini is not a directory"_s;
    // Nothing exists at @/new, so this path is refused for its spelling and not for what is on
    // disk.
    QTest::newRow("name ends in a slash")
        << u"@/new/"_s << user << u"the settings file @/new/ names a directory"_s;
    QTest::newRow("empty") << QString() << given << u"the settings file needs a name"_s;
}

void SettingsLocationTest::problemWith()
{
    QFETCH(QString, path);
    QFETCH(Folder, folder);
    QFETCH(QString, problem);

    const SettingsFile file(u"file.ini"_s);
    QVERIFY(file.isValid());
    const QString root = file.temporaryDirectory();
    QVERIFY(file.write("[CONFIG]\r\n"));
    QVERIFY(QDir(root).mkdir(u"dir"_s));
    QVERIFY(makeLink(u"file.ini"_s, root + u"/link-to-file"_s));
    QVERIFY(makeLink(u"dir"_s, root + u"/link-to-dir"_s));
    // A plain open of a FIFO for reading waits until a writer comes, so a check that opened the
    // path instead of asking for its type could hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(root + u"/fifo"_s).constData(), 0644), 0);

    const std::string found = SettingsLocation::problemWith(
        QFile::encodeName(path.replace(u'@', root)).toStdString(), folder);
    QCOMPARE(QString::fromStdString(found), problem.replace(u'@', root));
}

void SettingsLocationTest::folderMadeOnFirstSave_data()
{
    QTest::addColumn<bool>("configThere");

    QTest::newRow("no ~/.config yet") << false;
    QTest::newRow("~/.config there, its mode kept") << true;
}

// The user's file in a real temporary home, as the window gets it from --user-settings.
void SettingsLocationTest::folderMadeOnFirstSave()
{
    QFETCH(bool, configThere);

    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.path() + u"/.config"_s;
    if (configThere) {
        QVERIFY(QDir().mkdir(config));
        // mkdir applies the umask, so the mode is set explicitly. It has to differ from the 0700
        // of a newly made folder, or the test could not tell a kept mode from a changed one.
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0755) == 0);
    }
    const QStringList before = SettingsFile::entriesOf(home.path());
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home.path()));
    // XDG_CONFIG_HOME takes precedence over HOME, so one set where the tests run would lead the
    // save out of the temporary home.
    const ScopedVariable xdg("XDG_CONFIG_HOME", QByteArray());
    const std::string path = SettingsLocation::userFile();
    QCOMPARE(QString::fromStdString(path), config + u"/zindrel/zindrel.ini"_s);
    SettingsStore store(path, {}, IniFile::MissingFolder::Made);
    QCOMPARE(store.load(), NetworkSettings());
    // Making the store and loading from it must leave the disk alone; the folders may appear with
    // save() and no sooner.
    QCOMPARE(SettingsFile::entriesOf(home.path()), before);
    QCOMPARE(modeOf(config + u"/zindrel"_s), -1);

    store.save(loopback);
    // A .config made by the save is private to its user, while one that was there keeps its 0755.
    QCOMPARE(modeOf(config), configThere ? 0755 : 0700);
    QCOMPARE(modeOf(config + u"/zindrel"_s), 0700);
    // The exact listing also shows that the save left no temporary file beside the settings file.
    QCOMPARE(SettingsFile::entriesOf(config + u"/zindrel"_s), QStringList { u"zindrel.ini"_s });
    QCOMPARE(SettingsStore(path).load(), loopback);
}

void SettingsLocationTest::noFolderMadeForOtherPaths_data()
{
    QTest::addColumn<QString>("saved"); // "@": the temporary directory
    QTest::addColumn<QString>("link"); // where the link at the allowed path points; empty: none
    QTest::addColumn<bool>("madeFolder"); // the store may make the folder of its own path

    // The folder cfg/zindrel is missing and this store is made with MissingFolder::Fails, so the
    // save has to fail although it could have made the folder.
    QTest::newRow("a store not told to make its folder")
        << u"@/cfg/zindrel/other.ini"_s << QString() << false;
    // Here the store may make folders and its own folder exists. What is missing is the folder the
    // link points into, and the permission does not reach that far.
    QTest::newRow("link at the allowed path into a missing folder")
        << u"@/cfg/zindrel/zindrel.ini"_s << u"@/missing/zindrel.ini"_s << true;
}

// Only a store told to, on its path as it was named and not through a link, makes its folder.
void SettingsLocationTest::noFolderMadeForOtherPaths()
{
    QFETCH(QString, saved);
    QFETCH(QString, link);
    QFETCH(bool, madeFolder);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString allowed = dir.path() + u"/cfg/zindrel/zindrel.ini"_s;
    saved.replace(u'@', dir.path());
    link.replace(u'@', dir.path());
    // The link needs its folder to exist, so that is made beforehand and is part of the first
    // listing. The folder it points into stays missing.
    if (!link.isEmpty())
        QVERIFY(QDir().mkpath(QFileInfo(allowed).path()) && makeLink(link, allowed));
    const QStringList before = SettingsFile::entriesOf(dir.path());

    SettingsStore store(QFile::encodeName(saved).toStdString(), {},
        madeFolder ? IniFile::MissingFolder::Made : IniFile::MissingFolder::Fails);
    QVERIFY_THROWS_EXCEPTION(IniFileError, store.save(loopback));
    // Neither cfg in the first row nor missing in the second may have appeared, even though the
    // save got as far as failing.
    QCOMPARE(SettingsFile::entriesOf(dir.path()), before);
}

// The home file is used when nothing at all lies at the user's path, the home is absolute, and
// ~/zindrel.ini is a regular file or a link to one. Each false row breaks one of these conditions.
void SettingsLocationTest::standInFor_data()
{
    QTest::addColumn<QString>("userEntry"); // at the user's path: "", "file" or "dangling link"
    QTest::addColumn<QString>("homeEntry"); // ~/zindrel.ini: "", "file", "link", "dir", "fifo"
    QTest::addColumn<QByteArray>("home"); // "@": the temporary home; null: no home
    QTest::addColumn<bool>("homeFileRead");

    QTest::newRow("no user's file yet, ~/zindrel.ini there")
        << QString() << u"file"_s << "@"_ba << true;
    QTest::newRow("no user's file yet, ~/zindrel.ini a link to a file")
        << QString() << u"link"_s << "@"_ba << true;
    QTest::newRow("user's file there") << u"file"_s << u"file"_s << "@"_ba << false;
    // A dangling link still counts as an entry at the user's path. A test that followed the link
    // would take it for no file and wrongly turn to the home file.
    QTest::newRow("user's file a dangling link")
        << u"dangling link"_s << u"file"_s << "@"_ba << false;
    QTest::newRow("neither file") << QString() << QString() << "@"_ba << false;
    QTest::newRow("~/zindrel.ini a directory") << QString() << u"dir"_s << "@"_ba << false;
    QTest::newRow("~/zindrel.ini a FIFO") << QString() << u"fifo"_s << "@"_ba << false;
    QTest::newRow("no home") << QString() << u"file"_s << QByteArray() << false;
    // The value has no @ in it, so it stays relative although a suitable file lies in the
    // temporary home.
    QTest::newRow("relative home") << QString() << u"file"_s << "home"_ba << false;
}

void SettingsLocationTest::standInFor()
{
    QFETCH(QString, userEntry);
    QFETCH(QString, homeEntry);
    QFETCH(QByteArray, home);
    QFETCH(bool, homeFileRead);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString userFile = dir.path() + u"/.config/zindrel/zindrel.ini"_s;
    const QString homeFile = dir.path() + u"/zindrel.ini"_s;
    // The folder is made for all rows, so the outcome depends on the entry at the user's path and
    // not on a missing folder.
    QVERIFY(QDir().mkpath(QFileInfo(userFile).path()));
    if (userEntry == u"file")
        QVERIFY(SettingsFile::writeBytes(userFile, "[CONFIG]\r\n"));
    else if (userEntry == u"dangling link")
        QVERIFY(makeLink(dir.path() + u"/missing.ini"_s, userFile));
    if (homeEntry == u"file") {
        QVERIFY(SettingsFile::writeBytes(homeFile, "[CONFIG]\r\nudp_port=6543\r\n"));
    } else if (homeEntry == u"link") {
        QVERIFY(SettingsFile::writeBytes(dir.path() + u"/kept.ini"_s, "[CONFIG]\r\n"));
        QVERIFY(makeLink(u"kept.ini"_s, homeFile));
    } else if (homeEntry == u"dir") {
        QVERIFY(QDir().mkdir(homeFile));
    } else if (homeEntry == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(homeFile).constData(), 0644), 0);
    }
    const QStringList before = SettingsFile::entriesOf(dir.path());

    // A null home has no @ to replace and stays null, which the call below turns into a null
    // pointer.
    home.replace('@', QFile::encodeName(dir.path()));
    const std::string found = SettingsLocation::standInFor(
        QFile::encodeName(userFile).toStdString(), home.isNull() ? nullptr : home.constData());
    // For the link row the answer is the link's own path, not that of kept.ini.
    QCOMPARE(QString::fromStdString(found), homeFileRead ? homeFile : QString());
    QCOMPARE(SettingsFile::entriesOf(dir.path()), before);
}

// The guiless main runs a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "SettingsLocationTest.moc"
