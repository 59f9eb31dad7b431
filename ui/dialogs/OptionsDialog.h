#pragma once

#include "AddressLookup.h"
#include "NetworkSettings.h"
#include "widgets/FixedDialog.h"

#include <cstddef>
#include <string>
#include <vector>

class LabeledEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

// The Options dialog: the send address, the port and the receive address in edits. It never
// touches the settings file. Created once, hidden between showings, so the check box and the
// window's place persist for the run. A value the program cannot use as meant gets a warning mark,
// yet is taken as typed.
class OptionsDialog : public FixedDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    // What the edits show at the next showing.
    void setSettings(const NetworkSettings &settings);
    // After OK: what the edits held. Otherwise what was set.
    NetworkSettings settings() const;

    // How host names in the address edits are looked up; the engine's resolveAddress unless told
    // otherwise. Called away from the GUI thread.
    void setAddressResolver(const AddressLookup::Resolver &resolver);

signals:
    void helpRequested();

protected:
    void prepareToShow() override;

private slots:
    void acceptEdits();
    void updateAdvancedBox();
    void explainSetting(std::size_t setting);
    void warnAboutPort();
    void warnAboutSendAddress();
    void warnAboutReceiveAddress();
    void updateReceivingNotice();

private:
    // An address edit, the setting it shows, whether that setting is a list of addresses, and the
    // words for a single address that cannot be resolved.
    struct AddressEdit
    {
        LabeledEdit *edit;
        AddressLookup *lookup;
        const std::string &shown;
        bool list;
        QString unresolvedWarning;
    };

    AddressEdit sendAddress();
    AddressEdit receiveAddress();
    std::vector<std::string> addressEntries(const AddressEdit &address) const;
    void warnAboutAddress(const AddressEdit &address);
    void takeAddressAnswer(
        const AddressEdit &address, const QByteArrayList &texts, const QList<quint32> &found);

    NetworkSettings settings_;

    QPushButton *okButton_ = nullptr;
    QGroupBox *networkBox_ = nullptr;
    LabeledEdit *sendAddressEdit_ = nullptr;
    QToolButton *sendAddressInfoButton_ = nullptr;
    LabeledEdit *portEdit_ = nullptr;
    QToolButton *portInfoButton_ = nullptr;
    QGroupBox *advancedBox_ = nullptr;
    LabeledEdit *receiveAddressEdit_ = nullptr;
    QToolButton *receiveAddressInfoButton_ = nullptr;
    QCheckBox *advancedCheckBox_ = nullptr;
    QPushButton *helpButton_ = nullptr;
    QLabel *receivingNotice_ = nullptr;
    AddressLookup *sendAddressLookup_ = nullptr;
    AddressLookup *receiveAddressLookup_ = nullptr;
};
