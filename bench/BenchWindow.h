#pragma once

#include "MainWindow.h"
#include "TestWindow.h"
#include "log/LogView.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The program's main window inside a benchmark, on a settings file of its own: shown on the
// offscreen platform and listening, with its parts found as a test finds them, by object name.
class BenchWindow
{
public:
    // The window receives on receiveAddress and sends to 127.0.0.1, both on port ("0": the
    // system's choice).
    explicit BenchWindow(
        const std::string &receiveAddress = "127.0.0.1", const std::string &port = "0");

    // False when the window could not be shown or its receiver did not bind.
    bool isReady() const { return window_ && *window_; }
    MainWindow &window() { return **window_; }
    std::uint16_t port() const;
    LogView *log() const;
    // The lines of the log, top to bottom.
    QStringList logLines() const;
    int logLineCount() const;
    // The text of the status bar's notice panel.
    QString notice() const;
    // The lines that the window's bounded queue has dropped so far, by the program's own count;
    // nothing when the window has no such queue to ask.
    std::optional<std::uint64_t> droppedLines() const;

private:
    MainWindow *main() const { return window_->get(); }

    std::optional<TestWindow> window_;
};

// Whether the window is ready; says so on stderr when it is not.
bool cameUp(const BenchWindow &window);
