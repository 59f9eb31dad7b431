/*
 * Shared groundwork for the benchmark programs: it reads their options, starts the program under
 * test through a BenchProcess the caller owns, and fills a text edit as the baseline log. Filling
 * runs the event loop between batches, so other handlers of the caller can run before it returns.
 */
#include "BenchMain.h"

#include "BenchLine.h"
#include "BenchProcess.h"
#include "BenchReport.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <cstdio>

namespace {

constexpr std::size_t batchLines = 1000;

} // namespace

BenchArguments benchArguments(int argc, char **argv)
{
    BenchArguments arguments;
    arguments.quick = quickRun(argc, argv);
    arguments.program = QString::fromStdString(optionValue(argc, argv, "--program"));
    arguments.bare = QString::fromStdString(optionValue(
        argc, argv, "--bare", (benchDirectory() + QStringLiteral("/bare_window")).toStdString()));
    return arguments;
}

bool startProgram(BenchProcess &process, const QString &path, std::uint16_t port)
{
    // The order matters: the settings must be written before the program starts, and the wait
    // needs the pid of a started process. The first step that fails skips the rest.
    if (process.writeSettings(port) && process.start(path) && waitForUdpPort(process.pid(), port))
        return true;
    std::fprintf(stderr, "the program did not come up on port %u: %s\n", port,
        process.errorOutput().constData());
    return false;
}

void drawOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void appendInBatches(QPlainTextEdit &edit, std::size_t count,
    const std::function<QString(std::size_t)> &line, bool scrollToBottom)
{
    for (std::size_t first = 0; first < count; first += batchLines) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (std::size_t i = first; i < count && i < first + batchLines; ++i) {
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(line(i));
        }
        cursor.endEditBlock();
        if (scrollToBottom)
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
}

void appendBenchLines(QPlainTextEdit &edit, int count)
{
    // A negative count becomes 0, as the cast alone would turn -1 into a huge one.
    appendInBatches(edit, count > 0 ? static_cast<std::size_t>(count) : 0,
        [](std::size_t i) { return QString::fromStdString(benchLine(i)); });
}
