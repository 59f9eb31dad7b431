/*
 * Lets the user edit the send address, port and receive address, and judges each text while it is
 * typed. The stored settings fill the edits in prepareToShow() and are overwritten only by
 * acceptEdits(), so until then they are what every edit is compared with. Ports and numeric
 * addresses are judged at once. Names go to an AddressLookup, one for each address edit, and the
 * answer comes back later through takeAddressAnswer(), which checks it against the text as it then
 * stands. A separate notice tells when a change affects receiving.
 */
#include "OptionsDialog.h"

#include "AddressResolution.h"
#include "EditedValue.h"
#include "LabeledEdit.h"
#include "SendAddresses.h"
#include "widgets/DialogLook.h"
#include "widgets/TextFromBytes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr auto questionMarkPicture = ":/icons/question.png";
// AddressLookup starts each address at this same value, so a resolver that throws counts as having
// found nothing.
constexpr std::uint32_t noAddress = 0xFFFFFFFFu; // what resolveAddress falls back to

// Holds the untranslated literals; explainSetting() passes them to tr() when the box is opened,
// which finds them under the context they are marked with.
struct Explanation
{
    const char *caption;
    const char *text;
};

// In the order of the info buttons: send address, port, receive address.
constexpr std::array<Explanation, 3> explanations { {
    { QT_TRANSLATE_NOOP("OptionsDialog", "Send IP address"),
        QT_TRANSLATE_NOOP("OptionsDialog",
            "In most cases, you DON'T NEED modify this option.\n"
            "Enter here host IP address or Network broadcast address.\n"
            "Default is 255.255.255.255 and will work only on LAN!") },
    { QT_TRANSLATE_NOOP("OptionsDialog", "UDP Port"),
        QT_TRANSLATE_NOOP("OptionsDialog",
            "If port 6540 is not free (eg. is used by another process), "
            "you can select different port.\n"
            "Must be same on all computers!") },
    { QT_TRANSLATE_NOOP("OptionsDialog", "Receive IP address"),
        QT_TRANSLATE_NOOP("OptionsDialog",
            "If your host has multiple IP addreses, you can enter here "
            "which one you want use.\n"
            "Default 0.0.0.0 means all available.") },
} };

// The position is relative to the parent, here a group box, and not to the dialog.
LabeledEdit *labeledEdit(const QString &name, const QString &caption, const QString &description,
    int left, int top, QWidget *parent)
{
    auto *edit = new LabeledEdit(name, caption, parent);
    edit->setDescription(description);
    edit->place(left, top);
    return edit;
}

QToolButton *questionButton(const QString &name, const QString &accessibleName,
    const QString &accessibleDescription, int left, int top, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 23, 22);
    button->setIcon(QIcon(QString::fromLatin1(questionMarkPicture)));
    button->setIconSize(QSize(16, 16));
    // Without focus the button is left out of the tab order, and clicking it does not take the
    // cursor out of the edit being filled in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(accessibleName);
    button->setAccessibleDescription(accessibleDescription);
    return button;
}

// What is wrong with a port text, judged as the engine will take it; empty when nothing is.
QString portWarning(const std::string &text)
{
    const std::uint16_t port = resolvePort(text);
    if (port == 0) {
        return OptionsDialog::tr(
            "Not a port from 1 to 65535: the receiver will take a port the system chooses, and "
            "lines will go to port 0, where no one receives them.");
    }
    // A whole number outside the range is cut to its low 16 bits.
    const std::optional<std::int32_t> number = parseWholeInteger(text);
    // For 70000 the low 16 bits are 70000 - 65536 = 4464, so the warning names port 4464. The last
    // comparison keeps this message to texts whose port really came from cutting the integer.
    if (number && (*number < 1 || *number > 65535) && port == portFromInteger(text)) {
        return OptionsDialog::tr(
            "Not a port from 1 to 65535: receiving and sending will use port %1 instead.")
            .arg(port);
    }
    return {};
}

// Shared by the constructor and updateReceivingNotice(), so that the label gets the same
// description back whenever it has nothing to say.
QString quietNoticeDescription()
{
    return OptionsDialog::tr("Says when a changed port or receive address takes effect.");
}

