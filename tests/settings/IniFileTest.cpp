/*
 * Runs IniFile on real files, links, FIFOs and devices and checks the value returned, the bytes on
 * disk or the names left in the directory. Qt Test calls init() before each data row, so a row
 * starts with a fresh SettingsFile in file_ and cannot see what another row left. Each _data slot
 * fills the table that the slot of the same name without the suffix fetches. Writes that must be
 * refused are expected to throw IniFileError and to change nothing.
 */
#include "IniFile.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

// The text of a symbolic link; empty when path is no link.
QByteArray linkText(const QString &path)
{
    char buffer[4096];
    // readlink adds no terminating NUL, so the array has to be built from the returned length n.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// The text is stored as given, not resolved: a relative one counts from the directory that holds
// the link, not from the working directory, and its target need not exist.
bool makeLink(const QByteArray &text, const QString &at)
{
    return ::symlink(text.constData(), QFile::encodeName(at).constData()) == 0;
}

// lstat does not follow a link. 07777 drops the file type bits. A failure gives 0, the same as
// mode 0000; readOnlyFileKept tells the two apart with the chmod and the read that follow.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The umask belongs to the whole process, so a mask left set would alter the modes of files made
// in later rows. The destructor puts the old one back even when a failed QCOMPARE returns early.
class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask)
        : old_(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

// The small sections each carry udp_port=1 as a decoy, so a read that ignores section names gives
// 1. The wanted key is the very last line, behind about 5 MB of other keys in [CONFIG], so a read
// that stops early gives the default.
QByteArray tenMegabyteFile()
{
    QByteArray data;
    data.reserve(10'500'000);
    for (int i = 0; data.size() < 5'000'000; ++i)
        data += "[S" + QByteArray::number(i) + "]\r\nudp_port=1\r\nkey=value\r\n";
    data += "[CONFIG]\r\n";
    for (int i = 0; data.size() < 10'000'000; ++i)
        data += "key" + QByteArray::number(i) + "=some value of the key\r\n";
    data += "udp_port=7000\r\n";
    return data;
}

} // namespace

// IniFile against real files in a temporary directory: what reaches the disk and what a read
// takes from it. The text rules themselves are IniTextTest's.
class IniFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readString_data();
    void readString();
    void readUnusablePathGivesDefault_data();
    void readUnusablePathGivesDefault();
    void everyReadGoesToTheFile();

    void writeString_data();
    void writeString();
    void permissionsKept_data();
    void permissionsKept();
    void readOnlyFileKept_data();
    void readOnlyFileKept();
    void saveThroughLinks_data();
    void saveThroughLinks();
    void unstorableNameRefused_data();
    void unstorableNameRefused();

private:
    std::optional<SettingsFile> file_;
};

void IniFileTest::init()
{
    file_.emplace();
    QVERIFY(file_->isValid());
}

void IniFileTest::readString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("missing file") << false << QByteArray() << "DEF"_ba;
    QTest::newRow("empty file") << true << QByteArray() << "DEF"_ba;
    QTest::newRow("file with the key") << true << "[CONFIG]\r\nudp_port=7000\r\n"_ba
                                       << "7000"_ba;
    // The literals are split after \0 because \000 would be one octal escape; apart, they give a
    // NUL followed by two zeros. The _ba suffix keeps the full length, NULs included.
    QTest::newRow("NUL bytes read as bytes, not as the end of the file")
        << true
        << "\0[A]\r\nx=\0\0\r\n[CONFIG]\r\nudp_port=70\0"
           "00\r\n"_ba
        << "70\0"
           "00"_ba;
    QTest::newRow("10 MB file with the key at the end") << true << tenMegabyteFile() << "7000"_ba;
}

void IniFileTest::readString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    if (present)
        QVERIFY(file_->write(content));
    const IniFile ini(file_->nativePath());
    QCOMPARE(QByteArray::fromStdString(ini.readString("CONFIG", "udp_port", "DEF")), expected);
    QCOMPARE(file_->read(), present ? std::optional(content) : std::nullopt);
}

void IniFileTest::readUnusablePathGivesDefault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("path is a directory") << "directory";
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
    // blocking open would hang the test.
    QTest::newRow("path is a FIFO (must not block)") << "fifo";
    QTest::newRow("path is an endless device") << "device";
    QTest::newRow("directory does not exist") << "no directory";
    QTest::newRow("link to a directory") << "link to directory";
    QTest::newRow("link to a FIFO (must not block)") << "link to fifo";
    // The link's text is its own name, so following it never arrives at a file; the system gives
    // up with ELOOP.
    QTest::newRow("link to itself") << "link loop";
}

