#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class TrayItem;

// The window's place in the desktop's tray: whether closing the window hides it there, what a
// click on the item does, the start out of sight, and the way out from the tray. A window is never
// hidden into a tray that is not shown: whether there is one is asked of the desktop each time.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    // The item is made here, where the desktop has a tray; window is the one it stands for.
    explicit TrayPresence(QWidget *window);

    TrayItem *item() const { return item_; }
    // Whether a tray shows the item now.
    bool isTrayShown() const;

    // The user's choice: closing the window keeps the program running in the tray.
    bool keepsInTray() const { return keepInTray_; }
    void setKeepInTray(bool on) { keepInTray_ = on; }

    // The user closes the window (title bar, Alt+F4): true when it went into the tray and the
    // close is to be ignored, false when the program is to end.
    bool takeClose();
    // The start out of sight: into the tray where there is one, else minimized.
    void startHidden();

public slots:
    void setUnseenLines(int count);

signals:
    // The window is to come up, active, at the newest line.
    void chatWanted();
    // The tray's Exit.
    void exitRequested();

private:
    void takeActivation();
    void hideWindow();

    QPointer<QWidget> window_;
    TrayItem *item_ = nullptr;
    bool keepInTray_ = false;
};
