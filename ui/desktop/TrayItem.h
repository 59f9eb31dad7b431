#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

// The program's item in the desktop's tray, where the desktop has one: its tooltip counts the
// lines not yet seen and its icon carries a dot while there are any; a click on it asks for the
// chat, and its menu holds the window's notification switch, Show and Exit. Where there is no
// tray, nothing is made and nothing shows.
class TrayItem : public QObject
{
    Q_OBJECT

public:
    explicit TrayItem(QObject *parent = nullptr);
    ~TrayItem() override;

    // Whether a tray shows the item now; asked of the desktop on every call, so that a window is
    // never hidden into a tray that has gone.
    bool isAvailable() const;

    int unseenLines() const { return unseenLines_; }
    void setUnseenLines(int count);

    // The window's own switch for the desktop's notifications, shown first in the menu.
    void setNotifyAction(QAction *action);

signals:
    // The user clicked the item.
    void activated();
    void showRequested();
    void exitRequested();

private slots:
    void takeActivation(QSystemTrayIcon::ActivationReason reason);

private:
    void createIcon();
    void createMenu();
    void showUnseenLines();

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon *icon_ = nullptr;
    QAction *showAction_ = nullptr;
    QPointer<QAction> notifyAction_;
    QIcon plainIcon_;
    QIcon markedIcon_;
    int unseenLines_ = 0;
};
