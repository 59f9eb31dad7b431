#include "WidgetChecks.h"

#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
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
        if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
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
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void rightClick(QWidget *widget, QPoint pos)
{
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

void addAnnouncedControlRows(const QWidget &window, std::span<const char *const> floor)
{
    QTest::addColumn<QString>("name");
    QStringList names;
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
