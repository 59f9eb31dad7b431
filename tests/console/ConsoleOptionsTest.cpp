/*
 * Checks the console's command line parser as a plain function from arguments to a ConsoleOptions
 * value, without starting a process. The data functions list arguments as byte arrays,
 * argumentsOf() turns them into the views that parse() takes, and the tests compare the resulting
 * fields. Accepted command lines are spread over three tables by the fields they look at and have
 * to leave the error empty; refused() compares the error text alone. Several options appear both
 * as two arguments and joined by an equals sign, so that both spellings stay covered.
 */
#include "ConsoleOptions.h"

#include "ZindrelVersion.h"

#include <QTest>

#include <string>
#include <vector>

using Mode = ConsoleOptions::Mode;
// Lets QTest keep a Mode in a data column and QFETCH take it out again; it has to stand at
// namespace scope, before the first such use.
Q_DECLARE_METATYPE(ConsoleOptions::Mode)

class ConsoleOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void encoding_data();
    void encoding();
    void privateLines_data();
    void privateLines();
    void refused_data();
    void refused();
    void versionText();
};

// The views borrow the bytes of the list's arrays and copy nothing, so the list has to outlive the
// vector. The tests pass a fetched local variable, which lives until the test ends.
static std::vector<std::string_view> argumentsOf(const QList<QByteArray> &list)
{
    std::vector<std::string_view> arguments;
    // The size is passed along rather than found by a search for a zero byte, so an argument
    // reaches the parser at its full length.
    for (const QByteArray &argument : list)
        arguments.emplace_back(argument.constData(), static_cast<std::size_t>(argument.size()));
    return arguments;
}

void ConsoleOptionsTest::parse_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("sendText");
    QTest::addColumn<QByteArray>("settingsPath");
    QTest::addColumn<bool>("showTime");

    using L = QList<QByteArray>;
    QTest::newRow("nothing: chat") << L {} << Mode::Chat << QByteArray() << QByteArray() << false;
    QTest::newRow("listen") << L { "--listen" } << Mode::Listen << QByteArray() << QByteArray()
                            << false;
    QTest::newRow("show time") << L { "--show-time" } << Mode::Chat << QByteArray() << QByteArray()
                               << true;
    QTest::newRow("listen with time")
        << L { "--show-time", "--listen" } << Mode::Listen << QByteArray() << QByteArray() << true;
    QTest::newRow("send") << L { "--send", "hello all" } << Mode::Send << QByteArray("hello all")
                          << QByteArray() << false;
    // Only the first equals sign parts the option from its value: "--send=a=b" sends "a=b".
    QTest::newRow("send with equals sign")
        << L { "--send=a=b" } << Mode::Send << QByteArray("a=b") << QByteArray() << false;
    // The argument after --send is its text whatever it looks like, so "--help" here is a line to
    // send and the mode is Send, not Help.
    QTest::newRow("send text that starts with a dash")
        << L { "--send", "--help" } << Mode::Send << QByteArray("--help") << QByteArray() << false;
    // The text is empty here just as it is without --send, so the mode alone tells the two apart.
    QTest::newRow("send empty text: the sender refuses it, not the parser")
        << L { "--send", "" } << Mode::Send << QByteArray() << QByteArray() << false;
    QTest::newRow("settings") << L { "--settings", "/etc/z.ini", "--listen" } << Mode::Listen
                              << QByteArray() << QByteArray("/etc/z.ini") << false;
    QTest::newRow("settings with equals sign")
        << L { "--settings=dir/z.ini", "--send", "x" } << Mode::Send << QByteArray("x")
        << QByteArray("dir/z.ini") << false;
    // Help is the result even though --listen came first and had already named another mode.
    QTest::newRow("help wins over the rest")
        << L { "--listen", "--help" } << Mode::Help << QByteArray() << QByteArray() << false;
    QTest::newRow("short help") << L { "-h" } << Mode::Help << QByteArray() << QByteArray()
                                << false;
    QTest::newRow("version") << L { "--version" } << Mode::Version << QByteArray() << QByteArray()
                             << false;
}

