/*
 * Turns the arguments of zindrel-console into one ConsoleOptions value or the text of one error.
 * parse() walks the arguments once: isOption() recognizes an option that takes a value, valueOf()
 * fetches that value and moves the index past it, and values that can be wrong are checked on the
 * spot. Errors travel back through options.error, which ends the walk, so the first one found is
 * the one kept. Only after a walk without errors are the flags weighed against each other to
 * choose the mode. Nothing here prints or exits.
 */
#include "ConsoleOptions.h"

#include "ChatEngine.h"
#include "TextEncoding.h"
#include "WinsockError.h"
#include "ZindrelVersion.h"

#include <optional>

namespace {

// "--name=value" gives the value; "--name" takes the next argument, whatever it starts with,
// so that a line to send may begin with a dash.
std::optional<std::string> valueOf(std::string_view name,
    const std::vector<std::string_view> &arguments, std::size_t &index, std::string &error)
{
    const std::string_view argument = arguments[index];
    // parse() has matched the argument with isOption() before, so a '=' right after the name is
    // the separator. Only that one counts: "--send=a=b" gives "a=b", and "--send=" gives an empty
    // value without an error.
    if (argument.size() > name.size() && argument[name.size()] == '=')
        return std::string(argument.substr(name.size() + 1));
    if (index + 1 >= arguments.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
    }
    // The caller's index moves onto the value, so the ++i of parse() then steps past it. With
    // "--send" at 0 and "--listen" at 1, the index becomes 1, the text to send is "--listen", and
    // the walk goes on at 2 with listening still off.
    return std::string(arguments[++index]);
}

// Looking at the character after the name keeps a longer word from matching: "--tomato" is not
// "--to", and parse() reports it as an unknown option.
bool isOption(std::string_view argument, std::string_view name)
{
    return argument == name
        || (argument.size() > name.size() && argument.substr(0, name.size()) == name
            && argument[name.size()] == '=');
}

// A numeric address, never a name: a name the resolver does not know would send to everyone.
PeerAddress onlyToAddress(const std::string &text, std::string &error)
{
    const PeerAddress address = PeerAddress::parse(text, 0);
    // refusalFor() is asked only about text that parsed as an address. The address is returned
    // even when it is refused, so the caller has to go by the error, not by the result.
    if (address.family == PeerAddress::Family::None)
        error = "--to needs a numeric address, IPv4 or IPv6, not \"" + text + "\"";
    else if (const int refusal = ChatEngine::refusalFor(address); refusal != 0)
        error = "--to " + text + ": Send Error #" + std::to_string(refusal) + " ("
            + winsockErrorText(refusal) + ")";
    return address;
}

} // namespace