// Compares what the texts mean, so two spellings of one numeric address are the same. Names are
// not looked up: two different names count as different addresses even if they would lead to the
// same computer.
bool sameAddress(const std::string &one, const std::string &other)
{
    if (one == other)
        return true;
    const SendEntry first = readSendEntry(one);
    const SendEntry second = readSendEntry(other);
    if (first.kind != second.kind)
        return false;
    if (first.kind == SendEntry::Kind::V4)
        return first.v4 == second.v4;
    // Two entries of any other kind with different texts end up as not the same.
    return first.kind == SendEntry::Kind::V6 && first.v6 == second.v6;
}

// The entries that are no address, each once, in the order written: what only a lookup can
// judge. An IPv6 address is never taken for a name; a text written as one that is none is
// looked up only where the engine looks it up, for the receive address.
std::vector<std::string> namesAmong(const std::vector<std::string> &entries, bool list)
{
    std::vector<std::string> names;
    for (const std::string &entry : entries) {
        const SendEntry::Kind kind = readSendEntry(entry).kind;
        const bool name
            = kind == SendEntry::Kind::Name || (!list && kind == SendEntry::Kind::BadV6);
        // Entries alpha, beta, alpha give alpha, beta. The order has to be stable, because
        // takeAddressAnswer() builds this list again and compares it with the answer position by
        // position.
        if (name && std::find(names.begin(), names.end(), entry) == names.end())
            names.push_back(entry);
    }
    return names;
}

// The entries of a send address list written as IPv6 addresses that are none, each once.
std::vector<std::string> badIpv6Entries(const std::vector<std::string> &entries)
{
    std::vector<std::string> bad;
    for (const std::string &entry : entries) {
        // These entries are not looked up for a send list, so this is the only place where they
        // are noticed.
        if (readSendEntry(entry).kind == SendEntry::Kind::BadV6
            && std::find(bad.begin(), bad.end(), entry) == bad.end())
            bad.push_back(entry);
    }
    return bad;
}

QString badIpv6EntriesWarning(const std::vector<std::string> &bad, bool single)
{
    if (bad.empty())
        return {};
    // With a single entry there is nothing to tell it apart from, so the text is not repeated; in
    // a longer list the bad entries are named.
    if (single) {
        return OptionsDialog::tr(
            "Not an IPv6 address (an interface that is not there, or a port after it): lines "
            "will go nowhere.");
    }
    QStringList entries;
    for (const std::string &entry : bad)
        entries.append(textFromBytes(entry, ByteOrderMark::Drop));
    if (entries.size() == 1)
        return OptionsDialog::tr("Not an IPv6 address: %1: lines for it will go nowhere.")
            .arg(entries.first());
    return OptionsDialog::tr("Not IPv6 addresses: %1: lines for them will go nowhere.")
        .arg(entries.join(QStringLiteral(", ")));
}

// How the engine finds a name of the send list: its IPv4 address, else its IPv6 one; any value
// but all ones says that one was found.
std::uint32_t sendListAddress(std::string_view name)
{
    // An IPv6 result has no IPv4 value to hand back, so 0 stands for it; the caller only asks
    // whether the value is noAddress.
    const HostAddress found = lookUpHostAddress(name);
    return found.kind == HostAddress::Kind::Found && found.v6.isV6() ? 0 : found.destination();
}

