#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTranslator>

#include <functional>
#include <span>

class QDialog;
class QLineEdit;
class QWidget;

// A window's part, found as the rest of the program never sees it: by object name; null when
// there is none.
template<typename T> T *part(const QObject &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

// The same for a part that the test cannot go on without: a missing one ends the test program,
// naming the part.
template<typename T> T *requiredPart(const QObject &window, const char *name)
{
    T *found = part<T>(window, name);
    if (!found)
        qFatal("%s has no %s", qPrintable(window.objectName()), name);
    return found;
}

// Types text key by key, also characters that QTest::keyClicks cannot (it takes Latin-1 only).
void typeText(QWidget *widget, const QString &text);

// Presses and releases the right button over a point of a widget through its window, as the
// platform delivers a click: the press opens the widget's context menu, and the release then goes
// to the menu.
void rightClick(QWidget *widget, QPoint pos);

// Sends the widget the context menu event that the platform makes of the Menu key while the
// widget has the focus.
void pressMenuKey(QWidget *widget);
// Clears the edit and types text into it key by key.
void retype(QLineEdit *edit, const QString &text);

// Presses the key in the widget that has the focus; the test fails when none has.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Whether the edit shows the warning mark of the settings dialogs as it is painted: a red line
// along all four sides inside it.
bool showsRedFrame(QWidget *edit);

// The letter after a single "&" in a text, in lower case: the key that reaches it with Alt. Empty
// when the text has none.
QString mnemonicOf(const QString &text);

// Calls command, which shows the dialog modally, and runs whileOpen once the dialog is active. A
// dialog that whileOpen leaves open is closed with the close box, so that a failing step cannot
// hang the test. Returns what command returns.
int runWhileShown(
    QDialog &dialog, const std::function<void()> &whileOpen, const std::function<int()> &command);

// What assistive technology reads of a widget: its name, description or another text; empty
// when the widget has no accessible interface.
QString accessibleText(QWidget *widget, QAccessible::Text kind);

// The widgets a screen reader has to announce: those that take the focus, show a text or a
// picture, can be clicked, or group others. A window's own parts have object names; Qt's inner
// ones do not.
QList<QWidget *> announcedControls(const QWidget &window);

// The rows of a test that every control is announced: a "name" column with the names of the floor
// list, which must be there whatever the window holds, then every other control that
// announcedControls() finds.
void addAnnouncedControlRows(const QWidget &window, std::span<const char *const> floor);

// Verifies that the window has a control of that name, that it is among the announced ones, and
// that assistive technology reads a name and a description for it.
void verifyAnnounced(const QWidget &window, const QString &name);

// Marks every text that it is asked to translate, so a text that never asked stands out.
class MarkingTranslator : public QTranslator
{
public:
    static constexpr QChar mark { 0x00BB };

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
        int n) const override;
};