void ConsoleOptionsTest::parse()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Mode, mode);
    QFETCH(QByteArray, sendText);
    QFETCH(QByteArray, settingsPath);
    QFETCH(bool, showTime);

    const ConsoleOptions options = ConsoleOptions::parse(argumentsOf(arguments));
    // The error comes first: QCOMPARE leaves the test at the first difference, so a command line
    // refused by mistake shows its reason instead of a wrong mode.
    QCOMPARE(options.error, std::string());
    QCOMPARE(options.mode, mode);
    // Both sides are made QByteArray because QCOMPARE wants like types. A null array equals an
    // empty one, so QByteArray() in a row simply means no text.
    QCOMPARE(QByteArray::fromStdString(options.sendText), sendText);
    QCOMPARE(QByteArray::fromStdString(options.settingsPath), settingsPath);
    QCOMPARE(options.showTime, showTime);
}

void ConsoleOptionsTest::encoding_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("textEncoding");

    using L = QList<QByteArray>;
    // An empty textEncoding is how the caller learns that the option was absent and the settings
    // apply.
    QTest::newRow("not given: the settings decide")
        << L { "--listen" } << Mode::Listen << QByteArray();
    QTest::newRow("a legacy page")
        << L { "--encoding", "windows-1250" } << Mode::Chat << QByteArray("windows-1250");
    // The result holds the canonical spelling rather than what was typed: "koi8-r" becomes
    // "KOI8-R", and in the next rows "cp1252" becomes "windows-1252".
    QTest::newRow("any letter case, canonical name kept")
        << L { "--encoding=koi8-r", "--listen" } << Mode::Listen << QByteArray("KOI8-R");
    QTest::newRow("an alias") << L { "--send", "x", "--encoding", "cp1252" } << Mode::Send
                              << QByteArray("windows-1252");
    QTest::newRow("UTF-8") << L { "--encoding", "utf8" } << Mode::Chat << QByteArray("UTF-8");
}

void ConsoleOptionsTest::encoding()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Mode, mode);
    QFETCH(QByteArray, textEncoding);

    const ConsoleOptions options = ConsoleOptions::parse(argumentsOf(arguments));
    QCOMPARE(options.error, std::string());
    QCOMPARE(options.mode, mode);
    QCOMPARE(QByteArray::fromStdString(options.textEncoding), textEncoding);
}

void ConsoleOptionsTest::privateLines_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("onlyTo"); // the address as text; empty: everyone
    QTest::addColumn<bool>("showPrivate");

    using L = QList<QByteArray>;
    QTest::newRow("neither") << L {} << Mode::Chat << QByteArray() << false;
    QTest::newRow("to one address")
        << L { "--to", "192.0.2.2" } << Mode::Chat << QByteArray("192.0.2.2") << false;
    QTest::newRow("to one address, with equals sign, for one line")
        << L { "--to=10.77.0.2", "--send", "hi" } << Mode::Send << QByteArray("10.77.0.2") << false;
    QTest::newRow("IPv4-mapped address: the IPv4 address")
        << L { "--to", "::ffff:192.0.2.2" } << Mode::Chat << QByteArray("192.0.2.2") << false;
    QTest::newRow("IPv6 address") << L { "--to", "fd00::7" } << Mode::Chat << QByteArray("fd00::7")
                                  << false;
    // Brackets are accepted and dropped, and the hexadecimal digits come out in lower case:
    // "[FD00::7]" becomes "fd00::7".
    QTest::newRow("IPv6 address in brackets")
        << L { "--to", "[FD00::7]" } << Mode::Chat << QByteArray("fd00::7") << false;
    QTest::newRow("show private") << L { "--show-private" } << Mode::Chat << QByteArray() << true;
    QTest::newRow("show private while listening")
        << L { "--listen", "--show-private" } << Mode::Listen << QByteArray() << true;
    QTest::newRow("both") << L { "--show-private", "--to", "192.0.2.1" } << Mode::Chat
                          << QByteArray("192.0.2.1") << true;
}

void ConsoleOptionsTest::privateLines()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Mode, mode);
    QFETCH(QByteArray, onlyTo);
    QFETCH(bool, showPrivate);

    const ConsoleOptions options = ConsoleOptions::parse(argumentsOf(arguments));
    QCOMPARE(options.error, std::string());
    QCOMPARE(options.mode, mode);
    QCOMPARE(QByteArray::fromStdString(options.onlyTo.hostText()), onlyTo);
    // Holds the two signs of "no address" together: the family is None exactly when the row
    // expects an empty host text. A host text that is right beside a wrong family fails here.
    QCOMPARE(options.onlyTo.family != PeerAddress::Family::None, !onlyTo.isEmpty());
    QCOMPARE(options.showPrivate, showPrivate);
}