// The words for the entries of a send address list that cannot be resolved, which are named so
// that the good ones are seen to be good.
QString unresolvedEntriesWarning(const std::vector<std::string> &unresolved)
{
    QStringList names;
    for (const std::string &name : unresolved)
        names.append(textFromBytes(name, ByteOrderMark::Drop));
    // Callers pass at least one name; an empty list would fall through to the plural wording with
    // nothing in it.
    if (names.size() == 1) {
        return OptionsDialog::tr("Cannot be resolved: %1: lines for it will go to 255.255.255.255.")
            .arg(names.first());
    }
    return OptionsDialog::tr("Cannot be resolved: %1: lines for them will go to 255.255.255.255.")
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace

OptionsDialog::OptionsDialog(QWidget *parent)
    : FixedDialog(parent)
{
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowTitle(tr("Options"));
    setAccessibleDescription(tr("The network settings of Zindrel."));
    setFont(layoutFont(QStringLiteral("Tahoma")));
    setFixedSize(380, 177);

    okButton_ = new QPushButton(tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(160, 144, 75, 25);
    okButton_->setDefault(true);
    okButton_->setAccessibleName(tr("OK"));
    okButton_->setAccessibleDescription(tr("Saves the settings shown and closes the dialog."));

    networkBox_ = new QGroupBox(tr(" Netwok settings "), this);
    networkBox_->setObjectName(QStringLiteral("networkBox"));
    networkBox_->setGeometry(16, 8, 177, 121);
    networkBox_->setAccessibleName(tr("Network settings"));
    networkBox_->setAccessibleDescription(tr("Where lines are sent, and the port of the chat."));

    sendAddressEdit_ = labeledEdit(QStringLiteral("sendAddressEdit"), tr("Send IP Address"),
        tr("The address lines are sent to: one computer, or a broadcast address that reaches "
           "everyone on the network."),
        16, 40, networkBox_);
    sendAddressInfoButton_
        = questionButton(QStringLiteral("sendAddressInfoButton"), tr("About the send IP address"),
            tr("Explains the send IP address in a message box."), 144, 40, networkBox_);
    portEdit_ = labeledEdit(QStringLiteral("portEdit"), tr("UDP Port"),
        tr("The UDP port that lines are sent to and received on; the same on every computer."), 16,
        80, networkBox_);
    portInfoButton_ = questionButton(QStringLiteral("portInfoButton"), tr("About the UDP port"),
        tr("Explains the UDP port in a message box."), 144, 80, networkBox_);

    advancedBox_ = new QGroupBox(tr(" Advanced settings "), this);
    advancedBox_->setObjectName(QStringLiteral("advancedBox"));
    advancedBox_->setGeometry(200, 8, 177, 121);
    advancedBox_->setAccessibleName(tr("Advanced settings"));
    advancedBox_->setAccessibleDescription(tr("The address that lines are received on."));

    receiveAddressEdit_ = labeledEdit(QStringLiteral("receiveAddressEdit"),
        tr("Receive IP Address"),
        tr("The address of this computer that lines are received on; 0.0.0.0 means all of them. "
           "It can be edited when advanced settings are enabled."),
        16, 40, advancedBox_);
    receiveAddressInfoButton_ = questionButton(QStringLiteral("receiveAddressInfoButton"),
        tr("About the receive IP address"), tr("Explains the receive IP address in a message box."),
        144, 40, advancedBox_);

    advancedCheckBox_ = new QCheckBox(tr("Enable advanced settings"), advancedBox_);
    advancedCheckBox_->setObjectName(QStringLiteral("advancedCheckBox"));
    advancedCheckBox_->setGeometry(16, 80, 145, 17);
    advancedCheckBox_->setAccessibleName(tr("Enable advanced settings"));
    advancedCheckBox_->setAccessibleDescription(tr("Lets the receive IP address be edited."));

    helpButton_ = new QPushButton(tr("Help"), this);
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setGeometry(248, 144, 75, 25);
    helpButton_->setAccessibleName(tr("Help"));
    helpButton_->setAccessibleDescription(tr("Opens the help window beside this dialog."));

    // In the free corner left of OK, below the network settings; it shows only when it has
    // something to say, so the controls around it never move.
    receivingNotice_ = new QLabel(this);
    receivingNotice_->setObjectName(QStringLiteral("receivingNotice"));
    receivingNotice_->setGeometry(16, 133, 138, 40);
    receivingNotice_->setTextFormat(Qt::PlainText);
    receivingNotice_->setWordWrap(true);
    receivingNotice_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    receivingNotice_->setAccessibleName(tr("Notice"));
    // The label starts without text, so it gets the general description until
    // updateReceivingNotice() has a notice to put there.
    receivingNotice_->setAccessibleDescription(quietNoticeDescription());
    receivingNotice_->hide();

    // Each address has a lookup of its own, since a lookup keeps only the newest waiting question:
    // with a shared one, typing in one edit could push out the question of the other, and a slow
    // name would hold up both.
    sendAddressLookup_ = new AddressLookup(this);
    sendAddressLookup_->setObjectName(QStringLiteral("sendAddressLookup"));
    // The send list may also hold names that have only an IPv6 address, which sendListAddress()
    // counts as found. The receive lookup keeps the default resolver.
    sendAddressLookup_->setResolver(sendListAddress);
    receiveAddressLookup_ = new AddressLookup(this);
    receiveAddressLookup_->setObjectName(QStringLiteral("receiveAddressLookup"));

    // Each call places its second widget right after the first, so the chain has to be built from
    // front to back: OK, send address, port, receive address, check box, Help.
    setTabOrder(okButton_, sendAddressEdit_);
    setTabOrder(sendAddressEdit_, portEdit_);
    setTabOrder(portEdit_, receiveAddressEdit_);
    setTabOrder(receiveAddressEdit_, advancedCheckBox_);
    setTabOrder(advancedCheckBox_, helpButton_);
    okButton_->setFocus();

    connect(advancedCheckBox_, &QCheckBox::toggled, this, &OptionsDialog::updateAdvancedBox);
    connect(okButton_, &QPushButton::clicked, this, &OptionsDialog::acceptEdits);
    connect(helpButton_, &QPushButton::clicked, this, &OptionsDialog::helpRequested);
    // The order has to match that of the explanations, because a button's position is the index
    // given to explainSetting(). The array takes its size from them, so a surplus button would not
    // compile.
    const std::array<QToolButton *, explanations.size()> infoButtons { sendAddressInfoButton_,
        portInfoButton_, receiveAddressInfoButton_ };
    for (std::size_t setting = 0; setting < infoButtons.size(); ++setting) {
        // The index is captured by value, as the loop variable is gone by the time a button is
        // clicked.
        connect(infoButtons[setting], &QToolButton::clicked, this,
            [this, setting] { explainSetting(setting); });
    }

    // The port and the receive address each drive two judgements, the edit's own warning and the
    // shared notice; the send address has no part in receiving and drives only its warning.
    connect(portEdit_, &QLineEdit::textChanged, this, &OptionsDialog::warnAboutPort);
    connect(portEdit_, &QLineEdit::textChanged, this, &OptionsDialog::updateReceivingNotice);
    connect(sendAddressEdit_, &QLineEdit::textChanged, this, &OptionsDialog::warnAboutSendAddress);
    connect(receiveAddressEdit_, &QLineEdit::textChanged, this,
        &OptionsDialog::warnAboutReceiveAddress);
    connect(
        receiveAddressEdit_, &QLineEdit::textChanged, this, &OptionsDialog::updateReceivingNotice);
    // The edit's description is built when the answer arrives, not when the question was asked, so
    // that the answer is held against the present settings and text.
    connect(sendAddressLookup_, &AddressLookup::answered, this,
        [this](const QByteArrayList &texts, const QList<quint32> &found) {
            takeAddressAnswer(sendAddress(), texts, found);
        });
    connect(receiveAddressLookup_, &AddressLookup::answered, this,
        [this](const QByteArrayList &texts, const QList<quint32> &found) {
            takeAddressAnswer(receiveAddress(), texts, found);
        });

    // The check box sends toggled only on a change, so its first state, unchecked, has to be
    // applied by hand; otherwise the receive address would start out editable.
    updateAdvancedBox();
}

void OptionsDialog::setSettings(const NetworkSettings &settings)
{
    // Only stores the values; the edits are filled from them in prepareToShow().
    settings_ = settings;
}

NetworkSettings OptionsDialog::settings() const
{
    // Edits in progress are not included: the values change only through setSettings() and
    // acceptEdits().
    return settings_;
}

void OptionsDialog::setAddressResolver(const AddressLookup::Resolver &resolver)
{
    // Replaces both resolvers, including the one the constructor chose for the send list. A
    // resolver given here has to return all ones for a name it cannot find, and it is called on a
    // lookup thread.
    sendAddressLookup_->setResolver(resolver);
    receiveAddressLookup_->setResolver(resolver);
}

void OptionsDialog::prepareToShow()
{
    // Text left over from a cancelled showing is overwritten here. A text that differs from the
    // last one sends textChanged at once, so the warnings may run while the other edits still hold
    // their old text.
    sendAddressEdit_->setText(textFromBytes(settings_.sendAddress, ByteOrderMark::Drop));
    receiveAddressEdit_->setText(textFromBytes(settings_.receiveAddress, ByteOrderMark::Drop));
    updateAdvancedBox();
    portEdit_->setText(textFromBytes(settings_.port, ByteOrderMark::Drop));
    // An edit whose text is the same as last time sends no change; it is judged anew all the
    // same, a name server may have learnt the name meanwhile.
    warnAboutSendAddress();
    // If filling the edit has already asked for the same names, this second question only waits,
    // and AddressLookup drops it when the first answer comes.
    warnAboutReceiveAddress();
    warnAboutPort();
    // Comes last because the notice depends on two edits: when the receive address was filled in
    // above, the port edit could still hold its old text.
    updateReceivingNotice();
}

void OptionsDialog::acceptEdits()
{
    // Each stored value is both the reference for its edit and the place the result goes, so it is
    // read before it is replaced. An untouched edit keeps its exact bytes: a setting holding the
    // lone byte E9 is shown as é and stays E9, while é typed anew into a changed text becomes the
    // UTF-8 bytes C3 A9.
    settings_.sendAddress = bytesFromText(sendAddressEdit_->text(), settings_.sendAddress);
    settings_.receiveAddress = bytesFromText(receiveAddressEdit_->text(), settings_.receiveAddress);
    settings_.port = bytesFromText(portEdit_->text(), settings_.port);
    // Closes only after all three values are stored, so whoever reacts to the accepted signal
    // reads the new ones from settings().
    accept();
}

void OptionsDialog::updateAdvancedBox()
{
    // This governs typing only. A disabled edit keeps its text, is still judged, and is still
    // saved on OK.
    receiveAddressEdit_->setEnabled(advancedCheckBox_->isChecked());
}

void OptionsDialog::explainSetting(std::size_t setting)
{
    // at() would throw on an index out of range; the indices come from the button loop in the
    // constructor, which runs over as many buttons as there are explanations.
    const Explanation &explanation = explanations.at(setting);
    QMessageBox box(
        QMessageBox::Information, tr(explanation.caption), tr(explanation.text), QMessageBox::Ok);
    box.exec();
}

void OptionsDialog::warnAboutPort()
{
    // Judges the text as it would be read back from the settings file, not as typed, so the
    // warning fits what the next start will use.
    portEdit_->setWarning(portWarning(valueTaken(portEdit_->text(), settings_.port)));
}

void OptionsDialog::warnAboutSendAddress()
{
    warnAboutAddress(sendAddress());
}

void OptionsDialog::warnAboutReceiveAddress()
{
    warnAboutAddress(receiveAddress());
}

OptionsDialog::AddressEdit OptionsDialog::sendAddress()
{
    // The true marks a text that may hold several addresses: it is split into entries, and those
    // written as bad IPv6 are reported without a lookup.
    return { sendAddressEdit_, sendAddressLookup_, settings_.sendAddress, true,
        tr("Cannot be resolved: lines will go to 255.255.255.255.") };
}

OptionsDialog::AddressEdit OptionsDialog::receiveAddress()
{
    // The false keeps the text whole as a single entry, and a badly written IPv6 address is looked
    // up like a name.
    return { receiveAddressEdit_, receiveAddressLookup_, settings_.receiveAddress, false,
        tr("Cannot be resolved: the receiver will listen on 255.255.255.255 and get only lines "
           "sent to that address.") };
}

// The addresses of the edit's text as the program takes them on OK and the engine splits them.
std::vector<std::string> OptionsDialog::addressEntries(const AddressEdit &address) const
{
    std::string text = valueTaken(address.edit->text(), address.shown);
    if (address.list)
        return splitSendAddresses(text);
    // Exactly one entry, even for an empty text, so takeAddressAnswer() always uses the address's
    // own unresolved warning here.
    return { std::move(text) };
}

void OptionsDialog::warnAboutAddress(const AddressEdit &address)
{
    // Numbers need no lookup. A text with names is unjudged until their answer comes.
    const std::vector<std::string> entries = addressEntries(address);
    // Replaces the previous warning straight away, so that a verdict on an earlier text does not
    // stay beside the new one while a lookup runs.
    address.edit->setWarning(address.list
            ? badIpv6EntriesWarning(badIpv6Entries(entries), entries.size() == 1)
            : QString());
    // Called even when there are no names: the empty question drops one still waiting, which
    // belongs to a text no longer shown. One already running still answers, and
    // takeAddressAnswer() turns that answer down.
    address.lookup->lookUp(namesAmong(entries, address.list));
}

void OptionsDialog::takeAddressAnswer(
    const AddressEdit &address, const QByteArrayList &texts, const QList<quint32> &found)
{
    // The names are worked out again from the current text by the same steps as in
    // warnAboutAddress(), so an unchanged text gives the same list and the answer can be matched
    // to it.
    const std::vector<std::string> entries = addressEntries(address);
    const std::vector<std::string> names = namesAmong(entries, address.list);
    // The answer for names that have since been edited away says nothing about these.
    if (texts.size() != qsizetype(names.size()) || found.size() != texts.size())
        return;
    std::vector<std::string> unresolved;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::string &name = names[std::size_t(i)];
        // Leaving here changes nothing in the edit: the warning is set only after every name has
        // matched, so a partly matching answer has no effect.
        if (texts[i].toStdString() != name)
            return;
        if (found[i] == noAddress)
            unresolved.push_back(name);
    }
    QString warning;
    // A lone entry gets the address's general sentence. In a longer list the failed names are
    // spelled out, for example only beta when alpha was found and beta was not.
    if (entries.size() == 1 && !unresolved.empty())
        warning = address.unresolvedWarning;
    else if (!unresolved.empty())
        warning = unresolvedEntriesWarning(unresolved);
    if (address.list) {
        // An answer always concerns at least one name, so a bad IPv6 entry beside it means two
        // entries or more; hence false for single. The bad entries are added again because
        // setWarning() below replaces the warning they were given when the text changed.
        const QString bad = badIpv6EntriesWarning(badIpv6Entries(entries), false);
        // When one part is empty, joining them gives just the other, or nothing if both are; the
        // blank goes in only between two real sentences.
        warning = bad.isEmpty() || warning.isEmpty() ? bad + warning : bad + u' ' + warning;
    }
    address.edit->setWarning(warning);
}

void OptionsDialog::updateReceivingNotice()
{
    // Compares the resolved ports and not the texts, so another way of writing the same port
    // brings up no notice.
    const bool portMoves
        = resolvePort(valueTaken(portEdit_->text(), settings_.port)) != resolvePort(settings_.port);
    // Differs from the port in that nothing is resolved: a name put in place of a numeric address
    // counts as a move, whatever it leads to.
    const bool addressMoves
        = !sameAddress(valueTaken(receiveAddressEdit_->text(), settings_.receiveAddress),
            settings_.receiveAddress);
    QString notice;
    if (portMoves && addressMoves)
        notice = tr("Receiving moves to the new address and port at the next start of Zindrel.");
    else if (portMoves)
        notice = tr("Receiving moves to the new port at the next start of Zindrel.");
    else if (addressMoves)
        notice = tr("Receiving moves to the new address at the next start of Zindrel.");

    receivingNotice_->setText(notice);
    // The description carries the notice itself while there is one, so a screen reader gets the
    // same words as the label shows.
    receivingNotice_->setAccessibleDescription(
        notice.isEmpty() ? quietNoticeDescription() : notice);
    receivingNotice_->setVisible(!notice.isEmpty());
}
