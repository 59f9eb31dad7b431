#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

class StatusNotifierWatcherObject;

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

private:
    QDBusConnection bus_;
    QThread thread_;
    StatusNotifierWatcherObject *watcher_ = nullptr;
    bool registered_ = false;
    QString error_;
};
