/*
 * Keeps received chat lines as display text in large UTF-8 chunks, and answers questions by line,
 * by offset in the whole text and by search. append() works out how many old lines must leave,
 * drops them, then turns each new line into its shown text and hands it to addLine(), which copies
 * the bytes and records where they lie. Line numbers, chunk numbers and character starts count up
 * over the store's life, so lookups subtract the value at the front instead of renumbering what
 * stays. Searches build a Matcher, which scan() and the older-direction find() run over one chunk
 * at a time through scanChunk().
 */
#include "LogStore.h"

#include "AsciiFold.h"
#include "DisplayText.h"
#include "widgets/TextFromBytes.h"

#include <algorithm>
#include <array>
#include <cstring> // and ::memmem, a GNU extension

namespace {

constexpr char separator = '\n'; // never part of a shown text: control characters show as pictures
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isPrintableAscii(std::string_view bytes)
{
    return std::all_of(
        bytes.begin(), bytes.end(), [](char byte) { return byte >= 0x20 && byte < 0x7F; });
}

// The received text of a shown line from start on, after the sender's "<name> " where it has one.
std::string_view textAfterName(std::string_view shown, std::size_t start)
{
    // A start beyond the text is cut to its size, since remove_prefix() may not go past the end.
    shown.remove_prefix(std::min(start, shown.size()));
    if (shown.starts_with('<')) {
        // The name ends at the first "> ". With "<Ann> hi" the find gives 4, six bytes go and "hi"
        // is left; a line with no closing "> " is kept whole.
        if (const std::size_t end = shown.find("> ", 1); end != std::string_view::npos)
            shown.remove_prefix(end + 2);
    }
    return shown;
}

// The UTF-16 length of valid UTF-8: one unit a character, two for those beyond the BMP.
int utf16Length(const char *bytes, std::size_t size)
{
    int units = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes have the form 10xxxxxx and add nothing, so only the first byte of a
        // character counts. A two-byte "é" gives one unit, and a four-byte emoji, whose lead byte
        // is 0xF0 or more, gives two.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Where the character at a UTF-16 column starts in valid UTF-8.
std::size_t byteAtColumn(const char *bytes, std::size_t size, int column)
{
    std::size_t i = 0;
    // Steps over whole characters, so the result never falls inside one. A column between the two
    // units of a surrogate pair gives the byte after that character, and a column past the end
    // gives size.
    for (int units = 0; i < size && units < column;) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return std::min(i, size);
}

} // namespace

// A needle made ready for searching: its UTF-8 bytes, compared exactly or with ASCII letters
// folded (a Horspool search, which skips most of the text), or else, for a non-ASCII needle
// without case, its text, compared line by line with Qt's case folding.
class LogStore::Matcher
{
public:
    Matcher(QStringView needle, Qt::CaseSensitivity sensitivity)
        : length_(static_cast<int>(needle.size()))
    {
        // The chunks hold a separator between lines, so a needle with one could match across two
        // lines in the byte search. Refusing it here keeps every match within a line.
        if (needle.isEmpty() || needle.contains(QLatin1Char(separator))) {
            kind_ = Kind::Nothing;
            return;
        }
        const bool ascii = std::all_of(
            needle.begin(), needle.end(), [](QChar ch) { return ch.unicode() < 0x80; });
        // An exact search compares bytes even for a non-ASCII needle: in valid UTF-8 the encoding
        // of one character cannot begin in the middle of another.
        if (sensitivity == Qt::CaseSensitive) {
            kind_ = Kind::Exact;
            bytes_ = needle.toUtf8().toStdString();
        } else if (ascii) {
            kind_ = Kind::AsciiFolded;
            for (QChar ch : needle)
                bytes_ += static_cast<char>(asciiFolded(static_cast<char>(ch.unicode())));
            const std::size_t last = bytes_.size() - 1;
            // For each byte, how far the needle may move when that byte lies under its last
            // position. For "chat" c gives 3, h gives 2, a gives 1 and anything else 4. The last
            // byte is left out of the loop, as it would otherwise give a skip of 0 and the search
            // would stand still.
            skips_.fill(bytes_.size());
            for (std::size_t i = 0; i < last; ++i)
                skips_[static_cast<unsigned char>(bytes_[i])] = last - i;
        } else {
            kind_ = Kind::Folded;
            text_ = needle.toString();
            // An ASCII character folds to an ASCII one; a needle whose folding keeps a non-ASCII
            // character can match only where the text has one.
            const QString folding = text_.toCaseFolded();
            // The Kelvin sign folds to the ASCII "k", so a needle of it may match plain ASCII
            // lines; "é" keeps a non-ASCII character when folded, so scanChunk() can pass over
            // such lines without building their text.
            asciiTextMayMatch_ = std::all_of(
                folding.begin(), folding.end(), [](QChar ch) { return ch.unicode() < 0x80; });
        }
    }

