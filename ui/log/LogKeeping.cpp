/*
 * Links a log view to its kept log: lines the view takes flow into KeptLog::keep, and notices come
 * out through noticeWanted. start alone makes the connection for the lines, even when keeping is
 * off, so that setOn can begin keeping later. It has to be called once: a second call would
 * connect again and keep each line twice.
 */
#include "LogKeeping.h"

#include "KeptLog.h"
#include "LogView.h"

LogKeeping::LogKeeping(
    LogView *log, const std::string &stateFolder, const std::string &folder, QObject *parent)
    : QObject(parent)
    , log_(log)
    , keptLog_(new KeptLog(stateFolder, folder, log->store().maxLines(), this))
{
    keptLog_->setObjectName(QStringLiteral("keptLog"));
    connect(keptLog_, &KeptLog::troubleOccurred, this,
        [this](const QString &notice) { emit noticeWanted(notice, true); });
}

void LogKeeping::start(bool on)
{
    on_ = on;
    if (on_) {
        const KeptLog::Start start = keptLog_->start(KeptLog::Restore::Lines);
        log_->appendLines(start.lines);
        if (!start.notice.isEmpty())
            emit noticeWanted(start.notice, true);
    }
    // Connected after the lines brought back, so that they are not kept twice.
    connect(log_, &LogView::linesAppended, keptLog_, &KeptLog::keep);
}

void LogKeeping::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    if (!on) {
        keptLog_->stop();
        return;
    }
    // The view already shows its lines, so the kept ones are not asked for.
    const KeptLog::Start start = keptLog_->start(KeptLog::Restore::Nothing);
    if (!start.notice.isEmpty())
        emit noticeWanted(start.notice, true);
}

void LogKeeping::erase()
{
    const QString problem = keptLog_->erase();
    emit noticeWanted(problem.isEmpty() ? tr("Kept log deleted")
                                        : tr("The kept log could not be deleted: %1").arg(problem),
        false);
}

void LogKeeping::stop()
{
    // on_ is left as it was, so after this setOn(true) does nothing if keeping was on.
    keptLog_->stop();
}
