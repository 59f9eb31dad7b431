/*
 * Tests a help window that can be shown in two ways: showNonModal(), which returns at once, and
 * execOrRaise(), which runs a modal loop if the window is hidden and merely brings it to the front
 * if it is open. A test stores its window in help_, works on it through helpText() and okButton(),
 * and leaves the deletion to cleanup(). Modal showings block, so their checks are passed to
 * runWhileShown() and run while the window is up. Where blocking by modality matters, clicks go
 * through the native window, not straight to the control.
 */
#include "dialogs/HelpWindow.h"
#include "BuildSpeed.h"
#include "WidgetChecks.h"
#include "ZindrelVersion.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

namespace {

// What a screen reader has to find in the window: the help text and OK.
const char *const announcedFloor[] = { "helpText", "okButton" };

// Compared character by character, trailing spaces and spelling included, so a change to the help
// text must be made here as well. The final empty entry stands for an empty last line, which
// brings the count to 14.
const QStringList expectedText = {
    QStringLiteral("Zindrel v%1").arg(QLatin1String(Zindrel::version)),
    "",
    "Use this program to chat in local (?) networks. UDP/IP protocol is required, ",
    "it's installed with other IP protocols like TPC/IP.",
    "",
    "To chat, just run this program. You don't need to modify network options, ",
    "unless you know what are you doing.",
    "",
    "Note: Windows 95 is not supported.",
    "",
    "Have a fun !",
    "",
    "Oskarn",
    "",
};

// A click delivered through the window system, which drops it when the window is blocked.
void clickThroughWindow(QWidget *widget)
{
    // The event is addressed to the window, hence the control's centre is converted to window
    // coordinates. The window must have been shown before, as windowHandle() may be null until
    // then.
    QWidget *window = widget->window();
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

} // namespace

class HelpWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void window();
    void helpTextIsExact();
    void keys_data();
    void keys();
    void everyShowingFromHiddenFocusesOk();
    void showingAgainOnlyBringsToFront();
    void modalShowingEndsWithOkOrCancel_data();
    void modalShowingEndsWithOkOrCancel();
    void helpCommandWhileOpenFromOptionsReturnsAtOnce();
    void placeKeptBetweenShowings();
    void helpFromOptionsStaysFreeAndOutlivesIt();
    void everyControlIsAnnounced_data();
    void everyControlIsAnnounced();
    void everyShownTextIsTranslatable();

private:
    // Both helpers search help_ afresh, so a test has to create the window before it calls them.
    QPlainTextEdit *helpText() const { return help_->findChild<QPlainTextEdit *>("helpText"); }
    QPushButton *okButton() const { return help_->findChild<QPushButton *>("okButton"); }

    // Owned by the running test and null between tests.
    HelpWindow *help_ = nullptr;
};

// Also runs after a check has failed and returned early. Resetting the pointer matters when the
// next test stops before it creates a window: the second delete then meets null and does nothing.
void HelpWindowTest::cleanup()
{
    delete help_;
    help_ = nullptr;
}

void HelpWindowTest::window()
{
    help_ = new HelpWindow;
    QCOMPARE(help_->objectName(), QStringLiteral("helpWindow"));
    QCOMPARE(help_->windowTitle(), QStringLiteral("Help..."));
    QVERIFY(help_->isWindow());
    // Without a parent the window belongs to no other widget, so it can outlive a dialog that
    // opened it, and cleanup() has to delete it.
    QVERIFY(!help_->parentWidget());
    QVERIFY(help_->isHidden());
    // Both limits are the same, which fixes the size.
    QCOMPARE(help_->minimumSize(), QSize(385, 265));
    QCOMPARE(help_->maximumSize(), QSize(385, 265));
    const Qt::WindowFlags flags = help_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QPlainTextEdit *memo = help_->findChild<QPlainTextEdit *>("helpText");
    QVERIFY(memo);
    // The margins are even: 8 + 369 + 8 gives the window's width of 385.
    QCOMPARE(memo->geometry(), QRect(8, 8, 369, 201));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->frameShadow(), QFrame::Sunken);
    // Base is the role a text field paints its background with; here it must match the colour of
    // buttons instead of the usual field colour.
    QCOMPARE(memo->palette().color(QPalette::Base), help_->palette().color(QPalette::Button));

    QPushButton *ok = help_->findChild<QPushButton *>("okButton");
    QVERIFY(ok);
    QCOMPARE(ok->geometry(), QRect(152, 224, 75, 25));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(!ok->icon().isNull());
    QVERIFY(ok->isDefault());
}

void HelpWindowTest::helpTextIsExact()
{
    help_ = new HelpWindow;
    const QTextDocument *document = helpText()->document();
    // Checked ahead of the lines, so a missing or surplus line is reported as a count.
    QCOMPARE(document->blockCount(), 14);
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    QCOMPARE(lines, expectedText);
    QCOMPARE(HelpWindow::helpLines(), expectedText);

    // Closing and showing again must neither append to the text nor change it.
    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowExposed(help_));
    okButton()->click();
    help_->showNonModal();
    QCOMPARE(helpText()->toPlainText(), expectedText.join('\n'));
}