void IniFileTest::readUnusablePathGivesDefault()
{
    QFETCH(QString, kind);
    QString target = file_->path();
    if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    else if (kind == "device")
        target = "/dev/zero";
    else if (kind == "link to directory")
        QVERIFY(QDir().mkdir(file_->directory() + "/dir") && makeLink("dir", target));
    else if (kind == "link to fifo")
        QVERIFY(::mkfifo(QFile::encodeName(file_->directory() + "/fifo").constData(), 0644) == 0
            && makeLink("fifo", target));
    else if (kind == "link loop")
        QVERIFY(makeLink("zindrel.ini", target));
    else
        target = file_->directory() + "/missing/zindrel.ini";

    const IniFile ini(QFile::encodeName(target).toStdString());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("DEF"));
}

void IniFileTest::everyReadGoesToTheFile()
{
    QVERIFY(file_->write("[CONFIG]\r\nudp_port=1\r\n"));
    // One IniFile object sees three states of the file in turn. 1, 2 and DEF can come out only if
    // no earlier content is kept, even after the file is gone.
    const IniFile ini(file_->nativePath());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("1"));
    QVERIFY(file_->write("[CONFIG]\r\nudp_port=2\r\n"));
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("2"));
    QVERIFY(QFile::remove(file_->path()));
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("DEF"));
}

void IniFileTest::writeString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("readBack");

    const QByteArray port = "udp_port";
    const QByteArray v = "6540";
    QTest::newRow("no file: file and section created")
        << false << QByteArray() << port << v << "[CONFIG]\r\nudp_port=6540\r\n"_ba << v;
    QTest::newRow("NUL bytes in the value written")
        << true << "[CONFIG]\r\nudp_port=1\r\n"_ba << port
        << "65\0"
           "40"_ba
        << "[CONFIG]\r\nudp_port=65\0"
           "40\r\n"_ba
        << "65\0"
           "40"_ba;
    // The value is stored whole. On reading, the outer blank and tab come off first and then the
    // quotes, which leaves 10.0.0.1.
    QTest::newRow("blanks and quotes written as they are, read without them")
        << true << "[CONFIG]\r\nudp_port=1\r\n"_ba
        << "send_ip_addr"_ba
        << " '10.0.0.1'\t"_ba
        << "[CONFIG]\r\nudp_port=1\r\nsend_ip_addr= '10.0.0.1'\t\r\n"_ba
        << "10.0.0.1"_ba;
}

void IniFileTest::writeString()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, readBack);

    if (present)
        QVERIFY(file_->write(before));
    IniFile ini(file_->nativePath());
    ini.writeString("CONFIG", view(key), view(value));

    QCOMPARE(file_->read(), std::optional(after));
    QCOMPARE(QByteArray::fromStdString(ini.readString("CONFIG", view(key), "DEF")), readBack);
    // The settings file must be the only entry, so a temporary file left behind by the save would
    // fail here.
    QCOMPARE(file_->entries(), QStringList { "zindrel.ini" });
}

void IniFileTest::permissionsKept_data()
{
    QTest::addColumn<int>("existingMode"); // 0: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("existing 0600 stays 0600") << 0600 << 022 << 0600;
    // A file newly created under umask 077 could have no group or other bits, so 0664 shows that
    // the old mode is carried over and not left to the umask.
    QTest::newRow("existing 0664 stays 0664 under umask 077") << 0664 << 077 << 0664;
    QTest::newRow("new file under umask 022 gets 0644") << 0 << 022 << 0644;
    // A new file starts from 0666 and loses the bits of the mask: 0666 without 027 is 0640, and
    // without 022 it is 0644.
    QTest::newRow("new file under umask 027 gets 0640") << 0 << 027 << 0640;
}

void IniFileTest::permissionsKept()
{
    QFETCH(int, existingMode);
    QFETCH(int, mask);
    QFETCH(int, expectedMode);

    if (existingMode) {
        QVERIFY(file_->write("[CONFIG]\r\nudp_port=1\r\n"));
        QCOMPARE(::chmod(file_->nativePath().c_str(), static_cast<mode_t>(existingMode)), 0);
    }
    const UmaskGuard umaskGuard(static_cast<mode_t>(mask));
    IniFile ini(file_->nativePath());
    ini.writeString("CONFIG", "udp_port", "6540");
    QCOMPARE(modeOf(file_->path()), static_cast<mode_t>(expectedMode));
}

