#include "SettingsStore.h"
#include "AtomicFile.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The keep-in-tray choice saved as the Preferences dialog saves it, the other preferences as the
// file has them.
void saveKeepInTrayAsPreferences(SettingsStore &store, bool on)
{
    // savePreferences() takes the whole set, so the encoding and the TTL are loaded first and
    // handed back. With defaults in their place, a file that holds other values would have them
    // overwritten. The braces fill the fields in their declared order.
    const NetworkSettings settings = store.load();
    store.savePreferences({ settings.textEncoding, settings.multicastTtl, on });
}

// What save() writes for the default settings: three keys with CRLF line ends. The encoding and
// the TTL are absent because save() leaves them to savePreferences().
const QByteArray defaultFile
    = "[CONFIG]\r\nsend_ip_addr=255.255.255.255\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=6540\r\n";

// The values are spelled out and not taken from NetworkSettings(), so that a changed default makes
// a test fail instead of changing the expected value along with it.
const NetworkSettings defaults { "255.255.255.255", "0.0.0.0", "6540", "UTF-8", "4" };

// The settings come in by value, so the constant passed by the callers stays as it is and the
// changed copy is returned.
NetworkSettings withNewKeys(
    NetworkSettings settings, const std::string &textEncoding, const std::string &multicastTtl)
{
    settings.textEncoding = textEncoding;
    settings.multicastTtl = multicastTtl;
    return settings;
}

} // namespace

// The settings file's path, and the settings and preferences loaded from and saved to it.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a test with data
    // around each row, so no row sees the file of the one before.
    void init();
    void cleanup();

    void settingsPathFor_data();
    void settingsPathFor();
    void currentDirectory_data();
    void currentDirectory();

    void defaultValueHoldsTheDefaults();
    void loadWithoutFileGivesDefaultsAndCreatesNothing();
    void load_data();
    void load();
    void pathFixedAtConstruction();

    void firstSaveOfDefaultsThenSameAgain();
    void saveKeepsOtherContent();
    void saveLeavesTheNewerKeysAlone();
    void saveOfTheNewerKeys_data();
    void saveOfTheNewerKeys();
    void preferencesAsLoaded();
    void fixtureWritesWhatASaveWrites_data();
    void fixtureWritesWhatASaveWrites();

    void loadKeepInTray_data();
    void loadKeepInTray();
    void keepLogIsSavedOnlyWhereItMatters_data();
    void keepLogIsSavedOnlyWhereItMatters();
    void saveKeepInTray_data();
    void saveKeepInTray();

    void loadNotifyAndMentionWords_data();
    void loadNotifyAndMentionWords();
    void saveNotifyAndMentionWords_data();
    void saveNotifyAndMentionWords();
    void saveNotifyLinesAlone_data();
    void saveNotifyLinesAlone();

    void standInReadUntilTheFirstSave_data();
    void standInReadUntilTheFirstSave();
    void failedFirstSaveKeepsReadingTheStandIn();

private:
    // The preferences saved over a file that held before (nothing for null): the store, to read
    // them back. A file that could not be written shows in the file's bytes afterwards.
    SettingsStore savedOver(const QByteArray &before, const Preferences &preferences)
    {
        // QVERIFY leaves the function with a plain return, which does not compile in one that
        // returns a store. A warning is given instead.
        if (!before.isNull() && !file_->write(before))
            qWarning("the file's first bytes could not be written");
        SettingsStore store(file_->nativePath());
        store.savePreferences(preferences);
        return store;
    }

    // Optional so that init() can replace it: emplace() destroys the former fixture and builds a
    // new one in its place.
    std::optional<SettingsFile> file_;
    QString startDir_;
};

void SettingsStoreTest::init()
{
    startDir_ = QDir::currentPath();
    file_.emplace();
    QVERIFY(file_->isValid());
}

void SettingsStoreTest::cleanup()
{
    // Some tests change the current directory. Without this step the next init() would record that
    // directory as the start, and later relative paths would depend on the order of the tests.
    QDir::setCurrent(startDir_);
}

// One slash must stand between directory and name: "/" gives "/zindrel.ini" and not
// "//zindrel.ini". An empty directory gives the bare name, since a slash in front would point to
// the root.
void SettingsStoreTest::settingsPathFor_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root directory") << "/"
                                    << "/zindrel.ini";
    QTest::newRow("plain directory") << "/home/user"
                                     << "/home/user/zindrel.ini";
    QTest::newRow("directory ending in /") << "/home/user/"
                                           << "/home/user/zindrel.ini";
    QTest::newRow("no directory") << ""
                                  << "zindrel.ini";
}

void SettingsStoreTest::settingsPathFor()
{
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    // The leading :: is needed because the slot has the same name and would hide the free function
    // inside the class.
    QCOMPARE(QString::fromStdString(::settingsPathFor(directory.toStdString())), expected);
}

void SettingsStoreTest::currentDirectory_data()
{
    // The number of folders added below the temporary directory. Each adds 101 characters, so 3
    // add 303 and 10 add 1010; a buffer of fixed size in currentDirectory() would show here.
    QTest::addColumn<int>("depth");
    QTest::newRow("temporary directory") << 0;
    QTest::newRow("more than 254 characters") << 3;
    QTest::newRow("more than 1000 characters") << 10;
}

