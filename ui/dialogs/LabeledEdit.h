#pragma once

#include <QLineEdit>

class QLabel;

// A single-line edit of the settings dialogs with its caption, a label of the same parent, placed
// 3 pixels above it, flush left, or laid out beside it; the caption is greyed out together with
// the edit. A warning is drawn as a red frame inside the
// edit's own rectangle, so nothing around it moves, and is said in words by the tooltip and the
// accessible description.
class LabeledEdit : public QLineEdit
{
    Q_OBJECT

public:
    LabeledEdit(const QString &name, const QString &caption, QWidget *parent);

    void place(int left, int top);
    QLabel *label() const { return label_; }

    // What the edit is for, as a screen reader says it.
    void setDescription(const QString &description);

    // An empty text takes the warning away.
    void setWarning(const QString &warning);
    QString warning() const { return warning_; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateDescription();

    QLabel *label_;
    QString description_;
    QString warning_;
};