void HelpWindowTest::keys_data()
{
    QTest::addColumn<QString>("focusName");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("staysOpen");

    // Escape closes nothing in this window, wherever the focus is. Enter works only on OK,
    // although OK is the default button: in the text it must not press it.
    QTest::newRow("Escape on OK") << "okButton" << Qt::Key_Escape << true;
    QTest::newRow("Escape in the text") << "helpText" << Qt::Key_Escape << true;
    QTest::newRow("Enter in the text") << "helpText" << Qt::Key_Return << true;
    QTest::newRow("keypad Enter in the text") << "helpText" << Qt::Key_Enter << true;
    QTest::newRow("Enter on OK") << "okButton" << Qt::Key_Return << false;
    QTest::newRow("Space on OK") << "okButton" << Qt::Key_Space << false;
}

void HelpWindowTest::keys()
{
    QFETCH(QString, focusName);
    QFETCH(Qt::Key, key);
    QFETCH(bool, staysOpen);

    help_ = new HelpWindow;
    help_->showNonModal();
    // Until the window is active, the focus set below would not show up in focusWidget().
    QVERIFY(QTest::qWaitForWindowActive(help_));
    help_->findChild<QWidget *>(focusName)->setFocus();
    // Makes sure the key is tried where the row says, since a control that refused the focus would
    // make the row meaningless.
    QCOMPARE(QApplication::focusWidget()->objectName(), focusName);
    pressKey(key);
    QCOMPARE(help_->isVisible(), staysOpen);
}

void HelpWindowTest::everyShowingFromHiddenFocusesOk()
{
    help_ = new HelpWindow;
    // The second round starts after the focus was left in the text, so a window that merely
    // remembered its last focus would fail there.
    for (int showing = 0; showing < 2; ++showing) {
        help_->showNonModal();
        QVERIFY(QTest::qWaitForWindowActive(help_));
        QCOMPARE(QApplication::focusWidget(), okButton());
        helpText()->setFocus();
        // close() only hides the window; the same object is shown again in the next round and in
        // the modal showing below.
        help_->close();
        QVERIFY(help_->isHidden());
    }

    // The same rule for the modal way in. Nothing here presses OK, so the showing ends with
    // Rejected.
    const int result = runWhileShown(
        *help_, [this] { QCOMPARE(QApplication::focusWidget(), okButton()); },
        [this] { return help_->execOrRaise(); });
    QCOMPARE(result, int(QDialog::Rejected));
}

void HelpWindowTest::showingAgainOnlyBringsToFront()
{
    help_ = new HelpWindow;
    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowActive(help_));
    // Moves the focus off its starting place; if a repeated showing reset it to OK, the last check
    // would notice.
    helpText()->setFocus();

    // Takes the activation away, so that the second showNonModal() has something to win back.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowActive(help_));
    QCOMPARE(QApplication::focusWidget(), helpText());
}

void HelpWindowTest::modalShowingEndsWithOkOrCancel_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << true << int(QDialog::Accepted);
    QTest::newRow("close box") << false << int(QDialog::Rejected);
}

void HelpWindowTest::modalShowingEndsWithOkOrCancel()
{
    QFETCH(bool, pressOk);
    QFETCH(int, result);

    QWidget mainWindow;
    auto *mainButton = new QPushButton("Send", &mainWindow);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    int mainClicks = 0;
    connect(mainButton, &QPushButton::clicked, this, [&mainClicks] { ++mainClicks; });

    help_ = new HelpWindow;
    // execOrRaise() does not return until the window closes, so the second argument holds what is
    // done in the meantime.
    const int shown = runWhileShown(
        *help_,
        [&] {
            QCOMPARE(help_->windowModality(), Qt::ApplicationModal);
            // The modal window blocks this one, so the window system drops the click and the count
            // stays 0.
            clickThroughWindow(mainButton);
            QCOMPARE(mainClicks, 0);
            if (pressOk)
                clickThroughWindow(okButton());
            else
                help_->close();
        },
        [this] { return help_->execOrRaise(); });
    QCOMPARE(shown, result);
    QVERIFY(help_->isHidden());

    // Modality ends with the showing: the Options dialog's showing is a plain one again.
    help_->showNonModal();
    QCOMPARE(help_->windowModality(), Qt::NonModal);
    clickThroughWindow(mainButton);
    // Exactly 1: the plain showing lets this click through, and the click dropped earlier was not
    // delivered late.
    QCOMPARE(mainClicks, 1);
}

