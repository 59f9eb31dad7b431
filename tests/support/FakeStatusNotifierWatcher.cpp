#include "FakeStatusNotifierWatcher.h"

#include "BuildSpeed.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

namespace {

constexpr QLatin1StringView serviceName("org.kde.StatusNotifierWatcher");
constexpr QLatin1StringView connectionName("fakeStatusNotifierWatcher");
constexpr QLatin1StringView objectPath("/StatusNotifierWatcher");
constexpr QLatin1StringView itemPath("/StatusNotifierItem");
constexpr QLatin1StringView itemInterface("org.kde.StatusNotifierItem");
constexpr QLatin1StringView menuInterface("com.canonical.dbusmenu");

// An entry of a menu layout, (ia{sv}av), with its children's entries when asked for.
TrayMenuEntry menuEntry(const QDBusArgument &data, QList<TrayMenuEntry> *children)
{
    TrayMenuEntry entry;
    data.beginStructure();
    data >> entry.id >> entry.properties;
    data.beginArray();
    while (!data.atEnd()) {
        QDBusVariant child;
        data >> child;
        if (children)
            children->append(menuEntry(child.variant().value<QDBusArgument>(), nullptr));
    }
    data.endArray();
    data.endStructure();
    return entry;
}

// Pictures as an item gives them, a(iiay): one per size, each width, height and pixels.
QList<QByteArray> pixmaps(const QDBusArgument &data)
{
    QList<QByteArray> pictures;
    data.beginArray();
    while (!data.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        data.beginStructure();
        data >> width >> height >> pixels;
        data.endStructure();
        pictures << QByteArray::number(width) + 'x' + QByteArray::number(height) + ':' + pixels;
    }
    data.endArray();
    return pictures;
}

} // namespace

QString TrayMenuEntry::plainLabel() const
{
    return properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
}

// The object on the bus. Its properties are exported with their types, since Qt's tray asks for
// them only after reading the object's own description of its interface.
class StatusNotifierWatcherObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    explicit StatusNotifierWatcherObject(const QDBusConnection &bus)
        : bus_(bus)
    {
    }

    QStringList RegisteredStatusNotifierItems() const
    {
        const QMutexLocker locker(&mutex_);
        return items_;
    }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            const QMutexLocker locker(&mutex_);
            if (items_.contains(service))
                return;
            items_.append(service);
        }
        // The item leaves the tray with its service.
        auto *gone = new QDBusServiceWatcher(
            service, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(gone, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierWatcherObject::unregisterItem);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString & /*service*/)
    {
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    void unregisterItem(const QString &service)
    {
        {
            const QMutexLocker locker(&mutex_);
            items_.removeAll(service);
        }
        sender()->deleteLater();
        emit StatusNotifierItemUnregistered(service);
    }

    QDBusConnection bus_;
    mutable QMutex mutex_;
    QStringList items_;
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("no session bus: ") + bus_.lastError().message();
        return;
    }
    watcher_ = new StatusNotifierWatcherObject(bus_);
    const bool exported = bus_.registerObject(objectPath, watcher_,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
            | QDBusConnection::ExportAllProperties);
    watcher_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, watcher_, &QObject::deleteLater);
    thread_.start();
    if (!exported) {
        error_ = QStringLiteral("cannot register the watcher's object");
        return;
    }
    if (!bus_.registerService(serviceName)) {
        error_ = QStringLiteral("cannot own %1: %2").arg(serviceName, bus_.lastError().message());
        return;
    }
    registered_ = true;
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    if (registered_)
        bus_.unregisterService(serviceName);
    bus_.unregisterObject(objectPath);
    // The object is deleted in its own thread as the thread ends.
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connectionName);
}

QStringList FakeStatusNotifierWatcher::items() const
{
    return watcher_ ? watcher_->RegisteredStatusNotifierItems() : QStringList();
}

QDBusMessage FakeStatusNotifierWatcher::call(const QString &service, const QString &path,
    const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = bus_.asyncCall(message);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, zindrel::test::defaultWaitMs))
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply in time"));
    return pending.reply();
}

QVariant FakeStatusNotifierWatcher::itemProperty(const QString &service, const QString &name)
{
    const QDBusMessage reply
        = call(service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), { QString(itemInterface), name });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString FakeStatusNotifierWatcher::toolTipTitle(const QString &service)
{
    // (sa(iiay)ss): icon name, icon pixmaps, title, text.
    const QVariant value = itemProperty(service, QStringLiteral("ToolTip"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const auto data = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    data.beginStructure();
    data >> iconName;
    pixmaps(data);
    data >> title >> text;
    data.endStructure();
    return title;
}

QList<QByteArray> FakeStatusNotifierWatcher::iconPixmaps(const QString &service)
{
    const QVariant value = itemProperty(service, QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return pixmaps(value.value<QDBusArgument>());
}

QList<TrayMenuEntry> FakeStatusNotifierWatcher::menu(const QString &service)
{
    const QString path
        = itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    const QDBusMessage reply
        = call(service, path, menuInterface, QStringLiteral("GetLayout"), { 0, -1, QStringList() });
    QList<TrayMenuEntry> entries;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        menuEntry(reply.arguments().at(1).value<QDBusArgument>(), &entries);
    return entries;
}

bool FakeStatusNotifierWatcher::clickMenuEntry(const QString &service, const QString &label)
{
    for (const TrayMenuEntry &entry : menu(service)) {
        if (entry.plainLabel() != label)
            continue;
        const QString path
            = itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        const QDBusMessage reply = call(service, path, menuInterface, QStringLiteral("Event"),
            { entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

bool FakeStatusNotifierWatcher::activate(const QString &service)
{
    const QDBusMessage reply
        = call(service, itemPath, itemInterface, QStringLiteral("Activate"), { 0, 0 });
    return reply.type() == QDBusMessage::ReplyMessage;
}

#include "FakeStatusNotifierWatcher.moc"
