#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusConnection;
class QDBusPendingCallWatcher;

// Shows a notice through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), one notification per burst: every notice until the burst is withdrawn
// replaces the one shown in place. Every call is asynchronous, so a missing bus or a service that
// never answers costs nothing; where there is no service, nothing is shown.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // The session bus, looked up on the first notice.
    explicit DesktopNotifier(QObject *parent = nullptr);
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Shows the notice, in place of the burst's earlier one. The body is plain text; it is
    // escaped for a service that reads markup. Notices that come while the service has not yet
    // answered the previous one are folded into the newest.
    void notify(const QString &summary, const QString &body);

    // Ends the burst: the notification shown goes away, and the next notice starts a new one.
    void withdraw();

    // Off, nothing is shown and the notification shown goes away.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }

    // Whether a notification of the burst is shown or on its way to the service.
    bool isShowing() const { return shownId_ != 0 || callPending_; }

signals:
    // The user clicked the burst's notification (its default action): the chat is wanted.
    void opened();

private slots:
    void takeAction(uint id, const QString &actionKey);

private:
    struct Notice
    {
        QString summary;
        QString body;
    };

    QDBusConnection &bus();
    void sendPendingNotice();
    void askCapabilities();
    void takeCapabilities(QDBusPendingCallWatcher *call);
    void takeNotifyReply(QDBusPendingCallWatcher *call, int burst);
    void closeNotification(uint id);

    std::unique_ptr<QDBusConnection> bus_;
    bool listening_ = false; // to the service's ActionInvoked signal
    bool enabled_ = true;
    // Whether the service reads markup in the body; unknown until it has been asked.
    std::optional<bool> bodyMarkup_;
    // The id the service gave the burst's notification, 0 while none is shown.
    uint shownId_ = 0;
    // One call at a time, so that a notice never races the reply that gives the id to replace.
    bool callPending_ = false;
    std::optional<Notice> pendingNotice_;
    // Counts the bursts; a reply that comes after its burst has ended closes what it opened.
    int burst_ = 0;
    // Set when the service failed to answer; the rest of the burst asks it no more.
    bool failedInBurst_ = false;
};
