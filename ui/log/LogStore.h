#pragma once

#include "ChatLinks.h"
#include "LineSink.h"
#include "MentionRule.h"
#include "TextEncoding.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// A place in the log's text: a line of the store, and a character (a UTF-16 unit) of its text.
// A line at or past lineCount() stands for the end of the log.
struct LogPosition
{
    int line = 0;
    int column = 0;

    // clang-tidy takes the defaulted comparison for one with a literal 0.
    auto operator<=>(const LogPosition &) const = default; // NOLINT(modernize-use-nullptr)
};

// What a find found: the line, and the characters of its text that the match covers.
struct LogMatch
{
    int line = 0;
    int start = 0;
    int length = 0;

    bool operator==(const LogMatch &) const = default;
};

enum class FindDirection {
    Newer, // the first match at or after the place
    Older, // the last match before the place
};

// The received lines of the log, oldest first, at most maxLines of them. Each line is turned into
// the text it shows once, when it comes, and kept as UTF-8 in large chunks, a separator after
// each line; beside it only its place in the chunks, its length, its origin and, for the few
// lines that have links, where they are, and whether it names the user (MentionRule), judged once
// as it comes. The oldest lines leave the front without moving what
// stays: lines and chunks are counted from a first number that grows as they leave.
class LogStore
{
public:
    static constexpr std::size_t defaultChunkBytes = std::size_t(64) * 1024;

    // chunkBytes is the size of a chunk of text; a line longer than that gets a chunk of its own.
    explicit LogStore(int maxLines, std::size_t chunkBytes = defaultChunkBytes);
    ~LogStore();
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    // The text a line of received bytes shows: the bytes as UTF-8 where they are, otherwise read
    // in the legacy code page; control characters as their pictures (displayText()). Qt's text
    // document takes U+FDD0 and U+FDD1 for frame marks, so they show as U+FFFD and the text
    // pastes into any of Qt's editors as it shows.
    static std::string shownText(std::string_view bytes, const TextEncoding &legacy);

    struct Change
    {
        int appended = 0;
        int removed = 0; // from the front, the oldest first
    };
    // Appends the batch's lines after the newest, reading bytes that are not UTF-8 in the legacy
    // page, and lets the oldest leave so that at most maxLines stay. Lines of the batch beyond
    // maxLines would leave at once, so they never enter.
    Change append(const LineBatch &batch, const TextEncoding &legacy = TextEncoding::windows1252());
    // Which of the lines appended from now on name the user; the lines held keep their marks.
    void setMentionRule(MentionRule rule) { mentions_ = std::move(rule); }
    const MentionRule &mentionRule() const { return mentions_; }
    // How many of the lines held now leave the front when a batch of incoming lines comes.
    int leavingFor(std::size_t incoming) const;

    int maxLines() const { return maxLines_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    // The number of line 0 among all the lines that have entered the store: line i has number
    // firstLineNumber() + i for as long as it stays.
    std::int64_t firstLineNumber() const { return firstLineNumber_; }

    QString text(int line) const;
    // The text of every line, oldest first.
    QStringList texts() const;
    std::string_view utf8(int line) const;
    // The length of text(line) in UTF-16 units.
    int textLength(int line) const;
    LineOrigin origin(int line) const;
    // Whether the line's received text, after the sender's "<name> ", names the user; a line
    // written here never does.
    bool isMention(int line) const { return lines_[std::size_t(line)].mention != 0; }
    // Where text(line) holds links, in UTF-16 units; empty for a line without any.
    QList<LinkSpan> links(int line) const;

    // The log's whole text is its lines with one separator between each two: the number of
    // characters in it, where a line starts in it, and the line that a place in it is on (the
    // separator after a line belongs to that line).
    std::int64_t characterCount() const;
    std::int64_t characterOffset(int line) const;
    int lineAtCharacter(std::int64_t offset) const;
    // A place as an offset in the whole text, and back; the separator after a line is at its end.
    std::int64_t offsetOf(LogPosition place) const;
    LogPosition positionAt(std::int64_t offset) const;
    // The whole text between two offsets, a line feed for each separator.
    QString textBetween(std::int64_t from, std::int64_t to) const;

    // The match of needle nearest to from in the direction, or none. Without case, an ASCII
    // needle matches ASCII letters of either case, and any other needle by Unicode case folding.
    // A needle matches within a line only; an empty one matches nothing.
    std::optional<LogMatch> find(QStringView needle, LogPosition from, FindDirection direction,
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const;
    // How many matches start at or after from and before to; matches may overlap.
    int countMatches(QStringView needle, LogPosition from, LogPosition to,
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const;
    // The matches in one line, in order.
    QList<LogMatch> matchesIn(
        int line, QStringView needle, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const;

private:
    struct Line
    {
        // Where the line starts in the whole text, counted over every line that has entered.
        std::uint64_t character = 0;
        std::uint32_t chunk = 0; // the chunk's number
        std::uint32_t at = 0; // where its bytes start in the chunk
        std::uint32_t bytes = 0;
        // An IPv4 address in network byte order, or an IPv6 one's index into hosts_.
        std::uint32_t host = 0;
        std::uint32_t secondOfDay : 17 = 0;
        std::uint32_t delivery : 2 = 0; // a LineDelivery
        std::uint32_t family : 2 = 0; // a PeerAddress::Family
        std::uint32_t mention : 1 = 0;
        std::uint32_t spare : 10 = 0;
        std::uint16_t port = 0;
        std::uint16_t textStart = 0;
    };
    struct Chunk
    {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    struct LinkedLine
    {
        std::int64_t number = 0;
        QList<LinkSpan> spans;
    };
    class Matcher;

    void addLine(std::string_view shown, const LineOrigin &origin, bool mention);
    // Whether a line names the user: the bytes that came, and the text they show.
    bool namesUser(std::string_view bytes, std::string_view shown, const LineOrigin &origin,
        const TextEncoding &legacy) const;
    // The index of an IPv6 sender's address (its port left out) in hosts_, added when new.
    std::uint32_t hostIndex(const PeerAddress &sender);
    // Rebuilds hosts_ from the lines held, once it holds far more addresses than they use.
    void compactHosts();
    void dropFront(int count);
    const char *bytesOf(const Line &line) const;
    // The lines of the chunk that holds line, as the first and one past the last.
    std::pair<int, int> chunkLinesAround(int line) const;
    // Calls found for each match that starts at or after from and before to, within one chunk,
    // in order, until it returns false; returns false when it did.
    bool scanChunk(const Matcher &matcher, LogPosition from, LogPosition to,
        const std::function<bool(const LogMatch &)> &found) const;
    bool scan(const Matcher &matcher, LogPosition from, LogPosition to,
        const std::function<bool(const LogMatch &)> &found) const;
    LogPosition clamped(LogPosition place) const;

    int maxLines_;
    std::size_t chunkBytes_;
    MentionRule mentions_;
    std::deque<Line> lines_;
    // The IPv6 senders' addresses, each once, so a line keeps four bytes for sixteen and a
    // scope.
    std::vector<PeerAddress> hosts_;
    std::unordered_map<PeerAddress, std::uint32_t, PeerAddressHash> hostIndex_;
    std::deque<Chunk> chunks_;
    std::deque<LinkedLine> linkedLines_; // in line order
    std::int64_t firstLineNumber_ = 0;
    std::uint32_t firstChunkNumber_ = 0;
    std::uint64_t endCharacter_ = 0; // where a line appended next would start in the whole text
};
