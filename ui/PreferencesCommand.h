#pragma once

#include "Preferences.h"

class PreferencesDialog;
class QWidget;
class SettingsStore;

// The main window's Preferences command: shows the dialog window-modal over owner with
// preferences; on OK saves the dialog's values as typed and puts them into preferences as a load
// of the saved file gives them back. A failed save is reported in an error box; the new values
// stay in preferences. Returns the dialog's result.
int runPreferencesCommand(
    PreferencesDialog &dialog, QWidget *owner, SettingsStore &store, Preferences &preferences);

// Writes or removes the autostart entry that starts this program with the store's file: by
// --user-settings where userSettings, else by the file's absolute path. A failure is told in an
// error box over owner.
void applyStartWithSession(bool on, const SettingsStore &store, bool userSettings, QWidget *owner);
