#include "BenchWindow.h"

#include "ChatSession.h"
#include "StartupSettings.h"

#include <QLabel>
#include <QTest>
#include <QTextBlock>

#include <malloc.h>

#include <cstdio>

BenchWindow::BenchWindow(const std::string &receiveAddress, const std::string &port)
{
    applyStartupSettings();
    window_.emplace(NetworkSettings { "127.0.0.1", receiveAddress, port }, TimeSource::system(),
        TestWindow::Wait::Listening, 20000);
}

std::uint16_t BenchWindow::port() const
{
    return window_->listeningPort();
}

QPlainTextEdit *BenchWindow::log() const
{
    return main()->findChild<QPlainTextEdit *>(QStringLiteral("log"));
}

QStringList BenchWindow::logLines() const
{
    QStringList lines;
    const QTextDocument *document = log()->document();
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

int BenchWindow::logLineCount() const
{
    const QTextDocument *document = log()->document();
    return document->isEmpty() ? 0 : document->blockCount();
}

QString BenchWindow::notice() const
{
    const QLabel *panel = main()->findChild<QLabel *>(QStringLiteral("noticePanel"));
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

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
}
