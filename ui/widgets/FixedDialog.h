#pragma once

#include "WindowPlacement.h"

#include <QDialog>

// A dialog of fixed size with no icon in its frame, created once and hidden between showings.
// It is centred on its screen the first time it shows and reopens where it was left; every
// showing runs prepareToShow(), and Escape does not close it.
class FixedDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FixedDialog(QWidget *parent = nullptr);

    void setVisible(bool visible) override;

protected:
    virtual void prepareToShow() = 0;

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    FirstShowingPlacement placement_;
};