void SettingsStoreTest::currentDirectory()
{
    QFETCH(int, depth);
    QString where = file_->directory();
    // The length comes from nesting and not from one long name, because file systems limit a
    // single name, commonly to 255 bytes. The folders are called aaa..., bbb... and so on.
    for (int i = 0; i < depth; ++i)
        where += '/' + QString(100, QChar('a' + i));
    QVERIFY(QDir().mkpath(where));
    QVERIFY(QDir::setCurrent(where));

    // The system reports the current directory with links resolved, so the expected path must be
    // resolved as well, in case the temporary directory is reached through a link.
    const QString expected = QDir(where).canonicalPath();
    // Guards the test itself: canonicalPath() is empty for a path that does not exist, and a path
    // that came out short would prove nothing about long ones.
    QVERIFY(expected.size() > depth * 100);
    QCOMPARE(QString::fromStdString(::currentDirectory()), expected);
}

void SettingsStoreTest::defaultValueHoldsTheDefaults()
{
    // Ties the default member values to the constant that the other tests compare with.
    QCOMPARE(NetworkSettings(), defaults);
}

void SettingsStoreTest::loadWithoutFileGivesDefaultsAndCreatesNothing()
{
    QVERIFY(QDir::setCurrent(file_->directory()));
    // The default path comes from the current directory, hence the resolved form of the temporary
    // path.
    const QString expectedPath = QDir(file_->directory()).canonicalPath() + "/zindrel.ini";
    QCOMPARE(QString::fromStdString(SettingsStore::defaultPath()), expectedPath);
    {
        // The store made without arguments must use defaultPath(). The inner scope ends its life
        // before the directory is listed, so a file written by its destructor would be seen too.
        const SettingsStore store;
        QCOMPARE(QString::fromStdString(store.path()), expectedPath);
        QCOMPARE(store.load(), defaults);
    }
    QCOMPARE(file_->entries(), QStringList());
}

// A missing key gives the default, a key with nothing after the = gives an empty value, and other
// text is taken over unchecked. Section and key names match in either letter case. Rows with three
// values leave the encoding and the TTL at their defaults.
void SettingsStoreTest::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<NetworkSettings>("expected");
    QTest::newRow("all three stored")
        << "[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\nrecv_ip_addr=10.0.0.1\r\nudp_port=7000\r\n"_ba
        << NetworkSettings { "10.0.0.255", "10.0.0.1", "7000" };
    QTest::newRow("only recv_ip_addr missing")
        << "[CONFIG]\r\nsend_ip_addr=host\r\nudp_port=7000\r\n"_ba
        << NetworkSettings { "host", "0.0.0.0", "7000" };
    // An empty port has to stay empty. Turning it into 6540 would hide from the user that the file
    // holds a port line without a number.
    QTest::newRow("udp_port empty, not the default")
        << "[CONFIG]\r\nudp_port=\r\n"_ba << NetworkSettings { "255.255.255.255", "0.0.0.0", "" };
    QTest::newRow("lower-case section, upper-case port key")
        << "[config]\r\nUDP_PORT=7000\r\n"_ba
        << NetworkSettings { "255.255.255.255", "0.0.0.0", "7000" };
    QTest::newRow("values taken as they are, never checked")
        << "[CONFIG]\r\nsend_ip_addr=no such host\r\nrecv_ip_addr=300.1.1.1\r\n"
           "udp_port=port\r\n"_ba
        << NetworkSettings { "no such host", "300.1.1.1", "port" };
    QTest::newRow("port with blanks around it and around the =")
        << "[CONFIG]\r\nudp_port = 6541 \r\n"_ba
        << NetworkSettings { "255.255.255.255", "0.0.0.0", "6541" };
    QTest::newRow("send address in double quotes")
        << "[CONFIG]\r\nsend_ip_addr=\"10.0.0.1\"\r\n"_ba
        << NetworkSettings { "10.0.0.1", "0.0.0.0", "6540" };
    QTest::newRow("receive address in single quotes, tabs around them")
        << "[CONFIG]\r\nrecv_ip_addr=\t'10.0.0.2'\t\r\n"_ba
        << NetworkSettings { "255.255.255.255", "10.0.0.2", "6540" };
    // Plain LF line ends, blanks around the = and quotes together, as a text editor on Unix might
    // leave them.
    QTest::newRow("all three as written by hand")
        << "[CONFIG]\nsend_ip_addr = \"10.0.0.255\"\nrecv_ip_addr = 10.0.0.1\nudp_port = 6541 \n"_ba
        << NetworkSettings { "10.0.0.255", "10.0.0.1", "6541" };
    // Keys count under CONFIG alone; the same names in another section must not leak into the
    // settings.
    QTest::newRow("keys in another section only")
        << "[OTHER]\r\nsend_ip_addr=a\r\nrecv_ip_addr=b\r\nudp_port=c\r\n"_ba << defaults;
    QTest::newRow("text encoding and TTL stored")
        << "[CONFIG]\r\ntext_encoding=windows-1250\r\nmulticast_ttl=1\r\n"_ba
        << withNewKeys(defaults, "windows-1250", "1");
    // Letter case is ignored for the names but kept in the value: koi8-r does not become KOI8-R.
    QTest::newRow("text encoding and TTL written by hand")
        << "[config]\nTEXT_ENCODING = \"koi8-r\" \nMulticast_TTL\t=\t32\n"_ba
        << withNewKeys(defaults, "koi8-r", "32");
    QTest::newRow("text encoding and TTL empty, not the defaults")
        << "[CONFIG]\r\ntext_encoding=\r\nmulticast_ttl=\r\n"_ba << withNewKeys(defaults, "", "");
    QTest::newRow("text encoding and TTL never checked")
        << "[CONFIG]\r\ntext_encoding=Shift_JIS\r\nmulticast_ttl=many\r\n"_ba
        << withNewKeys(defaults, "Shift_JIS", "many");
}

