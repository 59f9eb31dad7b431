#include "FakeNotificationService.h"

#include <QDBusError>
#include <QDBusMessage>

namespace {

constexpr QLatin1StringView serviceName("org.freedesktop.Notifications");
constexpr QLatin1StringView connectionName("fakeNotificationService");
constexpr QLatin1StringView objectPath("/org/freedesktop/Notifications");

} // namespace

FakeNotificationService::FakeNotificationService(QStringList capabilities)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    , capabilities_(std::move(capabilities))
{
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("no session bus: ") + bus_.lastError().message();
        return;
    }
    if (!bus_.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        error_ = QStringLiteral("cannot register the service's object");
        return;
    }
    if (!bus_.registerService(serviceName)) {
        error_ = QStringLiteral("cannot own %1: %2").arg(serviceName, bus_.lastError().message());
        return;
    }
    registered_ = true;
}

FakeNotificationService::~FakeNotificationService()
{
    if (registered_)
        bus_.unregisterService(serviceName);
    bus_.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(connectionName);
}

QList<uint> FakeNotificationService::shown() const
{
    return shown_;
}

QStringList FakeNotificationService::GetCapabilities()
{
    return capabilities_;
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId,
    const QString & /*appIcon*/, const QString &summary, const QString &body,
    const QStringList &actions, const QVariantMap &hints, int /*expireTimeout*/)
{
    // As the desktop's services do: a notification that is still shown is replaced in place,
    // otherwise a new one comes up.
    uint id = replacesId;
    if (id == 0 || !shown_.contains(id)) {
        id = ++lastId_;
        shown_.append(id);
    }
    notifyCalls_.append({ appName, replacesId, summary, body, hints, actions, id });
    return id;
}

void FakeNotificationService::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    bus_.send(signal);
}

void FakeNotificationService::CloseNotification(uint id)
{
    closeCalls_.append(id);
    shown_.removeAll(id);
}
