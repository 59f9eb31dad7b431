#include "widgets/FixedDialog.h"
#include "widgets/DialogLook.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace {

// The smallest dialog there is: it counts its showings.
class CountingDialog : public FixedDialog
{
public:
    using FixedDialog::FixedDialog;

    int preparations = 0;

protected:
    // Called by the base class on showing; the test never calls it itself.
    void prepareToShow() override { ++preparations; }
};

} // namespace

class FixedDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void frameShowsNoIconEvenWhenTheProgramHasOne();
    void preparedForEveryShowing();
    void centredWithinTheAvailableArea_data();
    void centredWithinTheAvailableArea();
    void layoutFontOrItsStandIn_data();
    void layoutFontOrItsStandIn();
};

void FixedDialogTest::frameShowsNoIconEvenWhenTheProgramHasOne()
{
    const QIcon programIcon(QStringLiteral(":/icons/zindrel.png"));
    QVERIFY(!programIcon.isNull());
    // A widget without an icon of its own reports the application's, so this makes a dialog that
    // sets none fail the test.
    QApplication::setWindowIcon(programIcon);

    CountingDialog dialog;
    const QImage icon = dialog.windowIcon().pixmap(16, 16).toImage();
    // A null image would have no pixels, and the loops below would pass without checking anything.
    QVERIFY(!icon.isNull());
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            QVERIFY2(
                qAlpha(icon.pixel(x, y)) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    // The icon is application-wide and would otherwise carry over into later tests.
    QApplication::setWindowIcon(QIcon());
}

void FixedDialogTest::preparedForEveryShowing()
{
    CountingDialog dialog;
    QCOMPARE(dialog.preparations, 0);
    dialog.show();
    QCOMPARE(dialog.preparations, 1);
    dialog.hide();
    // Hiding must not count as a showing.
    QCOMPARE(dialog.preparations, 1);
    dialog.show();
    QCOMPARE(dialog.preparations, 2);
}

void FixedDialogTest::centredWithinTheAvailableArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("owned");

    QTest::newRow("even size, no owner") << QSize(200, 100) << false;
    // Odd sizes exercise the rounding: 800 available less a 201 wide frame leaves 599, and half of
    // that is 299.
    QTest::newRow("odd size, no owner") << QSize(201, 101) << false;
    QTest::newRow("owner in the corner") << QSize(200, 100) << true;
}

void FixedDialogTest::centredWithinTheAvailableArea()
{
    QFETCH(QSize, size);
    QFETCH(bool, owned);

    QWidget owner;
    owner.setGeometry(0, 0, 120, 80);
    if (owned)
        owner.show();
    // Declared after owner, so it is destroyed first and the owner never deletes a child that
    // lives on the stack.
    QWidget window(owned ? &owner : nullptr, Qt::Window);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The frame is known once shown, so the window goes where its frame is centred.
    centerOnScreen(&window);
    const QRect available = window.screen()->availableGeometry();
    const QSize outside = window.frameGeometry().size();
    const QPoint expected = available.topLeft()
        + QPoint(
            (available.width() - outside.width()) / 2, (available.height() - outside.height()) / 2);
    // The window system may apply the move later, so the position is polled.
    QTRY_COMPARE(window.frameGeometry().topLeft(), expected);
}

void FixedDialogTest::layoutFontOrItsStandIn_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expectedFamily");
    QTest::addColumn<int>("pixelSize");

    QTest::newRow("installed face at 11 pixels")
        << QStringLiteral("DejaVu Sans") << QStringLiteral("DejaVu Sans") << 11;
    // The fallback changes both family and size, so the row checks the two together.
    QTest::newRow("missing face: condensed sans at 10 pixels")
        << QStringLiteral("No Such Face Anywhere") << QStringLiteral("DejaVu Sans Condensed") << 10;
}

void FixedDialogTest::layoutFontOrItsStandIn()
{
    QFETCH(QString, family);
    QFETCH(QString, expectedFamily);
    QFETCH(int, pixelSize);

    const QFont font = layoutFont(family);
    QCOMPARE(font.family(), expectedFamily);
    QCOMPARE(font.pixelSize(), pixelSize);
}

QTEST_MAIN(FixedDialogTest)
#include "FixedDialogTest.moc"
