/*
 * Shared steps for settings commands: running a dialog, saving with failures caught, and wording
 * the messages. A failed save goes from the caught exception to the same error box that callers
 * can also open directly.
 */
#include "SettingsCommand.h"

#include "IniFile.h"
#include "SettingsStore.h"
#include "widgets/TextFromBytes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>

int execOver(QDialog &dialog, QWidget *owner)
{
    // The flags are passed along because setParent without them would turn the dialog into a plain
    // child widget inside owner.
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
    // Set before exec, since a change of modality has no effect on a window already showing.
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec();
}

void saveOrTell(const std::function<void()> &save, QWidget *owner)
{
    try {
        // Only IniFileError is handled; any other exception passes on to the caller.
        save();
    } catch (const IniFileError &error) {
        showSaveError(textFromBytes(error.what()) + QLatin1Char('.'), owner);
    }
}

void showSaveError(const QString &text, QWidget *owner)
{
    QMessageBox box(QMessageBox::Critical,
        QCoreApplication::translate("SettingsCommand", "Zindrel"), text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("saveErrorBox"));
    // Otherwise a message that looks like markup would be shown as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString settingsSourceNotice(const SettingsStore &store)
{
    if (store.readPath() == store.path())
        return {};
    return QCoreApplication::translate(
        "MainWindow", "Settings read from %1; they will be saved in %2")
        .arg(QFile::decodeName(store.readPath().c_str()), QFile::decodeName(store.path().c_str()));
}
