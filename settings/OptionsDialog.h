#pragma once

#include "FixedDialog.h"
#include "NetworkSettings.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TIniFile;

// The Options dialog: the three network settings in three edits. OK copies the edits into the
// settings; the dialog never touches the settings file. Created once, hidden between showings,
// so the check box and the window's place persist for the run.
class TForm2 : public FixedDialog
{
    Q_OBJECT

public:
    explicit TForm2(NetworkSettings &settings, QWidget *parent = nullptr);

    NetworkSettings &settings() const { return settings_; }

    // What the Help button runs; the program points it at the Help window's non-modal show.
    std::function<void()> showHelp;

    void FormShow() override;
    void CheckBox1Click();
    void Button1Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button2Click();

    QPushButton *Button1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *LabeledEdit1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLineEdit *LabeledEdit3 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *LabeledEdit2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *Button2 = nullptr;

private:
    void updateReceiveAddressEdit();

    NetworkSettings &settings_;
};

// The main window's Options command: shows the dialog window-modal over owner (so the Help window
// that it opens stays free) and, when it closes with OK, saves the settings. A failed save is
// reported in an error box; the new values stay in memory. Returns the dialog's result.
int runOptionsCommand(TForm2 &dialog, QWidget *owner, TIniFile *iniFile, NetworkSettings &settings);