    bool matchesNothing() const { return kind_ == Kind::Nothing; }
    bool comparesBytes() const { return kind_ == Kind::Exact || kind_ == Kind::AsciiFolded; }
    bool mayMatchAsciiText() const { return asciiTextMayMatch_; }
    int length() const { return length_; }

    // The first match that starts in [first, last) and ends by last; last when there is none.
    const char *findBytes(const char *first, const char *last) const
    {
        const std::size_t size = bytes_.size();
        // Besides saving work, this keeps last - size in the loop below from pointing before
        // first.
        if (std::size_t(last - first) < size)
            return last;
        if (kind_ == Kind::Exact) {
            const void *found = ::memmem(first, std::size_t(last - first), bytes_.data(), size);
            return found ? static_cast<const char *>(found) : last;
        }
        const std::size_t lastIndex = size - 1;
        const auto needleLast = static_cast<unsigned char>(bytes_[lastIndex]);
        for (const char *at = first; at <= last - size;) {
            // The text byte under the needle's last position decides both whether to compare the
            // rest and how far to move. Searching "chat" in "a chat", the first look finds h at
            // index 3 and moves by 2; the next finds t at index 5, the rest agrees and the match
            // is at 2.
            const unsigned char end = asciiFolded(at[lastIndex]);
            if (end == needleLast && equalFolded(at, lastIndex))
                return at;
            at += skips_[end];
        }
        return last;
    }

    // The first match in text at or after from; -1 when there is none.
    qsizetype findText(QStringView text, qsizetype from) const
    {
        return text.indexOf(text_, from, Qt::CaseInsensitive);
    }

private:
    enum class Kind { Nothing, Exact, AsciiFolded, Folded };

    bool equalFolded(const char *at, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (asciiFolded(at[i]) != static_cast<unsigned char>(bytes_[i]))
                return false;
        }
        return true;
    }

    Kind kind_ = Kind::Nothing;
    int length_ = 0;
    std::string bytes_;
    std::array<std::size_t, 256> skips_ {};
    QString text_;
    bool asciiTextMayMatch_ = false;
};

// Both limits are raised to at least 1, so the store can hold a line and a chunk never has a size
// of zero.
LogStore::LogStore(int maxLines, std::size_t chunkBytes)
    : maxLines_(std::max(maxLines, 1))
    , chunkBytes_(std::max<std::size_t>(chunkBytes, 1))
{
}

LogStore::~LogStore() = default;

std::string LogStore::shownText(std::string_view bytes, const TextEncoding &legacy)
{
    std::string text = displayText(bytes, legacy);
    // U+FDD0 and U+FDD1 in UTF-8; U+FFFD is as long.
    for (std::size_t at = text.find("\xEF\xB7"); at != std::string::npos;
         at = text.find("\xEF\xB7", at + 1)) {
        // Both marks share their first two bytes with other characters, such as U+FDF2, so the
        // third byte decides. The replacement being as long, the rest of the text stays in place.
        if (at + 2 < text.size() && (text[at + 2] == '\x90' || text[at + 2] == '\x91'))
            text.replace(at, 3, "\xEF\xBF\xBD");
    }
    return text;
}

