/*
 * Keeps the program's icon in the system tray, with a menu, and marks it with a dot and a tooltip
 * while there are unseen lines. The constructor makes icon and menu only if the desktop has a tray
 * at that moment; without them the setters just store their values. Clicks and menu choices leave
 * as signals for others to act on. Both the first display and each change of the count go through
 * showUnseenLines().
 */
#include "TrayItem.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

constexpr auto programIcon = ":/icons/zindrel.png";
// The dot's colour and its share of the icon's width, large enough to see at a tray's 16 pixels.
constexpr QRgb markerColour = 0xffe0301e;
constexpr qreal markerShare = 0.45;

// The program's icon with a dot in its lower right corner.
QIcon markedIcon(const QPixmap &plain)
{
    QPixmap marked = plain.copy();
    const qreal diameter = marked.width() * markerShare;
    // On a picture 16 pixels wide the dot measures 7.2 pixels and starts 8.8 pixels from the left
    // and the top; its outline is 0.9 wide.
    const QRectF dot(marked.width() - diameter, marked.height() - diameter, diameter, diameter);
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, diameter / 8));
    painter.setBrush(QColor::fromRgba(markerColour));
    // Drawn one pixel smaller on each side, because half of the outline's width falls outside the
    // ellipse.
    painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    return QIcon(marked);
}

} // namespace

TrayItem::TrayItem(QObject *parent)
    : QObject(parent)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        createIcon();
}

TrayItem::~TrayItem() = default;

bool TrayItem::isAvailable() const
{
    // The tray can go away after the icon was made, so both are asked.
    return icon_ && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayItem::createIcon()
{
    const QPixmap plain(QString::fromLatin1(programIcon));
    plainIcon_ = QIcon(plain);
    markedIcon_ = markedIcon(plain);
    createMenu();
    icon_ = new QSystemTrayIcon(plainIcon_, this);
    icon_->setObjectName(QStringLiteral("trayIcon"));
    // The icon does not take ownership of the menu, which is why menu_ holds it.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayItem::takeActivation);
    // Before show(), so that the icon first appears with its tooltip and the right picture.
    showUnseenLines();
    icon_->show();
}

void TrayItem::takeActivation(QSystemTrayIcon::ActivationReason reason)
{
    // A double click comes after the click it began with, which has asked already.
    if (reason == QSystemTrayIcon::Trigger)
        emit activated();
}

void TrayItem::createMenu()
{
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("trayMenu"));
    showAction_ = menu_->addAction(tr("&Show"), this, &TrayItem::showRequested);
    showAction_->setObjectName(QStringLiteral("trayShowAction"));
    QAction *exit = menu_->addAction(tr("E&xit"), this, &TrayItem::exitRequested);
    exit->setObjectName(QStringLiteral("trayExitAction"));
    if (notifyAction_)
        menu_->insertAction(showAction_, notifyAction_);
}

void TrayItem::setNotifyAction(QAction *action)
{
    // Taken out of the menu but not deleted, as the action belongs to others. A null action leaves
    // the menu without the entry.
    if (menu_ && notifyAction_)
        menu_->removeAction(notifyAction_);
    notifyAction_ = action;
    if (menu_ && action)
        menu_->insertAction(showAction_, action);
}

void TrayItem::setUnseenLines(int count)
{
    // A negative count is taken as 0, so -3 after 0 changes nothing.
    count = std::max(count, 0);
    if (count == unseenLines_)
        return;
    unseenLines_ = count;
    showUnseenLines();
}

void TrayItem::showUnseenLines()
{
    if (!icon_)
        return;
    // The words of the desktop notification that tells of the same lines.
    icon_->setToolTip(unseenLines_ == 0 ? tr("Zindrel")
            : unseenLines_ == 1         ? tr("1 new line")
                                        : tr("%1 new lines").arg(unseenLines_));
    icon_->setIcon(unseenLines_ == 0 ? plainIcon_ : markedIcon_);
}