ConsoleOptions ConsoleOptions::parse(const std::vector<std::string_view> &arguments)
{
    ConsoleOptions options;
    // Whether an option was given is kept apart from its value, because "--send=" leaves sendText
    // as empty as no --send at all.
    bool send = false;
    bool listen = false;
    bool help = false;
    bool version = false;
    bool settingsGiven = false;
    bool encodingGiven = false;
    bool toGiven = false;
    for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string_view argument = arguments[i];
        if (isOption(argument, "--send")) {
            // A second --send would silently replace the first text, so it is refused before its
            // value is read. The other options with a value do the same; plain flags such as
            // --listen may be repeated, since setting them again changes nothing.
            if (send) {
                options.error = "--send given twice";
                break;
            }
            send = true;
            if (auto value = valueOf("--send", arguments, i, options.error))
                options.sendText = std::move(*value);
        } else if (isOption(argument, "--settings")) {
            if (settingsGiven) {
                options.error = "--settings given twice";
                break;
            }
            settingsGiven = true;
            if (auto value = valueOf("--settings", arguments, i, options.error)) {
                options.settingsPath = std::move(*value);
                // An empty path means "option not given" to the session, which would then quietly
                // read zindrel.ini from the current directory, so "--settings=" must end in an
                // error.
                if (options.settingsPath.empty())
                    options.error = "--settings needs a file name";
            }
        } else if (isOption(argument, "--encoding")) {
            if (encodingGiven) {
                options.error = "--encoding given twice";
                break;
            }
            encodingGiven = true;
            if (auto value = valueOf("--encoding", arguments, i, options.error)) {
                if (const auto encoding = TextEncoding::named(*value))
                    options.textEncoding = encoding->name();
                else
                    options.error
                        = "unknown encoding \"" + *value + "\" (see --help for the names)";
            }
        } else if (isOption(argument, "--to")) {
            if (toGiven) {
                options.error = "--to given twice";
                break;
            }
            toGiven = true;
            if (auto value = valueOf("--to", arguments, i, options.error))
                options.onlyTo = onlyToAddress(*value, options.error);
        } else if (argument == "--listen") {
            listen = true;
        } else if (argument == "--show-time") {
            options.showTime = true;
        } else if (argument == "--show-private") {
            options.showPrivate = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            // Has to stay behind the known options, which begin with a dash too. The plain flags
            // are compared whole, so "--listen=yes" ends up here. substr(0, 1) is valid on an
            // empty argument as well, which then goes to the last branch.
            version = true;
        } else if (argument.substr(0, 1) == "-") {
            options.error = "unknown option " + std::string(argument);
        } else {
            options.error = "unexpected argument " + std::string(argument)
                + " (a line to send goes after --send)";
        }
    }
    if (!options.error.empty())
        return options;

    // The order decides: --help wins over --version, and both win over the conflicts below, so
    // "--send x --listen --help" shows the help. An unknown option next to --help is still an
    // error, because the walk has returned by then. With none of these flags the mode keeps its
    // default, Chat, where --to is allowed.
    if (help)
        options.mode = Mode::Help;
    else if (version)
        options.mode = Mode::Version;
    else if (send && listen)
        options.error = "--send and --listen exclude each other";
    else if (send && options.showTime)
        options.error = "--show-time has no meaning with --send, which receives nothing";
    else if (send && options.showPrivate)
        options.error = "--show-private has no meaning with --send, which receives nothing";
    else if (listen && toGiven)
        options.error = "--to has no meaning with --listen, which sends nothing";
    else if (send)
        options.mode = Mode::Send;
    else if (listen)
        options.mode = Mode::Listen;
    return options;
}

std::string ConsoleOptions::usage()
{
    // The text repeats values defined elsewhere: the mark of --show-private is
    // ConsoleOptions::privateMark, and the exit statuses are the constants of ConsoleSession. A
    // change there has to be made here too.
    return "Usage: zindrel-console [--settings PATH] [--encoding NAME] [--show-time]\n"
           "                       [--show-private] [--to ADDRESS | --listen]\n"
           "       zindrel-console [--settings PATH] [--encoding NAME] [--to ADDRESS]\n"
           "                       --send TEXT\n"
           "Chat on the LAN from a terminal or a script, with the settings of zindrel.ini.\n"
           "\n"
           "With no option every line received is written to standard output, and every line\n"
           "read from standard input is sent, until the input ends or SIGINT or SIGTERM comes.\n"
           "\n"
           "  --send TEXT      send TEXT as one line and exit; binds no receive socket\n"
           "  --listen         only receive; standard input is not read\n"
           "  --show-time      put the time of day in front of every line received\n"
           "  --to ADDRESS     send the lines of this run to the copy at ADDRESS alone (a\n"
           "                   numeric IPv4 or IPv6 address), at the settings' port; not "
           "encrypted\n"
           "  --show-private   begin each line received that was sent to this computer alone\n"
           "                   with \"(only to you) \"\n"
           "  --settings PATH  read the settings from PATH instead of ./zindrel.ini\n"
           "  --encoding NAME  send lines in NAME for this run, in place of the settings'\n"
           "                   text_encoding; received bytes that are not UTF-8 are read in\n"
           "                   NAME when it is a legacy code page, else in windows-1252.\n"
           "                   NAME: UTF-8, windows-1250 to windows-1258, ISO-8859-1 to\n"
           "                   ISO-8859-16, KOI8-R, KOI8-U or IBM866\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Exit status: 0 when done (for --send: the line went out), 1 when --send could not\n"
           "send its line, 2 for a bind or receive error, a settings file that cannot be read,\n"
           "an output that cannot be written or a command line not understood.\n";
}

std::string ConsoleOptions::versionText()
{
    return std::string("zindrel-console ") + Zindrel::version + "\n";
}
