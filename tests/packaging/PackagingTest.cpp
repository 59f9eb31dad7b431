// The installed tree and the Debian package of this build directory, made and checked with the
// tools a packager runs: cmake --install, cpack, desktop-file-validate, appstreamcli, groff,
// dpkg-deb and lintian.

#include "ZindrelVersion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Limits each wait for a tool; after a timeout the killed process gets the same time once more to
// end.
constexpr int patienceMs = 60000;
const QString appId = u"org.example.zindrel"_s;

// Outcome of one tool run. When failure is filled, the tool did not start or did not end in time,
// and the other fields keep their defaults.
struct Finished
{
    bool normalExit = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
    QString failure;
};

// Starts the program directly, without a shell, so arguments need no quoting. It blocks until the
// program ends and collects both output streams.
Finished run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished finished;
    // Also false when the program could not be started, so a missing tool and a timeout take the
    // same path.
    if (!process.waitForFinished(patienceMs)) {
        // Read before the kill, which would replace the reason with that of a crashed process.
        finished.failure = u"%1: %2"_s.arg(program, process.errorString());
        process.kill();
        process.waitForFinished(patienceMs);
        return finished;
    }
    // The exit code means something only after a normal exit, so both are kept.
    finished.normalExit = process.exitStatus() == QProcess::NormalExit;
    finished.exitCode = process.exitCode();
    finished.output = process.readAllStandardOutput();
    finished.error = process.readAllStandardError();
    return finished;
}

// All three conditions are needed: a tool that crashed or never ran must not pass because of its
// exit code alone.
bool succeeded(const Finished &finished)
{
    return finished.failure.isEmpty() && finished.normalExit && finished.exitCode == 0;
}

QByteArray describe(const Finished &finished)
{
    // No output was collected in this case, so the reason is all there is to show.
    if (!finished.failure.isEmpty())
        return finished.failure.toLocal8Bit();
    return (finished.normalExit ? "exit code " + QByteArray::number(finished.exitCode)
                                : QByteArray("crashed"))
        + "\nstandard output:\n" + finished.output + "\nstandard error:\n" + finished.error;
}

// The environment of a terminal without any display, so a program that wanted one would fail.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The platform variable goes too: a test run that sets it to offscreen would otherwise hide
    // that the program wants a display.
    for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
        environment.remove(name);
    return environment;
}

// The keys of a desktop entry's main group.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool mainGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Every group header switches collecting on or off, so a Name in a later action group
        // cannot replace the main one. Lines are split at the first equals sign only: "Exec=env
        // A=b" gives the value "env A=b".
        if (line.startsWith(u'['))
            mainGroup = line == u"[Desktop Entry]"_s;
        else if (mainGroup && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

// The first text of every element path ("component/id") and the first value of every attribute
// path ("component/releases/release@version") in an XML file.
QHash<QString, QString> xmlValues(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    // The open elements from the root down to the current one; joined with slashes they form the
    // path.
    QStringList elements;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            elements << xml.name().toString();
            // Text that precedes a child element is dropped here, so only elements without
            // children give their full text.
            text.clear();
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                const QString key = elements.join(u'/') + u'@' + attribute.name().toString();
                // Later elements with the same path do not replace the value. Among several
                // releases the first one listed therefore counts.
                if (!values.contains(key))
                    values.insert(key, attribute.value().toString());
            }
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // Line breaks and indentation inside the text shrink to single blanks, so wrapping in
            // the file does not matter.
            if (!values.contains(elements.join(u'/')))
                values.insert(elements.join(u'/'), text.simplified());
            // Only after the insertion, because the path must still include the element that ends.
            elements.removeLast();
            text.clear();
            break;
        default:
            break;
        }
    }
    // Values read before a syntax error are thrown away, so a broken file fails every lookup
    // instead of passing some.
    return xml.hasError() ? QHash<QString, QString> {} : values;
}

