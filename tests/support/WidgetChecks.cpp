#include "WidgetChecks.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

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
