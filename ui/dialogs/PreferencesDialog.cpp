/*
 * Shows a dialog for editing the program's preferences and hands the choices back through stored
 * copies. The constructor builds the group boxes once, while filling them in waits for each
 * showing. `setPreferences` and `setStartWithSession` only store values; `showEvent` copies them
 * into the widgets, and `acceptChoices` copies the widgets back when OK is pressed. Cancel leaves
 * the stored copies as they were, so the next showing starts from them again. A caller therefore
 * sets the values before showing the dialog and reads them after it is accepted. Doubtful encoding
 * and TTL texts get a warning while they are typed, but do not keep OK from working.
 */
#include "PreferencesDialog.h"

#include "AddressResolution.h"
#include "EditedValue.h"
#include "LabeledEdit.h"
#include "TextEncoding.h"
#include "widgets/TextFromBytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// What is wrong with a text encoding name, judged as the engine will take it; empty when nothing
// is.
QString textEncodingWarning(const std::string &name)
{
    // A name that the lookup does not recognise is the only ground for a warning.
    if (TextEncoding::named(name))
        return {};
    return PreferencesDialog::tr(
        "Not an encoding Zindrel knows: lines will be sent in UTF-8, and received text that is not "
        "UTF-8 read as windows-1252.");
}

// What is wrong with a multicast TTL text, judged as the engine will take it; empty when nothing
// is.
QString multicastTtlWarning(const std::string &text)
{
    // Text that does not parse as a whole number leaves this empty, and so ends in the same
    // warning as a number out of range.
    const std::optional<std::int32_t> hops = parseWholeInteger(text);
    // Both ends count as good: 1 and 255 pass without a warning, 0 and 256 do not.
    if (hops && *hops >= 1 && *hops <= 255)
        return {};
    // The TTL named in the warning is read from a default-constructed NetworkSettings, so the
    // words follow if that default changes. It is filled in after `tr`, so that translators see a
    // fixed sentence with a placeholder.
    return PreferencesDialog::tr(
        "Not a whole number from 1 to 255: lines to a multicast group will go out with a TTL "
        "of %1.")
        .arg(QString::fromStdString(NetworkSettings().multicastTtl));
}

// Shared by the edit, the combo and `warnAboutTextEncoding`, which puts the plain description back
// once a warning is gone. It is a function, not a constant, so that `tr` runs when the text is
// needed and finds the translator installed by then.
QString textEncodingDescription()
{
    return PreferencesDialog::tr(
        "The encoding this copy sends its lines in: UTF-8, or the code page of the Windows copies "
        "on the network. Received text that is not UTF-8 is read in that code page, or in "
        "windows-1252 when UTF-8 is chosen.");
}

// The object name is a fixed identifier and is not translated, while the title and the accessible
// texts come already translated from the caller. The parent owns the box, so nothing here has to
// delete it.
QGroupBox *groupBox(const QString &name, const QString &title, const QString &accessibleName,
    const QString &description, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    box->setAccessibleDescription(description);
    return box;
}

// An edit with its caption, which carries a mnemonic that the name a screen reader says has not.
LabeledEdit *formEdit(const QString &name, const QString &caption, const QString &accessibleName,
    const QString &description, QWidget *parent)
{
    auto *edit = new LabeledEdit(name, caption, parent);
    edit->setAccessibleName(accessibleName);
    edit->setDescription(description);
    return edit;
}

// The visible text may hold an ampersand that marks the mnemonic, so the name for screen readers
// is passed separately without it.
QCheckBox *checkBox(
    const QString &name, const QString &text, const QString &accessibleName, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    return box;
}

} // namespace

