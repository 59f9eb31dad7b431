#pragma once

#include "widgets/FixedDialog.h"

class QPlainTextEdit;
class QPushButton;

// The Help window: a fixed, read-only help text and an OK button. Created hidden once and never
// rebuilt; closing it only hides it. It has no parent, so a window-modal Options dialog leaves it
// free when the dialog shows it.
class HelpWindow : public FixedDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);

    // The help text, one entry per line.
    static QStringList helpLines();

    // The Options dialog's Help: shows the window, or only brings it to the front when it is
    // already showing; returns at once.
    void showNonModal();

    // The main window's Help: shows the window application-modal and returns when it is closed.
    // When the window is already open from the Options dialog it is only brought to the front
    // and the call returns at once with QDialog::Rejected.
    int execOrRaise();

protected:
    void prepareToShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bringToFront();

    QPlainTextEdit *helpText_ = nullptr;
    QPushButton *okButton_ = nullptr;
};
