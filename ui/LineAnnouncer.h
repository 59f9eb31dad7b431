#pragma once

#include "LineSink.h"
#include "Preferences.h"

#include <QObject>

class DesktopNotifier;
class LogStore;
class WindowAlert;
class QWidget;

// Tells the user of lines that come while the window is not active: the window asks for
// attention, and the desktop's notification shows how many came and the newest of them. Both end
// when the window is active again. The newest line shows as the log shows it: its text is read
// from the log, which has taken in each batch before it is announced; one that was addressed to
// this computer alone says so ("only to you"). With NotifyLines::Mentions only the lines that
// name the user and the lines that came to this computer alone are announced and counted; the
// others arrive silently.
class LineAnnouncer : public QObject
{
    Q_OBJECT

public:
    LineAnnouncer(QWidget *window, const LogStore &log);

    // Lines that came in since the window was last active.
    int unseenLines() const { return unseenLines_; }

signals:
    // The user asked for the chat from the notification.
    void chatWanted();
    // After each announced batch, and with 0 when the window has become active.
    void unseenLinesChanged(int count);

public slots:
    void announce(const LineBatch &batch);
    // The desktop's notifications on or off, for the run.
    void setNotifying(bool on);
    // Which lines are announced from the next batch on.
    void setNotifyLines(NotifyLines lines) { notifyLines_ = lines; }
    // The window became active: everything is seen.
    void windowActivated();

private:
    QWidget *window_;
    const LogStore &log_;
    DesktopNotifier *notifier_;
    WindowAlert *alert_;
    NotifyLines notifyLines_ = NotifyLines::All;
    // Lines that came in since the window was last active.
    int unseenLines_ = 0;
};
