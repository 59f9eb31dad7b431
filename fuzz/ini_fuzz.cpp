// Any bytes as a settings file: every read finds what an independent model of the file format
// finds; saving the three settings (values made from the input, line breaks, "=", "[", blanks,
// quotes and values over 2047 characters included) writes them as they are, gives them back on
// the next read as a read gives any value (trimmed and unquoted), changes only their own lines and
// leaves every other line of the file as it was, in order. The text is edited in memory; a
// sixteenth of the inputs also go through a real file, to show that what a save writes to the
// disk is that same text and that nothing is left beside it.

#include "IniText.h"
#include "SettingsStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr std::size_t maxValue = 2047;
const char *const keys[3] = { "send_ip_addr", "recv_ip_addr", "udp_port" };

void fail(const char *what, std::string_view detail = {})
{
    std::fprintf(stderr, "ini_fuzz: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  bytes:");
        for (std::size_t i = 0; i < detail.size() && i < 400; ++i)
            std::fprintf(stderr, " %02x", static_cast<unsigned char>(detail[i]));
        std::fprintf(stderr, "%s\n", detail.size() > 400 ? " ..." : "");
    }
    std::abort();
}

void check(bool ok, const char *what, std::string_view detail = {})
{
    if (!ok)
        fail(what, detail);
}

// The reference model: the file format as documented, written without looking at the reader.
struct ModelLine
{
    std::string_view content;
    std::string_view ending;
};

std::vector<ModelLine> splitLines(std::string_view data)
{
    std::vector<ModelLine> lines;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n')
            ++end;
        std::size_t next = end;
        if (next < data.size()) {
            next
                += (data[next] == '\r' && next + 1 < data.size() && data[next + 1] == '\n') ? 2 : 1;
        }
        lines.push_back({ data.substr(pos, end - pos), data.substr(end, next - end) });
        pos = next;
    }
    return lines;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// What a read gives for a value as it stands in its line: the first 2047 characters, then without
// the blanks and tabs at either end, then without one pair of matching quotation marks around it.
std::string asRead(std::string_view raw)
{
    std::string value(raw.substr(0, maxValue));
    std::size_t first = 0;
    std::size_t last = value.size(); // one past the last character kept
    while (first < last && (value[first] == ' ' || value[first] == '\t'))
        ++first;
    while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t'))
        --last;
    const bool quoted = last - first >= 2 && (value[first] == '"' || value[first] == '\'')
        && value[last - 1] == value[first];
    if (quoted) {
        ++first;
        --last;
    }
    return value.substr(first, last - first);
}

struct Model
{
    std::string_view body; // the file without its byte order mark
    std::vector<ModelLine> lines;

    explicit Model(std::string_view data)
        : body(data.starts_with(bom) ? data.substr(bom.size()) : data)
        , lines(splitLines(body))
    {
    }

    static bool isSection(std::string_view content, std::string_view *name)
    {
        const std::string_view t = trim(content);
        if (!t.starts_with('['))
            return false;
        std::string_view inner = t.substr(1);
        if (const std::size_t close = inner.find(']'); close != std::string_view::npos)
            inner = inner.substr(0, close);
        *name = trim(inner);
        return true;
    }

    static bool isKey(std::string_view content, std::string_view *name, std::string_view *value)
    {
        std::string_view ignored;
        if (isSection(content, &ignored) || trim(content).starts_with(';'))
            return false;
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return false;
        *name = trim(content.substr(0, eq));
        *value = content.substr(eq + 1);
        return true;
    }

    std::optional<std::size_t> sectionLine(std::string_view section) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view name;
            if (isSection(lines[i].content, &name) && sameName(name, trim(section)))
                return i;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> keyLine(std::string_view section, std::string_view key) const
    {
        const auto start = sectionLine(section);
        if (!start)
            return std::nullopt;
        for (std::size_t i = *start + 1; i < lines.size(); ++i) {
            std::string_view name;
            std::string_view value;
            if (isSection(lines[i].content, &name))
                break;
            if (isKey(lines[i].content, &name, &value) && sameName(name, trim(key)))
                return i;
        }
        return std::nullopt;
    }

