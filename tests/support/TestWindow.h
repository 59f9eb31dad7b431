#pragma once

#include "BuildSpeed.h"
#include "ChatSession.h"
#include "MainWindow.h"
#include "NetworkSettings.h"
#include "SettingsFile.h"
#include "TimeOfDay.h"

#include <functional>
#include <memory>

class QDialog;

// The program's main window on a settings file of its own, shown: the fixture of the window's
// tests and of the benchmarks that measure the window in their own process.
class TestWindow
{
public:
    // How far the opening goes before the fixture counts as ready.
    enum class Wait {
        Exposed, // the window is on the screen
        Listening, // and its receiver has bound
        Active, // and it is the active window
    };

    // Writes the settings into the file, opens the window with the clock and waits as asked, at
    // most waitMs for each step. False (operator bool) when a step failed.
    TestWindow(const NetworkSettings &settings, TimeSource clock = TimeSource::system(),
        Wait wait = Wait::Listening, int waitMs = zindrel::test::defaultWaitMs);
    // The same with the lookup that gives the addresses of the names in the send address.
    TestWindow(const NetworkSettings &settings, AddressLookups::Lookup addressLookup,
        TimeSource clock = TimeSource::system(), Wait wait = Wait::Listening,
        int waitMs = zindrel::test::defaultWaitMs);
    // The same on a settings file that the caller keeps, as it is.
    TestWindow(const SettingsFile &file, TimeSource clock = TimeSource::system(),
        Wait wait = Wait::Listening, int waitMs = zindrel::test::defaultWaitMs);

    explicit operator bool() const { return ready_; }
    MainWindow &operator*() const { return *window_; }
    MainWindow *operator->() const { return window_.get(); }
    MainWindow *get() const { return window_.get(); }

    const SettingsFile &file() const { return *file_; }

    // The port that the window's receiver has bound; 0 before.
    quint16 listeningPort() const;

private:
    void open(TimeSource clock, Wait wait, int waitMs,
        AddressLookups::Lookup addressLookup = lookUpHostAddress);

    std::unique_ptr<SettingsFile> ownFile_;
    const SettingsFile *file_;
    // The window goes first: it stops the session it shows.
    std::unique_ptr<ChatSession> session_;
    std::unique_ptr<MainWindow> window_;
    bool ready_ = false;
};

// Chooses File > Preferences... in the window and runs whileOpen on the dialog during its modal
// showing. A dialog that whileOpen leaves open is cancelled, so that a failing step cannot hang
// the test. False when no Preferences dialog showed.
bool usePreferences(MainWindow &window, const std::function<void(QDialog &dialog)> &whileOpen,
    int waitMs = zindrel::test::defaultWaitMs);
