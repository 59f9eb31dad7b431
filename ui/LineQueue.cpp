/*
 * Keeps queued lines as records in a chain of byte blocks: origin, then length, then text. push()
 * writes at the end of the last block, while front() and popFront() read from the first one at its
 * read offset. A record lies whole in one block, which lets front() hand out a plain view of the
 * text. One used-up block of the usual size is put aside for push() to take again.
 */
#include "LineQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t blockBytes = 64 * 1024;
// An origin as it is stored: the sender, the time of arrival, where the text begins and how the
// line came, without the padding between.
constexpr std::size_t originBytes = sizeof(PeerAddress::family) + sizeof(PeerAddress::bytes)
    + sizeof(PeerAddress::scopeId) + sizeof(PeerAddress::port) + sizeof(LineOrigin::secondOfDay)
    + sizeof(LineOrigin::textStart) + sizeof(LineOrigin::delivery);

template<typename T> char *put(char *to, const T &value)
{
    std::memcpy(to, &value, sizeof value);
    return to + sizeof value;
}

template<typename T> const char *take(const char *from, T &value)
{
    std::memcpy(&value, from, sizeof value);
    return from + sizeof value;
}

// The fields must go in the order in which loadOrigin() takes them, and their sizes must add up to
// originBytes. They are copied byte by byte because a record can begin at an offset that suits no
// type's alignment.
void storeOrigin(char *to, const LineOrigin &origin)
{
    to = put(to, origin.sender.family);
    to = put(to, origin.sender.bytes);
    to = put(to, origin.sender.scopeId);
    to = put(to, origin.sender.port);
    to = put(to, origin.secondOfDay);
    to = put(to, origin.textStart);
    put(to, origin.delivery);
}

LineOrigin loadOrigin(const char *from)
{
    LineOrigin origin;
    from = take(from, origin.sender.family);
    from = take(from, origin.sender.bytes);
    from = take(from, origin.sender.scopeId);
    from = take(from, origin.sender.port);
    from = take(from, origin.secondOfDay);
    from = take(from, origin.textStart);
    take(from, origin.delivery);
    return origin;
}

// A length as 7 bits a byte, low bits first; the high bit says that another byte follows.
std::size_t lengthBytes(std::size_t length)
{
    // Even length 0 takes one byte. 127 still fits in one, and 300 takes two: 300 >> 7 is 2, which
    // ends the loop.
    std::size_t count = 1;
    for (; length >= 0x80; length >>= 7)
        ++count;
    return count;
}

} // namespace

LineQueue::LineQueue(std::size_t capacity)
    : capacity_(capacity)
{
}

bool LineQueue::push(std::string_view line, const LineOrigin &origin)
{
    // A queue without room drops the new line itself and reports that as a line lost.
    if (capacity_ == 0)
        return true;
    bool pushedOut = false;
    if (size_ == capacity_) {
        // Popped before the search for space, because this can set aside a block that the code
        // below then takes.
        popFront();
        pushedOut = true;
    }

    const std::size_t needed = originBytes + lengthBytes(line.size()) + line.size();
    if (blocks_.empty() || blocks_.back().length - blocks_.back().used < needed) {
        Block block;
        if (spare_.bytes && spare_.length >= needed) {
            block = std::exchange(spare_, Block {});
        } else {
            block.length = std::max(blockBytes, needed);
            block.bytes = std::make_unique_for_overwrite<char[]>(block.length);
        }
        block.used = 0;
        block.read = 0;
        blocks_.push_back(std::move(block));
    }
    Block &block = blocks_.back();
    storeOrigin(block.bytes.get() + block.used, origin);
    block.used += originBytes;
    // Must write exactly as many bytes as lengthBytes() counted into needed. Length 300 becomes
    // 0xAC, its low seven bits 0x2C with the high bit set, and then 0x02.
    for (std::size_t length = line.size();; length >>= 7) {
        const auto low = static_cast<unsigned char>(length & 0x7F);
        block.bytes[block.used++] = static_cast<char>(length >= 0x80 ? low | 0x80 : low);
        if (length < 0x80)
            break;
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!line.empty())
        std::memcpy(block.bytes.get() + block.used, line.data(), line.size());
    block.used += line.size();
    ++size_;
    return pushedOut;
}

// Needs a queued line: push() and take() look at size_ before they get here.
std::string_view LineQueue::front(LineOrigin *origin) const
{
    const Block &block = blocks_.front();
    std::size_t at = block.read;
    if (origin)
        *origin = loadOrigin(block.bytes.get() + at);
    at += originBytes;
    std::size_t length = 0;
    // Undoes the loop in push(): 0xAC gives 44, and 0x02 shifted by 7 adds 256, which makes 300.
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(block.bytes[at++]);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    return { block.bytes.get() + at, length };
}

void LineQueue::popFront()
{
    const std::string_view line = front();
    Block &block = blocks_.front();
    // The text is the last part of a record, so its end is where the next record begins.
    block.read = static_cast<std::size_t>(line.data() + line.size() - block.bytes.get());
    --size_;
    if (block.read < block.used)
        return;
    if (blocks_.size() == 1) {
        block.used = block.read = 0;
        return;
    }
    // A block made larger for a long line is not kept, so its memory is given back here.
    if (!spare_.bytes && block.length == blockBytes)
        spare_ = std::move(block);
    blocks_.pop_front();
}

LineBatch LineQueue::take(std::size_t count)
{
    LineBatch batch;
    // A caller may pass a count far above the queue's size, which must not be reserved.
    batch.lines.reserve(std::min(count, size_));
    batch.origins.reserve(batch.lines.capacity());
    while (size_ > 0 && batch.lines.size() < count) {
        LineOrigin origin;
        // Text and origin are read before popFront(), which moves the read offset past them.
        batch.lines.emplace_back(front(&origin));
        batch.origins.push_back(origin);
        popFront();
    }
    return batch;
}