// The package names a Depends field asks for, each with its version condition ("(>= 6.4.0)").
QHash<QString, QString> dependencies(const QByteArray &field)
{
    QHash<QString, QString> packages;
    for (const QString &entry : QString::fromUtf8(field).split(u',')) {
        // Alternatives count as packages of their own: "a | b" yields both a and b.
        for (const QString &alternative : entry.split(u'|')) {
            const QString name = alternative.section(u'(', 0, 0).trimmed();
            // For "libc6 (>= 2.34)" the name is "libc6" and the condition "(>= 2.34)"; the bracket
            // lost in the split is put back. Without a bracket the condition is empty.
            const QString condition = alternative.contains(u'(')
                ? u'(' + alternative.section(u'(', 1).trimmed()
                : QString();
            // An empty field or a trailing comma leaves a blank entry, which is passed over.
            if (!name.isEmpty())
                packages.insert(name, condition);
        }
    }
    return packages;
}

// The bytes of a gzip file, uncompressed; nothing when gzip cannot read it.
std::optional<QByteArray> gunzipped(const QString &path)
{
    // Writing to standard output leaves the compressed file in place, so the installed tree stays
    // as it was.
    const Finished gunzip = run(u"gzip"_s, { u"--decompress"_s, u"--stdout"_s, path });
    if (!succeeded(gunzip))
        return std::nullopt;
    return gunzip.output;
}

QStringList filesUnder(const QString &directory)
{
    QStringList files;
    // Directories and hidden files are not listed, so an empty directory does not show up in a
    // comparison of trees.
    QDirIterator it(directory, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(directory).relativeFilePath(it.next());
    // The iterator gives no fixed order; sorting lets two trees be compared as plain lists.
    files.sort();
    return files;
}

} // namespace

// Installs the build once and tries to make the package once, before the first test; the other
// methods then read those results. Tests of the installed tree need only the prefix. Tests of the
// package skip when a packaging tool is absent, and fail with cpack's report when the tools are
// there but no package came out.
class PackagingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void installedFile_data();
    void installedFile();
    void iconSize_data();
    void iconSize();
    void licenceNamed_data();
    void licenceNamed();
    void desktopEntryValid();
    void desktopEntryKey_data();
    void desktopEntryKey();
    void metainfoValid();
    void metainfoValue_data();
    void metainfoValue();
    void compressedAsDebianWants_data();
    void compressedAsDebianWants();
    void manPageRenders_data();
    void manPageRenders();
    void changelogNamesThisVersion();
    void helpOption_data();
    void helpOption();
    void versionOption_data();
    void versionOption();
    void unknownOption_data();
    void unknownOption();

    void packageField_data();
    void packageField();
    void packageDependency_data();
    void packageDependency();
    void packageHoldsInstalledTree();
    void lintianFindsNoFault();

private:
    // Takes a path relative to the prefix, without a leading slash.
    QString installed(const QString &path) const { return prefix_ + u'/' + path; }
    QString program() const { return installed(u"bin/zindrel"_s); }
    // Declared outside the slots, so Qt Test does not run it; the slot of the same name takes no
    // arguments.
    QByteArray packageField(const QString &name);

    // Holds the prefix, the package and the unpacked files, and deletes them all when the test
    // object goes.
    QTemporaryDir directory_;
    QString prefix_;
    // Stays empty unless cpack succeeded and left exactly one package.
    QString package_;
    QString packageMissing_; // the tool without which no package can be made here
    // Says why there is no package, for the tests that need one; empty when the tools are missing.
    QByteArray packageFailure_;
};