// The user's own file that the user has made read-only is left alone, root's included: the write
// bit of its owner decides, not what the system would allow.
void IniFileTest::readOnlyFileKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("behindLink");
    QTest::newRow("read-only for all (0444)") << 0444 << false;
    QTest::newRow("readable by the owner only (0400)") << 0400 << false;
    QTest::newRow("read and execute for all (0555)") << 0555 << false;
    // 0466 lacks 0200, the owner's write bit, but has those of group and others, so a check for
    // just any write bit would let the save through.
    QTest::newRow("writable by group and others, not by its owner (0466)") << 0466 << false;
    QTest::newRow("no permission at all (0000)") << 0000 << false;
    QTest::newRow("read-only file behind a link (0444)") << 0444 << true;
}

void IniFileTest::readOnlyFileKept()
{
    QFETCH(int, mode);
    QFETCH(bool, behindLink);

    const QByteArray old = "; mine\r\n[CONFIG]\r\nudp_port=1\r\n";
    const QString target = behindLink ? file_->directory() + "/target.ini" : file_->path();
    QVERIFY(SettingsFile::writeBytes(target, old));
    if (behindLink)
        QVERIFY(makeLink("target.ini", file_->path()));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(mode)), 0);
    // Runs on each way out of the function, so a failed check does not leave an unreadable file
    // behind.
    const auto restoreMode
        = qScopeGuard([&] { ::chmod(QFile::encodeName(target).constData(), 0644); });
    const QStringList entriesBefore = file_->entries();

    IniFile ini(file_->nativePath());
    QString message;
    try {
        ini.writeString("CONFIG", "udp_port", "6540");
    } catch (const IniFileError &e) {
        message = QString::fromUtf8(e.what());
    }
    // In the row with a link, the message names the settings path that was asked for, not
    // target.ini.
    QCOMPARE(message, "Unable to write to " + file_->path());

    // The mode is compared before the chmod to 0644, which the read needs: an ordinary user cannot
    // open a 0000 file.
    QCOMPARE(modeOf(target), static_cast<mode_t>(mode));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    QCOMPARE(SettingsFile::readBytes(target), std::optional(old));
    QCOMPARE(file_->entries(), entriesBefore);
    if (behindLink)
        QCOMPARE(linkText(file_->path()), "target.ini"_ba);
}

// A settings file that is a symbolic link stays one: the save replaces the file at the end of the
// chain of links, with its temporary file beside that file, and leaves every link as it was.
void IniFileTest::saveThroughLinks_data()
{
    // The texts of the links in turn, the first link being the settings file conf/zindrel.ini;
    // "@" stands for the temporary directory, which also holds data/, links/sub/ and alias, a
    // link to links/sub. target: where the chain ends, in the temporary directory.
    QTest::addColumn<QByteArrayList>("chain");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("link to a file beside it")
        << QByteArrayList { "real.ini" } << "conf/real.ini" << true;
    QTest::newRow("relative link to a file in another directory")
        << QByteArrayList { "../data/real.ini" } << "data/real.ini" << true;
    QTest::newRow("absolute link to a file in another directory")
        << QByteArrayList { "@/data/real.ini" } << "data/real.ini" << true;
    QTest::newRow("chain of two links through a third directory")
        << QByteArrayList { "../links/hop.ini", "../data/real.ini" } << "data/real.ini" << true;
    QTest::newRow("chain of two links, the second absolute")
        << QByteArrayList { "hop.ini", "@/data/real.ini" } << "data/real.ini" << true;
    // hop.ini is reached as alias/hop.ini but lies in links/sub, so its ../real.ini is
    // links/real.ini. Dropping "alias/.." from the path as mere text would give real.ini in the
    // temporary directory instead.
    QTest::newRow("link in a linked directory: its .. is the real parent")
        << QByteArrayList { "../alias/hop.ini", "../real.ini" } << "links/real.ini" << true;
    QTest::newRow("dangling link: its target is created")
        << QByteArrayList { "../data/real.ini" } << "data/real.ini" << false;
    QTest::newRow("dangling chain: the last link's target is created")
        << QByteArrayList { "../links/hop.ini", "../data/real.ini" } << "data/real.ini" << false;
}

