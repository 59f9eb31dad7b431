#pragma once

#include <memory>

class AboutDialog;
class HelpWindow;
class OptionsDialog;

// The windows that the main window's commands open, made when a command first needs one: most
// runs never open them, and made before the main window shows they would cost the start a tenth
// of its time and over a megabyte. They have no parent, so that the Help window opened from the
// window-modal Options dialog stays usable, and they live as long as this object.
class WindowDialogs
{
public:
    WindowDialogs();
    ~WindowDialogs();

    WindowDialogs(const WindowDialogs &) = delete;
    WindowDialogs &operator=(const WindowDialogs &) = delete;

    OptionsDialog &options();
    AboutDialog &about();
    HelpWindow &help();

    // Windows made elsewhere serve in place of these; a null one is made here when needed.
    void use(OptionsDialog *options, AboutDialog *about, HelpWindow *help);

private:
    void connectHelp();

    std::unique_ptr<OptionsDialog> ownOptions_;
    std::unique_ptr<AboutDialog> ownAbout_;
    std::unique_ptr<HelpWindow> ownHelp_;
    OptionsDialog *options_ = nullptr;
    AboutDialog *about_ = nullptr;
    HelpWindow *help_ = nullptr;
};
