/*
 * Lets the user edit the network settings as text and hands them back as bytes. runOptionsCommand
 * gives the dialog its own copy of the settings, runs it and, on OK, copies the result out to the
 * caller and saves it. The edits are filled from that copy by prepareToShow and read back into it
 * only by acceptEdits, so closing the dialog in another way leaves the copy as it was set.
 */
#include "OptionsDialog.h"

#include "DialogLook.h"
#include "IniFile.h"
#include "SettingsStore.h"
#include "TextFromBytes.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <limits>

namespace {

constexpr auto questionMarkPicture = ":/icons/question.png";

struct Explanation
{
    const char *caption;
    const char *text;
};

// In the order of the info buttons: send address, port, receive address.
constexpr std::array<Explanation, 3> explanations { {
    { "Send IP address",
        "In most cases, you DON'T NEED modify this option.\n"
        "Enter here host IP address or Network broadcast address.\n"
        "Default is 255.255.255.255 and will work only on LAN!" },
    { "UDP Port",
        "If port 6540 is not free (eg. is used by another process), "
        "you can select different port.\n"
        "Must be same on all computers!" },
    { "Receive IP address",
        "If your host has multiple IP addreses, you can enter here "
        "which one you want use.\n"
        "Default 0.0.0.0 means all available." },
} };

// A single-line edit with its caption 3 pixels above it, flush left; the caption is greyed out
// together with the edit.
class LabeledEdit : public QLineEdit
{
public:
    // The label is a sibling of the edit, not its child, because a child widget is clipped to its
    // parent's rectangle and this one lies above the edit. The shared parent owns both.
    LabeledEdit(const QString &name, const QString &caption, QWidget *parent)
        : QLineEdit(parent)
        , label_(new QLabel(caption, parent))
    {
        setObjectName(name);
        // QLineEdit's own limit would cut a longer value, and OK would save the cut text.
        setMaxLength(std::numeric_limits<int>::max());
        label_->setObjectName(name + QStringLiteral("Label"));
    }

    // Positions are in the parent's coordinates, and top is that of the edit, so the caption needs
    // room above it. With top 40 and a label 13 pixels high, the label runs from 24 to 37.
    void place(int left, int top)
    {
        setGeometry(left, top, 121, 21);
        const int labelHeight = label_->sizeHint().height();
        label_->setGeometry(left, top - 3 - labelHeight, label_->sizeHint().width(), labelHeight);
    }

protected:
    // A sibling label does not follow the edit's state by itself. The event also arrives when an
    // enclosing widget is disabled, and isEnabled() already gives the resulting state.
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            label_->setEnabled(isEnabled());
        QLineEdit::changeEvent(event);
    }

private:
    QLabel *label_;
};

QLineEdit *labeledEdit(
    const QString &name, const QString &caption, int left, int top, QWidget *parent)
{
    auto *edit = new LabeledEdit(name, caption, parent);
    edit->place(left, top);
    return edit;
}

QToolButton *questionButton(const QString &name, int left, int top, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 23, 22);
    button->setIcon(QIcon(QString::fromLatin1(questionMarkPicture)));
    button->setIconSize(QSize(16, 16));
    // Keeps the button out of the tab chain and leaves the focus in the edit when the button is
    // clicked.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The settings are bytes. Valid UTF-8 is shown as such, anything else one character per byte,
// so that every byte can be seen.
// An edit left as it was filled gives back the very bytes it was filled with.
std::string bytesFromText(const QString &text, const std::string &shownBytes)
{
    // Decodes the old bytes again to see whether the user changed anything. Bytes that are not
    // valid UTF-8 would not survive the way back: a lone 0xE9 shown as one non-ASCII character
    // would return as two or more bytes. A dropped byte order mark would be lost as well.
    if (text == textFromBytes(shownBytes, ByteOrderMark::Drop))
        return shownBytes;
    // Edited text is stored as UTF-8, whatever the old bytes were.
    return text.toStdString();
}

} // namespace