// CustomizeWindowHint turns off the platform's default window decorations, which leaves just the
// title and the close button asked for here. The order of the body matters: the captions, the tab
// order, the connections and `setTrayShown` all use widgets that the build methods create.
PreferencesDialog::PreferencesDialog(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("preferencesDialog"));
    setWindowTitle(tr("Preferences"));
    setAccessibleName(tr("Preferences"));
    setAccessibleDescription(tr("The text encoding, the multicast TTL, how Zindrel keeps to "
                                "the desktop, which lines notify, and whether it keeps the log."));

    buildTextBox();
    buildNetworkBox();
    buildDesktopBox();
    buildNotifyBox();
    buildLogBox();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    okButton_->setObjectName(QStringLiteral("okButton"));
    // Enter pressed in one of the edits triggers OK.
    okButton_->setDefault(true);
    okButton_->setAccessibleName(tr("OK"));
    okButton_->setAccessibleDescription(tr("Saves the preferences shown and closes the dialog."));
    cancelButton_ = buttons->button(QDialogButtonBox::Cancel);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAccessibleName(tr("Cancel"));
    cancelButton_->setAccessibleDescription(
        tr("Closes the dialog and drops what was changed in it."));
    // OK goes to `acceptChoices` and not straight to `accept`, because the choices must be stored
    // before the dialog closes. Cancel needs no such step: `reject` closes the dialog and the
    // stored values stay untouched.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::acceptChoices);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The fields of the groups line up, as if in one form.
    QLabel *const captions[] = { textEncodingEdit_->label(), multicastTtlEdit_->label(),
        notifyLabel_, mentionWordsEdit_->label() };
    // Each group has a form layout of its own, which knows nothing of the others, so the widest
    // caption sets the least width for them all. With captions 90, 80, 70 and 120 pixels wide,
    // each becomes at least 120 wide, and the fields start at the same distance from the left edge
    // of their boxes.
    int captionWidth = 0;
    for (const QLabel *caption : captions)
        captionWidth = std::max(captionWidth, caption->sizeHint().width());
    for (QLabel *caption : captions)
        caption->setMinimumWidth(captionWidth);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textBox_);
    layout->addWidget(networkBox_);
    layout->addWidget(desktopBox_);
    layout->addWidget(notifyBox_);
    layout->addWidget(logBox_);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // As large as its contents want, and no larger: nothing in it gains from more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each call places its second widget directly after its first, so the calls form a chain and
    // must stay in this order. A new control needs the link around it split in two. The combo
    // stands in the chain in place of its edit, as it is the one that holds the focus.
    setTabOrder(textEncodingCombo_, multicastTtlEdit_);
    setTabOrder(multicastTtlEdit_, keepInTrayCheckBox_);
    setTabOrder(keepInTrayCheckBox_, startWithSessionCheckBox_);
    setTabOrder(startWithSessionCheckBox_, notifyAllRadio_);
    setTabOrder(notifyAllRadio_, notifyMentionsRadio_);
    setTabOrder(notifyMentionsRadio_, mentionWordsEdit_);
    setTabOrder(mentionWordsEdit_, keepLogCheckBox_);
    setTabOrder(keepLogCheckBox_, deleteKeptLogButton_);
    setTabOrder(deleteKeptLogButton_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    // These run on typed changes as well as on those made by `showEvent`, so a warning follows the
    // text with each keystroke.
    connect(textEncodingEdit_, &QLineEdit::textChanged, this,
        &PreferencesDialog::warnAboutTextEncoding);
    connect(multicastTtlEdit_, &QLineEdit::textChanged, this,
        &PreferencesDialog::warnAboutMulticastTtl);
    // Until a caller reports a tray, the check box is disabled and says why.
    setTrayShown(false);
}

// Creates the edit first and then gives it to the combo, so the two act as one field: the edit
// carries the caption and the warning, the combo the list and the focus.
void PreferencesDialog::buildTextBox()
{
    textBox_ = groupBox(QStringLiteral("textBox"), tr("Text"), tr("Text"),
        tr("The encoding of the lines sent and received."), this);
    // An editable list: the names offered, or any other typed; the edit is the combo's own, so
    // that it is labelled and marked as the other edits are.
    textEncodingEdit_ = formEdit(QStringLiteral("textEncodingEdit"), tr("&Text encoding:"),
        tr("Text encoding"), textEncodingDescription(), textBox_);
    textEncodingCombo_ = new QComboBox(textBox_);
    textEncodingCombo_->setObjectName(QStringLiteral("textEncodingCombo"));
    // The combo takes ownership of the edit here. This has to come before the completer is
    // removed, since a combo without an edit ignores that call.
    textEncodingCombo_->setLineEdit(textEncodingEdit_);
    // Completion would add to what is typed; the value is kept as typed.
    textEncodingCombo_->setCompleter(nullptr);
    // By default, Enter in an editable combo adds the typed text to the list. With this policy the
    // list keeps to the known names, however often the dialog is used.
    textEncodingCombo_->setInsertPolicy(QComboBox::NoInsert);
    textEncodingCombo_->setMaxVisibleItems(12);
    for (const std::string &name : TextEncoding::knownNames())
        textEncodingCombo_->addItem(QString::fromStdString(name));
    textEncodingCombo_->setMinimumContentsLength(14);
    textEncodingCombo_->setAccessibleName(tr("Text encoding"));
    textEncodingCombo_->setAccessibleDescription(textEncodingDescription());

    auto *form = new QFormLayout(textBox_);
    form->addRow(textEncodingEdit_->label(), textEncodingCombo_);
}

