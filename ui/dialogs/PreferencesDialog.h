#pragma once

#include "Preferences.h"

#include <QDialog>

class LabeledEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;

// The Preferences dialog: what Zindrel has beyond the network settings, in groups by topic. It
// never touches the settings file or the autostart entry. Every showing shows what was set; OK
// takes what the controls hold, Cancel, Escape and the close box drop it. A value the program
// cannot use as meant gets a warning mark, yet is taken as typed.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget *parent = nullptr);

    // What the controls show at the next showing.
    void setPreferences(const Preferences &preferences);
    // After OK: what the controls held. Otherwise what was set.
    Preferences preferences() const;

    // Whether the desktop shows a tray now: without one, keeping the program there is greyed and
    // says why.
    void setTrayShown(bool shown);

    // Starting with the session is the autostart entry, not a setting of the file: the caller
    // reads and writes it. Set for the next showing; after OK, what the check box held.
    void setStartWithSession(bool on);
    bool startWithSession() const { return startWithSession_; }

signals:
    // The user asked, with the button, to delete the kept log, and said Yes when asked again.
    void keptLogDeletionConfirmed();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void acceptChoices();
    void warnAboutTextEncoding();
    void warnAboutMulticastTtl();
    void askToDeleteKeptLog();

private:
    void buildTextBox();
    void buildNetworkBox();
    void buildDesktopBox();
    void buildNotifyBox();
    void buildLogBox();

    Preferences preferences_;
    bool startWithSession_ = false;

    QGroupBox *textBox_ = nullptr;
    QComboBox *textEncodingCombo_ = nullptr;
    LabeledEdit *textEncodingEdit_ = nullptr; // the combo's own edit
    QGroupBox *networkBox_ = nullptr;
    LabeledEdit *multicastTtlEdit_ = nullptr;
    QGroupBox *desktopBox_ = nullptr;
    QCheckBox *keepInTrayCheckBox_ = nullptr;
    QCheckBox *startWithSessionCheckBox_ = nullptr;
    QGroupBox *notifyBox_ = nullptr;
    QLabel *notifyLabel_ = nullptr;
    QRadioButton *notifyAllRadio_ = nullptr;
    QRadioButton *notifyMentionsRadio_ = nullptr;
    LabeledEdit *mentionWordsEdit_ = nullptr;
    QGroupBox *logBox_ = nullptr;
    QCheckBox *keepLogCheckBox_ = nullptr;
    QPushButton *deleteKeptLogButton_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
};
