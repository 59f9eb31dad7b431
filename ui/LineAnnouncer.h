#pragma once

#include "LineSink.h"
#include "TextEncoding.h"

#include <QObject>

class DesktopNotifier;
class WindowAlert;
class QWidget;

// Tells the user of lines that come while the window is not active: the window asks for
// attention, and the desktop's notification shows how many came and the newest of them. Both end
// when the window is active again.
class LineAnnouncer : public QObject
{
    Q_OBJECT

public:
    explicit LineAnnouncer(QWidget *window);

    // Lines that came in since the window was last active.
    int unseenLines() const { return unseenLines_; }
    // The page that lines which are not UTF-8 are read in, as the log reads them.
    void setLegacyEncoding(const TextEncoding &legacy) { legacy_ = legacy; }

signals:
    // The user asked for the chat from the notification.
    void chatWanted();
    // After each announced batch, and with 0 when the window has become active.
    void unseenLinesChanged(int count);

public slots:
    void announce(const LineBatch &batch);
    // The desktop's notifications on or off, for the run.
    void setNotifying(bool on);
    // The window became active: everything is seen.
    void windowActivated();

private:
    QWidget *window_;
    DesktopNotifier *notifier_;
    WindowAlert *alert_;
    // Lines that came in since the window was last active.
    int unseenLines_ = 0;
    TextEncoding legacy_ = TextEncoding::windows1252();
};
