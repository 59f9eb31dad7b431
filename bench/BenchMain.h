#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class QPlainTextEdit;

// What a benchmark's main() reads first, the same way in every benchmark.
struct BenchArguments
{
    bool quick = false; // --quick: a short run on a small input, as the test suite makes
    QString program; // --program PATH: the program under test; empty when not given
    QString bare; // --bare PATH: the baseline program, bare_window beside the benchmarks
};
BenchArguments benchArguments(int argc, char **argv);

class BenchProcess;
// Starts the program on a settings file of the process's own that has it receive on 127.0.0.1 at
// port, and waits until it has bound the port. Says why on stderr when it did not come up.
bool startProgram(BenchProcess &process, const QString &path, std::uint16_t port);

// A benchmark that shows the program's window in its own process draws offscreen unless the
// caller chose a platform; call before the QApplication is made.
void drawOffscreenUnlessChosen();

// The bare baseline of the log: count lines appended to a plain text edit in batches of 1000, one
// edit block each; after each batch the edit scrolls to its bottom when asked, and the events are
// processed.
void appendInBatches(QPlainTextEdit &edit, std::size_t count,
    const std::function<QString(std::size_t)> &line, bool scrollToBottom = false);
// appendInBatches() with count bench lines.
void appendBenchLines(QPlainTextEdit &edit, int count);