void SettingsStoreTest::load()
{
    QFETCH(QByteArray, content);
    QFETCH(NetworkSettings, expected);
    QVERIFY(file_->write(content));

    const SettingsStore store(file_->nativePath());
    QCOMPARE(store.load(), expected);
    // Loading must not tidy up the file, so the bytes are compared after the load as well.
    QCOMPARE(file_->read(), std::optional(content));
}

void SettingsStoreTest::pathFixedAtConstruction()
{
    QVERIFY(QDir::setCurrent(file_->directory()));
    SettingsStore store;
    const NetworkSettings settings = store.load();

    QTemporaryDir elsewhere;
    // The store took its path when it was made. If it looked up the current directory again while
    // saving, the file would land here and the empty listing below would fail.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    store.save(settings);

    QCOMPARE(file_->read(), std::optional(defaultFile));
    QCOMPARE(SettingsFile::entriesOf(elsewhere.path()), QStringList());
}

void SettingsStoreTest::firstSaveOfDefaultsThenSameAgain()
{
    SettingsStore store(file_->nativePath());
    const NetworkSettings settings = store.load();

    // The three older keys are written even when they equal the defaults, unlike the newer ones.
    // The second save then finds them there and must neither repeat a key nor change a byte.
    store.save(settings);
    QCOMPARE(file_->read(), std::optional(defaultFile));
    store.save(settings);
    QCOMPARE(file_->read(), std::optional(defaultFile));
    // A leftover temporary file from either save would show up in this listing.
    QCOMPARE(file_->entries(), QStringList { "zindrel.ini" });
}

void SettingsStoreTest::saveKeepsOtherContent()
{
    // LF and CRLF lines are mixed on purpose, and send_ip_addr also appears under Other, where a
    // save must not touch it.
    QVERIFY(
        file_->write("; settings\n[Window]\nLeft=10\n\n[config]\r\nUDP_PORT=1\r\nnick=me\r\n\r\n"
                     "[Other]\r\nsend_ip_addr=x\r\n"));
    SettingsStore store(file_->nativePath());
    NetworkSettings settings = store.load();
    settings.sendAddress = "127.255.255.255";
    store.save(settings);

    // UDP_PORT=1 is replaced in its place by udp_port=1. The two missing addresses go after
    // nick=me, ahead of the blank line that closes the section, and the header [config] keeps its
    // lower case.
    QCOMPARE(file_->read(),
        std::optional("; settings\n[Window]\nLeft=10\n\n[config]\r\n"
                      "udp_port=1\r\nnick=me\r\nsend_ip_addr=127.255.255.255\r\n"
                      "recv_ip_addr=0.0.0.0\r\n\r\n[Other]\r\nsend_ip_addr=x\r\n"_ba));
    QCOMPARE(SettingsStore(file_->nativePath()).load(), settings);
}

// The Options dialog's save writes its three keys and nothing else, whatever the settings hold.
void SettingsStoreTest::saveLeavesTheNewerKeysAlone()
{
    // The encoding line has quotes, blanks and an LF end. A save that rewrote it, even with the
    // same value, would change these bytes.
    const QByteArray before = "[CONFIG]\r\ntext_encoding = \"cp1250\"\nmulticast_ttl=8\r\n"
                              "udp_port=7000\r\n[WINDOW]\r\nkeep_in_tray=1\r\n";
    QVERIFY(file_->write(before));
    SettingsStore store(file_->nativePath());
    NetworkSettings settings = store.load();
    QCOMPARE(settings.textEncoding, std::string("cp1250"));
    // Changed in memory to show that save() does not pass these two on. The port below is the one
    // change that may reach the file.
    settings.textEncoding = "KOI8-R";
    settings.multicastTtl = "1";
    settings.port = "7001";
    store.save(settings);

    // The port changes in its place, and the two addresses the file lacked are added at the end of
    // CONFIG, before the WINDOW header.
    QCOMPARE(file_->read(),
        std::optional("[CONFIG]\r\ntext_encoding = \"cp1250\"\nmulticast_ttl=8\r\n"
                      "udp_port=7001\r\nsend_ip_addr=255.255.255.255\r\nrecv_ip_addr=0.0.0.0\r\n"
                      "[WINDOW]\r\nkeep_in_tray=1\r\n"_ba));
}

