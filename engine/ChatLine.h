#pragma once

#include "TimeOfDay.h"

#include <cstddef>
#include <string>
#include <string_view>

// The two text formats of the chat: the chat line that travels as a datagram's whole payload,
// and the log line that a receiving copy appends to its chat log. Both are bytes, never
// converted.

// The longest chat line any copy shows whole, in bytes: a longer one is never sent.
inline constexpr std::size_t maxChatLineBytes = 255;

// The text with every line break (CR LF, a lone CR, a lone LF) made one blank, so that a pasted
// text travels as one chat line that no copy shows as several.
std::string withoutLineBreaks(std::string_view text);

// "<" + hostName + "> " + text.
std::string composeChatLine(std::string_view hostName, std::string_view text);

// The bytes of a zero-filled receive buffer up to, not including, its first zero byte.
std::string receivedText(const char *buffer, std::size_t bufferSize);

// "[" + time + "] " + text when showTime is set, else text alone.
std::string buildLogLine(std::string_view text, bool showTime, const TimeSource &clock);

// The receiver's buffer: all 256 bytes are set to zero before every receive, which is offered
// only the first 255, so the last byte always stays zero and the text always ends.
struct ReceiveBuffer
{
    static constexpr std::size_t size = 256;
    static constexpr int offered = 255;

    char bytes[size];

    void clear();
    // The bytes up to the first zero byte.
    std::string text() const { return receivedText(bytes, size); }
};

// The log line for what the last receive left in the buffer.
std::string logLineFrom(const ReceiveBuffer &buffer, bool showTime, const TimeSource &clock);
