#pragma once

#include "LineSink.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the benchmarks of the log view share: the lines they feed it, as the receiver hands them
// over, and the clocks they read.

class QPlainTextEdit;
class QWidget;

// The size the log benchmarks show a log at.
inline constexpr QSize benchLogSize(600, 400);

// Shows the widget at the size; false when it is not shown.
bool showLog(QWidget &log, QSize size = benchLogSize);
// Shows the edit as the bare baseline of a log: read-only and without undo.
bool showBareLog(QPlainTextEdit &edit, QSize size = benchLogSize);

// Bytes allocated and not yet freed on the heap, all arenas and mapped blocks included.
long long heapInUse();
// Lets the event loop finish what lines started (layout, painting, freed batches).
void settle();

// What a log's lines cost on the heap.
struct LogCost
{
    int lines = 0;
    long long heapBytes = 0;
    double perLine() const { return lines > 0 ? double(heapBytes) / lines : 0; }
};
// The bare baseline's cost of count bench lines (appendBenchLines()), shown at the size.
LogCost bareLogCost(int count, QSize size = benchLogSize);

// count bench lines from the running number first on, each with an origin, as one batch.
LineBatch benchBatch(std::uint64_t first, std::size_t count);

// The processor time of the calling thread so far.
double threadCpuSeconds();

// Runs a 10 ms timer on the GUI thread and keeps the gaps between its runs: how long the window
// could not answer.
class GuiGapProbe
{
public:
    static constexpr int probeMs = 10;

    GuiGapProbe();
    void start();
    void stop();
    // The gaps in milliseconds, in the order they came.
    const std::vector<double> &gapsMs() const { return gapsMs_; }
    double worstMs() const;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> gapsMs_;
};