// text_encoding and multicast_ttl came after the three older keys: a file without them stays
// without them until a value differs from its default, so that older copies sharing the file see
// no change; a key the file has is written in its place when its value changes.
void SettingsStoreTest::saveOfTheNewerKeys_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("textEncoding");
    QTest::addColumn<QString>("multicastTtl");
    QTest::addColumn<QByteArray>("after");

    const QByteArray older = "; chat\r\n[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\n"
                             "recv_ip_addr=0.0.0.0\r\nudp_port=7000\r\n";
    // Starts with a blank line, so the rows show that a new key is put before the blank line that
    // parts the sections and not after it.
    const QByteArray next = "\r\n[Other]\r\nx=1\r\n";
    QTest::newRow("unchanged values leave an older file as it was") << older + next << "UTF-8"
                                                                    << "4" << older + next;
    QTest::newRow("a changed encoding goes to the end of CONFIG")
        << older + next << "windows-1250"
        << "4" << older + "text_encoding=windows-1250\r\n" + next;
    QTest::newRow("a changed TTL goes to the end of CONFIG")
        << older + next << "UTF-8"
        << "1" << older + "multicast_ttl=1\r\n" + next;
    QTest::newRow("both changed, the encoding first")
        << older + next << "KOI8-R"
        << "255" << older + "text_encoding=KOI8-R\r\nmulticast_ttl=255\r\n" + next;
    // The default is compared letter by letter: "utf-8" differs from "UTF-8" and is therefore
    // written, though it names the same encoding.
    QTest::newRow("an encoding in another letter case is no default")
        << older << "utf-8"
        << "4" << older + "text_encoding=utf-8\r\n";
    // Once a key is in the file, leaving it out of the save would keep its old value alive: the
    // TTL would load as 8 although 4 was chosen. So the default is written over it, without the
    // blanks around the =.
    QTest::newRow("keys the file has are written back, defaults too")
        << "[CONFIG]\r\nmulticast_ttl = 8\r\nsend_ip_addr=10.0.0.255\r\n"
           "text_encoding=koi8-r\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=7000\r\n"_ba
        << "UTF-8"
        << "4"
        << "[CONFIG]\r\nmulticast_ttl=4\r\nsend_ip_addr=10.0.0.255\r\n"
           "text_encoding=UTF-8\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=7000\r\n"_ba;
    QTest::newRow("keys the file has with their values stay as they were")
        << older + "text_encoding=UTF-8\r\nmulticast_ttl=4\r\n"
        << "UTF-8"
        << "4" << older + "text_encoding=UTF-8\r\nmulticast_ttl=4\r\n";
    // The values are compared as a load reads them. The quoted "cp1250" reads as cp1250, which
    // equals the new value, so the line keeps its quotes, blanks and LF end.
    QTest::newRow("values that read the same stay as written, quotes, blanks and line ends")
        << "[CONFIG]\ntext_encoding = \"cp1250\" \nmulticast_ttl=\t16\n"_ba
        << "cp1250"
        << "16"
        << "[CONFIG]\ntext_encoding = \"cp1250\" \nmulticast_ttl=\t16\n"_ba;
    // Saving preferences does not bring in the addresses and the port, so the new file has no more
    // than the changed key.
    QTest::newRow("no file: a CONFIG section of the changed value alone")
        << QByteArray() << "UTF-8"
        << "16"
        << "[CONFIG]\r\nmulticast_ttl=16\r\n"_ba;
    // With nothing to write no file may be made. In this table an empty array stands for no file,
    // both before and after.
    QTest::newRow("no file and the defaults: still no file") << QByteArray() << "UTF-8"
                                                             << "4" << QByteArray();
}

void SettingsStoreTest::saveOfTheNewerKeys()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, textEncoding);
    QFETCH(QString, multicastTtl);
    QFETCH(QByteArray, after);
    if (!before.isEmpty())
        QVERIFY(file_->write(before));

    SettingsStore store(file_->nativePath());
    // The fields not set here keep their defaults, so they add nothing to the file and the
    // expected bytes concern these two keys alone.
    Preferences preferences;
    preferences.textEncoding = textEncoding.toStdString();
    preferences.multicastTtl = multicastTtl.toStdString();
    store.savePreferences(preferences);
    QCOMPARE(file_->read(), after.isEmpty() ? std::nullopt : std::optional(after));
    // A second store is used so that the values are seen to come from the file and not from
    // something the first one remembers.
    const NetworkSettings loaded = SettingsStore(file_->nativePath()).load();
    QCOMPARE(loaded.textEncoding, textEncoding.toStdString());
    QCOMPARE(loaded.multicastTtl, multicastTtl.toStdString());
}

