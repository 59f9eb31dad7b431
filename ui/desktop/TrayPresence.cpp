#include "TrayPresence.h"

#include "TrayItem.h"

#include <QWidget>

TrayPresence::TrayPresence(QWidget *window)
    : QObject(window)
    , window_(window)
    , item_(new TrayItem(this))
{
    item_->setObjectName(QStringLiteral("tray"));
    connect(item_, &TrayItem::activated, this, &TrayPresence::takeActivation);
    connect(item_, &TrayItem::showRequested, this, &TrayPresence::chatWanted);
    connect(item_, &TrayItem::exitRequested, this, &TrayPresence::exitRequested);
}

bool TrayPresence::isTrayShown() const
{
    return item_->isAvailable();
}

void TrayPresence::setUnseenLines(int count)
{
    item_->setUnseenLines(count);
}

bool TrayPresence::takeClose()
{
    if (!keepInTray_ || !isTrayShown())
        return false;
    hideWindow();
    return true;
}

void TrayPresence::startHidden()
{
    if (isTrayShown())
        hideWindow();
    else
        window_->showMinimized();
}

// A click on the item brings the window up; only a window that is up already, in front and kept
// in the tray goes back into it.
void TrayPresence::takeActivation()
{
    if (window_->isVisible() && window_->isActiveWindow() && keepInTray_ && isTrayShown())
        hideWindow();
    else
        emit chatWanted();
}

void TrayPresence::hideWindow()
{
    window_->hide();
}
