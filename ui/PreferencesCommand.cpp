#include "PreferencesCommand.h"

#include "SettingsCommand.h"
#include "SettingsStore.h"
#include "dialogs/PreferencesDialog.h"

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
