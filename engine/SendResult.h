#pragma once

#include <cstddef>
#include <string>

// Why a line did or did not go out.
struct SendResult
{
    enum class Status {
        Sent, // one datagram left
        Empty, // empty input line: nothing sent, the Enter goes on to the input line
        TooLong, // chat line over 255 bytes: no copy could show it
        Failed, // connect or send failed (code, description)
    };
    Status status = Status::Empty;
    int code = 0; // Winsock code for Failed
    std::string description; // winsockErrorText(code) for Failed
    std::size_t bytes = 0; // the chat line's length in bytes
    std::string chatLine; // the payload that was (or would have been) sent
    std::string hostName; // the name chatLine was composed with

    bool sent() const { return status == Status::Sent; }
    // One line for a status bar, empty when sent.
    std::string reason() const;
};
