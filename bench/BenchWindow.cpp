/*
 * Runs the program's main window inside the benchmark's process and reads its state through child
 * widgets and the session. Check cameUp() or isReady() before the accessors, which reach through
 * the window without testing for it.
 */
#include "BenchWindow.h"

#include "ChatSession.h"
#include "StartupSettings.h"

#include <QLabel>
#include <QTest>

#include <cstdio>

BenchWindow::BenchWindow(const std::string &receiveAddress, const std::string &port)
{
    // The window is held in an optional so that these settings can be applied before it is
    // constructed.
    applyStartupSettings();
    window_.emplace(NetworkSettings { "127.0.0.1", receiveAddress, port }, TimeSource::system(),
        TestWindow::Wait::Listening, 20000);
}

std::uint16_t BenchWindow::port() const
{
    return window_->listeningPort();
}

LogView *BenchWindow::log() const
{
    return main()->findChild<LogView *>(QStringLiteral("log"));
}

QStringList BenchWindow::logLines() const
{
    return log()->lines();
}

int BenchWindow::logLineCount() const
{
    return log()->lineCount();
}

QString BenchWindow::notice() const
{
    const QLabel *panel = main()->findChild<QLabel *>(QStringLiteral("noticePanel"));
    // A missing panel reads the same as an empty notice.
    return panel ? panel->text() : QString();
}

std::optional<std::uint64_t> BenchWindow::droppedLines() const
{
    return main()->session().droppedLineCount();
}

bool cameUp(const BenchWindow &window)
{
    if (window.isReady())
        return true;
    std::fprintf(stderr, "the program's window did not come up\n");
    return false;
}