// What the program goes on with after an OK in the Preferences dialog: what the next start reads.
void SettingsStoreTest::preferencesAsLoaded()
{
    Preferences typed;
    // Blanks and quotes as a user may type them. A load drops them, so the program would otherwise
    // run with one text now and another after the next start.
    typed.textEncoding = " \"KOI8-R\" ";
    typed.multicastTtl = "'16'";
    typed.keepInTray = true;
    Preferences loaded;
    loaded.textEncoding = "KOI8-R";
    loaded.multicastTtl = "16";
    loaded.keepInTray = true;
    QCOMPARE(SettingsStore::asLoaded(typed), loaded);

    // The same values go through a real file, to show that asLoaded() agrees with a save followed
    // by a load.
    SettingsStore store(file_->nativePath());
    store.savePreferences(typed);
    const NetworkSettings settings = store.load();
    QCOMPARE(settings.textEncoding, std::string("KOI8-R"));
    QCOMPARE(settings.multicastTtl, std::string("16"));
    QVERIFY(store.keepInTray());
}

// Other tests write their settings files with SettingsFile::write; those files must be what the
// program itself would have saved.
void SettingsStoreTest::fixtureWritesWhatASaveWrites_data()
{
    QTest::addColumn<NetworkSettings>("settings");
    QTest::newRow("defaults") << defaults;
    QTest::newRow("loopback addresses, port 0")
        << NetworkSettings { "127.0.0.1", "127.0.0.1", "0" };
    // Empty values must be written as empty. Left out of the file, they would come back as the
    // defaults.
    QTest::newRow("empty values") << NetworkSettings { "", "", "" };
}

void SettingsStoreTest::fixtureWritesWhatASaveWrites()
{
    QFETCH(NetworkSettings, settings);
    SettingsStore store(file_->nativePath());
    store.save(settings);
    // Compares the fixture's text with what the program has just saved. If the format of one
    // changes, this fails before the other tests go on with files the program would not write.
    QCOMPARE(file_->read(), std::optional(SettingsFile::textOf(settings)));

    // Removing the saved file makes sure that the load below reads what the fixture wrote.
    QVERIFY(QFile::remove(file_->path()));
    QVERIFY(file_->write(settings));
    QCOMPARE(store.load(), settings);
}

// The option is on for the value 1 under WINDOW, with blanks around it allowed. A missing file,
// section or key, a 0 and a word such as yes all read as off.
void SettingsStoreTest::loadKeepInTray_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("on");

    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("no WINDOW section") << defaultFile << false;
    QTest::newRow("1") << "[WINDOW]\r\nkeep_in_tray=1\r\n"_ba << true;
    QTest::newRow("0") << "[WINDOW]\r\nkeep_in_tray=0\r\n"_ba << false;
    QTest::newRow("1 with blanks, section in lower case")
        << "[window]\r\n keep_in_tray = 1 \r\n"_ba << true;
    QTest::newRow("in CONFIG rather than WINDOW") << "[CONFIG]\r\nkeep_in_tray=1\r\n"_ba << false;
    QTest::newRow("a word is no 1") << "[WINDOW]\r\nkeep_in_tray=yes\r\n"_ba << false;
}

void SettingsStoreTest::loadKeepInTray()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, on);
    if (!file.isNull())
        QVERIFY(file_->write(file));
    QCOMPARE(SettingsStore(file_->nativePath()).keepInTray(), on);
}

// keep_in_tray came after the network keys: a file without it stays without it while the option
// is off, so that an older file is not touched by a save that changed nothing. The other
// preferences keep their defaults here.
void SettingsStoreTest::saveKeepInTray_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("after"); // null: no file

    // A file with the three older keys and no WINDOW section, so a save that changes nothing can
    // be seen to leave it alone.
    const QByteArray older = "; chat\r\n[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\n"
                             "recv_ip_addr=0.0.0.0\r\nudp_port=7000\r\n";
    QTest::newRow("off leaves an older file as it was") << older << false << older;
    QTest::newRow("off makes no file") << QByteArray() << false << QByteArray();
    // The new section follows directly on the last line, without a blank line in between.
    QTest::newRow("on adds a WINDOW section at the end")
        << older << true << older + "[WINDOW]\r\nkeep_in_tray=1\r\n";
    QTest::newRow("on makes a file of the WINDOW section alone")
        << QByteArray() << true << "[WINDOW]\r\nkeep_in_tray=1\r\n"_ba;
    // Here off has to be written although it is the default, since the 1 left in the file would
    // switch the option on again at the next start.
    QTest::newRow("off where the file has the key: written as 0") << older
            + "[WINDOW]\r\nkeep_in_tray=1\r\n" << false << older + "[WINDOW]\r\nkeep_in_tray=0\r\n";
    // The line is replaced where it stands and loses the blanks around the =, while width=3 and
    // the section after it stay as they were.
    QTest::newRow("on where the file has the key: written in its place")
        << "[WINDOW]\r\nkeep_in_tray = 0\r\nwidth=3\r\n"_ba + older << true
        << "[WINDOW]\r\nkeep_in_tray=1\r\nwidth=3\r\n"_ba + older;
    QTest::newRow("on where the file has it on: not touched") << older
            + "[WINDOW]\nkeep_in_tray = 1\n" << true << older + "[WINDOW]\nkeep_in_tray = 1\n";
}

