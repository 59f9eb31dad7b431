#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>

class StatusNotifierWatcherObject;

// An entry of an item's menu, as com.canonical.dbusmenu gives it.
struct TrayMenuEntry
{
    int id = 0;
    QVariantMap properties;

    // The label without its mnemonic marks.
    QString plainLabel() const;
};

// A tray host for the tests: it owns org.kde.StatusNotifierWatcher on the session bus through a
// connection of its own, keeps the items that register with it, and lets the test read and call
// them as a tray would. It answers from a thread of its own, since Qt's tray asks it with calls
// that block the GUI thread.
class FakeStatusNotifierWatcher
{
public:
    FakeStatusNotifierWatcher();
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher &) = delete;
    FakeStatusNotifierWatcher &operator=(const FakeStatusNotifierWatcher &) = delete;

    // Whether the watcher is on the bus; false when there is no session bus or the name is taken.
    bool registered() const { return registered_; }
    QString errorString() const { return error_; }

    // The services of the items registered now, in the order they came.
    QStringList items() const;

    // Calls the method of an object of the service and returns the reply, or an error reply when
    // none came in time. The GUI thread's events are handled while it waits, so an item of the
    // test's own process answers.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
        const QString &method, const QVariantList &arguments = {});
    // A property of the item at /StatusNotifierItem (org.kde.StatusNotifierItem): a plain value,
    // or a QDBusArgument for a structure. Invalid when it could not be read.
    QVariant itemProperty(const QString &service, const QString &name);

    // The title of the item's tooltip, which is all that Qt's tray items give; null when it
    // could not be read.
    QString toolTipTitle(const QString &service);
    // The pictures of the item's icon (IconPixmap), one per size, each as "WxH:" and its pixels;
    // empty when they could not be read.
    QList<QByteArray> iconPixmaps(const QString &service);
    // The top level of the item's menu; empty when it could not be read.
    QList<TrayMenuEntry> menu(const QString &service);
    // Clicks the menu entry of that plain label, as a tray does; false when there is no such
    // entry or the item did not answer.
    bool clickMenuEntry(const QString &service, const QString &label);
    // Clicks the item itself, as a tray does; false when the item did not answer.
    bool activate(const QString &service);

private:
    QDBusConnection bus_;
    QThread thread_;
    StatusNotifierWatcherObject *watcher_ = nullptr;
    bool registered_ = false;
    QString error_;
};
