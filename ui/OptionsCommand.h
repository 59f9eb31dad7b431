#pragma once

#include "NetworkSettings.h"

class OptionsDialog;
class QWidget;
class SettingsStore;

// The main window's Options command: shows the dialog window-modal over owner (so the Help window
// that it opens stays free) with settings; on OK saves the dialog's values as typed and puts them
// into settings as a load of the saved file gives them back (trimmed, unquoted). A failed save is
// reported in an error box; the new values stay in settings. Returns the dialog's result.
int runOptionsCommand(
    OptionsDialog &dialog, QWidget *owner, SettingsStore &store, NetworkSettings &settings);
