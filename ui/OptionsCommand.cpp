#include "OptionsCommand.h"

#include "SettingsCommand.h"
#include "SettingsStore.h"
#include "dialogs/OptionsDialog.h"

int runOptionsCommand(
    OptionsDialog &dialog, QWidget *owner, SettingsStore &store, NetworkSettings &settings)
{
    dialog.setSettings(settings);
    const int result = execOver(dialog, owner);
    if (result != QDialog::Accepted)
        return result;

    // The file gets the values as typed; the program goes on with them as the next start will
    // read them from it.
    const NetworkSettings typed = dialog.settings();
    settings = SettingsStore::asLoaded(typed);
    saveOrTell([&] { store.save(typed); }, owner);
    return result;
}
