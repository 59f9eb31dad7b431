/*
 * Builds the chat line out of typed text and the log line out of received bytes: on the receiving
 * side clear() has to run before the receive, and logLineFrom() then cuts the buffer at its first
 * zero byte and has buildLogLine() put the time in front when it is wanted.
 */
#include "ChatLine.h"

#include <cstring>

std::string withoutLineBreaks(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A CR takes the LF after it along, so "a\r\nb" becomes "a b", while "a\n\rb" gets two
            // blanks.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            joined += ' ';
        } else if (text[i] == '\n') {
            joined += ' ';
        } else {
            joined += text[i];
        }
    }
    return joined;
}

std::string composeChatLine(std::string_view hostName, std::string_view text)
{
    std::string line;
    line.reserve(hostName.size() + text.size() + 3);
    line += '<';
    line += hostName;
    line += "> ";
    line += text;
    return line;
}

std::string receivedText(const char *buffer, std::size_t bufferSize)
{
    // The search ends at bufferSize, so a buffer without a zero byte yields all its bytes.
    const void *zero = std::memchr(buffer, 0, bufferSize);
    const std::size_t length
        = zero ? static_cast<std::size_t>(static_cast<const char *>(zero) - buffer) : bufferSize;
    return std::string(buffer, length);
}

std::string buildLogLine(std::string_view text, bool showTime, const TimeSource &clock)
{
    if (!showTime)
        return std::string(text);
    std::string line = "[" + clock.timeOfDay() + "] ";
    line += text;
    return line;
}

void ReceiveBuffer::clear()
{
    std::memset(bytes, 0, size);
}

std::string logLineFrom(const ReceiveBuffer &buffer, bool showTime, const TimeSource &clock)
{
    std::string text = buffer.text();
    // Returned by itself, the text is moved; as a branch of ?: it would be copied.
    if (!showTime)
        return text;
    return buildLogLine(text, true, clock);
}
