#pragma once

class ChatInputLine;
class NoticePanel;
class QLabel;
class QStatusBar;
class QString;

// The main window's status bar, filled: the clock, the notice panel (the credit text while there
// is no notice) and the bytes left for the line being typed, shown only near the limit.
struct WindowStatusBar
{
    QLabel *clock = nullptr;
    NoticePanel *notices = nullptr;
    QLabel *byteBudget = nullptr;

    // The panels follow what is typed into inputLine.
    static WindowStatusBar fill(QStatusBar *bar, ChatInputLine *inputLine, const QString &credit);
};