void SettingsStoreTest::saveKeepInTray()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, on);
    QFETCH(QByteArray, after);
    Preferences preferences;
    preferences.keepInTray = on;
    // savedOver() hands back the store that did the saving; its getter below is checked against
    // the file as it is after the save.
    const SettingsStore store = savedOver(before, preferences);
    // A null array stands for no file, so the save must not have made one, not even an empty one.
    QCOMPARE(file_->read(), after.isNull() ? std::nullopt : std::optional(after));
    QCOMPARE(store.keepInTray(), on);
}

// The word mentions counts in either letter case and with quotes around it; other values mean that
// all lines notify. The words are one text, returned as written and not split at the commas.
void SettingsStoreTest::loadNotifyAndMentionWords_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<bool>("mentionsOnly");
    QTest::addColumn<QString>("words");

    QTest::newRow("no file") << QByteArray() << false << "";
    QTest::newRow("no WINDOW section") << defaultFile << false << "";
    QTest::newRow("all") << "[WINDOW]\r\nnotify=all\r\n"_ba << false << "";
    QTest::newRow("mentions, with the words")
        << "[WINDOW]\r\nnotify=mentions\r\nmention_words=lisa, team red\r\n"_ba << true
        << "lisa, team red";
    QTest::newRow("Mentions in capitals, quoted, blanks around")
        << "[window]\r\n NOTIFY = \"Mentions\" \r\n"_ba << true << "";
    // Blanks outside the quotes are dropped and those inside kept, so quoting is how a value can
    // begin or end with a blank.
    QTest::newRow("words quoted keep their inner blanks")
        << "[WINDOW]\r\nmention_words=\" lisa , anna \"\r\n"_ba << false << " lisa , anna ";
    // One letter short of mentions is not guessed at: it falls back to all.
    QTest::newRow("any other value is all") << "[WINDOW]\r\nnotify=mention\r\n"_ba << false << "";
    QTest::newRow("in CONFIG rather than WINDOW")
        << "[CONFIG]\r\nnotify=mentions\r\nmention_words=lisa\r\n"_ba << false << "";
}

void SettingsStoreTest::loadNotifyAndMentionWords()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, mentionsOnly);
    QFETCH(QString, words);
    if (!file.isNull())
        QVERIFY(file_->write(file));
    const SettingsStore store(file_->nativePath());
    QCOMPARE(store.notifyLines(), mentionsOnly ? NotifyLines::Mentions : NotifyLines::All);
    QCOMPARE(store.mentionWords(), words.toStdString());
}

// notify and mention_words came after the other keys: written only where they change what a load
// gives, so an older file stays as it was while they keep their defaults.
void SettingsStoreTest::saveNotifyAndMentionWords_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<bool>("mentionsOnly");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QByteArray>("after"); // null: no file

    const QByteArray older = "; chat\r\n[CONFIG]\r\nsend_ip_addr=10.0.0.255\r\n"
                             "recv_ip_addr=0.0.0.0\r\nudp_port=7000\r\n";
    QTest::newRow("defaults leave an older file as it was") << older << false << "" << older;
    QTest::newRow("defaults make no file") << QByteArray() << false << "" << QByteArray();
    // Both keys go into one new section, notify ahead of mention_words.
    QTest::newRow("mentions and words add a WINDOW section")
        << older << true << "lisa, anna"
        << older + "[WINDOW]\r\nnotify=mentions\r\nmention_words=lisa, anna\r\n";
    QTest::newRow("words alone") << QByteArray() << false << "lisa"
                                 << "[WINDOW]\r\nmention_words=lisa\r\n"_ba;
    // Choosing the default again must be written, because the old line would still be read as
    // mentions.
    QTest::newRow("back to all where the file says mentions: written as all")
        << older + "[WINDOW]\r\nnotify=mentions\r\n"
        << false << "" << older + "[WINDOW]\r\nnotify=all\r\n";
    QTest::newRow("mentions where the file says Mentions, quoted: not touched")
        << older + "[WINDOW]\nnotify = \"Mentions\"\n"
        << true << "" << older + "[WINDOW]\nnotify = \"Mentions\"\n";
    // The file says every, which already reads as all, so the choice changes nothing and the odd
    // word stays as it is.
    QTest::newRow("all where the file has a value that reads as all: not touched") << older
            + "[WINDOW]\nnotify=every\n" << false << "" << older + "[WINDOW]\nnotify=every\n";
    QTest::newRow("words that read the same: not touched")
        << "[WINDOW]\nmention_words = lisa,anna \n"_ba << false << "lisa,anna"
        << "[WINDOW]\nmention_words = lisa,anna \n"_ba;
    // The rewritten line ends in CRLF although the file uses LF; lines that are not rewritten keep
    // their own ends.
    QTest::newRow("changed words in their place, the others stay")
        << "[WINDOW]\nmention_words = lisa\nkeep_in_tray=0\n"_ba << false << "anna"
        << "[WINDOW]\nmention_words=anna\r\nkeep_in_tray=0\n"_ba;
    // The key stays with an empty value and is not removed. Left as it was, the line would bring
    // lisa back at the next load.
    QTest::newRow("no words where the file has some: written empty")
        << "[WINDOW]\r\nmention_words=lisa\r\n"_ba << false << ""
        << "[WINDOW]\r\nmention_words=\r\n"_ba;
}