void HelpWindowTest::helpCommandWhileOpenFromOptionsReturnsAtOnce()
{
    help_ = new HelpWindow;
    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowActive(help_));
    // Serves as a marker: still in the text at the end, it shows that the window was raised and
    // not shown anew.
    helpText()->setFocus();

    QWidget mainWindow;
    mainWindow.show();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

    // Were a second modal loop entered, only this guard would end it.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Hiding the window ends a modal loop running on it, so a wrong implementation makes the test
    // fail instead of hang.
    connect(&guard, &QTimer::timeout, this, [&] {
        guardFired = true;
        help_->hide();
    });
    // Two seconds, stretched for slow builds: a factor of 3 would give 6000 milliseconds.
    guard.start(2000 * zindrel::test::slowBuildFactor());

    // Rejected is returned although the window stays open, so this result alone does not say that
    // it was closed.
    QCOMPARE(help_->execOrRaise(), int(QDialog::Rejected));
    guard.stop();
    QVERIFY(!guardFired);
    QVERIFY(help_->isVisible());
    QCOMPARE(help_->windowModality(), Qt::NonModal);
    QVERIFY(QTest::qWaitForWindowActive(help_));
    QCOMPARE(QApplication::focusWidget(), helpText());
}

void HelpWindowTest::placeKeptBetweenShowings()
{
    help_ = new HelpWindow;
    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowExposed(help_));
    const QPoint screenCentre = help_->screen()->availableGeometry().center();
    // The tolerance is the sum of both distances: 5 across and 3 down passes, 5 and 4 does not.
    QVERIFY((help_->geometry().center() - screenCentre).manhattanLength() <= 8);

    // pos() and move() both count from the window frame, so the offset of (-50, 30) is free of any
    // frame width.
    const QPoint moved = help_->pos() + QPoint(-50, 30);
    help_->move(moved);
    okButton()->click();
    QVERIFY(help_->isHidden());

    help_->showNonModal();
    QVERIFY(QTest::qWaitForWindowExposed(help_));
    QCOMPARE(help_->pos(), moved);
}

// The Options dialog is window-modal over the main window; this stands in for it.
void HelpWindowTest::helpFromOptionsStaysFreeAndOutlivesIt()
{
    QWidget mainWindow;
    mainWindow.show();
    QDialog options(&mainWindow);
    auto *optionsOk = new QPushButton("OK", &options);
    optionsOk->setGeometry(10, 10, 75, 25);
    auto *optionsHelp = new QPushButton("Help", &options);
    optionsHelp->setGeometry(100, 10, 75, 25);
    connect(optionsOk, &QPushButton::clicked, &options, &QDialog::accept);
    // Must be set before exec(), which would otherwise make the dialog application-modal and block
    // the Help window as well.
    options.setWindowModality(Qt::WindowModal);
    help_ = new HelpWindow;
    connect(optionsHelp, &QPushButton::clicked, help_, &HelpWindow::showNonModal);

    const int result = runWhileShown(
        options,
        [&] {
            clickThroughWindow(optionsHelp);
            QTRY_VERIFY(help_->isVisible());
            QVERIFY(QTest::qWaitForWindowActive(help_));
            // The dialog is still the active modal widget, so the Help window was opened beside it
            // without becoming modal itself.
            QCOMPARE(QApplication::activeModalWidget(), &options);

            // The Help window takes input while the Options dialog is open ...
            clickThroughWindow(okButton());
            QVERIFY(help_->isHidden());
            QVERIFY(options.isVisible());

            // ... and the Options dialog still works beside it.
            clickThroughWindow(optionsHelp);
            QTRY_VERIFY(help_->isVisible());
            options.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&options));
            // The click accepts the dialog, which ends exec() and lets runWhileShown() return.
            clickThroughWindow(optionsOk);
        },
        [&] { return options.exec(); });

    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(options.isHidden());
    // The Help window was opened from the dialog but stays up after it, and its OK button still
    // works.
    QVERIFY(help_->isVisible());
    clickThroughWindow(okButton());
    QVERIFY(help_->isHidden());
}

// The controls named here have rows whatever the window holds, so one that loses its name or
// its announcing fails rather than drops out; the other controls found have rows too.
void HelpWindowTest::everyControlIsAnnounced_data()
{
    // A window just for listing the names; the test itself creates another one for each row.
    HelpWindow window;
    addAnnouncedControlRows(window, announcedFloor);
}

void HelpWindowTest::everyControlIsAnnounced()
{
    QFETCH(QString, name);
    help_ = new HelpWindow;
    verifyAnnounced(*help_, name);
}

void HelpWindowTest::everyShownTextIsTranslatable()
{
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    auto uninstall
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    help_ = new HelpWindow;
    QStringList texts { help_->windowTitle(), okButton()->text() };
    // Split into lines, so that a single line left untranslated is found even when its neighbours
    // are marked.
    texts << helpText()->toPlainText().split('\n');
    for (QWidget *widget : help_->findChildren<QWidget *>())
        texts << widget->accessibleName() << widget->accessibleDescription();
    // The blank lines of the help text and unset descriptions carry no mark and have to go first.
    texts.removeAll(QString());
    // Proves that the help lines really are in the list and marked, as the loop alone would also
    // pass over a list that lacked them.
    QVERIFY(texts.contains(MarkingTranslator::mark + QStringLiteral("Have a fun !")));
    for (const QString &text : texts)
        QVERIFY2(text.startsWith(MarkingTranslator::mark), qPrintable(text));
}

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
