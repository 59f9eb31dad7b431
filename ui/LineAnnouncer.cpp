/*
 * Filters each batch of received lines, adds what passes to a running count, and hands that count
 * and the newest line's text to the window alert and the desktop notification. The texts come from
 * the log by index, so the log must have taken in the batch before announce() runs.
 * windowActivated() sets the count back to zero.
 */
#include "LineAnnouncer.h"

#include "desktop/DesktopNotifier.h"
#include "desktop/WindowAlert.h"
#include "log/LogStore.h"

#include <QWidget>

#include <algorithm>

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
    // The batch's lines that the log took in are its newest; the newest announced is shown.
    int announced = static_cast<int>(batch.lines.size());
    int newestLine = log_.lineCount() - 1;
    if (notifyLines_ == NotifyLines::Mentions) {
        announced = 0;
        newestLine = -1;
        const int taken = std::min(log_.lineCount(), static_cast<int>(batch.lines.size()));
        for (int line = log_.lineCount() - taken; line < log_.lineCount(); ++line) {
            if (log_.isMention(line) || log_.origin(line).delivery == LineDelivery::ToThisHost) {
                ++announced;
                newestLine = line;
            }
        }
        if (announced == 0)
            return;
    }
    unseenLines_ += announced;
    alert_->request();
    QString newest;
    if (newestLine >= 0) {
        newest = log_.text(newestLine);
        // Addressed to this computer alone: the reader should know before answering it aloud.
        if (log_.origin(newestLine).delivery == LineDelivery::ToThisHost)
            newest = tr("%1 (only to you)").arg(newest);
    }
    // The count runs over all batches since the window was last active, while the text is from
    // this batch.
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
    // Remembered before the reset, so that activating a window with nothing unseen emits no
    // signal.
    const bool hadUnseen = unseenLines_ != 0;
    unseenLines_ = 0;
    alert_->clear();
    notifier_->withdraw();
    if (hadUnseen)
        emit unseenLinesChanged(0);
}
