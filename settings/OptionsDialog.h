#pragma once

#include "FixedDialog.h"
#include "NetworkSettings.h"

#include <cstddef>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class SettingsStore;

// The Options dialog: the three network settings in three edits. It never touches the settings
// file. Created once, hidden between showings, so the check box and the window's place persist
// for the run.
class OptionsDialog : public FixedDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    // What the edits show at the next showing.
    void setSettings(const NetworkSettings &settings);
    // After OK: what the edits held. Otherwise what was set.
    NetworkSettings settings() const;

signals:
    void helpRequested();

protected:
    void prepareToShow() override;

private slots:
    void acceptEdits();
    void updateAdvancedBox();
    void explainSetting(std::size_t setting);

private:
    NetworkSettings settings_;

    QPushButton *okButton_ = nullptr;
    QGroupBox *networkBox_ = nullptr;
    QLineEdit *sendAddressEdit_ = nullptr;
    QToolButton *sendAddressInfoButton_ = nullptr;
    QLineEdit *portEdit_ = nullptr;
    QToolButton *portInfoButton_ = nullptr;
    QGroupBox *advancedBox_ = nullptr;
    QLineEdit *receiveAddressEdit_ = nullptr;
    QToolButton *receiveAddressInfoButton_ = nullptr;
    QCheckBox *advancedCheckBox_ = nullptr;
    QPushButton *helpButton_ = nullptr;
};

// The main window's Options command: shows the dialog window-modal over owner (so the Help window
// that it opens stays free) with settings; on OK copies the dialog's values into settings and
// saves them. A failed save is reported in an error box; the new values stay in settings. Returns
// the dialog's result.
int runOptionsCommand(
    OptionsDialog &dialog, QWidget *owner, SettingsStore &store, NetworkSettings &settings);
