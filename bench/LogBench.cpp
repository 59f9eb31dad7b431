/*
 * Makes the numbered input and takes the readings that the log benchmarks compare. Batches depend
 * only on their running numbers, so both sides of a comparison can get the same lines. Heap
 * readings are differences around a fill, with the event loop run before each reading.
 */
#include "LogBench.h"

#include "BenchLine.h"
#include "BenchMain.h"

#include <QPlainTextEdit>
#include <QTest>

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>

LineBatch benchBatch(std::uint64_t first, std::size_t count)
{
    LineBatch batch;
    batch.lines.reserve(count);
    batch.origins.reserve(count);
    for (std::uint64_t number = first; number < first + count; ++number) {
        batch.lines.push_back(benchLine(number));
        // Senders all over 10.0.0.0/16, a line a second.
        const auto host = static_cast<std::uint32_t>(0x0A000000u | (number & 0xFFFFu));
        batch.origins.push_back(
            { PeerAddress::v4(htonl(host), 6540), static_cast<std::uint32_t>(number % 86400), 0 });
    }
    return batch;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

GuiGapProbe::GuiGapProbe()
{
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.nsecsElapsed();
        // Each gap includes the timer's own interval, so an idle loop gives about 10 ms, not 0.
        gapsMs_.push_back(double(now - last_) / 1e6);
        last_ = now;
    });
}

void GuiGapProbe::start()
{
    gapsMs_.clear();
    clock_.start();
    // Zero matches the clock just restarted, so the first gap counts from here.
    last_ = 0;
    timer_.start(probeMs);
}

void GuiGapProbe::stop()
{
    timer_.stop();
}

double GuiGapProbe::worstMs() const
{
    return gapsMs_.empty() ? 0 : *std::max_element(gapsMs_.begin(), gapsMs_.end());
}

bool showLog(QWidget &log, QSize size)
{
    log.resize(size);
    log.show();
    return QTest::qWaitForWindowExposed(&log);
}

bool showBareLog(QPlainTextEdit &edit, QSize size)
{
    edit.setReadOnly(true);
    // An undo history would add to the heap cost measured for the baseline.
    edit.setUndoRedoEnabled(false);
    return showLog(edit, size);
}

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // glibc leaves mapped blocks out of uordblks, hence the sum.
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}

void settle()
{
    QTest::qWait(300);
}

LogCost bareLogCost(int count, QSize size)
{
    QPlainTextEdit edit;
    if (!showBareLog(edit, size))
        return {};
    // Keeps the cost of showing the empty edit out of the difference.
    settle();
    const long long before = heapInUse();
    appendBenchLines(edit, count);
    settle();
    return { edit.document()->blockCount(), heapInUse() - before };
}