    std::optional<std::string> find(std::string_view section, std::string_view key) const
    {
        const auto at = keyLine(section, key);
        if (!at)
            return std::nullopt;
        std::string_view name;
        std::string_view value;
        isKey(lines[*at].content, &name, &value);
        return asRead(value);
    }
};

std::string stored(std::string_view value)
{
    std::string s(value);
    for (char &c : s) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return s;
}

// One settings file per process, in a directory of its own (under TMPDIR), so a temporary file
// that a save leaves behind shows.
struct Workspace
{
    std::string dir;
    std::string path;

    Workspace()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ini_fuzz.XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
        dir = pattern;
        path = dir + "/zindrel.ini";
    }
    ~Workspace()
    {
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }

    void write(std::string_view data) const
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        check(fd >= 0, "cannot write the settings file");
        check(::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()),
            "short write of the settings file");
        ::close(fd);
    }

    std::string read() const
    {
        std::string data;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        check(fd >= 0, "the settings file is gone");
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return data;
    }

    std::size_t entryCount() const
    {
        std::size_t count = 0;
        DIR *d = ::opendir(dir.c_str());
        check(d != nullptr, "cannot list the directory");
        while (const dirent *e = ::readdir(d)) {
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                ++count;
        }
        ::closedir(d);
        return count;
    }
};

const Workspace &workspace()
{
    static const Workspace w;
    return w;
}

std::vector<std::string> asList(const NetworkSettings &s)
{
    return { s.sendAddress, s.receiveAddress, s.port };
}

// The model's lines other than those at the indexes in skip.
std::vector<ModelLine> without(const Model &m, const std::vector<std::size_t> &skip)
{
    std::vector<ModelLine> rest;
    for (std::size_t i = 0; i < m.lines.size(); ++i) {
        bool skipped = false;
        for (const std::size_t s : skip)
            skipped = skipped || s == i;
        if (!skipped)
            rest.push_back(m.lines[i]);
    }
    return rest;
}

