/*
 * Carries the dialog's values to the caller's object and the settings file, and turns a yes or no
 * into a written or removed autostart entry. The two functions do not call each other, so the
 * caller applies the autostart choice itself.
 */
#include "PreferencesCommand.h"

#include "SettingsCommand.h"
#include "SettingsStore.h"
#include "desktop/AutostartEntry.h"
#include "dialogs/PreferencesDialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

int runPreferencesCommand(
    PreferencesDialog &dialog, QWidget *owner, SettingsStore &store, Preferences &preferences)
{
    dialog.setPreferences(preferences);
    const int result = execOver(dialog, owner);
    if (result != QDialog::Accepted)
        return result;

    // As the Options command: saved as typed, taken as the next start will read them.
    const Preferences typed = dialog.preferences();
    preferences = SettingsStore::asLoaded(typed);
    saveOrTell([&] { store.savePreferences(typed); }, owner);
    return result;
}

void applyStartWithSession(bool on, const SettingsStore &store, bool userSettings, QWidget *owner)
{
    AutostartEntry::Launch launch;
    launch.program = QCoreApplication::applicationFilePath();
    launch.userSettings = userSettings;
    // The path is made absolute because a relative one would be resolved against whatever working
    // directory the session starts the program in.
    if (!userSettings)
        launch.settingsPath = QFileInfo(QFile::decodeName(store.path().c_str())).absoluteFilePath();
    // Either call gives back an empty text when nothing went wrong.
    const QString problem = on ? AutostartEntry::write(launch) : AutostartEntry::remove();
    if (!problem.isEmpty())
        showSaveError(problem, owner);
}
