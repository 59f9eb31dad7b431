#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QTranslator>

class QWidget;

// What assistive technology reads of a widget: its name, description or another text; empty
// when the widget has no accessible interface.
QString accessibleText(QWidget *widget, QAccessible::Text kind);

// The widgets a screen reader has to announce: those that take the focus, show a text or a
// picture, can be clicked, or group others. A window's own parts have object names; Qt's inner
// ones do not.
QList<QWidget *> announcedControls(const QWidget &window);

// Marks every text that it is asked to translate, so a text that never asked stands out.
class MarkingTranslator : public QTranslator
{
public:
    static constexpr QChar mark { 0x00BB };

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
        int n) const override;
};
