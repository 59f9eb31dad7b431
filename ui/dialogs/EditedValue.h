#pragma once

#include <QString>

#include <string>

// The settings are bytes. An edit shows valid UTF-8 as such and anything else one character per
// byte, so that every byte can be seen. These turn an edit's text back into a setting.

// The bytes an edit stands for: an edit left as it was filled gives back the very bytes it was
// filled with; anything typed is UTF-8.
std::string bytesFromText(const QString &text, const std::string &shownBytes);

// An edit's text as the program takes it on OK, and as the next start reads it from the file.
std::string valueTaken(const QString &text, const std::string &shownBytes);