void PackagingTest::initTestCase()
{
    QVERIFY(directory_.isValid());
    prefix_ = directory_.filePath(u"prefix"_s);
    // The paths of the tools and of the build directory are macros that must expand to string
    // literals, as QStringLiteral requires.
    const Finished install = run(QStringLiteral(ZINDREL_CMAKE),
        { u"--install"_s, QStringLiteral(ZINDREL_BUILD_DIR), u"--prefix"_s, prefix_ });
    // A failure in this method keeps Qt Test from running any test, which is right here because
    // all of them build on the installation.
    QVERIFY2(succeeded(install), describe(install).constData());

    // If both tools are missing, the second one is named.
    for (const QString &tool : { u"dpkg-deb"_s, u"dpkg-shlibdeps"_s }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            packageMissing_ = tool;
    }
    // Returning without a failure lets the tests of the installed tree run; those of the package
    // skip themselves.
    if (!packageMissing_.isEmpty())
        return;
    const QString output = directory_.filePath(u"package"_s);
    const Finished cpack = run(QStringLiteral(ZINDREL_CPACK),
        { u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(ZINDREL_BUILD_DIR "/CPackConfig.cmake"),
            u"-B"_s, output });
    const QStringList debs = QDir(output).entryList({ u"*.deb"_s }, QDir::Files);
    // A cpack failure is only recorded here, not checked, since a failed check would stop the
    // tests that need no package. Two packages are as wrong as none, because it would be unclear
    // which one to test.
    if (succeeded(cpack) && debs.size() == 1)
        package_ = QDir(output).filePath(debs.first());
    else
        packageFailure_ = "cpack made " + debs.join(u", "_s).toLocal8Bit() + "\n" + describe(cpack);
}

void PackagingTest::installedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("window program") << u"bin/zindrel"_s << true;
    QTest::newRow("console program") << u"bin/zindrel-console"_s << true;
    QTest::newRow("desktop entry") << u"share/applications/%1.desktop"_s.arg(appId) << false;
    QTest::newRow("metainfo") << u"share/metainfo/%1.metainfo.xml"_s.arg(appId) << false;
    QTest::newRow("scalable icon") << u"share/icons/hicolor/scalable/apps/zindrel.svg"_s << false;
    QTest::newRow("window man page") << u"share/man/man1/zindrel.1.gz"_s << false;
    QTest::newRow("console man page") << u"share/man/man1/zindrel-console.1.gz"_s << false;
    QTest::newRow("copyright file") << u"share/doc/zindrel/copyright"_s << false;
    QTest::newRow("changelog") << u"share/doc/zindrel/changelog.gz"_s << false;
}

void PackagingTest::installedFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(path + u" is not installed"_s));
    QVERIFY(file.size() > 0);
    // Compared both ways: a data file installed with the executable bit fails just like a program
    // without it.
    QCOMPARE(file.isExecutable(), executable);
}

void PackagingTest::iconSize_data()
{
    QTest::addColumn<int>("size");

    // One row for each size in which the icon is installed as a bitmap.
    for (const int size : { 16, 32, 48, 64, 128, 256 })
        QTest::addRow("%d px", size) << size;
}

void PackagingTest::iconSize()
{
    QFETCH(int, size);

    // Both placeholders take the same number, so 48 leads to the folder 48x48.
    QImageReader icon(installed(u"share/icons/hicolor/%1x%1/apps/zindrel.png"_s.arg(size)));
    QCOMPARE(icon.format(), QByteArray("png"));
    // Catches a bitmap put into the folder of another size, such as a 64 pixel icon under 48x48.
    QCOMPARE(icon.size(), QSize(size, size));
    const QImage image = icon.read();
    QVERIFY2(!image.isNull(), qPrintable(icon.errorString()));
    // Drawn on a disc: the corners are transparent, the middle is not.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void PackagingTest::licenceNamed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    // The leading line break ties the field to the start of a line, so a mention inside a sentence
    // does not count.
    QTest::newRow("Debian copyright file")
        << installed(u"share/doc/zindrel/copyright"_s) << u"\nLicense: GPL-3.0-or-later\n"_s;
    // This path is absolute and leads to the source tree, not to the installed files.
    QTest::newRow("licence text in the source tree")
        << QStringLiteral(ZINDREL_SOURCE_DIR "/LICENSE")
        << u"GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"_s;
}

void PackagingTest::licenceNamed()
{
    QFETCH(QString, path);
    QFETCH(QString, text);

    QFile file(path);
    // Text mode turns Windows line ends into plain ones, which the search across two lines relies
    // on.
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.errorString()));
    QVERIFY(QString::fromUtf8(file.readAll()).contains(text));
}

