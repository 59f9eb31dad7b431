#pragma once

#include <QObject>

class QWidget;

// Asks the desktop to mark a window as wanting attention (its taskbar entry flashes, the window
// manager sets its demands-attention state) while it is not the active window. The mark goes
// when the window is activated.
class WindowAlert : public QObject
{
    Q_OBJECT

public:
    // The alert is a child of the window it marks.
    explicit WindowAlert(QWidget *window);

    // Marks the window unless it is the active window.
    void request();
    // For the window's activation: the mark is gone by then.
    void clear() { requested_ = false; }

    // Whether the window is marked: asked for while inactive, and not activated since.
    bool isRequested() const { return requested_; }

private:
    QWidget *window_;
    bool requested_ = false;
};
