#include "LineAnnouncer.h"

#include "desktop/DesktopNotifier.h"
#include "desktop/WindowAlert.h"
#include "log/ChatLog.h"

#include <QWidget>

LineAnnouncer::LineAnnouncer(QWidget *window)
    : QObject(window)
    , window_(window)
    , notifier_(new DesktopNotifier(this))
    , alert_(new WindowAlert(window))
{
    notifier_->setObjectName(QStringLiteral("notifier"));
    alert_->setObjectName(QStringLiteral("windowAlert"));
    connect(notifier_, &DesktopNotifier::opened, this, &LineAnnouncer::chatWanted);
}

void LineAnnouncer::announce(const LineBatch &batch)
{
    const std::vector<std::string> &lines = batch.lines;
    if (lines.empty() || window_->isActiveWindow())
        return;
    unseenLines_ += static_cast<int>(lines.size());
    alert_->request();
    notifier_->notify(unseenLines_ == 1 ? tr("1 new line") : tr("%1 new lines").arg(unseenLines_),
        logLineText(lines.back(), legacy_));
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