// With a limit of 100 and 90 lines held, 30 incoming lines push out 20, and 500 incoming lines
// count as 100 and push out all 90. Capping incoming first also keeps the cast to int in range.
int LogStore::leavingFor(std::size_t incoming) const
{
    const int held = lineCount();
    const int entering = static_cast<int>(std::min(incoming, std::size_t(maxLines_)));
    return std::clamp(held + entering - maxLines_, 0, held);
}

LogStore::Change LogStore::append(const LineBatch &batch, const TextEncoding &legacy)
{
    const std::vector<std::string> &lines = batch.lines;
    const std::size_t first
        = lines.size() > std::size_t(maxLines_) ? lines.size() - std::size_t(maxLines_) : 0;
    // Must be worked out before dropFront(), because leavingFor() counts the lines still held. For
    // a limit of 100 and a batch of 130, first is 30, appended is 100 and all held lines leave.
    const Change change { static_cast<int>(lines.size() - first), leavingFor(lines.size()) };
    dropFront(change.removed);
    std::string shown;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const LineOrigin origin = batch.originOf(i);
        // Printable ASCII shows as it came, so such a line skips the conversion and the received
        // bytes serve directly as the shown text. The cheap tests come first, so the name is
        // looked for only when a rule is set and the line was not sent to one person.
        if (isPrintableAscii(lines[i])) {
            const bool mention = !mentions_.namesNothing()
                && origin.delivery != LineDelivery::SentToOne
                && mentions_.isNamedInAscii(textAfterName(lines[i], origin.textStart));
            addLine(lines[i], origin, mention);
        } else {
            shown = shownText(lines[i], legacy);
            addLine(shown, origin, namesUser(lines[i], shown, origin, legacy));
        }
    }
    return change;
}

bool LogStore::namesUser(std::string_view bytes, std::string_view shown, const LineOrigin &origin,
    const TextEncoding &legacy) const
{
    if (mentions_.namesNothing() || origin.delivery == LineDelivery::SentToOne)
        return false;
    // The time in front is printable ASCII, and shows as it came; a time of other characters
    // may not, and the received text is then read on its own.
    const std::size_t start = std::min<std::size_t>(origin.textStart, bytes.size());
    // textStart counts received bytes, but the shown text can be longer, as a control character
    // becomes a three-byte picture. Only when everything before start is unchanged does the same
    // offset fit both.
    if (isPrintableAscii(bytes.substr(0, start)))
        return mentions_.isNamedIn(textAfterName(shown, start));
    const std::string own = shownText(bytes.substr(start), legacy);
    return mentions_.isNamedIn(textAfterName(own, 0));
}

