#include "OptionsCommand.h"

#include "IniFile.h"
#include "OptionsDialog.h"
#include "SettingsStore.h"
#include "TextFromBytes.h"

#include <QCoreApplication>
#include <QMessageBox>

int runOptionsCommand(
    OptionsDialog &dialog, QWidget *owner, SettingsStore &store, NetworkSettings &settings)
{
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());

    // Window-modal rather than application-modal: the parentless Help window that the dialog
    // opens must stay usable.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setSettings(settings);
    const int result = dialog.exec();
    if (result != QDialog::Accepted)
        return result;

    // The file gets the values as typed; the program goes on with them as the next start will
    // read them from it.
    const NetworkSettings typed = dialog.settings();
    settings = SettingsStore::asLoaded(typed);
    try {
        store.save(typed);
    } catch (const IniFileError &error) {
        QMessageBox box(QMessageBox::Critical,
            QCoreApplication::translate("OptionsDialog", "Zindrel"),
            textFromBytes(error.what()) + QLatin1Char('.'), QMessageBox::Ok, owner);
        box.exec();
    }
    return result;
}