OptionsDialog::OptionsDialog(QWidget *parent)
    : FixedDialog(parent)
{
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(layoutFont(QStringLiteral("Tahoma")));
    setFixedSize(380, 177);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(160, 144, 75, 25);
    okButton_->setDefault(true);

    networkBox_ = new QGroupBox(QStringLiteral(" Netwok settings "), this);
    networkBox_->setObjectName(QStringLiteral("networkBox"));
    networkBox_->setGeometry(16, 8, 177, 121);

    // Positions inside a group box count from the box's corner: 16, 40 in a box at 16, 8 is 32, 48
    // in the dialog.
    sendAddressEdit_ = labeledEdit(
        QStringLiteral("sendAddressEdit"), QStringLiteral("Send IP Address"), 16, 40, networkBox_);
    sendAddressInfoButton_
        = questionButton(QStringLiteral("sendAddressInfoButton"), 144, 40, networkBox_);
    portEdit_
        = labeledEdit(QStringLiteral("portEdit"), QStringLiteral("UDP Port"), 16, 80, networkBox_);
    portInfoButton_ = questionButton(QStringLiteral("portInfoButton"), 144, 80, networkBox_);

    advancedBox_ = new QGroupBox(QStringLiteral(" Advanced settings "), this);
    advancedBox_->setObjectName(QStringLiteral("advancedBox"));
    advancedBox_->setGeometry(200, 8, 177, 121);

    receiveAddressEdit_ = labeledEdit(QStringLiteral("receiveAddressEdit"),
        QStringLiteral("Receive IP Address"), 16, 40, advancedBox_);
    receiveAddressInfoButton_
        = questionButton(QStringLiteral("receiveAddressInfoButton"), 144, 40, advancedBox_);

    advancedCheckBox_ = new QCheckBox(QStringLiteral("Enable advanced settings"), advancedBox_);
    advancedCheckBox_->setObjectName(QStringLiteral("advancedCheckBox"));
    advancedCheckBox_->setGeometry(16, 80, 145, 17);

    helpButton_ = new QPushButton(QStringLiteral("Help"), this);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setGeometry(248, 144, 75, 25);

    // Each call puts its second widget right after its first, so the calls run from the front of
    // the chain to its end.
    setTabOrder(okButton_, sendAddressEdit_);
    setTabOrder(sendAddressEdit_, portEdit_);
    setTabOrder(portEdit_, receiveAddressEdit_);
    setTabOrder(receiveAddressEdit_, advancedCheckBox_);
    setTabOrder(advancedCheckBox_, helpButton_);
    okButton_->setFocus();

    connect(advancedCheckBox_, &QCheckBox::toggled, this, &OptionsDialog::updateAdvancedBox);
    connect(okButton_, &QPushButton::clicked, this, &OptionsDialog::acceptEdits);
    connect(helpButton_, &QPushButton::clicked, this, &OptionsDialog::helpRequested);
    // Same order as explanations, since a button's position here is the index of its text. The
    // shared size rejects a surplus button at compile time, but one too few would leave a null
    // pointer for connect.
    const std::array<QToolButton *, explanations.size()> infoButtons { sendAddressInfoButton_,
        portInfoButton_, receiveAddressInfoButton_ };
    for (std::size_t setting = 0; setting < infoButtons.size(); ++setting) {
        // The index is captured by value, so each button keeps its own after the loop has moved
        // on.
        connect(infoButtons[setting], &QToolButton::clicked, this,
            [this, setting] { explainSetting(setting); });
    }

    // toggled is sent only on a change, so the initial unchecked state has to be applied by hand.
    updateAdvancedBox();
}

// Changes only the stored copy; the edits keep their text until prepareToShow runs.
void OptionsDialog::setSettings(const NetworkSettings &settings)
{
    settings_ = settings;
}

NetworkSettings OptionsDialog::settings() const
{
    return settings_;
}

// Refilling the edits discards text left over from a showing that was closed without OK.
void OptionsDialog::prepareToShow()
{
    sendAddressEdit_->setText(textFromBytes(settings_.sendAddress, ByteOrderMark::Drop));
    receiveAddressEdit_->setText(textFromBytes(settings_.receiveAddress, ByteOrderMark::Drop));
    updateAdvancedBox();
    portEdit_->setText(textFromBytes(settings_.port, ByteOrderMark::Drop));
}

// Each old value is passed in as the bytes its edit was filled from and is overwritten only by the
// result. The receive address is taken even while its edit is disabled. accept() comes last, so
// the copy is complete when exec() returns.
void OptionsDialog::acceptEdits()
{
    settings_.sendAddress = bytesFromText(sendAddressEdit_->text(), settings_.sendAddress);
    settings_.receiveAddress = bytesFromText(receiveAddressEdit_->text(), settings_.receiveAddress);
    settings_.port = bytesFromText(portEdit_->text(), settings_.port);
    accept();
}

void OptionsDialog::updateAdvancedBox()
{
    // The caption follows through LabeledEdit::changeEvent, and the text stays in the disabled
    // edit.
    receiveAddressEdit_->setEnabled(advancedCheckBox_->isChecked());
}

void OptionsDialog::explainSetting(std::size_t setting)
{
    // An index past the table makes at() throw std::out_of_range.
    const Explanation &explanation = explanations.at(setting);
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(explanation.caption),
        QString::fromLatin1(explanation.text), QMessageBox::Ok);
    box.exec();
}

int runOptionsCommand(
    OptionsDialog &dialog, QWidget *owner, SettingsStore &store, NetworkSettings &settings)
{
    // Passing the window flags keeps the dialog a separate window; setParent with the owner alone
    // would reset them and embed it. A null owner leaves the present parent in place.
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());

    // Window-modal rather than application-modal: the parentless Help window that the dialog
    // opens must stay usable.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setSettings(settings);
    const int result = dialog.exec();
    if (result != QDialog::Accepted)
        return result;

    // Copied before the save, so the new values hold for this run even if the file cannot be
    // written.
    settings = dialog.settings();
    try {
        store.save(settings);
    } catch (const IniFileError &error) {
        // The exception's message ends with the file path, so the full stop is added here. The
        // result returned is still Accepted.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Zindrel"),
            textFromBytes(error.what()) + QLatin1Char('.'), QMessageBox::Ok, owner);
        box.exec();
    }
    return result;
}
