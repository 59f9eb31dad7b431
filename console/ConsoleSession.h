#pragma once

#include "AddressLookups.h"
#include "ConsoleOptions.h"
#include "NetworkSettings.h"
#include "SendResult.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

class ChatEngine;
class ConsoleSink;
class InputLines;
class StopSignals;

// One run of zindrel-console: the settings file read, then one line sent, or the chat engine
// run between standard input and standard output until the input ends, a stop signal comes or
// the receiver fails.
class ConsoleSession
{
public:
    static constexpr int exitDone = 0;
    // --send: the line was refused or the send failed; else lines that still waited for an
    // address when the session ended
    static constexpr int exitNotSent = 1;
    static constexpr int exitFailed = 2; // bind or receive error, command line, settings, output

    explicit ConsoleSession(ConsoleOptions options, int inputFd = STDIN_FILENO,
        int outputFd = STDOUT_FILENO, int errorFd = STDERR_FILENO);

    // How the engine finds the addresses of the send address's names; lookUpHostAddress unless
    // set before run().
    void setAddressLookup(AddressLookups::Lookup lookup) { addressLookup_ = std::move(lookup); }

    // The exit status.
    int run();

private:
    enum class Output { Written, Gone, Failed, Stopped };

    std::optional<NetworkSettings> loadSettings();
    int sendOne(const NetworkSettings &settings);
    int chat(const NetworkSettings &settings);

    // Handles what the receiver reported; false when the session ends with it.
    // Lines that waited for an address and may go now go.
    bool takeReports(ChatEngine &engine, ConsoleSink &sink, const StopSignals &signals, bool &bound,
        int &status);
    // Reads what standard input has; false at its end.
    bool readInput(ChatEngine &engine, InputLines &input);
    void sendInputLine(ChatEngine &engine, const std::string &text, std::size_t length);
    // Why a line did not go out, or to which addresses of the list, on standard error.
    void reportSendResult(const SendResult &result);

    Output writeOutput(std::string_view text, const StopSignals &signals);
    void report(std::string_view text);

    ConsoleOptions options_;
    AddressLookups::Lookup addressLookup_ = lookUpHostAddress;
    int inputFd_;
    int outputFd_;
    int errorFd_;
};
