#pragma once

class QAction;
class QMenuBar;

// The main window's commands, made with its menus: File and Help, in their order, with their
// shortcuts. The window connects them; nothing finds them again by name.
struct WindowActions
{
    QAction *options = nullptr;
    QAction *showTime = nullptr; // checkable, off at the start
    QAction *notify = nullptr; // checkable, on at the start
    // Checkable: only the lines that name the user and private lines notify (NotifyLines).
    QAction *notifyMentions = nullptr;
    QAction *saveLog = nullptr;
    QAction *people = nullptr;
    QAction *preferences = nullptr;
    QAction *exit = nullptr;
    QAction *help = nullptr;
    QAction *about = nullptr;

    // Adds the File and Help menus to the bar; the actions are children of their menus.
    static WindowActions addMenus(QMenuBar *bar);
};
