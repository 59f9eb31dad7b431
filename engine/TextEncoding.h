#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text encoding the program reads and writes: UTF-8 or a legacy one-byte code page (the
// Windows ANSI pages, ISO 8859, KOI8, IBM866). The code pages come from the C library's iconv:
// the first use of a page asks iconv for each of its 256 bytes once, and every later decode is a
// table lookup. Values are cheap to copy and may be used from any thread.
class TextEncoding
{
public:
    static TextEncoding utf8();
    // The page received bytes that are not UTF-8 are read in when nothing else is chosen.
    static const TextEncoding &windows1252();

    // UTF-8 or a one-byte code page by its IANA name or an alias iconv knows, in any letter case:
    // windows-1250 to windows-1258, ISO-8859-1 to ISO-8859-16, KOI8-R, KOI8-U, IBM866. Nothing
    // for any other name, multi-byte encodings other than UTF-8 included.
    static std::optional<TextEncoding> named(std::string_view name);
    // The page that received bytes which are not UTF-8 are read in, for a text_encoding setting:
    // the setting's own page when it names a legacy one, otherwise windows-1252.
    static TextEncoding legacyPageFor(std::string_view settingName);
    // The canonical names of every encoding named() knows, UTF-8 first.
    static std::vector<std::string> knownNames();

    const std::string &name() const;
    bool isUtf8() const;

    // UTF-8 text as bytes in this encoding. A character the page lacks becomes one "?", as
    // Windows writes it; so does each byte of the input that is not part of valid UTF-8.
    std::string encode(std::string_view utf8) const;
    // Bytes in this encoding as UTF-8 text; a byte the page leaves undefined, or for UTF-8 each
    // byte that is not part of a valid sequence, becomes U+FFFD.
    std::string decode(std::string_view bytes) const;

    friend bool operator==(const TextEncoding &one, const TextEncoding &other)
    {
        return one.name() == other.name();
    }

    struct Page;

private:
    explicit TextEncoding(std::shared_ptr<const Page> page);

    std::shared_ptr<const Page> page_;
};
