#pragma once

#include <string>
#include <string_view>

// Received bytes as the UTF-8 text a log line shows. Bytes that are valid UTF-8 as a whole stay
// as they are (a byte order mark included); otherwise each byte stands for its Latin-1
// character. Then every C0 control character except tab becomes its control picture
// (U+2400 + code), DEL becomes U+2421, NEL, U+2028 and U+2029 become U+2424, and the other C1
// controls become U+FFFD: no datagram can start a new line, or a control sequence, in a log or on
// a terminal.
std::string displayText(std::string_view bytes);