void LogStore::addLine(std::string_view shown, const LineOrigin &origin, bool mention)
{
    const std::size_t need = shown.size() + 1;
    // A line is never split between chunks; the room left in the last one stays unused instead.
    // With 65500 of 65536 bytes used, a line of 50 bytes needs 51 and opens a new chunk. utf8()
    // and the byte search rely on each line being contiguous.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < need) {
        const std::size_t capacity = std::max(chunkBytes_, need);
        // The new bytes are left uninitialized, so nothing at or past used may be read.
        chunks_.push_back({ std::make_unique_for_overwrite<char[]>(capacity), capacity, 0 });
    }
    Chunk &chunk = chunks_.back();
    char *to = chunk.bytes.get() + chunk.used;
    std::memcpy(to, shown.data(), shown.size());
    to[shown.size()] = separator;

    const bool ascii = std::all_of(shown.begin(), shown.end(),
        [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
    const int length
        = ascii ? static_cast<int>(shown.size()) : utf16Length(shown.data(), shown.size());
    Line line;
    // Taken before endCharacter_ moves on below: the old end of the text is where this line
    // starts.
    line.character = endCharacter_;
    line.chunk = firstChunkNumber_ + static_cast<std::uint32_t>(chunks_.size() - 1);
    line.at = static_cast<std::uint32_t>(chunk.used);
    line.bytes = static_cast<std::uint32_t>(shown.size());
    line.family = static_cast<std::uint32_t>(origin.sender.family) & 0x3U;
    // The field has two meanings, chosen by family: the address itself for IPv4, otherwise an
    // index that means something only for IPv6. Readers must check family first, as origin() and
    // compactHosts() do.
    line.host = origin.sender.isV4() ? origin.sender.v4Address() : hostIndex(origin.sender);
    // Seventeen bits reach 131071, enough for the 86400 seconds of a day; the mask drops anything
    // above.
    line.secondOfDay = origin.secondOfDay & 0x1FFFFU;
    line.delivery = static_cast<std::uint32_t>(origin.delivery) & 0x3U;
    line.mention = mention ? 1U : 0U;
    line.port = origin.sender.port;
    line.textStart = origin.textStart;
    chunk.used += need;
    // The extra 1 is the separator. textLength() takes it off again, so the length needs no field
    // of its own.
    endCharacter_ += std::uint64_t(length) + 1;
    lines_.push_back(line);

    // Every link has a colon.
    if (shown.find(':') != std::string_view::npos) {
        // text() reads the new line through lines_ and endCharacter_, so both must be up to date
        // before this call.
        QList<LinkSpan> spans = findLinks(text(lineCount() - 1));
        if (!spans.isEmpty())
            linkedLines_.push_back({ firstLineNumber_ + lineCount() - 1, std::move(spans) });
    }
}

// The port is cleared before the lookup, so one host sending from many ports takes a single entry;
// origin() puts the line's own port back. A sender that is not IPv6 gets 0 and adds nothing.
std::uint32_t LogStore::hostIndex(const PeerAddress &sender)
{
    PeerAddress host = sender;
    host.port = 0;
    if (host.family != PeerAddress::Family::V6)
        return 0;
    // The index offered is the size before the push, which is where the new address then lands.
    // The map and the vector must grow together for the indexes to hold.
    const auto [at, added] = hostIndex_.try_emplace(host, std::uint32_t(hosts_.size()));
    if (added)
        hosts_.push_back(host);
    return at->second;
}

// The threshold leaves slack so that rebuilding stays rare. With 100 lines held it runs above 1224
// addresses and leaves at most 100, so over a thousand new ones must come before it runs again.
void LogStore::compactHosts()
{
    // A flood from forged addresses must not keep every address it ever used.
    if (hosts_.size() <= 2 * lines_.size() + 1024)
        return;
    std::vector<PeerAddress> kept;
    std::unordered_map<PeerAddress, std::uint32_t, PeerAddressHash> index;
    for (Line &line : lines_) {
        if (static_cast<PeerAddress::Family>(line.family) != PeerAddress::Family::V6)
            continue;
        // Reads the address through the line's old index, so hosts_ must stay as it was until
        // every line has its new one.
        const auto [at, added] = index.try_emplace(hosts_[line.host], std::uint32_t(kept.size()));
        if (added)
            kept.push_back(hosts_[line.host]);
        line.host = at->second;
    }
    hosts_ = std::move(kept);
    hostIndex_ = std::move(index);
}

// count must not exceed the lines held, which leavingFor() ensures. The lines go first, because
// the steps after it compare with what is left: compactHosts() with the number of lines, the link
// list with the new first number, the chunks with the new front line.
void LogStore::dropFront(int count)
{
    if (count <= 0)
        return;
    lines_.erase(lines_.begin(), lines_.begin() + count);
    firstLineNumber_ += count;
    compactHosts();
    while (!linkedLines_.empty() && linkedLines_.front().number < firstLineNumber_)
        linkedLines_.pop_front();
    if (lines_.empty()) {
        // The last chunk takes the next lines from its start.
        while (chunks_.size() > 1) {
            chunks_.pop_front();
            ++firstChunkNumber_;
        }
        if (!chunks_.empty())
            chunks_.front().used = 0;
        return;
    }
    // A chunk is freed only once the oldest line lies in a later one, so the bytes of lines that
    // left remain until their whole chunk is done with.
    while (firstChunkNumber_ < lines_.front().chunk) {
        chunks_.pop_front();
        ++firstChunkNumber_;
    }
}

const char *LogStore::bytesOf(const Line &line) const
{
    return chunks_[line.chunk - firstChunkNumber_].bytes.get() + line.at;
}

// The view points into the chunk itself. A later append() may free or overwrite those bytes, so
// copy them to keep them longer.
std::string_view LogStore::utf8(int line) const
{
    const Line &held = lines_[std::size_t(line)];
    return { bytesOf(held), held.bytes };
}

// The distance to the next line's start, less the separator: starts of 10 and 16 give a length of
// 5. The newest line has no next one and measures to endCharacter_.
int LogStore::textLength(int line) const
{
    const std::size_t index = std::size_t(line);
    const std::uint64_t next
        = index + 1 < lines_.size() ? lines_[index + 1].character : endCharacter_;
    return static_cast<int>(next - lines_[index].character - 1);
}

QString LogStore::text(int line) const
{
    const std::string_view bytes = utf8(line);
    const auto size = static_cast<qsizetype>(bytes.size());
    // Every non-ASCII character takes more UTF-8 bytes than UTF-16 units, so equal counts prove
    // the line is ASCII, and the simpler Latin-1 conversion gives the same text.
    if (bytes.size() == std::size_t(textLength(line)))
        return QString::fromLatin1(bytes.data(), size);
    // QString::fromUtf8() would drop a leading byte order mark.
    if (bytes.starts_with(byteOrderMark))
        return qStringFromUtf8(bytes);
    return QString::fromUtf8(bytes.data(), size);
}

QStringList LogStore::texts() const
{
    QStringList texts;
    texts.reserve(lineCount());
    for (int i = 0; i < lineCount(); ++i)
        texts.append(text(i));
    return texts;
}

LineOrigin LogStore::origin(int line) const
{
    const Line &held = lines_[std::size_t(line)];
    PeerAddress sender;
    const auto family = static_cast<PeerAddress::Family>(held.family);
    if (family == PeerAddress::Family::V4)
        sender = PeerAddress::v4(held.host, held.port);
    else if (family == PeerAddress::Family::V6)
        sender = hosts_[held.host];
    // Set last, because an address copied from hosts_ has port 0.
    sender.port = held.port;
    return { sender, held.secondOfDay, held.textStart, static_cast<LineDelivery>(held.delivery) };
}

QList<LinkSpan> LogStore::links(int line) const
{
    const std::int64_t number = firstLineNumber_ + line;
    // The entries are in rising line number, so a binary search finds the line or the place where
    // it would be; the number must then be compared.
    const auto found = std::partition_point(linkedLines_.begin(), linkedLines_.end(),
        [number](const LinkedLine &linked) { return linked.number < number; });
    if (found == linkedLines_.end() || found->number != number)
        return {};
    return found->spans;
}

std::int64_t LogStore::characterCount() const
{
    if (lines_.empty())
        return 0;
    // The separator after the newest line is counted in endCharacter_ but is not part of the whole
    // text. Lines "ab" and "c" end at 5 and give 4 characters.
    return static_cast<std::int64_t>(endCharacter_ - lines_.front().character) - 1;
}

std::int64_t LogStore::characterOffset(int line) const
{
    if (lines_.empty())
        return 0;
    const std::uint64_t start
        = line < lineCount() ? lines_[std::size_t(line)].character : endCharacter_;
    return static_cast<std::int64_t>(start - lines_.front().character);
}

int LogStore::lineAtCharacter(std::int64_t offset) const
{
    if (lines_.empty() || offset <= 0)
        return 0;
    const std::uint64_t character = lines_.front().character + std::uint64_t(offset);
    const auto after = std::partition_point(lines_.begin(), lines_.end(),
        [character](const Line &line) { return line.character <= character; });
    return static_cast<int>(after - lines_.begin()) - 1;
}

std::int64_t LogStore::offsetOf(LogPosition place) const
{
    place = clamped(place);
    // The end of the log is handled apart, because characterOffset() for a line past the last also
    // counts a final separator and would be one too many.
    if (place.line >= lineCount())
        return characterCount();
    return characterOffset(place.line) + place.column;
}

LogPosition LogStore::positionAt(std::int64_t offset) const
{
    if (lines_.empty())
        return {};
    offset = std::clamp<std::int64_t>(offset, 0, characterCount());
    const int line = lineAtCharacter(offset);
    return { line, static_cast<int>(offset - characterOffset(line)) };
}

QString LogStore::textBetween(std::int64_t from, std::int64_t to) const
{
    from = std::clamp<std::int64_t>(from, 0, characterCount());
    // Clamping to from below makes a reversed range empty.
    to = std::clamp<std::int64_t>(to, from, characterCount());
    QString text;
    if (from == to)
        return text;
    text.reserve(static_cast<qsizetype>(to - from));
    const LogPosition start = positionAt(from);
    const LogPosition end = positionAt(to);
    for (int line = start.line; line <= end.line; ++line) {
        const QString lineText = this->text(line);
        const int first = line == start.line ? start.column : 0;
        // One more than the line's size stands for its separator, so lines before the last one
        // bring their line feed. From 1 to 4 in "ab" and "c" gives "b", a line feed and "c".
        const int last = line == end.line ? end.column : int(lineText.size()) + 1;
        text
            += QStringView(lineText).mid(first, std::min<qsizetype>(last, lineText.size()) - first);
        if (last > lineText.size())
            text += QLatin1Char(separator);
    }
    return text;
}

std::pair<int, int> LogStore::chunkLinesAround(int line) const
{
    const std::uint32_t chunk = lines_[std::size_t(line)].chunk;
    // Lines are stored in chunk order, so their chunk numbers never fall and two binary searches
    // find both ends of the run.
    const auto first = std::partition_point(
        lines_.begin(), lines_.end(), [chunk](const Line &held) { return held.chunk < chunk; });
    const auto end = std::partition_point(
        first, lines_.end(), [chunk](const Line &held) { return held.chunk == chunk; });
    return { static_cast<int>(first - lines_.begin()), static_cast<int>(end - lines_.begin()) };
}

LogPosition LogStore::clamped(LogPosition place) const
{
    if (place.line >= lineCount())
        return { lineCount(), 0 };
    if (place.line < 0)
        return {};
    return { place.line, std::clamp(place.column, 0, textLength(place.line)) };
}

// Expects from to be before to, with every line in between in one chunk. to may be column 0 of the
// line after the chunk, which need not exist, so that line is never read.
bool LogStore::scanChunk(const Matcher &matcher, LogPosition from, LogPosition to,
    const std::function<bool(const LogMatch &)> &found) const
{
    // The last line that a match may start on.
    const int lastLine = to.column > 0 ? to.line : to.line - 1;
    if (!matcher.comparesBytes()) {
        for (int line = from.line; line <= lastLine; ++line) {
            if (!matcher.mayMatchAsciiText() && utf8(line).size() == std::size_t(textLength(line)))
                continue;
            const QString text = this->text(line);
            const qsizetype end = line == to.line ? to.column : text.size();
            // Going on from at + 1 lets matches overlap: "aa" is found twice in "aaa". Only the
            // start must lie before end; the match may run past it.
            for (qsizetype at = matcher.findText(text, line == from.line ? from.column : 0);
                 at >= 0 && at < end; at = matcher.findText(text, at + 1)) {
                if (!found({ line, static_cast<int>(at), matcher.length() }))
                    return false;
            }
        }
        return true;
    }

    const auto placeOf = [this](LogPosition place) {
        const Line &line = lines_[std::size_t(place.line)];
        const char *bytes = bytesOf(line);
        return bytes + byteAtColumn(bytes, line.bytes, place.column);
    };
    const char *first = placeOf(from);
    const Line &last = lines_[std::size_t(lastLine)];
    const char *end = bytesOf(last) + last.bytes;
    // The search runs to the end of the last line and only the start of a match is held against
    // stop, so a match that begins before to and ends after it still counts.
    const char *stop = to.line == lastLine ? placeOf(to) : end;
    int line = from.line;
    for (const char *at = matcher.findBytes(first, end); at < stop;
         at = matcher.findBytes(at + 1, end)) {
        // Matches come in rising order, so line only moves forward and the lines are walked once
        // for the whole chunk.
        while (line < lastLine && bytesOf(lines_[std::size_t(line) + 1]) <= at)
            ++line;
        const char *lineStart = bytesOf(lines_[std::size_t(line)]);
        const int column = utf16Length(lineStart, std::size_t(at - lineStart));
        if (!found({ line, column, matcher.length() }))
            return false;
    }
    return true;
}

bool LogStore::scan(const Matcher &matcher, LogPosition from, LogPosition to,
    const std::function<bool(const LogMatch &)> &found) const
{
    from = clamped(from);
    to = clamped(to);
    while (from < to) {
        const int chunkEnd = chunkLinesAround(from.line).second;
        const LogPosition until = std::min(to, LogPosition { chunkEnd, 0 });
        if (!scanChunk(matcher, from, until, found))
            return false;
        from = { chunkEnd, 0 };
    }
    return true;
}

std::optional<LogMatch> LogStore::find(QStringView needle, LogPosition from,
    FindDirection direction, Qt::CaseSensitivity sensitivity) const
{
    const Matcher matcher(needle, sensitivity);
    if (matcher.matchesNothing() || lines_.empty())
        return std::nullopt;
    std::optional<LogMatch> match;
    // Returning false ends the scan at the first match, so the result of scan() itself says
    // nothing new here.
    if (direction == FindDirection::Newer) {
        scan(matcher, from, { lineCount(), 0 }, [&match](const LogMatch &found) {
            match = found;
            return false;
        });
        return match;
    }
    // Chunk by chunk from the newest: the last match in a chunk is the one nearest.
    for (LogPosition end = clamped(from); end > LogPosition {};) {
        const int lastLine = end.column > 0 ? end.line : end.line - 1;
        const int chunkStart = chunkLinesAround(lastLine).first;
        // The callback overwrites match and asks for more, so the last match before end remains.
        // Chunks older than the one with a match are not searched.
        scanChunk(matcher, { chunkStart, 0 }, end, [&match](const LogMatch &found) {
            match = found;
            return true;
        });
        if (match)
            return match;
        end = { chunkStart, 0 };
    }
    return std::nullopt;
}

int LogStore::countMatches(
    QStringView needle, LogPosition from, LogPosition to, Qt::CaseSensitivity sensitivity) const
{
    const Matcher matcher(needle, sensitivity);
    if (matcher.matchesNothing() || lines_.empty())
        return 0;
    int count = 0;
    // Places outside the log are clamped by scan(), and a from at or after to counts nothing.
    scan(matcher, from, to, [&count](const LogMatch &) {
        ++count;
        return true;
    });
    return count;
}

QList<LogMatch> LogStore::matchesIn(
    int line, QStringView needle, Qt::CaseSensitivity sensitivity) const
{
    QList<LogMatch> matches;
    const Matcher matcher(needle, sensitivity);
    if (matcher.matchesNothing() || line < 0 || line >= lineCount())
        return matches;
    // Column 0 of the next line as the end takes in the whole line; for the newest line that place
    // is the end of the log.
    scan(matcher, { line, 0 }, { line + 1, 0 }, [&matches](const LogMatch &found) {
        matches.append(found);
        return true;
    });
    return matches;
}
