#include "TextEncoding.h"

#include "DisplayText.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr std::string_view utf8Name = "UTF-8";

// One byte of a page as UTF-8; size 0 where the page leaves the byte undefined.
struct Piece
{
    std::array<char, 4> bytes {};
    std::uint8_t size = 0;
};

// The length of the valid UTF-8 sequence at the start of text (no overlong forms, no
// surrogates, nothing above U+10FFFF), with its code point; 0 where none starts there.
std::size_t utf8SequenceAt(std::string_view text, char32_t &code)
{
    const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at(k) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

// An iconv descriptor, closed when it goes.
class Converter
{
public:
    Converter(const std::string &to, const std::string &from)
        : cd_(::iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (isValid())
            ::iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool isValid() const { return cd_ != failed(); }

    // The whole input converted, the shift state flushed after it, the descriptor reset for
    // the next call; nothing when iconv refuses any part of it.
    std::optional<std::string> convert(std::string_view input)
    {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 64> buffer {};
        char *in = const_cast<char *>(input.data());
        std::size_t inLeft = input.size();
        char *out = buffer.data();
        std::size_t outLeft = buffer.size();
        if (::iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)
            || inLeft != 0)
            return std::nullopt;
        // A page that combines characters may hold the last one back until the flush.
        if (::iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        return std::string(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    }

private:
    // What iconv_open gives on failure: (iconv_t) -1.
    static iconv_t failed() { return std::bit_cast<iconv_t>(std::intptr_t { -1 }); }

    iconv_t cd_;
};

} // namespace

// Built once per encoding and never changed after, so any thread may read it without a lock.
struct TextEncoding::Page
{
    std::string name;
    bool utf8 = false;
    std::array<Piece, 256> pieces {};
    std::unordered_map<char32_t, char> bytesOf;
};

namespace {

using Page = TextEncoding::Page;

// The canonical names, in the order the Options dialog offers them.
std::vector<std::string> canonicalNames()
{
    std::vector<std::string> names { std::string(utf8Name) };
    for (int page = 1250; page <= 1258; ++page)
        names.push_back("windows-" + std::to_string(page));
    // ISO-8859-12 was never published.
    for (int number = 1; number <= 16; ++number) {
        if (number != 12)
            names.push_back("ISO-8859-" + std::to_string(number));
    }
    names.insert(names.end(), { "KOI8-R", "KOI8-U", "IBM866" });
    return names;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// What iconv may be asked about: it would also take "//TRANSLIT" suffixes, blanks and
// punctuation that it strips, none of which belongs in a setting's value.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

std::shared_ptr<Page> utf8Page()
{
    auto page = std::make_shared<Page>();
    page->name = std::string(utf8Name);
    page->utf8 = true;
    return page;
}

// The page as iconv gives it, byte by byte; nothing when iconv does not know the name or knows
// no byte of it beyond ASCII.
std::shared_ptr<Page> pageFromIconv(const std::string &iconvName)
{
    Converter converter(std::string(utf8Name), iconvName);
    if (!converter.isValid())
        return nullptr;
    auto page = std::make_shared<Page>();
    bool highByteDefined = false;
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        const std::optional<std::string> text = converter.convert(std::string_view(&byte, 1));
        char32_t code = 0;
        if (!text || text->empty() || text->size() > 4
            || utf8SequenceAt(*text, code) != text->size())
            continue;
        Piece &piece = page->pieces[static_cast<std::size_t>(value)];
        std::copy(text->begin(), text->end(), piece.bytes.begin());
        piece.size = static_cast<std::uint8_t>(text->size());
        page->bytesOf.emplace(code, byte);
        highByteDefined = highByteDefined || value >= 0x80;
    }
    if (!highByteDefined)
        return nullptr;
    return page;
}

bool samePieces(const Page &one, const Page &other)
{
    return std::equal(one.pieces.begin(), one.pieces.end(), other.pieces.begin(),
        [](const Piece &a, const Piece &b) { return a.size == b.size && a.bytes == b.bytes; });
}

// Every page made so far, by canonical name, and every name asked for that led to one, in lower
// case. Pages are made under the lock, once each.
class Registry
{
public:
    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    std::shared_ptr<const Page> find(std::string_view name)
    {
        if (!isPlainName(name))
            return nullptr;
        const std::string key = lowerCase(name);
        const std::lock_guard lock(mutex_);
        if (const auto known = byName_.find(key); known != byName_.end())
            return known->second;
        std::shared_ptr<const Page> page = findUnlocked(key, name);
        if (page)
            byName_.emplace(key, page);
        return page;
    }

private:
    Registry()
    {
        byName_.emplace("utf-8", utf8Page());
        byName_.emplace("utf8", byName_.at("utf-8"));
    }

    // A canonical name is made straight away; any other name is taken as an alias when iconv
    // reads every byte of it as one of the canonical pages reads it.
    std::shared_ptr<const Page> findUnlocked(const std::string &key, std::string_view name)
    {
        const std::vector<std::string> &names = canonical();
        for (const std::string &canonicalName : names) {
            if (lowerCase(canonicalName) == key)
                return canonicalPage(canonicalName);
        }
        const std::shared_ptr<Page> asked = pageFromIconv(std::string(name));
        if (!asked)
            return nullptr;
        for (const std::string &canonicalName : names) {
            std::shared_ptr<const Page> page = canonicalPage(canonicalName);
            if (page && !page->utf8 && samePieces(*page, *asked))
                return page;
        }
        return nullptr;
    }

    std::shared_ptr<const Page> canonicalPage(const std::string &canonicalName)
    {
        const std::string key = lowerCase(canonicalName);
        if (const auto made = byName_.find(key); made != byName_.end())
            return made->second;
        std::shared_ptr<Page> page = pageFromIconv(canonicalName);
        if (page) {
            page->name = canonicalName;
            byName_.emplace(key, page);
        }
        return page;
    }

    static const std::vector<std::string> &canonical()
    {
        static const std::vector<std::string> names = canonicalNames();
        return names;
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Page>, std::less<>> byName_;
};

std::string decodeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = utf8SequenceAt(bytes, code);
        if (length == 0) {
            appendUtf8(out, replacementCharacter);
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

} // namespace

TextEncoding::TextEncoding(std::shared_ptr<const Page> page)
    : page_(std::move(page))
{
}

TextEncoding TextEncoding::utf8()
{
    return TextEncoding(Registry::instance().find(utf8Name));
}

const TextEncoding &TextEncoding::windows1252()
{
    // A C library without the page still gets valid text: UTF-8 with replacement characters.
    static const TextEncoding encoding([] {
        std::shared_ptr<const Page> page = Registry::instance().find("windows-1252");
        return page ? page : Registry::instance().find(utf8Name);
    }());
    return encoding;
}

std::optional<TextEncoding> TextEncoding::named(std::string_view name)
{
    std::shared_ptr<const Page> page = Registry::instance().find(name);
    if (!page)
        return std::nullopt;
    return TextEncoding(std::move(page));
}

TextEncoding TextEncoding::legacyPageFor(std::string_view settingName)
{
    const std::optional<TextEncoding> chosen = named(settingName);
    if (chosen && !chosen->isUtf8())
        return *chosen;
    return windows1252();
}

std::vector<std::string> TextEncoding::knownNames()
{
    std::vector<std::string> names;
    for (const std::string &name : canonicalNames()) {
        if (named(name))
            names.push_back(name);
    }
    return names;
}

const std::string &TextEncoding::name() const
{
    return page_->name;
}

bool TextEncoding::isUtf8() const
{
    return page_->utf8;
}

std::string TextEncoding::decode(std::string_view bytes) const
{
    if (page_->utf8)
        return decodeUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const Piece &piece = page_->pieces[static_cast<unsigned char>(byte)];
        if (piece.size == 0)
            appendUtf8(out, replacementCharacter);
        else
            out.append(piece.bytes.data(), piece.size);
    }
    return out;
}

std::string TextEncoding::encode(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    // Asked only for a character the table lacks: a page such as windows-1258 writes some
    // characters as a letter and a combining mark, which no single byte of the table shows.
    std::optional<Converter> composer;
    while (!utf8.empty()) {
        char32_t code = 0;
        const std::size_t length = utf8SequenceAt(utf8, code);
        if (length == 0) {
            out += '?';
            utf8.remove_prefix(1);
            continue;
        }
        if (page_->utf8) {
            out.append(utf8.substr(0, length));
        } else if (const auto byte = page_->bytesOf.find(code); byte != page_->bytesOf.end()) {
            out += byte->second;
        } else {
            if (!composer)
                composer.emplace(page_->name, std::string(utf8Name));
            const std::optional<std::string> written
                = composer->isValid() ? composer->convert(utf8.substr(0, length)) : std::nullopt;
            out += written && !written->empty() ? *written : std::string("?");
        }
        utf8.remove_prefix(length);
    }
    return out;
}
