/*
 * Plays user input into widgets and reads back what they paint or tell assistive technology.
 * addAnnouncedControlRows() makes the rows of a data function and verifyAnnounced() checks one of
 * them, both on the list from announcedControls(). A QVERIFY that fails in a helper records the
 * failure and leaves that helper only; its caller runs on.
 */
#include "WidgetChecks.h"

#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <QWindow>

QString accessibleText(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QString();
}

QList<QWidget *> announcedControls(const QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // Some inner widgets of Qt do have names, such as "qt_scrollarea_viewport".
        if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
        // Labels, buttons and group boxes count even when they refuse the focus.
        if (widget->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel *>(widget)
            || qobject_cast<QAbstractButton *>(widget) || qobject_cast<QGroupBox *>(widget))
            controls.append(widget);
    }
    return controls;
}

QString MarkingTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    return mark + QString::fromUtf8(sourceText);
}

void typeText(QWidget *widget, const QString &text)
{
    // The event's text carries the character, so the key code can stay unknown. One click is sent
    // for each UTF-16 unit.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void rightClick(QWidget *widget, QPoint pos)
{
    // Null until the top-level window has been created natively, so show it first.
    QWindow *window = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), pos);
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
}

void pressMenuKey(QWidget *widget)
{
    QContextMenuEvent menuKey(
        QContextMenuEvent::Keyboard, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(widget, &menuKey);
}

void retype(QLineEdit *edit, const QString &text)
{
    // Deleting by key counts as the user's edit and emits textEdited, which clear() would not.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

bool showsRedFrame(QWidget *edit)
{
    const QImage image = edit->grab().toImage();
    const auto red = [&image](int x, int y) {
        // (200, 40, 40) counts as red, the paler (255, 100, 100) does not.
        const QColor colour = image.pixelColor(x, y);
        return colour.red() > 180 && colour.green() < 70 && colour.blue() < 70;
    };
    const int middleX = image.width() / 2;
    const int middleY = image.height() / 2;
    // One pixel in from the middle of each side: in an image of 100 by 20 these are (1, 10), (98,
    // 10), (50, 1) and (50, 18).
    return red(1, middleY) && red(image.width() - 2, middleY) && red(middleX, 1)
        && red(middleX, image.height() - 2);
}

QString mnemonicOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        // Steps over the second half of "&&", a literal ampersand: "Save && &Quit" gives "q".
        ++i;
    }
    return {};
}

int runWhileShown(
    QDialog &dialog, const std::function<void()> &whileOpen, const std::function<int()> &command)
{
    QTimer::singleShot(0, &dialog, [&dialog, whileOpen] {
        // Set up before the first check, so a dialog that never becomes active is closed as well
        // and command() can return.
        auto closeLeftOver = qScopeGuard([&dialog] {
            if (dialog.isVisible())
                dialog.close();
        });
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        whileOpen();
    });
    return command();
}

void addAnnouncedControlRows(const QWidget &window, std::span<const char *const> floor)
{
    QTest::addColumn<QString>("name");
    QStringList names;
    // Floor names go in unchecked: a control that is missing still gets its row, and fails there.
    for (const char *name : floor)
        names << QLatin1String(name);
    for (QWidget *control : announcedControls(window)) {
        if (!names.contains(control->objectName()))
            names << control->objectName();
    }
    for (const QString &name : std::as_const(names))
        QTest::newRow(qPrintable(name)) << name;
}

void verifyAnnounced(const QWidget &window, const QString &name)
{
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY2(control, "no control has this name");
    QVERIFY2(announcedControls(window).contains(control), "not among the controls announced");
    QVERIFY(QAccessible::queryAccessibleInterface(control));
    QVERIFY(!accessibleText(control, QAccessible::Name).isEmpty());
    QVERIFY(!accessibleText(control, QAccessible::Description).isEmpty());
}
