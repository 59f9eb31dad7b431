/*
 * Opens a main window on a session that reads a settings file, and drives its Preferences dialog.
 * Each constructor ends in open(), which builds the session, then the window, and waits in stages;
 * one that times out returns early and leaves ready_ false. usePreferences() works on any such
 * window, from inside the event loop that the modal dialog runs.
 */
#include "TestWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <utility>

TestWindow::TestWindow(const NetworkSettings &settings, TimeSource clock, Wait wait, int waitMs)
    : TestWindow(settings, lookUpHostAddress, std::move(clock), wait, waitMs)
{
}

TestWindow::TestWindow(const NetworkSettings &settings, AddressLookups::Lookup addressLookup,
    TimeSource clock, Wait wait, int waitMs)
    : ownFile_(std::make_unique<SettingsFile>())
    , file_(ownFile_.get())
{
    // When the file cannot be made or written, open() is not called and window_ stays null, so
    // test the fixture as a bool before using it.
    if (ownFile_->isValid() && ownFile_->write(settings))
        open(std::move(clock), wait, waitMs, std::move(addressLookup));
}

TestWindow::TestWindow(const SettingsFile &file, TimeSource clock, Wait wait, int waitMs)
    : file_(&file)
{
    open(std::move(clock), wait, waitMs);
}

void TestWindow::open(TimeSource clock, Wait wait, int waitMs, AddressLookups::Lookup addressLookup)
{
    EngineLookups lookups;
    lookups.address = std::move(addressLookup);
    session_
        = std::make_unique<ChatSession>(file_->nativePath(), std::move(clock), std::move(lookups));
    window_ = std::make_unique<MainWindow>(*session_);
    session_->start();
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get(), waitMs))
        return;
    // Each stage has the whole of waitMs: with 5000, Active may take 15 seconds.
    if (wait != Wait::Exposed
        && !QTest::qWaitFor(
            [this] { return !window_->session().listeningAddress().isEmpty(); }, waitMs))
        return;
    if (wait == Wait::Active) {
        window_->activateWindow();
        if (!QTest::qWaitForWindowActive(window_.get(), waitMs))
            return;
    }
    ready_ = true;
}

quint16 TestWindow::listeningPort() const
{
    // The last section is the port in "[::1]:5000" too; an empty address gives 0.
    return window_->session().listeningAddress().section(QLatin1Char(':'), -1).toUShort();
}

bool usePreferences(
    MainWindow &window, const std::function<void(QDialog &dialog)> &whileOpen, int waitMs)
{
    auto *command = window.findChild<QAction *>(QStringLiteral("preferencesAction"));
    if (!command)
        return false;
    bool shown = false;
    // Queued before trigger(), which blocks while the dialog is open: the dialog's own event loop
    // runs this.
    QTimer::singleShot(0, &window, [&] {
        const auto dialog = [] {
            QWidget *modal = QApplication::activeModalWidget();
            return modal && modal->objectName() == QLatin1String("preferencesDialog")
                ? qobject_cast<QDialog *>(modal)
                : nullptr;
        };
        if (!QTest::qWaitFor([&] { return dialog() != nullptr; }, waitMs))
            return;
        QDialog *open = dialog();
        shown = true;
        // Runs also when whileOpen returns early, and rejecting lets trigger() return.
        const auto cancelLeftOver = qScopeGuard([open] {
            if (open->isVisible())
                open->reject();
        });
        whileOpen(*open);
    });
    command->trigger();
    return shown;
}
