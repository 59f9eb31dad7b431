#pragma once

#include "LineSink.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Lines waiting for the GUI thread, oldest first, with their origins, at most a given number of
// them: a line that comes when the queue is full pushes the oldest one out. The bytes lie back to
// back in large blocks, each behind its origin and its length, rather than in an allocation of
// their own, so that a full queue of short lines costs little more than their bytes.
class LineQueue
{
public:
    explicit LineQueue(std::size_t capacity);

    // Appends the line; returns whether the oldest line had to make room for it.
    bool push(std::string_view line, const LineOrigin &origin = {});
    // Takes up to count lines from the front, oldest first, with their origins.
    LineBatch take(std::size_t count);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        std::size_t length = 0;
        std::size_t used = 0; // bytes written
        std::size_t read = 0; // bytes taken
    };

    // The front line's bytes, which stay valid until the next push, and its origin.
    std::string_view front(LineOrigin *origin = nullptr) const;
    void popFront();

    std::deque<Block> blocks_;
    Block spare_; // an emptied block, kept so that a steady stream allocates nothing
    std::size_t size_ = 0;
    std::size_t capacity_;
};