// The TTL is a plain text edit and not a spin box, so it can hold text that is not a number;
// `warnAboutMulticastTtl` marks such text.
void PreferencesDialog::buildNetworkBox()
{
    networkBox_ = groupBox(QStringLiteral("networkBox"), tr("Network"), tr("Network"),
        tr("How far lines sent to a multicast group travel."), this);
    multicastTtlEdit_ = formEdit(QStringLiteral("multicastTtlEdit"), tr("&Multicast TTL:"),
        tr("Multicast TTL"),
        tr("How far a line sent to a multicast group may travel, in hops from 1 to 255; 1 keeps "
           "it on this network."),
        networkBox_);
    // Room for ten digits plus 12 pixels, measured in the edit's own font so that it grows with
    // larger text. Where a digit is 7 pixels wide, the limit is 82 pixels. Without a limit, the
    // form could stretch the field for a short number across the whole box.
    multicastTtlEdit_->setMaximumWidth(
        multicastTtlEdit_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);

    auto *form = new QFormLayout(networkBox_);
    form->addRow(multicastTtlEdit_->label(), multicastTtlEdit_);
}

// The tray check box gets its tool tip and description from `setTrayShown`, as they depend on
// whether there is a tray; those of the other are fixed here.
void PreferencesDialog::buildDesktopBox()
{
    desktopBox_ = groupBox(QStringLiteral("desktopBox"), tr("Desktop"), tr("Desktop"),
        tr("What closing the window does, and whether Zindrel starts when you log in."), this);
    keepInTrayCheckBox_ = checkBox(QStringLiteral("keepInTrayCheckBox"),
        tr("&Keep running in the tray when the window is closed"),
        tr("Keep running in the tray when the window is closed"), desktopBox_);
    startWithSessionCheckBox_ = checkBox(QStringLiteral("startWithSessionCheckBox"),
        tr("St&art with the session"), tr("Start with the session"), desktopBox_);
    const QString startDescription
        = tr("Starts the program in the tray, or minimized, when you log in");
    startWithSessionCheckBox_->setToolTip(startDescription);
    startWithSessionCheckBox_->setAccessibleDescription(startDescription);

    auto *column = new QVBoxLayout(desktopBox_);
    column->addWidget(keepInTrayCheckBox_);
    column->addWidget(startWithSessionCheckBox_);
}

// The two radio buttons share the box as their parent, which makes them exclusive: checking one
// clears the other. `showEvent` relies on this and only ever checks one. Giving one of them
// another parent would break the pairing.
void PreferencesDialog::buildNotifyBox()
{
    notifyBox_ = groupBox(QStringLiteral("notifyBox"), tr("Notifications"), tr("Notifications"),
        tr("Which lines ask for attention while the window is not active, and the words that "
           "name you."),
        this);
    notifyLabel_ = new QLabel(tr("Notify for:"), notifyBox_);
    notifyLabel_->setObjectName(QStringLiteral("notifyLabel"));
    notifyLabel_->setAccessibleName(tr("Notify for"));
    const QString notifyDescription
        = tr("The lines that ask for attention, show a notification and count in the tray; the "
             "others arrive silently.");
    notifyLabel_->setAccessibleDescription(notifyDescription);
    notifyAllRadio_ = new QRadioButton(tr("E&very line"), notifyBox_);
    notifyAllRadio_->setObjectName(QStringLiteral("notifyAllRadio"));
    notifyAllRadio_->setAccessibleName(tr("Notify for every line"));
    notifyAllRadio_->setAccessibleDescription(notifyDescription);
    notifyMentionsRadio_
        = new QRadioButton(tr("Lines that &name me and private lines"), notifyBox_);
    notifyMentionsRadio_->setObjectName(QStringLiteral("notifyMentionsRadio"));
    notifyMentionsRadio_->setAccessibleName(tr("Notify for lines that name me and private lines"));
    const QString mentionsDescription
        = tr("Lines that name this computer or one of your words, and lines sent only to you.");
    notifyMentionsRadio_->setToolTip(mentionsDescription);
    notifyMentionsRadio_->setAccessibleDescription(mentionsDescription);
    // The form row below gets a ready-made label and a layout, and sets no buddy by itself. This
    // ties the label to the first choice for assistive tools.
    notifyLabel_->setBuddy(notifyAllRadio_);

    mentionWordsEdit_ = formEdit(QStringLiteral("mentionWordsEdit"), tr("&Words that name me:"),
        tr("Words that name me"),
        tr("Besides this computer's name, the words that mark a line as naming you, separated by "
           "commas: each as a whole word, in any letter case."),
        notifyBox_);
    // Seen only while the edit is empty, and not part of its text, so `acceptChoices` does not
    // store it.
    mentionWordsEdit_->setPlaceholderText(tr("for example: Lisa, team red"));

    auto *choices = new QVBoxLayout;
    choices->addWidget(notifyAllRadio_);
    choices->addWidget(notifyMentionsRadio_);
    auto *form = new QFormLayout(notifyBox_);
    form->addRow(notifyLabel_, choices);
    form->addRow(mentionWordsEdit_->label(), mentionWordsEdit_);
}

