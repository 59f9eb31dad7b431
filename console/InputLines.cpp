/*
 * Cuts a byte stream into lines across feed() calls: an unfinished line stays in current_ until a
 * later "\n" completes it or finish() hands it out.
 */
#include "InputLines.h"

#include <algorithm>

std::vector<InputLines::Line> InputLines::feed(std::string_view bytes)
{
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        if (!part.empty()) {
            const std::size_t room = keptBytes - std::min(keptBytes, current_.text.size());
            current_.text.append(part.substr(0, room));
            current_.length += part.size();
            lastByte_ = part.back();
            pending_ = true;
        }
        if (end == std::string_view::npos)
            break;
        // lastByte_ outlives a call, so "\r" and "\n" may come in separate feeds. The "\r" is
        // popped only if it was kept: with 4096 bytes kept of 4097, just the length drops, to
        // 4096, and cut() is false.
        if (lastByte_ == '\r' && current_.length > 0) {
            if (current_.text.size() == current_.length)
                current_.text.pop_back();
            --current_.length;
        }
        lines.push_back(completeLine());
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<InputLines::Line> InputLines::finish()
{
    // Input that ended with "\n" leaves nothing pending, so no empty last line is made.
    if (!pending_)
        return std::nullopt;
    return completeLine();
}

InputLines::Line InputLines::completeLine()
{
    Line line = std::move(current_);
    current_ = Line();
    pending_ = false;
    lastByte_ = '\0';
    return line;
}
