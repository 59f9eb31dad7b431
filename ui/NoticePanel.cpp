/*
 * Switches a label between a notice and its resting text. Both kinds of notice go through
 * showNotice(), which either arms the single-shot timer or marks the notice sticky; clearNotice()
 * ends both kinds and brings the resting text back.
 */
#include "NoticePanel.h"

#include <QTimer>

NoticePanel::NoticePanel(const QString &credit, QWidget *parent)
    : QLabel(credit, parent)
    , timer_(new QTimer(this))
    , credit_(credit)
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(tr("Notice"));
    setAccessibleDescription(
        tr("What happened last: a line not sent, a datagram dropped, or why nothing is received"));
    timer_->setObjectName(QStringLiteral("noticeTimer"));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &NoticePanel::clearNotice);
}

void NoticePanel::showNotice(const QString &text, int milliseconds)
{
    setText(text);
    setToolTip(text);
    refusal_ = false;
    sticky_ = milliseconds <= 0;
    // Without the stop, a timer still running for an earlier notice would clear the sticky one.
    if (sticky_)
        timer_->stop();
    else
        timer_->start(milliseconds);
}

void NoticePanel::showRefusal(const QString &text)
{
    showNotice(text, 0);
    // Set after the call, since showNotice() resets it; inputChanged() would otherwise leave the
    // refusal standing.
    refusal_ = true;
}

void NoticePanel::setDeafNotice(const QString &text)
{
    deafNotice_ = text;
    clearNotice();
}

QString NoticePanel::restingText() const
{
    return deafNotice_.isEmpty() ? credit_ : deafNotice_;
}

void NoticePanel::clearNotice()
{
    timer_->stop();
    sticky_ = false;
    refusal_ = false;
    setText(restingText());
    setToolTip(deafNotice_);
}

void NoticePanel::lineSent()
{
    if (sticky_)
        clearNotice();
}

void NoticePanel::inputChanged()
{
    if (refusal_)
        clearNotice();
}
