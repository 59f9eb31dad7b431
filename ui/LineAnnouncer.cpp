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
    const QString newest = log_.isEmpty() ? QString() : log_.text(log_.lineCount() - 1);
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