void PackagingTest::desktopEntryValid()
{
    // A missing checker skips the test rather than failing it, so the suite also runs on machines
    // without packaging tools.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils)");
    const Finished validation
        = run(validator, { installed(u"share/applications/%1.desktop"_s.arg(appId)) });
    QVERIFY2(succeeded(validation), describe(validation).constData());
    // Warnings and hints do not change the exit code.
    QVERIFY2(validation.output.isEmpty(), validation.output.constData());
}

void PackagingTest::desktopEntryKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("application") << u"Type"_s << u"Application"_s;
    QTest::newRow("name") << u"Name"_s << u"Zindrel"_s;
    QTest::newRow("generic name") << u"GenericName"_s << u"LAN Chat"_s;
    // The metainfo summary and the help text are tested for the same sentence, so a new wording
    // has to be changed in all three places.
    QTest::newRow("comment") << u"Comment"_s << u"Chat program for IP-based Networks"_s;
    QTest::newRow("menu categories") << u"Categories"_s << u"Network;Chat;InstantMessaging;"_s;
    QTest::newRow("command found in PATH, settings in the XDG config folder")
        << u"Exec"_s << u"zindrel --user-settings"_s;
    QTest::newRow("icon of the hicolor theme") << u"Icon"_s << u"zindrel"_s;
    QTest::newRow("window class Qt gives the windows") << u"StartupWMClass"_s << u"Zindrel"_s;
}

void PackagingTest::desktopEntryKey()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    const auto keys = desktopEntry(installed(u"share/applications/%1.desktop"_s.arg(appId)));
    // Without this check a missing key would read as an empty value, and the report would not say
    // which of the two it was.
    QVERIFY2(keys.contains(key), qPrintable(key + u" is missing"_s));
    QCOMPARE(keys.value(key), value);
}

void PackagingTest::metainfoValid()
{
    const QString validator = QStandardPaths::findExecutable(u"appstreamcli"_s);
    if (validator.isEmpty())
        QSKIP("appstreamcli is not installed (Debian package appstream)");
    // Without network access the validator does not try the links in the file, so the result does
    // not depend on a connection.
    const Finished validation = run(validator,
        { u"validate"_s, u"--no-net"_s,
            installed(u"share/metainfo/%1.metainfo.xml"_s.arg(appId)) });
    QVERIFY2(succeeded(validation), describe(validation).constData());
}

void PackagingTest::metainfoValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");

    // Paths follow xmlValues(): slashes lead down to an element, and an at sign names an attribute
    // of it.
    QTest::newRow("identifier") << u"component/id"_s << appId;
    QTest::newRow("desktop application") << u"component@type"_s << u"desktop-application"_s;
    QTest::newRow("project licence") << u"component/project_license"_s << u"GPL-3.0-or-later"_s;
    QTest::newRow("summary as the desktop entry's comment")
        << u"component/summary"_s << u"Chat program for IP-based Networks"_s;
    QTest::newRow("developer") << u"component/developer_name"_s << u"Oskarn"_s;
    QTest::newRow("started from the installed desktop entry")
        << u"component/launchable"_s << appId + u".desktop"_s;
    QTest::newRow("screenshot of the README")
        << u"component/screenshots/screenshot/image"_s
        << u"https://example.org/zindrel/docs/screenshot.png"_s;
    // Works only while the newest release is listed first, because xmlValues() keeps the first
    // value of a path.
    QTest::newRow("newest release is this version")
        << u"component/releases/release@version"_s << QString::fromLatin1(Zindrel::version);
    QTest::newRow("content rating") << u"component/content_rating@type"_s << u"oars-1.1"_s;
}

void PackagingTest::metainfoValue()
{
    QFETCH(QString, path);
    QFETCH(QString, value);

    const auto values = xmlValues(installed(u"share/metainfo/%1.metainfo.xml"_s.arg(appId)));
    QVERIFY2(values.contains(path), qPrintable(path + u" is missing"_s));
    QCOMPARE(values.value(path), value);
}

void PackagingTest::compressedAsDebianWants_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("window man page") << u"share/man/man1/zindrel.1.gz"_s;
    QTest::newRow("console man page") << u"share/man/man1/zindrel-console.1.gz"_s;
    QTest::newRow("changelog") << u"share/doc/zindrel/changelog.gz"_s;
}

