#include "ConsoleSession.h"

#include "AddressResolution.h"
#include "ChatEngine.h"
#include "ChatLine.h"
#include "ConsoleSink.h"
#include "InputLines.h"
#include "LineSender.h"
#include "SettingsStore.h"
#include "StopSignals.h"
#include "TextEncoding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t readChunk = 65536;

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

ConsoleSession::ConsoleSession(ConsoleOptions options, int inputFd, int outputFd, int errorFd)
    : options_(std::move(options))
    , inputFd_(inputFd)
    , outputFd_(outputFd)
    , errorFd_(errorFd)
{
}

int ConsoleSession::run()
{
    auto settings = loadSettings();
    if (!settings)
        return exitFailed;
    if (!options_.textEncoding.empty())
        settings->textEncoding = options_.textEncoding;
    else if (!TextEncoding::named(settings->textEncoding))
        report("zindrel-console: the settings' text_encoding \"" + settings->textEncoding
            + "\" is not an encoding zindrel-console knows; lines are sent as UTF-8");
    if (options_.mode == ConsoleOptions::Mode::Send)
        return sendOne(*settings);
    return chat(*settings);
}

// A missing zindrel.ini in the current directory means the defaults, as for the window; a file
// named on the command line must be there, since the defaults would broadcast to everyone.
std::optional<NetworkSettings> ConsoleSession::loadSettings()
{
    if (options_.settingsPath.empty())
        return SettingsStore().load();
    const int fd = ::open(options_.settingsPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {
    };
    const int error = fd < 0 ? errno : ::fstat(fd, &status) != 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (error != 0 || !S_ISREG(status.st_mode)) {
        report("zindrel-console: cannot read the settings file " + options_.settingsPath + ": "
            + (error != 0 ? std::strerror(error) : "not a regular file"));
        return std::nullopt;
    }
    return SettingsStore(options_.settingsPath).load();
}

int ConsoleSession::sendOne(const NetworkSettings &settings)
{
    LineSender sender(settings);
    const SendResult result = options_.onlyTo.family == PeerAddress::Family::None
        ? sender.send(options_.sendText)
        : sender.send(options_.sendText, options_.onlyTo);
    if (result.sent())
        return exitDone;
    report(result.reason());
    return exitNotSent;
}

int ConsoleSession::chat(const NetworkSettings &settings)
{
    StopSignals signals;
    ConsoleSink sink(TextEncoding::legacyPageFor(settings.textEncoding),
        options_.showPrivate ? ConsoleOptions::privateMark : "");
    if (!signals.isValid() || !sink.isValid()) {
        report(std::string("zindrel-console: cannot make a pipe: ") + std::strerror(errno));
        return exitFailed;
    }
    ChatEngine engine(TimeSource::system(), localHostName, addressLookup_);
    engine.setShowTime(options_.showTime);
    // An address of the send list came in on the lookup thread: the loop sends what waited.
    engine.setWaitingLinesHandler([&sink] { sink.addressesAnswered(); });
    {
        const StopSignals::BlockedScope blocked;
        engine.start(settings, sink);
    }

    InputLines input;
    bool bound = false;
    bool reading = options_.mode == ConsoleOptions::Mode::Chat;
    int status = exitDone;
    // After the input's end the session stays for the lines that wait for an address, unless a
    // stop signal comes.
    for (bool running = true; (running || engine.waitingLines() != 0) && !signals.received();) {
        std::array<pollfd, 3> waits { {
            { signals.descriptor(), POLLIN, 0 },
            { sink.descriptor(), POLLIN, 0 },
            { inputFd_, POLLIN, 0 },
        } };
        // Standard input waits until the receiver is bound: a console that cannot receive
        // fails before it sends anything.
        const nfds_t count = bound && reading ? 3 : 2;
        if (::poll(waits.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            report(std::string("zindrel-console: poll failed: ") + std::strerror(errno));
            status = exitFailed;
            break;
        }
        if (signals.received())
            break;
        if (waits[1].revents != 0) {
            const bool receiving = takeReports(engine, sink, signals, bound, status);
            running = running && receiving;
            if (!receiving)
                break;
        }
        if (running && count == 3 && waits[2].revents != 0) {
            running = readInput(engine, input);
            reading = reading && running;
        }
    }

    engine.setWaitingLinesHandler({});
    const std::vector<SendResult> unsent = engine.stop();
    for (const SendResult &line : unsent)
        report("zindrel-console: not sent (no address for " + joined(line.waitingFor)
            + " yet): " + line.text);
    if (!unsent.empty() && status == exitDone)
        status = exitNotSent;
    // What came before the stop is still written out.
    if (status == exitDone && !signals.received())
        takeReports(engine, sink, signals, bound, status);
    return status;
}

bool ConsoleSession::takeReports(
    ChatEngine &engine, ConsoleSink &sink, const StopSignals &signals, bool &bound, int &status)
{
    ConsoleSink::Batch batch = sink.take();
    bound = bound || batch.bound;
    if (batch.addressesAnswered) {
        for (const SendResult &result : engine.sendWaiting())
            reportSendResult(result);
    }
    if (!batch.output.empty()) {
        switch (writeOutput(batch.output, signals)) {
        case Output::Written:
            break;
        case Output::Gone: // whoever read the output has had enough: as at the input's end
        case Output::Stopped:
            return false;
        case Output::Failed:
            status = exitFailed;
            return false;
        }
    }
    if (batch.overflow != 0)
        report(
            std::to_string(batch.overflow) + " lines dropped: the output was not read fast enough");
    if (!batch.droppedNotice.empty())
        report(batch.droppedNotice);
    if (batch.failure) {
        report(*batch.failure);
        status = exitFailed;
        return false;
    }
    return true;
}

bool ConsoleSession::readInput(ChatEngine &engine, InputLines &input)
{
    std::string buffer(readChunk, '\0');
    const ssize_t got = ::read(inputFd_, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (got > 0) {
        buffer.resize(static_cast<std::size_t>(got));
        for (const InputLines::Line &line : input.feed(buffer))
            sendInputLine(engine, line.text, line.length);
        return true;
    }
    // The end of the input, or an input that cannot be read, which ends it as well.
    if (got < 0)
        report(std::string("zindrel-console: cannot read standard input: ") + std::strerror(errno));
    if (const auto last = input.finish())
        sendInputLine(engine, last->text, last->length);
    return false;
}

void ConsoleSession::sendInputLine(ChatEngine &engine, const std::string &text, std::size_t length)
{
    SendResult result;
    if (length > text.size()) {
        // Only the start of the line was kept; its length alone refuses it.
        result.status = SendResult::Status::TooLong;
        result.bytes = composeChatLine(systemHostName(), {}).size() + length;
    } else {
        // The engine may start a host-name lookup thread here; it must not take the signals.
        const StopSignals::BlockedScope blocked;
        result = options_.onlyTo.family == PeerAddress::Family::None
            ? engine.send(text)
            : engine.send(text, options_.onlyTo);
    }
    reportSendResult(result);
}

void ConsoleSession::reportSendResult(const SendResult &result)
{
    // A line that waits for an address is told of when it has gone, or failed.
    if (result.status == SendResult::Status::Empty || result.status == SendResult::Status::Waiting)
        return;
    // A sent line has a reason only when some addresses of the list did not take it.
    if (const std::string reason = result.reason(); !reason.empty())
        report(reason);
}

ConsoleSession::Output ConsoleSession::writeOutput(
    std::string_view text, const StopSignals &signals)
{
    while (!text.empty()) {
        const ssize_t written = ::write(outputFd_, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) {
            if (signals.received())
                return Output::Stopped;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            std::array<pollfd, 2> waits { {
                { outputFd_, POLLOUT, 0 },
                { signals.descriptor(), POLLIN, 0 },
            } };
            if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR)
                return Output::Failed;
            if (signals.received())
                return Output::Stopped;
            continue;
        }
        if (errno == EPIPE)
            return Output::Gone;
        report(
            std::string("zindrel-console: cannot write standard output: ") + std::strerror(errno));
        return Output::Failed;
    }
    return Output::Written;
}

void ConsoleSession::report(std::string_view text)
{
    std::string line(text);
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(errorFd_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}