// The texts are complete but carry no program name; the program puts "zindrel-console: " before
// them when it prints them.
void ConsoleOptionsTest::refused_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("error");

    using L = QList<QByteArray>;
    QTest::newRow("unknown option") << L { "--loud" } << QByteArray("unknown option --loud");
    QTest::newRow("text without --send")
        << L { "hello" }
        << QByteArray("unexpected argument hello (a line to send goes after --send)");
    QTest::newRow("send without its text") << L { "--send" } << QByteArray("--send needs a value");
    QTest::newRow("settings without its path")
        << L { "--listen", "--settings" } << QByteArray("--settings needs a value");
    // A missing value and an empty one are told apart: "--settings" at the end of the line needs a
    // value, while "--settings=" has one that names no file.
    QTest::newRow("settings with an empty path")
        << L { "--settings=" } << QByteArray("--settings needs a file name");
    QTest::newRow("send twice") << L { "--send", "a", "--send", "b" }
                                << QByteArray("--send given twice");
    QTest::newRow("settings twice")
        << L { "--settings", "a", "--settings", "b" } << QByteArray("--settings given twice");
    // The message names --send first although --listen was given first, so its wording does not
    // follow the order of the arguments.
    QTest::newRow("send and listen")
        << L { "--listen", "--send", "a" } << QByteArray("--send and --listen exclude each other");
    QTest::newRow("send with time")
        << L { "--send", "a", "--show-time" }
        << QByteArray("--show-time has no meaning with --send, which receives nothing");
    // The name is quoted as typed, since there is no canonical form of an unknown one.
    QTest::newRow("unknown encoding") << L { "--encoding", "windows-9999" }
                                      << QByteArray("unknown encoding \"windows-9999\" (see --help "
                                                    "for the names)");
    // Shift_JIS is a real encoding but a multi-byte one, and it is refused in the same words as a
    // name that does not exist.
    QTest::newRow("multi-byte encoding") << L { "--encoding=Shift_JIS" }
                                         << QByteArray("unknown encoding \"Shift_JIS\" (see --help "
                                                       "for the names)");
    QTest::newRow("encoding without its name")
        << L { "--encoding" } << QByteArray("--encoding needs a value");
    QTest::newRow("encoding twice") << L { "--encoding", "UTF-8", "--encoding", "KOI8-R" }
                                    << QByteArray("--encoding given twice");
    // The whole argument is repeated, value included, because "--listen=yes" as a whole is not an
    // option.
    QTest::newRow("option name with a value it does not take")
        << L { "--listen=yes" } << QByteArray("unknown option --listen=yes");
    QTest::newRow("to a host name") << L { "--to",
        "pc-b" } << QByteArray("--to needs a numeric address, IPv4 or IPv6, not \"pc-b\"");
    QTest::newRow("to an address with a port")
        << L { "--to=192.0.2.2:6540" }
        << QByteArray("--to needs a numeric address, IPv4 or IPv6, not \"192.0.2.2:6540\"");
    QTest::newRow("to an address of three parts") << L { "--to",
        "192.0.2" } << QByteArray("--to needs a numeric address, IPv4 or IPv6, not \"192.0.2\"");
    // Unlike "--to" without a value, "--to=" has an empty one, which then fails as an address.
    QTest::newRow("to nothing") << L { "--to=" }
                                << QByteArray(
                                       "--to needs a numeric address, IPv4 or IPv6, not \"\"");
    QTest::newRow("to without its address") << L { "--to" } << QByteArray("--to needs a value");
    QTest::newRow("to twice") << L { "--to", "192.0.2.1", "--to", "192.0.2.2" }
                              << QByteArray("--to given twice");
    QTest::newRow("to while listening") << L { "--listen", "--to",
        "192.0.2.2" } << QByteArray("--to has no meaning with --listen, which sends nothing");
    QTest::newRow("show private with send")
        << L { "--send", "a", "--show-private" }
        << QByteArray("--show-private has no meaning with --send, which receives nothing");
}

// Compares nothing but the error, so the other fields of a refused command line are left open and
// callers have to look at the error first.
void ConsoleOptionsTest::refused()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, error);
    QCOMPARE(QByteArray::fromStdString(ConsoleOptions::parse(argumentsOf(arguments)).error), error);
}

// Takes the number from Zindrel::version, so a new version needs no change here. The line break
// belongs to the text.
void ConsoleOptionsTest::versionText()
{
    QCOMPARE(
        ConsoleOptions::versionText(), std::string("zindrel-console ") + Zindrel::version + "\n");
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ConsoleOptionsTest)
#include "ConsoleOptionsTest.moc"
