#pragma once

#include <functional>

class QDialog;
class QString;
class QWidget;
class SettingsStore;

// What the main window's settings commands share: the dialog shown over the window, and a save
// whose failure is told in an error box while the new values serve the run all the same.

// Shows the dialog window-modal over owner, so that the parentless Help window stays usable, and
// returns its result once it has closed.
int execOver(QDialog &dialog, QWidget *owner);

// Runs save; an IniFileError it throws is told in an error box over owner.
void saveOrTell(const std::function<void()> &save, QWidget *owner);

// "Settings read from A; they will be saved in B" while the store reads another file than the
// one it saves; empty while they are one.
QString settingsSourceNotice(const SettingsStore &store);

// Tells that something could not be saved, in a modal error box over owner; returns when it is
// closed.
void showSaveError(const QString &text, QWidget *owner);
