/*
 * Makes each window on first use and returns the same one afterwards. The plain pointers tell
 * which window is in use, the owning ones hold only those made here, so windows handed to use()
 * are not deleted with this object.
 */
#include "WindowDialogs.h"

#include "dialogs/AboutDialog.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/OptionsDialog.h"

// Defined here, where the dialog types are complete: the owning pointers need that to delete them.
WindowDialogs::WindowDialogs() = default;
WindowDialogs::~WindowDialogs() = default;

OptionsDialog &WindowDialogs::options()
{
    if (!options_) {
        ownOptions_ = std::make_unique<OptionsDialog>();
        options_ = ownOptions_.get();
    }
    // Its Help button needs the Help window.
    help();
    // help() connects only when it makes the window; this covers an Options dialog made after it.
    connectHelp();
    return *options_;
}

AboutDialog &WindowDialogs::about()
{
    if (!about_) {
        ownAbout_ = std::make_unique<AboutDialog>();
        about_ = ownAbout_.get();
    }
    return *about_;
}

HelpWindow &WindowDialogs::help()
{
    if (!help_) {
        ownHelp_ = std::make_unique<HelpWindow>();
        help_ = ownHelp_.get();
        connectHelp();
    }
    return *help_;
}

void WindowDialogs::use(OptionsDialog *options, AboutDialog *about, HelpWindow *help)
{
    options_ = options;
    about_ = about;
    help_ = help;
    connectHelp();
}

// The Options dialog's Help button shows the Help window without blocking either.
void WindowDialogs::connectHelp()
{
    if (options_ && help_) {
        // Each call of options() comes through here; without the unique connection, one press of
        // Help would call the slot several times.
        QObject::connect(options_, &OptionsDialog::helpRequested, help_, &HelpWindow::showNonModal,
            Qt::UniqueConnection);
    }
}