// As gzip -9n writes it: no file name and no time stamp in the header (so that a rebuild gives
// the same bytes), best compression; and no uncompressed copy beside it.
void PackagingTest::compressedAsDebianWants()
{
    QFETCH(QString, path);

    QFile file(installed(path));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // The fixed part of a gzip header is ten bytes long; the checks below pick fields out of it by
    // position.
    const QByteArray header = file.read(10);
    // The two bytes that mark a gzip file, then 8 for the deflate method.
    QCOMPARE(header.left(3), QByteArray("\x1f\x8b\x08"));
    constexpr char fileNameFlag = 0x08;
    // Byte 3 holds flags; this one would announce a stored file name.
    QCOMPARE(header.at(3) & fileNameFlag, 0);
    // Bytes 4 to 7 hold the time stamp, where zero means that none is given.
    QCOMPARE(header.mid(4, 4), QByteArray(4, '\0'));
    constexpr char bestCompression = 2;
    // Byte 8 records how the compressor worked, and 2 stands for its slowest, strongest setting.
    QCOMPARE(header.at(8), bestCompression);
    // The header alone proves little, so the contents must unpack too; an unreadable file becomes
    // an empty array and fails.
    QVERIFY(gunzipped(installed(path)).value_or(QByteArray()).size() > 0);
    // Dropping the last three characters turns "zindrel.1.gz" into "zindrel.1".
    QVERIFY(!QFileInfo::exists(installed(path.chopped(3))));
}

void PackagingTest::manPageRenders_data()
{
    QTest::addColumn<QString>("page");

    QTest::newRow("window program") << u"zindrel"_s;
    QTest::newRow("console program") << u"zindrel-console"_s;
}

void PackagingTest::manPageRenders()
{
    QFETCH(QString, page);

    const QString groff = QStandardPaths::findExecutable(u"groff"_s);
    if (groff.isEmpty())
        QSKIP("groff is not installed (Debian package groff-base)");
    const std::optional<QByteArray> text
        = gunzipped(installed(u"share/man/man1/%1.1.gz"_s.arg(page)));
    QVERIFY(text);
    // Unpacked beside the prefix, not inside it, so the later comparison of the package with the
    // installed tree sees no extra file.
    const QString path = directory_.filePath(page + u".1"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(*text) == text->size());
    // Closing writes out what is still buffered; groff would otherwise read an incomplete page.
    file.close();
    // Switches on all warnings and suppresses the rendered page, since only the complaints matter.
    const Finished rendering = run(groff, { u"-man"_s, u"-Tutf8"_s, u"-ww"_s, u"-z"_s, path });
    QVERIFY2(succeeded(rendering), describe(rendering).constData());
    // Warnings go to standard error and need not change the exit code, so the stream must be empty
    // as well.
    QVERIFY2(rendering.error.isEmpty(), rendering.error.constData());
    // The title line comes first and carries the page's name in capitals, as in ".TH ZINDREL 1 ".
    QVERIFY(text->startsWith(".TH " + page.toUpper().toLatin1() + " 1 "));
}

// The newest entry, at the top, is the version packaged: a version raised without a new entry
// fails here.
void PackagingTest::changelogNamesThisVersion()
{
    const std::optional<QByteArray> text
        = gunzipped(installed(u"share/doc/zindrel/changelog.gz"_s));
    QVERIFY(text);
    const QByteArray top = text->left(text->indexOf('\n'));
    // A top line such as "zindrel (1.0) unstable; urgency=low" is compared up to the semicolon, so
    // the urgency is free to change.
    QCOMPARE(top.left(top.indexOf(';')), "zindrel (" + QByteArray(Zindrel::version) + ") unstable");
}

void PackagingTest::helpOption_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("long") << QStringList { u"--help"_s };
    QTest::newRow("short") << QStringList { u"-h"_s };
    // Qt's options come first, one of them with a value, and must not be reported as unknown or
    // hide the request for help.
    QTest::newRow("after Qt's own options")
        << QStringList { u"-style"_s, u"fusion"_s, u"-reverse"_s, u"--help"_s };
}