void SettingsStoreTest::saveNotifyAndMentionWords()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, mentionsOnly);
    QFETCH(QString, words);
    QFETCH(QByteArray, after);
    if (!before.isNull())
        QVERIFY(file_->write(before));

    SettingsStore store(file_->nativePath());
    Preferences preferences;
    preferences.notify = mentionsOnly ? NotifyLines::Mentions : NotifyLines::All;
    preferences.mentionWords = words.toStdString();
    store.savePreferences(preferences);
    QCOMPARE(file_->read(), after.isNull() ? std::nullopt : std::optional(after));
    // Reads through a new store, which knows nothing of the save but the file's path.
    const SettingsStore again(file_->nativePath());
    QCOMPARE(again.notifyLines(), preferences.notify);
    QCOMPARE(again.mentionWords(), words.toStdString());
}

// The File menu's choice writes notify and nothing else.
void SettingsStoreTest::saveNotifyLinesAlone_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<bool>("mentionsOnly");
    QTest::addColumn<QByteArray>("after"); // null: no file

    // The file holds an encoding and a tray choice that differ from the defaults. A menu choice
    // saved as a full set of default preferences would reset both, and the bytes would show it.
    const QByteArray other = "[CONFIG]\r\ntext_encoding=KOI8-R\r\n[WINDOW]\r\nkeep_in_tray=1\r\n";
    QTest::newRow("mentions") << other << true << other + "notify=mentions\r\n";
    QTest::newRow("all, no file: still none") << QByteArray() << false << QByteArray();
    // The row before this one appends the key at the end of WINDOW; here the line is there already
    // and changes from mentions to all in its place.
    QTest::newRow("all where the file says mentions") << other + "notify=mentions\r\n"
                                                      << false << other + "notify=all\r\n";
}

void SettingsStoreTest::saveNotifyLinesAlone()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, mentionsOnly);
    QFETCH(QByteArray, after);
    if (!before.isNull())
        QVERIFY(file_->write(before));
    SettingsStore store(file_->nativePath());
    // Called without savePreferences() and without a load first: the caller need not know the
    // other preferences to change this one.
    store.saveNotifyLines(mentionsOnly ? NotifyLines::Mentions : NotifyLines::All);
    QCOMPARE(file_->read(), after.isNull() ? std::nullopt : std::optional(after));
}

void SettingsStoreTest::keepLogIsSavedOnlyWhereItMatters_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("after"); // null: no file

    // WINDOW with the tray key alone, so the rows show that keep_log is put after it, within the
    // same section.
    const QByteArray tray = "[WINDOW]\r\nkeep_in_tray=1\r\n";
    QTest::newRow("off makes no file") << QByteArray() << false << QByteArray();
    QTest::newRow("on goes after keep_in_tray") << tray << true << tray + "keep_log=1\r\n";
    QTest::newRow("off where the file has it on: written as 0") << tray + "keep_log = 1\r\n"
                                                                << false << tray + "keep_log=0\r\n";
    // The line reads as 1 already, so its blanks and LF end survive the save.
    QTest::newRow("on where the file has it on: not touched") << tray + "keep_log = 1\n"
                                                              << true << tray + "keep_log = 1\n";
}

void SettingsStoreTest::keepLogIsSavedOnlyWhereItMatters()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, on);
    QFETCH(QByteArray, after);
    Preferences preferences;
    // Takes the tray choice from the bytes before the save. With the default, off, the save would
    // turn keep_in_tray=1 into 0 and the comparison would fail for a reason that has nothing to do
    // with the log.
    preferences.keepInTray = before.contains("keep_in_tray=1");
    preferences.keepLog = on;
    const SettingsStore store = savedOver(before, preferences);
    QCOMPARE(file_->read(), after.isNull() ? std::nullopt : std::optional(after));
    QCOMPARE(store.keepLog(), on);
}

// A store that reads another file (the home folder's) until its first save: that save writes the
// store's own file, which did not exist, with the other file's whole text and the change, and
// leaves the other file as it was, byte for byte.
void SettingsStoreTest::standInReadUntilTheFirstSave_data()
{
    QTest::addColumn<QByteArray>("standIn");
    QTest::addColumn<QString>("save"); // "port": Options OK with a new port; "tray on", "tray off"
    QTest::addColumn<QByteArray>("after"); // the store's own file; null: still none

    // A file without recv_ip_addr, with a key of another kind, a comment and a blank line between
    // sections, so a copy that drops or reorders something differs from the expected bytes.
    const QByteArray menuFile = "; chat\r\n[CONFIG]\r\nudp_port=6543\r\nsend_ip_addr=127.0.0.1\r\n"
                                "nick=ann\r\n\r\n[WINDOW]\r\nwidth=300\r\n";
    // The port line changes from 6543 to 6544 in its place. The missing recv_ip_addr goes in after
    // nick=ann, ahead of the blank line, and the rest is copied.
    QTest::newRow("Options OK")
        << menuFile << u"port"_s
        << "; chat\r\n[CONFIG]\r\nudp_port=6544\r\nsend_ip_addr=127.0.0.1\r\n"
           "nick=ann\r\nrecv_ip_addr=0.0.0.0\r\n\r\n[WINDOW]\r\nwidth=300\r\n"_ba;
    QTest::newRow("keep in the tray")
        << menuFile << u"tray on"_s << menuFile + "keep_in_tray=1\r\n";
    // The copied lines keep their LF, while the two added lines end in CRLF.
    QTest::newRow("line ends of the stand-in kept")
        << "[CONFIG]\nudp_port=6543\nsend_ip_addr=127.0.0.1\n"_ba << u"tray on"_s
        << "[CONFIG]\nudp_port=6543\nsend_ip_addr=127.0.0.1\n[WINDOW]\r\nkeep_in_tray=1\r\n"_ba;
    QTest::newRow("a save that writes nothing makes no file")
        << menuFile << u"tray off"_s << QByteArray();
}

