/*
 * Checks how a TColor becomes a QColor: a stored RGB value converts directly, while a system
 * colour is looked up in the palette passed to toQColor. The data function feeds one colour and
 * its expected result per row to the test of the same name, which builds its own palette. The
 * other two tests cover equality, the raw value and the trip through QVariant.
 */
#include "labels/Color.h"

#include <QTest>

class ColorTest : public QObject
{
    Q_OBJECT

private slots:
    void resolvesThroughThePalette_data();
    void resolvesThroughThePalette();
    void systemColourNeverEqualsLookAlikeRgb();
    void travelsThroughQVariant();
};

void ColorTest::resolvesThroughThePalette_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("clBlue is blue 255") << clBlue << QColor(0, 0, 255);
    QTest::newRow("clNavy is blue 128") << clNavy << QColor(0, 0, 128);
    QTest::newRow("clRed is red 255") << clRed << QColor(255, 0, 0);
    // The low byte is red: 0x00336699 has red 0x99, green 0x66 and blue 0x33.
    QTest::newRow("RGB value stored as 0x00BBGGRR")
        << TColor(0x00336699) << QColor(0x99, 0x66, 0x33);
    QTest::newRow("clBtnFace is the button colour") << clBtnFace << QColor(1, 1, 1);
    QTest::newRow("clBtnHighlight is the light colour") << clBtnHighlight << QColor(2, 2, 2);
    QTest::newRow("clBtnShadow is the dark colour") << clBtnShadow << QColor(3, 3, 3);
    QTest::newRow("clWindowFrame is the shadow colour") << clWindowFrame << QColor(4, 4, 4);
    QTest::newRow("clGrayText is the disabled text colour") << clGrayText << QColor(5, 5, 5);
    QTest::newRow("clWindowText is the window text colour") << clWindowText << QColor(6, 6, 6);
}

void ColorTest::resolvesThroughThePalette()
{
    QFETCH(TColor, color);
    QFETCH(QColor, expected);

    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 1, 1));
    palette.setColor(QPalette::Light, QColor(2, 2, 2));
    palette.setColor(QPalette::Dark, QColor(3, 3, 3));
    palette.setColor(QPalette::Shadow, QColor(4, 4, 4));
    palette.setColor(QPalette::Text, QColor(7, 7, 7));
    // Must follow the line above, because setColor without a group writes the disabled group too
    // and would leave 7 there.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(5, 5, 5));
    palette.setColor(QPalette::WindowText, QColor(6, 6, 6));

    QCOMPARE(color.toQColor(palette), expected);
}

void ColorTest::systemColourNeverEqualsLookAlikeRgb()
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(0, 0, 255));
    // Both resolve to blue here, so the inequality below must come from the stored values.
    QCOMPARE(clBtnFace.toQColor(palette), clBlue.toQColor(palette));
    QVERIFY(clBtnFace != clBlue);
    QVERIFY(clBtnFace.isSystemColor());
    QVERIFY(!clBlue.isSystemColor());
    // The hexadecimal literal is unsigned, and QCOMPARE needs the same type on both sides.
    QCOMPARE(clBtnFace.value(), static_cast<std::int32_t>(0xFF00000F));
    QCOMPARE(clBlue.value(), 0x00FF0000);
}

void ColorTest::travelsThroughQVariant()
{
    const QVariant wrapped = QVariant::fromValue(clNavy);
    QCOMPARE(wrapped.value<TColor>(), clNavy);
    QVERIFY(wrapped == QVariant::fromValue(clNavy));
    QVERIFY(wrapped != QVariant::fromValue(clBlue));
}

QTEST_MAIN(ColorTest)
#include "ColorTest.moc"