void PackagingTest::helpOption()
{
    QFETCH(QStringList, arguments);

    // Help has to be printed and the program ended successfully although no display can be
    // reached.
    const Finished help = run(program(), arguments, withoutDisplay());
    QVERIFY2(succeeded(help), describe(help).constData());
    const QString text = QString::fromLocal8Bit(help.output);
    // Each part is looked for on its own, so the layout and the order of the help text may change
    // freely.
    for (const QString &part :
        { u"Usage: "_s, u"Chat program for IP-based Networks"_s, u"-h, --help"_s,
            u"-v, --version"_s, u"--settings <path>"_s, u"--user-settings"_s, u"--minimized"_s })
        QVERIFY2(text.contains(part), qPrintable(part + u" is not in:\n"_s + text));
}

void PackagingTest::versionOption_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("long") << QStringList { u"--version"_s };
    QTest::newRow("short") << QStringList { u"-v"_s };
    // Asks for the X11 platform while no display is set: the version must be printed before Qt
    // tries to connect to one.
    QTest::newRow("after Qt's own options")
        << QStringList { u"-platform"_s, u"xcb"_s, u"-reverse"_s, u"--version"_s };
}

void PackagingTest::versionOption()
{
    QFETCH(QStringList, arguments);

    const Finished version = run(program(), arguments, withoutDisplay());
    QVERIFY2(succeeded(version), describe(version).constData());
    // Compares the whole output, so a stray line on standard output fails too.
    QCOMPARE(QString::fromLocal8Bit(version.output),
        u"Zindrel %1\n"_s.arg(QLatin1String(Zindrel::version)));
}

void PackagingTest::unknownOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The message names the option without its dashes, in the long form and in the short one.
    QTest::newRow("long") << QStringList { u"--colour"_s } << u"Unknown option 'colour'"_s;
    QTest::newRow("short") << QStringList { u"-x"_s } << u"Unknown option 'x'"_s;
    QTest::newRow("beside Qt's own options")
        << QStringList { u"-style"_s, u"fusion"_s, u"--colour"_s } << u"Unknown option 'colour'"_s;
}

// Told only once QApplication has taken its own options, so on a platform without a display.
void PackagingTest::unknownOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcessEnvironment environment = withoutDisplay();
    // Has to come after the removal in withoutDisplay(), which takes out the same variable.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const Finished refused = run(program(), arguments, environment);
    // succeeded() does not fit here because an exit code of 1 is expected; only a failed start, a
    // timeout or a crash is ruled out.
    QVERIFY2(refused.failure.isEmpty() && refused.normalExit, describe(refused).constData());
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(
        QString::fromLocal8Bit(refused.error).contains(message), describe(refused).constData());
}

QByteArray PackagingTest::packageField(const QString &name)
{
    const Finished field = run(u"dpkg-deb"_s, { u"--field"_s, package_, name });
    // With a single field named, dpkg-deb prints just its value. An error gives an empty array,
    // which looks the same as a field that is missing.
    return succeeded(field) ? field.output.trimmed() : QByteArray();
}

void PackagingTest::packageField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    // Asked of the system instead of written down, so the row holds on every architecture the
    // package is built for.
    const Finished architecture = run(u"dpkg"_s, { u"--print-architecture"_s });
    QTest::newRow("name") << u"Package"_s << u"zindrel"_s;
    QTest::newRow("version") << u"Version"_s << QString::fromLatin1(Zindrel::version);
    QTest::newRow("architecture") << u"Architecture"_s
                                  << QString::fromLatin1(architecture.output.trimmed());
    QTest::newRow("section") << u"Section"_s << u"net"_s;
    QTest::newRow("maintainer") << u"Maintainer"_s << u"Oskarn <oskarn@example.org>"_s;
    QTest::newRow("fonts for the control pictures and the About box")
        << u"Recommends"_s << u"fonts-symbola, fonts-dejavu-core"_s;
}

