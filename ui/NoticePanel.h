#pragma once

#include <QLabel>
#include <QString>

class QTimer;

// The status bar's notice: what happened last, for a while (a datagram dropped, lines the log
// could not keep), or until the next line goes out (why a line was not sent). When no notice is
// due it shows its resting text: the credit, or, once the receiver has failed, why nothing is
// received. The whole notice is its tooltip, where the panel cuts it off.
class NoticePanel : public QLabel
{
    Q_OBJECT

public:
    NoticePanel(const QString &credit, QWidget *parent);

    // For the given time, or until the next line sent when 0.
    void showNotice(const QString &text, int milliseconds);
    // Why the input line's text was not sent: until the next line sent, or the text changes.
    void showRefusal(const QString &text);
    // From now on the resting text: the receiver has failed for the rest of the run.
    void setDeafNotice(const QString &text);

public slots:
    void clearNotice();
    // A line went out: a notice that waited for it goes.
    void lineSent();
    // The input line's text changed: a refusal of the old text goes.
    void inputChanged();

private:
    QString restingText() const;

    QTimer *timer_ = nullptr;
    QString credit_;
    QString deafNotice_;
    bool sticky_ = false;
    bool refusal_ = false;
};
