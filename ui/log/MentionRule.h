#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which lines name the user: those whose text holds this computer's host name or one of the
// user's own words as a whole word, without case. A word is whole where the characters either
// side of it, if any, are not letters, digits, marks or underscores, so punctuation next to it
// does not hide it and "lisa" is not named in "mona-lisas". The words are folded once, when the
// rule is made; a line of ASCII text is searched byte by byte, without making a string of it,
// since nearly every line of a flood is one.
class MentionRule
{
public:
    // Names nothing.
    MentionRule() = default;
    MentionRule(const QString &hostName, const QStringList &words);

    // The entries of a comma-separated list, blanks around each left out, and empty ones too.
    static QStringList wordsOf(QStringView list);

    const QString &hostName() const { return hostName_; }
    const QStringList &words() const { return words_; }
    bool namesNothing() const { return folded_.empty(); }

    // Whether the text names the user; utf8 is valid UTF-8.
    bool isNamedIn(std::string_view utf8) const;
    bool isNamedIn(QStringView text) const;
    // The same for text known to be ASCII.
    bool isNamedInAscii(std::string_view ascii) const;

    bool operator==(const MentionRule &other) const
    {
        return hostName_ == other.hostName_ && words_ == other.words_;
    }

private:
    QString hostName_;
    QStringList words_;
    // Each word once, case folded.
    std::vector<QString> folded_;
    // Those of them that fold to ASCII, as bytes: the only ones that ASCII text can hold.
    std::vector<std::string> asciiFolded_;
    // Which bytes begin one of asciiFolded_, in either case.
    std::array<bool, 256> asciiStarts_ {};
};