void PackagingTest::packageField()
{
    QFETCH(QString, field);
    QFETCH(QString, value);

    // A missing tool skips the test, but tools that are present and made no package are a failure,
    // shown with cpack's output.
    if (!packageMissing_.isEmpty())
        QSKIP(qPrintable(packageMissing_ + u" is not installed (Debian package dpkg-dev)"_s));
    QVERIFY2(!package_.isEmpty(), packageFailure_.constData());
    QCOMPARE(QString::fromUtf8(packageField(field)), value);
}

void PackagingTest::packageDependency_data()
{
    QTest::addColumn<QString>("package");

    QTest::newRow("Qt widgets") << u"libqt6widgets6"_s;
    QTest::newRow("Qt GUI") << u"libqt6gui6"_s;
    QTest::newRow("Qt core") << u"libqt6core6"_s;
    QTest::newRow("C++ library") << u"libstdc++6"_s;
    QTest::newRow("C library") << u"libc6"_s;
}

// Found by dpkg-shlibdeps, which writes the lowest version that has every symbol used.
void PackagingTest::packageDependency()
{
    QFETCH(QString, package);

    if (!packageMissing_.isEmpty())
        QSKIP(qPrintable(packageMissing_ + u" is not installed (Debian package dpkg-dev)"_s));
    QVERIFY2(!package_.isEmpty(), packageFailure_.constData());
    const QByteArray depends = packageField(u"Depends"_s);
    const auto packages = dependencies(depends);
    QVERIFY2(packages.contains(package), depends.constData());
    // A bare package name is not enough: the entry must carry a lowest version, as in "(>=
    // 6.4.0)". On failure the whole field is shown.
    QVERIFY2(packages.value(package).startsWith(u"(>= "_s), depends.constData());
}

void PackagingTest::packageHoldsInstalledTree()
{
    if (!packageMissing_.isEmpty())
        QSKIP(qPrintable(packageMissing_ + u" is not installed (Debian package dpkg-dev)"_s));
    QVERIFY2(!package_.isEmpty(), packageFailure_.constData());
    // A folder of its own next to the prefix, so the two trees do not mix.
    const QString unpacked = directory_.filePath(u"unpacked"_s);
    const Finished extraction = run(u"dpkg-deb"_s, { u"--extract"_s, package_, unpacked });
    QVERIFY2(succeeded(extraction), describe(extraction).constData());

    const QStringList packaged = filesUnder(unpacked);
    // Rules out that two empty lists pass as equal below.
    QVERIFY(packaged.contains(u"usr/bin/zindrel"_s));
    QStringList expected;
    // The package installs under usr, so "bin/zindrel" becomes "usr/bin/zindrel". Putting the same
    // text before every path keeps the sorted order, and no second sort is needed.
    for (const QString &path : filesUnder(prefix_))
        expected << u"usr/"_s + path;
    // Compares names only, in both directions: a file missing from the package fails, and so does
    // one that only the package has.
    QCOMPARE(packaged, expected);
}

// Debian's own checker of packages: any error or warning fails, notes and pedantic remarks do
// not.
void PackagingTest::lintianFindsNoFault()
{
    const QString lintian = QStandardPaths::findExecutable(u"lintian"_s);
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (Debian package lintian)");
    if (!packageMissing_.isEmpty())
        QSKIP(qPrintable(packageMissing_ + u" is not installed (Debian package dpkg-dev)"_s));
    QVERIFY2(!package_.isEmpty(), packageFailure_.constData());
    // Makes the exit code reflect errors and warnings, and asks for an explanation of each
    // finding.
    const Finished check
        = run(lintian, { u"--fail-on"_s, u"error,warning"_s, u"--info"_s, package_ });
    // Only the lines of the findings are gathered, so the report of a failure is not buried under
    // the explanations.
    QByteArrayList faults;
    for (const QByteArray &line : check.output.split('\n')) {
        if (line.startsWith("E: ") || line.startsWith("W: "))
            faults << line;
    }
    QVERIFY2(faults.isEmpty(), faults.join('\n').constData());
    // Checked second, so findings are reported first; this one catches a lintian that crashed,
    // timed out or failed without naming a fault.
    QVERIFY2(succeeded(check), describe(check).constData());
}

QTEST_GUILESS_MAIN(PackagingTest)
#include "PackagingTest.moc"
