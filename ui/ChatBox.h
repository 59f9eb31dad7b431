#pragma once

#include "ChatInputLine.h"
#include "TimeOfDay.h"

class LogView;
class QGroupBox;
class QWidget;

// The main window's client area as drawn at its design size: the " CHAT " group box with the log
// and, below it, the input line, their fonts, places and the tab order between them.
struct ChatBox
{
    QWidget *client = nullptr;
    QGroupBox *box = nullptr;
    LogView *log = nullptr;
    ChatInputLine *inputLine = nullptr;

    // measure gives the byte length of the chat line that the input line's text would make.
    static ChatBox build(
        QWidget *window, int maxLogLines, TimeSource clock, ChatInputLine::LineMeasure measure);
};
