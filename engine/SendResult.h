#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Why a line did or did not go out.
struct SendResult
{
    enum class Status {
        Sent, // the line left for at least one address (failures names any that did not take it)
        Empty, // empty input line: nothing sent, the Enter goes on to the input line
        TooLong, // chat line over 255 bytes: no copy could show it
        Failed, // no address took the line (code, description; failures names each address)
        Waiting, // the line waits for the address of a name (waitingFor); a later result tells
        Busy, // too many lines wait already: this one was not taken
    };
    // An address of the send list that did not take the line.
    struct AddressFailure
    {
        std::string address; // as written in the setting
        int code = 0; // Winsock code
        std::string description; // winsockErrorText(code)
    };

    Status status = Status::Empty;
    int code = 0; // Winsock code for Failed: the first address's failure
    std::string description; // winsockErrorText(code) for Failed
    std::size_t bytes = 0; // the chat line's length in bytes
    std::string chatLine; // the payload that was (or would have been) sent
    std::string hostName; // the name chatLine was composed with
    std::string text; // the typed text, as handed to the send
    std::vector<AddressFailure> failures; // in the order of the send list
    std::size_t addressCount = 0; // how many addresses the line was for
    std::vector<std::string> waitingFor; // Waiting, Busy: the names whose addresses are awaited

    bool sent() const { return status == Status::Sent; }
    // One line for a status bar: empty when the line went to every address.
    std::string reason() const;
};