// The check box is a preference that waits for OK, while the button beside it acts as soon as its
// question is answered.
void PreferencesDialog::buildLogBox()
{
    logBox_ = groupBox(QStringLiteral("logBox"), tr("Log"), tr("Log"),
        tr("Whether the log is kept on this computer between starts."), this);
    keepLogCheckBox_ = checkBox(QStringLiteral("keepLogCheckBox"),
        tr("Keep the log &between starts"), tr("Keep the log between starts"), logBox_);
    const QString keepDescription
        = tr("The lines that come, and the private lines sent, are written in the clear to a "
             "file that only you can read, and the newest come back at the next start");
    keepLogCheckBox_->setToolTip(keepDescription);
    keepLogCheckBox_->setAccessibleDescription(keepDescription);
    deleteKeptLogButton_ = new QPushButton(tr("&Delete kept log..."), logBox_);
    deleteKeptLogButton_->setObjectName(QStringLiteral("deleteKeptLogButton"));
    deleteKeptLogButton_->setAccessibleName(tr("Delete kept log"));
    deleteKeptLogButton_->setAccessibleDescription(
        tr("Deletes the lines kept between starts, after asking."));
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
    // focus. Switched off, Enter goes to OK instead.
    deleteKeptLogButton_->setAutoDefault(false);
    connect(
        deleteKeptLogButton_, &QPushButton::clicked, this, &PreferencesDialog::askToDeleteKeptLog);

    auto *row = new QHBoxLayout;
    row->addWidget(keepLogCheckBox_);
    row->addStretch(1);
    row->addWidget(deleteKeptLogButton_);
    auto *column = new QVBoxLayout(logBox_);
    column->addLayout(row);
}

