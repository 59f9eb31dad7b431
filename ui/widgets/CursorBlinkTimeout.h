#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Stops the text cursor's blinking, in every window of the program, once no key has been pressed
// and no mouse button clicked for a while, and leaves the cursor shown; the next input starts it
// blinking again, as GNOME's cursor-blink-timeout does. A cursor that blinks for ever repaints
// twice a second while nobody is there to see it. The default is Windows' own caret time-out of
// five seconds.
class CursorBlinkTimeout : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout { 5000 };

    // Watches the application's input from now on, ahead of every window, which sees its keys
    // and clicks only after this.
    explicit CursorBlinkTimeout(
        std::chrono::milliseconds timeout = defaultTimeout, QObject *parent = nullptr);
    // The cursor blinks again, as the desktop has it.
    ~CursorBlinkTimeout() override;

    bool isBlinkingStopped() const { return stopped_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopBlinking();
    void resumeBlinking();

    QTimer timer_;
    bool stopped_ = false;
    // The desktop's flash time, kept while the blinking is stopped.
    int flashTime_ = 0;
};