// Through a real file: a load reads what the text reads and leaves the file alone, a save writes
// exactly the text that the edit in memory made, and nothing else appears in the directory.
void checkOnDisk(const std::string &file,
    const std::vector<std::pair<std::string, std::string>> &names, const IniText &before,
    const NetworkSettings &saved, const IniText &after)
{
    const Workspace &ws = workspace();
    ws.write(file);
    SettingsStore store(ws.path);
    const std::vector<std::string> expectedLoad
        = { before.value("CONFIG", keys[0]).value_or("255.255.255.255"),
              before.value("CONFIG", keys[1]).value_or("0.0.0.0"),
              before.value("CONFIG", keys[2]).value_or("6540") };
    check(asList(store.load()) == expectedLoad, "SettingsStore::load differs from the text", file);
    const IniFile ini(ws.path);
    for (const auto &[section, key] : names) {
        check(ini.readString(section, key, "\x01") == before.value(section, key).value_or("\x01"),
            "IniFile::readString differs from the text", section + "/" + key);
    }
    check(ws.read() == file, "loading changed the file", file);

    try {
        store.save(saved);
    } catch (const IniFileError &e) {
        fail(e.what(), file);
    }
    check(ws.entryCount() == 1, "a save left a file beside the settings file");
    const std::string written = ws.read();
    check(written == after.bytes(), "the saved file is not the edited text", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto mode = input.ConsumeIntegral<std::uint8_t>();
    const std::string file = input.ConsumeRandomLengthString(size);
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        if (input.remaining_bytes() > 0)
            values[i] = input.ConsumeRandomLengthString(size);
        else if (i == 0)
            values[i] = file; // a real file's bytes: line breaks, "=", "[" and all
        else if (i == 1)
            values[i] = file.substr(file.size() / 2, 80);
    }
    if (mode & 0x10) {
        std::string &v = values[mode % 3];
        const std::size_t length = maxValue - 8 + (mode >> 5) * 4;
        const std::string unit = v.empty() ? std::string("=[") : v;
        while (v.size() < length)
            v += unit;
        v.resize(length);
    }

    const Model before(file);
    const IniText text(file);
    for (int i = 0; i < 3; ++i) {
        check(text.value("CONFIG", keys[i]) == before.find("CONFIG", keys[i]),
            "a settings key read differs from the model", file);
    }

    // A few other names: ones that the file itself uses, and odd ones.
    std::vector<std::pair<std::string, std::string>> names
        = { { "", "" }, { "[", "=" }, { " config\t", " UDP_PORT " }, { "CONFIG", ";udp_port" } };
    std::string_view lastSection = "CONFIG";
    for (std::size_t i = 0; i < before.lines.size() && names.size() < 12; ++i) {
        std::string_view name;
        std::string_view value;
        if (Model::isSection(before.lines[i].content, &name))
            lastSection = name;
        else if (Model::isKey(before.lines[i].content, &name, &value))
            names.emplace_back(std::string(lastSection), std::string(name));
    }
    for (const auto &[section, key] : names) {
        const std::optional<std::string> got = text.value(section, key);
        check(got.value_or("").size() <= maxValue, "a value read is longer than 2047",
            got.value_or(""));
        check(
            got == before.find(section, key), "a read differs from the model", section + "/" + key);
    }
    check(text.bytes() == file, "reading changed the text", file);

    const NetworkSettings saved { values[0], values[1], values[2] };
    IniText edited = text;
    for (int i = 0; i < 3; ++i) {
        check(edited.setValue("CONFIG", keys[i], asList(saved)[static_cast<std::size_t>(i)]),
            "a settings key was refused", keys[i]);
    }

    const std::string &after = edited.bytes();
    check(after.starts_with(bom) == file.starts_with(bom), "byte order mark not kept", after);
    const Model model(after);

    std::vector<std::size_t> oldKeys;
    std::vector<std::size_t> newKeys;
    for (int i = 0; i < 3; ++i) {
        const std::string expected = stored(values[i]);
        check(edited.value("CONFIG", keys[i]) == asRead(expected),
            "a value read back differs from the one saved", after);
        const auto line = model.keyLine("CONFIG", keys[i]);
        check(line.has_value(), "a saved key is not in its section", after);
        check(model.lines[*line].content == std::string(keys[i]) + "=" + expected
                && model.lines[*line].ending == "\r\n",
            "a saved key line is not key=value CR LF", after);
        newKeys.push_back(*line);
        if (const auto old = before.keyLine("CONFIG", keys[i]))
            oldKeys.push_back(*old);
    }
    if (!before.sectionLine("CONFIG")) {
        const auto section = model.sectionLine("CONFIG");
        check(section.has_value() && model.lines[*section].content == "[CONFIG]"
                && model.lines[*section].ending == "\r\n",
            "the new section line is not [CONFIG] CR LF", after);
        newKeys.push_back(*section);
    }

    const std::vector<ModelLine> kept = without(before, oldKeys);
    const std::vector<ModelLine> now = without(model, newKeys);
    check(kept.size() == now.size(), "a line was added or lost", after);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        check(kept[i].content == now[i].content, "a line not written to was changed", after);
        // Only the file's last line, when it had no line end, may get one.
        const bool endAdded = kept[i].ending.empty() && now[i].ending == "\r\n"
            && kept[i].content.data() + kept[i].content.size() == file.data() + file.size();
        check(kept[i].ending == now[i].ending || endAdded, "a line end was changed", after);
    }

    if ((mode & 0x0F) == 0x0F)
        checkOnDisk(file, names, text, saved, edited);
    return 0;
}
