#pragma once

#include "TextEncoding.h"

#include <string>
#include <string_view>

// Appends a code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string &out, char32_t code);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// What a leading UTF-8 byte order mark becomes.
enum class ByteOrderMark {
    Keep, // a character of the text: nothing received may vanish from the log
    Drop, // a marker of the encoding, as an editor writes it at the top of a settings value
};

// Received or stored bytes as UTF-8 text: the bytes themselves where the whole is valid UTF-8,
// otherwise one character per byte as the legacy code page reads it (U+FFFD for a byte the page
// leaves undefined), so that every byte stays visible. Copies on Windows write their ANSI code
// page, which is why the page is windows-1252 unless the settings choose another. The one rule
// for every byte string the program shows: chat lines, notices, settings values, system
// messages.
std::string utf8FromBytes(std::string_view bytes, ByteOrderMark bom = ByteOrderMark::Keep,
    const TextEncoding &legacy = TextEncoding::windows1252());

// Received bytes as the UTF-8 text a log line shows: utf8FromBytes() with the byte order mark
// kept. Then every C0 control character except tab becomes its control picture
// (U+2400 + code), DEL becomes U+2421, NEL, U+2028 and U+2029 become U+2424, and the other C1
// controls become U+FFFD: no datagram can start a new line, or a control sequence, in a log or on
// a terminal.
std::string displayText(
    std::string_view bytes, const TextEncoding &legacy = TextEncoding::windows1252());