void IniFileTest::saveThroughLinks()
{
    QFETCH(QByteArrayList, chain);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);

    const SettingsFile file(QStringLiteral("conf/zindrel.ini"));
    QVERIFY(file.isValid());
    const QString root = file.temporaryDirectory();
    QVERIFY(QDir().mkpath(root + "/data") && QDir().mkpath(root + "/links/sub"));
    QVERIFY(makeLink("links/sub", root + "/alias"));
    // alias is left out because it shows the same entries as links/sub.
    const QStringList dirs { root, root + "/conf", root + "/data", root + "/links",
        root + "/links/sub" };
    target = root + '/' + target;

    // The links are made through the paths that lead to them, linked directories included.
    QStringList links;
    QString at = file.path();
    for (QByteArray text : chain) {
        text.replace('@', QFile::encodeName(root));
        QVERIFY(makeLink(text, at));
        links << at;
        const QString next = QFile::decodeName(text);
        // A relative text counts from the directory of the link just made, so the next link is
        // placed where the system will look for it. Any .. stays in the path for the system to
        // resolve.
        at = next.startsWith('/') ? next : QFileInfo(at).path() + '/' + next;
    }
    // LF line ends and lines besides the key let the check after the save tell the one rewritten
    // line, which gets CR LF, from those that must keep their bytes.
    const QByteArray old = "; mine\n[CONFIG]\nudp_port=1\nnick=me\n";
    if (targetExists) {
        QVERIFY(SettingsFile::writeBytes(target, old));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    }
    QList<QByteArray> textsBefore;
    for (const QString &link : links)
        textsBefore << linkText(link);
    // Taken for each real directory, since a stray temporary file could lie beside the first link,
    // a middle link or the target.
    QList<QStringList> entriesBefore;
    for (const QString &dir : dirs)
        entriesBefore << SettingsFile::entriesOf(dir);
    const UmaskGuard umaskGuard(022);

    IniFile ini(file.nativePath());
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string(targetExists ? "1" : "DEF"));
    ini.writeString("CONFIG", "udp_port", "6540");

    for (qsizetype i = 0; i < links.size(); ++i) {
        QVERIFY2(QFileInfo(links[i]).isSymLink(), qPrintable(links[i]));
        QCOMPARE(linkText(links[i]), textsBefore[i]);
    }
    // isFile() follows links, so the second test is needed to see that target itself is a plain
    // file.
    QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
    QCOMPARE(SettingsFile::readBytes(target),
        std::optional(targetExists ? "; mine\n[CONFIG]\nudp_port=6540\r\nnick=me\n"_ba
                                   : "[CONFIG]\r\nudp_port=6540\r\n"_ba));
    QCOMPARE(modeOf(target), mode_t(targetExists ? 0640 : 0644));
    QCOMPARE(ini.readString("CONFIG", "udp_port", "DEF"), std::string("6540"));
    // A dangling chain adds exactly one name, in the target's directory: data/real.ini adds
    // real.ini to the list of data. The lists are compared in order, so this one is sorted again
    // after the append.
    if (!targetExists) {
        const qsizetype d = dirs.indexOf(QFileInfo(target).path());
        QVERIFY(d >= 0);
        entriesBefore[d] << QFileInfo(target).fileName();
        entriesBefore[d].sort();
    }
    for (qsizetype d = 0; d < dirs.size(); ++d)
        QCOMPARE(SettingsFile::entriesOf(dirs[d]), entriesBefore[d]);
}

void IniFileTest::unstorableNameRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    // Written as a line with the value 1, this key would give a=b=1, which reads as key a with
    // value b=1.
    QTest::newRow("key holding =") << "CONFIG"_ba
                                   << "a=b"_ba;
}

void IniFileTest::unstorableNameRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    const QByteArray old = "[CONFIG]\r\nudp_port=1\r\n";
    QVERIFY(file_->write(old));
    IniFile ini(file_->nativePath());

    QString message;
    try {
        ini.writeString(view(section), view(key), "1");
    } catch (const IniFileError &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, "Unable to write to " + file_->path());
    QCOMPARE(file_->read(), std::optional(old));
    QCOMPARE(file_->entries(), QStringList { "zindrel.ini" });
}

// The macro sets up a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because Q_OBJECT stands in a .cpp file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
