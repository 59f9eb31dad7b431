#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

void centerOnScreen(QWidget *window)
{
    const QWidget *owner = window->parentWidget();
    const QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first showing the frame is not known yet and the frame geometry is the client's.
    const QRect available = screen->availableGeometry();
    const QSize outside = window->frameGeometry().size();
    window->move(available.x() + (available.width() - outside.width()) / 2,
        available.y() + (available.height() - outside.height()) / 2);
}
