/*
 * An application-wide event filter restarts a single-shot timer on each key, input-method, click
 * or wheel event. When the timer runs out, the application's cursor flash time is set to 0, and
 * the next such event puts the saved value back.
 */
#include "CursorBlinkTimeout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CursorBlinkTimeout::CursorBlinkTimeout(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(timeout);
    connect(&timer_, &QTimer::timeout, this, &CursorBlinkTimeout::stopBlinking);
    // The application object must exist by now.
    QCoreApplication::instance()->installEventFilter(this);
    timer_.start();
}

CursorBlinkTimeout::~CursorBlinkTimeout()
{
    resumeBlinking();
}

bool CursorBlinkTimeout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        resumeBlinking();
        // Starts the full interval again even if the timer is running: with 5 s, input at 4 s
        // moves the stop to 9 s.
        timer_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Text controls restart their cursor's timer when the flash time changes, and a flash time of 0
// shows the cursor without a timer.
void CursorBlinkTimeout::stopBlinking()
{
    if (stopped_)
        return;
    QStyleHints *hints = QGuiApplication::styleHints();
    // Must be read before the 0 below overwrites it, as resumeBlinking() restores from this copy.
    flashTime_ = hints->cursorFlashTime();
    stopped_ = true;
    if (flashTime_ != 0)
        hints->setCursorFlashTime(0);
}

void CursorBlinkTimeout::resumeBlinking()
{
    if (!stopped_)
        return;
    stopped_ = false;
    if (flashTime_ != 0)
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}
