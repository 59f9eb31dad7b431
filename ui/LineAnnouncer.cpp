#include "LineAnnouncer.h"

#include "desktop/DesktopNotifier.h"
#include "desktop/WindowAlert.h"
#include "log/LogStore.h"

#include <QWidget>

LineAnnouncer::LineAnnouncer(QWidget *window, const LogStore &log)
    : QObject(window)
    , window_(window)
    , log_(log)
    , notifier_(new DesktopNotifier(this))
    , alert_(new WindowAlert(window))
{
    notifier_->setObjectName(QStringLiteral("notifier"));
    alert_->setObjectName(QStringLiteral("windowAlert"));
    connect(notifier_, &DesktopNotifier::opened, this, &LineAnnouncer::chatWanted);
}

void LineAnnouncer::announce(const LineBatch &batch)
{
    if (batch.lines.empty() || window_->isActiveWindow())
        return;
    unseenLines_ += static_cast<int>(batch.lines.size());
    alert_->request();
    QString newest;
    if (!log_.isEmpty()) {
        const int last = log_.lineCount() - 1;
        newest = log_.text(last);
        // Addressed to this computer alone: the reader should know before answering it aloud.
        if (log_.origin(last).delivery == LineDelivery::ToThisHost)
            newest = tr("%1 (only to you)").arg(newest);
    }
    notifier_->notify(
        unseenLines_ == 1 ? tr("1 new line") : tr("%1 new lines").arg(unseenLines_), newest);
    emit unseenLinesChanged(unseenLines_);
}

void LineAnnouncer::setNotifying(bool on)
{
    notifier_->setEnabled(on);
}

void LineAnnouncer::windowActivated()
{
    const bool hadUnseen = unseenLines_ != 0;
    unseenLines_ = 0;
    alert_->clear();
    notifier_->withdraw();
    if (hadUnseen)
        emit unseenLinesChanged(0);
}