void SettingsStoreTest::standInReadUntilTheFirstSave()
{
    QFETCH(QByteArray, standIn);
    QFETCH(QString, save);
    QFETCH(QByteArray, after);

    QVERIFY(file_->write(standIn));
    // Two folders on the way to this path do not exist yet, so a successful first save has to make
    // them as well.
    const QString own = file_->temporaryDirectory() + u"/cfg/zindrel/zindrel.ini"_s;
    const std::string ownPath = QFile::encodeName(own).toStdString();
    SettingsStore store(ownPath, file_->nativePath(), IniFile::MissingFolder::Made);
    QCOMPARE(store.path(), ownPath);
    // path() names the file that saves go to, readPath() the one that loads come from; they differ
    // until the first save has written something.
    QCOMPARE(store.readPath(), file_->nativePath());

    NetworkSettings settings = store.load();
    QCOMPARE(settings, (NetworkSettings { "127.0.0.1", "0.0.0.0", "6543", "UTF-8", "4" }));
    QVERIFY(!store.keepInTray());
    if (save == u"port") {
        settings.port = "6544";
        store.save(settings);
    } else {
        saveKeepInTrayAsPreferences(store, save == u"tray on");
    }

    QCOMPARE(file_->read(), std::optional(standIn));
    QCOMPARE(SettingsFile::readBytes(own), after.isNull() ? std::nullopt : std::optional(after));
    if (after.isNull()) {
        QCOMPARE(store.readPath(), file_->nativePath());
        // The folder cfg would appear in this listing, so it shows that a save with nothing to
        // write made no folder either.
        QCOMPARE(
            SettingsFile::entriesOf(file_->temporaryDirectory()), QStringList { u"zindrel.ini"_s });
        // The checks below need the store's own file, which this row does not have.
        return;
    }
    // From now on the store's own file alone counts, whatever becomes of the other.
    QCOMPARE(store.readPath(), ownPath);
    QVERIFY(file_->write("[CONFIG]\r\nudp_port=1\r\n[WINDOW]\r\nkeep_in_tray=0\r\n"));
    QCOMPARE(store.load().port, save == u"port" ? "6544" : "6543");
    QCOMPARE(store.keepInTray(), save == u"tray on");
    saveKeepInTrayAsPreferences(store, false);
    QCOMPARE(file_->read(),
        std::optional("[CONFIG]\r\nudp_port=1\r\n[WINDOW]\r\nkeep_in_tray=0\r\n"_ba));
    // In the tray row the 1 has become 0. In the port row there is no such key, so the replacement
    // finds nothing, and saving off leaves the file as it was. The copy is needed because
    // replace() changes the array it is called on.
    QCOMPARE(SettingsFile::readBytes(own),
        std::optional(QByteArray(after).replace("keep_in_tray=1", "keep_in_tray=0")));
}

void SettingsStoreTest::failedFirstSaveKeepsReadingTheStandIn()
{
    const QByteArray standIn = "[CONFIG]\r\nudp_port=6543\r\n";
    QVERIFY(file_->write(standIn));
    // The store's own file would go under a regular file, which no save can make a folder of.
    const QString blocker = file_->temporaryDirectory() + u"/cfg"_s;
    // A regular file takes the name that would have to be a folder, so the save fails whatever
    // rights the user running the test has. Taking away write permission would not stop root.
    QVERIFY(SettingsFile::writeBytes(blocker, "not a folder"));
    const std::string ownPath = QFile::encodeName(blocker + u"/zindrel.ini"_s).toStdString();
    SettingsStore store(ownPath, file_->nativePath());

    NetworkSettings settings = store.load();
    settings.port = "6544";
    // The failure has to reach the caller as an exception, since the settings were not stored.
    QVERIFY_THROWS_EXCEPTION(IniFileError, store.save(settings));
    // The switch to the store's own file may follow a successful save and not an attempt.
    // Otherwise the store would now read a path with no file and fall back to the default port
    // 6540.
    QCOMPARE(store.readPath(), file_->nativePath());
    QCOMPARE(store.load().port, "6543");
    QCOMPARE(file_->read(), std::optional(standIn));
}

// As these tests need no window, a QCoreApplication is enough to run them. The moc include has to
// come after the class it describes.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
