/*
 * Sends notices to the notification service, with at most one question or notice awaiting its
 * reply. notify() puts a notice into a single slot; sendPendingNotice() first asks what the
 * service can do, if that is unknown, and then sends it. Each reply that succeeds leads back there
 * for whatever has come meanwhile. The id from a reply ties the steps together: the next notice
 * replaces that notification, a click is checked against it, and withdraw() closes it.
 */
#include "DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

constexpr int iconSize = 48;

QString serviceName()
{
    return QStringLiteral("org.freedesktop.Notifications");
}

QString servicePath()
{
    return QStringLiteral("/org/freedesktop/Notifications");
}

QDBusMessage notificationCall(const QString &method)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName(), servicePath(), serviceName(), method);
    // Only a service that runs is used; none is started for a chat line.
    call.setAutoStartService(false);
    return call;
}

QImage iconImage()
{
    // Without an application, or with one that has no GUI, there is no window icon to ask for; the
    // null image makes the caller leave the hint out.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return {};
    // This format keeps the bytes in the order red, green, blue, alpha on every machine, which
    // fits the 8 bits and 4 samples that imageData() states.
    return icon.pixmap(iconSize).toImage().convertToFormat(QImage::Format_RGBA8888);
}

// The image as the service takes it: (iiibiiay) width, height, bytes per row, alpha, bits per
// sample, samples per pixel, the pixels.
QDBusArgument imageData(const QImage &image)
{
    QDBusArgument data;
    data.beginStructure();
    // The order and the C++ types make up the signature, so neither may change. An image of 48 by
    // 48 pixels gives rows of 192 bytes and 9216 bytes of pixels.
    data << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
         << QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    data.endStructure();
    return data;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus_(std::make_unique<QDBusConnection>(bus))
{
}

DesktopNotifier::~DesktopNotifier() = default;

QDBusConnection &DesktopNotifier::bus()
{
    if (!bus_)
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    // The flag is set only with a connected bus, so a call that finds none leaves the signal to be
    // connected by a later one.
    if (!listening_ && bus_->isConnected()) {
        listening_ = true;
        bus_->connect(serviceName(), servicePath(), serviceName(), QStringLiteral("ActionInvoked"),
            this, SLOT(takeAction(uint, QString)));
    }
    return *bus_;
}

void DesktopNotifier::takeAction(uint id, const QString &actionKey)
{
    // Only a click on this program's notification of the running burst counts.
    if (actionKey == QLatin1String("default") && id != 0 && id == shownId_)
        emit opened();
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    // The flags are tested before bus(), so a notifier that is off does not look up the session
    // bus.
    if (!enabled_ || failedInBurst_ || !bus().isConnected())
        return;
    // Overwrites a notice that still waits: if B and then C come while A is under way, only C
    // follows A.
    pendingNotice_ = Notice { summary, body };
    if (!callPending_)
        sendPendingNotice();
}

void DesktopNotifier::sendPendingNotice()
{
    if (!pendingNotice_)
        return;
    if (!bodyMarkup_) {
        // The notice stays in its slot meanwhile; takeCapabilities() comes back here to send it.
        askCapabilities();
        return;
    }
    // The slot is emptied before the call, so that the reply sends only what came later.
    const Notice notice = *std::exchange(pendingNotice_, std::nullopt);
    // Sound is left out on purpose: a busy chat would keep the desktop chiming.
    QVariantMap hints { { QStringLiteral("category"), QStringLiteral("im.received") },
        { QStringLiteral("suppress-sound"), true } };
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // The program's own icon, whether or not an icon theme has it installed.
    if (const QImage icon = iconImage(); !icon.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(icon)));

    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    // A click on the notification opens the chat; the label is for services that show it.
    const QStringList actions { QStringLiteral("default"), tr("Open the chat") };
    // An id of 0 asks for a new notification, any other replaces that one; the empty string is the
    // icon's name, and -1 leaves the time on screen to the service.
    call << QGuiApplication::applicationName() << shownId_ << QString() << notice.summary
         << (*bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body) << actions << hints << -1;
    callPending_ = true;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    // The burst's number is copied now, so that the reply can be told from one of a later burst.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, burst = burst_](
            QDBusPendingCallWatcher *finished) { takeNotifyReply(finished, burst); });
}

void DesktopNotifier::askCapabilities()
{
    callPending_ = true;
    auto *watcher = new QDBusPendingCallWatcher(
        bus().asyncCall(notificationCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::takeCapabilities);
}

void DesktopNotifier::takeCapabilities(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    callPending_ = false;
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        // bodyMarkup_ stays unknown, so the first notice after the next withdraw() asks again.
        failedInBurst_ = true;
        pendingNotice_.reset();
        return;
    }
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    sendPendingNotice();
}

void DesktopNotifier::takeNotifyReply(QDBusPendingCallWatcher *call, int burst)
{
    call->deleteLater();
    callPending_ = false;
    const QDBusPendingReply<uint> reply = *call;
    // If a notice leaves in burst 0 and withdraw() makes it 1, a reply with id 7 closes 7 and
    // shownId_ stays as it is. An error from an ended burst does not silence the new one.
    if (burst != burst_) {
        // Withdrawn while the service was still putting it up.
        if (!reply.isError() && reply.value() != 0)
            closeNotification(reply.value());
    } else if (reply.isError()) {
        failedInBurst_ = true;
        pendingNotice_.reset();
        return;
    } else {
        shownId_ = reply.value();
    }
    sendPendingNotice();
}

void DesktopNotifier::withdraw()
{
    // callPending_ is left alone: the open call still gets its reply, and notices of the new burst
    // wait for it.
    ++burst_;
    failedInBurst_ = false;
    pendingNotice_.reset();
    if (shownId_ != 0)
        closeNotification(std::exchange(shownId_, 0));
}

void DesktopNotifier::closeNotification(uint id)
{
    QDBusMessage call = notificationCall(QStringLiteral("CloseNotification"));
    call << id;
    bus().asyncCall(call);
}

void DesktopNotifier::setEnabled(bool on)
{
    if (!on)
        withdraw();
    enabled_ = on;
}
