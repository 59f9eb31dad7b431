#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A notification service for the tests: it owns org.freedesktop.Notifications on the session
// bus through a connection of its own, shows nothing and keeps every call it was made.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct NotifyCall
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QVariantMap hints;
        QStringList actions; // key, label, key, label...
        uint id = 0; // the id this call returned
    };

    explicit FakeNotificationService(QStringList capabilities = { QStringLiteral("body") });
    ~FakeNotificationService() override;

    // Whether the service is on the bus; false when there is no session bus or the name is
    // taken.
    bool registered() const { return registered_; }
    QString errorString() const { return error_; }

    QList<NotifyCall> notifyCalls() const { return notifyCalls_; }
    QList<uint> closeCalls() const { return closeCalls_; }
    // The ids of the notifications shown now: given out and not closed since.
    QList<uint> shown() const;
    // The user clicked an action of a notification: the service says so on the bus.
    void invokeAction(uint id, const QString &actionKey);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
        const QString &summary, const QString &body, const QStringList &actions,
        const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);

private:
    QDBusConnection bus_;
    QStringList capabilities_;
    bool registered_ = false;
    QString error_;
    uint lastId_ = 0;
    QList<NotifyCall> notifyCalls_;
    QList<uint> closeCalls_;
    QList<uint> shown_;
};