// The dialog deletes nothing itself; it emits a signal and leaves the work to whoever is
// connected. The signal goes out at once, so a later Cancel does not take it back.
void PreferencesDialog::askToDeleteKeptLog()
{
    // No is the preselected button, so Enter pressed by habit keeps the log. Any answer but Yes
    // ends here without effect.
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Delete kept log"),
        tr("Delete the lines kept between starts? They cannot be brought back."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        emit keptLogDeletionConfirmed();
}

// Only stores the values. The widgets are filled by `showEvent`, so call this before the dialog is
// shown; an open dialog would go on showing the old texts.
void PreferencesDialog::setPreferences(const Preferences &preferences)
{
    preferences_ = preferences;
}

// Gives the values last set or last accepted with OK, not what is being typed in an open dialog.
Preferences PreferencesDialog::preferences() const
{
    return preferences_;
}

// Disabling the check box leaves its tick alone, and `acceptChoices` reads the tick either way.
// The stored choice thus survives OK on a desktop without a tray and applies again where there is
// one.
void PreferencesDialog::setTrayShown(bool shown)
{
    keepInTrayCheckBox_->setEnabled(shown);
    const QString why = shown
        ? tr("Closing the window hides it in the tray, where the program goes on receiving; "
             "File > Exit ends it")
        : tr("Not available: the desktop shows no tray to keep the program in");
    keepInTrayCheckBox_->setToolTip(why);
    keepInTrayCheckBox_->setAccessibleDescription(why);
}

// Kept apart from Preferences, in a member of its own, but handled the same way: the check box
// takes it over at the next showing.
void PreferencesDialog::setStartWithSession(bool on)
{
    startWithSession_ = on;
}

// Fills the widgets from the stored values each time the program shows the dialog, which is also
// what drops edits left over from a cancelled showing.
void PreferencesDialog::showEvent(QShowEvent *event)
{
    // A spontaneous event comes from the window system, for instance when a minimized window is
    // restored. Filling the widgets then would wipe out what the user has typed but not yet
    // accepted.
    if (!event->spontaneous()) {
        // The list starts from the name shown, so that the arrow keys move on from it.
        const QString encoding = textFromBytes(preferences_.textEncoding, ByteOrderMark::Drop);
        // The match is exact and minds letter case, so a stored name that differs from a listed
        // one only in case counts as not listed and is shown as it is stored.
        const int listed
            = textEncodingCombo_->findText(encoding, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // `findText` gives -1 for a name not in the list, and the current index then stays where
        // it was. For a name found at index 5, the index moves to 5 and the down arrow goes on to
        // 6.
        if (listed >= 0)
            textEncodingCombo_->setCurrentIndex(listed);
        // Must come after `setCurrentIndex`, which writes the listed name into the edit. This is
        // also what shows a name that is not in the list.
        textEncodingCombo_->setEditText(encoding);
        multicastTtlEdit_->setText(textFromBytes(preferences_.multicastTtl, ByteOrderMark::Drop));
        // Judged anew even where the text is the same as last time and sends no change.
        warnAboutTextEncoding();
        warnAboutMulticastTtl();
        keepInTrayCheckBox_->setChecked(preferences_.keepInTray);
        (preferences_.notify == NotifyLines::Mentions ? notifyMentionsRadio_ : notifyAllRadio_)
            ->setChecked(true);
        mentionWordsEdit_->setText(textFromBytes(preferences_.mentionWords, ByteOrderMark::Drop));
        startWithSessionCheckBox_->setChecked(startWithSession_);
        keepLogCheckBox_->setChecked(preferences_.keepLog);
        // The dialog may be shown many times, and would otherwise open with the focus where it was
        // left.
        textEncodingCombo_->setFocus();
    }
    // Called for spontaneous events too, as the base class has its own work to do on showing.
    QDialog::showEvent(event);
}

// Runs on OK and takes the values even where a warning is shown.
void PreferencesDialog::acceptChoices()
{
    // Read from the edit and not from the list's index, so typed names count as well as listed
    // ones. The stored value is passed along with the text, here and for the other texts, so it
    // must not be cleared or replaced beforehand.
    preferences_.textEncoding = bytesFromText(textEncodingEdit_->text(), preferences_.textEncoding);
    preferences_.multicastTtl = bytesFromText(multicastTtlEdit_->text(), preferences_.multicastTtl);
    preferences_.keepInTray = keepInTrayCheckBox_->isChecked();
    // The stored value has just these two outcomes: without the mentions button checked, it is
    // every line.
    preferences_.notify
        = notifyMentionsRadio_->isChecked() ? NotifyLines::Mentions : NotifyLines::All;
    preferences_.mentionWords = bytesFromText(mentionWordsEdit_->text(), preferences_.mentionWords);
    startWithSession_ = startWithSessionCheckBox_->isChecked();
    preferences_.keepLog = keepLogCheckBox_->isChecked();
    // Comes last because it closes the dialog and emits `accepted`; a slot that reads
    // `preferences` at that moment must find the new values.
    accept();
}

// The focus rests on the combo, not on its edit, so the combo says the warning too.
void PreferencesDialog::warnAboutTextEncoding()
{
    // Judges the result of `valueTaken`, which gets the stored value beside the text, and not the
    // bare text. That is why `showEvent` calls this again even when the text has not changed: the
    // stored value may have.
    const QString warning
        = textEncodingWarning(valueTaken(textEncodingEdit_->text(), preferences_.textEncoding));
    textEncodingEdit_->setWarning(warning);
    textEncodingCombo_->setToolTip(warning);
    textEncodingCombo_->setAccessibleDescription(warning.isEmpty()
            ? textEncodingDescription()
            : textEncodingDescription() + QLatin1Char(' ') + warning);
}

// Like the encoding check, this works from both the text and the stored value, so `preferences_`
// must be set before it runs. An empty result means there is nothing to warn about.
void PreferencesDialog::warnAboutMulticastTtl()
{
    multicastTtlEdit_->setWarning(
        multicastTtlWarning(valueTaken(multicastTtlEdit_->text(), preferences_.multicastTtl)));
}
