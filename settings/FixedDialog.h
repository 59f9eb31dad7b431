#pragma once

#include <QDialog>

class QFont;
class QIcon;

// A dialog of fixed size with no icon in its frame, created once and hidden between showings.
// It is centred on its screen the first time it shows and reopens where it was left; every
// showing runs FormShow(), and Escape does not close it.
class FixedDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FixedDialog(QWidget *parent = nullptr);

    virtual void FormShow() = 0;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool placed_ = false;
};

// The font that a dialog's layout is measured for: the named face at 11 pixels, or a stand-in of
// about its width where that face is missing.
QFont layoutFont(const QString &family);

// The glyph of an OK button: a green check mark.
QIcon checkMarkGlyph();
