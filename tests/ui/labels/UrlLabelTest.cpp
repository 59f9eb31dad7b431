/*
 * Checks a clickable link label: which colour it shows as the pointer enters, leaves, presses and
 * releases, and when it asks for its address to be opened. Before each test init() builds a new
 * window and label and records each openRequested signal in opened_; cleanup() removes them again.
 * The pointer tests are tables of short text steps that step() turns into mouse events sent
 * straight to the label, with the colour and pressed state checked after each one. Nothing is
 * really opened, as the tests look at the signal alone.
 */
#include "labels/UrlLabel.h"

#include <QEnterEvent>
#include <QImage>
#include <QTest>

namespace {

const TColor clGreen = TColor::fromRgb(0, 128, 0);

// One entry per openRequested signal. The colour is stored with the target so that a test can tell
// whether the signal came before or after the colour change.
struct Opened
{
    QString target;
    TColor colourAtOpen;
};

} // namespace

class UrlLabelTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and each data row, so no row sees
    // the state left by another.
    void init();
    void cleanup();

    void constructionValues();
    void fontColourIsPainted();
    void systemFontColourFollowsThePalette();
    void pointerAndButtons_data();
    void pointerAndButtons();
    void everyButtonOpens_data();
    void everyButtonOpens();
    void emptyUrlOpensTheCaption();
    void opensBeforeTheColourChanges();
    void colourPropertiesWaitForTheNextEvent();

private:
    // Kept out of the private slots, because Qt Test would otherwise run it as a test.
    void step(const QString &what);

    QWidget *window_ = nullptr;
    UrlLabel *label_ = nullptr;
    QList<Opened> opened_;
};

void UrlLabelTest::init()
{
    opened_.clear();
    window_ = new QWidget;
    window_->resize(200, 100);
    label_ = new UrlLabel(window_);
    label_->setGeometry(10, 10, 80, 20);
    label_->setUrl(QStringLiteral("fixture.example.org"));
    label_->setPressedColor(clGreen); // tells "held over" from "over"
    // Sender and receiver share a thread, so the lambda runs during the emit and reads the font
    // colour of that very moment.
    connect(label_, &UrlLabel::openRequested, this, [this](const QString &target) {
        opened_.append({ target, label_->fontColor() });
    });
}

void UrlLabelTest::cleanup()
{
    // Deletes the label too, as the window is its parent; label_ only has to be cleared.
    delete window_;
    window_ = nullptr;
    label_ = nullptr;
}

// Carries out one step of a table row. Accepted are "enter", "leave", "press", "move x,y" and
// "release x,y", with positions relative to the label; anything else fails the test, so a typing
// error in a table cannot pass unnoticed.
void UrlLabelTest::step(const QString &what)
{
    const QPoint inside(5, 5);
    if (what == QLatin1String("enter")) {
        QEnterEvent enter(inside, label_->mapTo(window_, inside), label_->mapToGlobal(inside));
        QCoreApplication::sendEvent(label_, &enter);
    } else if (what == QLatin1String("leave")) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label_, &leave);
    } else if (what == QLatin1String("press")) {
        QTest::mousePress(label_, Qt::LeftButton, {}, inside);
    } else if (what.startsWith(QLatin1String("move "))) {
        // A drag while the button is held: Qt reports moves to the label, no leave or enter.
        const QStringList xy = what.mid(5).split(u',');
        const QPointF to(xy.at(0).toInt(), xy.at(1).toInt());
        // For a move Qt reports no button as the cause but lists the left one as held down, which
        // is how a drag differs from plain hovering.
        QMouseEvent move(QEvent::MouseMove, to, label_->mapToGlobal(to), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label_, &move);
    } else if (what.startsWith(QLatin1String("release "))) {
        const QStringList xy = what.mid(8).split(u',');
        const int w = label_->width();
        const int h = label_->height();
        // Lets a row name the label's edges without fixed numbers. With the 80 by 20 label from
        // init(), "W,0" becomes (80, 0) and "W+1,0" becomes (81, 0).
        auto coordinate = [&](const QString &text, int size) {
            if (text == QLatin1String("W") || text == QLatin1String("H"))
                return size;
            if (text == QLatin1String("W+1") || text == QLatin1String("H+1"))
                return size + 1;
            return text.toInt();
        };
        QTest::mouseRelease(
            label_, Qt::LeftButton, {}, QPoint(coordinate(xy.at(0), w), coordinate(xy.at(1), h)));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }
}

void UrlLabelTest::constructionValues()
{
    // A label of its own, since init() has already changed the address and the pressed colour of
    // label_.
    UrlLabel label;
    QCOMPARE(label.text(), QStringLiteral("Click me!"));
    QCOMPARE(label.fontColor(), clBlue);
    QCOMPARE(label.normalColor(), clBlue);
    QCOMPARE(label.hoverColor(), clRed);
    QCOMPARE(label.pressedColor(), clRed);
    QVERIFY(!label.isPressed());
    QVERIFY(label.font().underline());
    QVERIFY(!label.font().bold() && !label.font().italic() && !label.font().strikeOut());
    QVERIFY(!label.url().isEmpty());
    QVERIFY2(!label.url().contains(u':'), "the default address carries no scheme");
}

void UrlLabelTest::fontColourIsPainted()
{
    // A parent painted as a button face would hand its children the button text colour.
    QPalette palette = window_->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 255, 0));
    window_->setPalette(palette);
    window_->setBackgroundRole(QPalette::Button);
    label_->setText(QStringLiteral("MMMM"));
    // Renders the label and counts pixels of exactly the given colour; blended pixels at the edges
    // of the letters do not count.
    auto inkOf = [this](const QColor &colour) {
        QImage image(label_->size(), QImage::Format_RGB32);
        label_->render(&image);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour ? 1 : 0;
        return count;
    };
    QVERIFY(inkOf(QColor(0, 0, 255)) > 0);
    label_->setFontColor(clRed);
    QVERIFY(inkOf(QColor(255, 0, 0)) > 0);
    // The old link colour must be gone completely, and the green button text must not appear in
    // its place.
    QCOMPARE(inkOf(QColor(0, 0, 255)), 0);
    QCOMPARE(inkOf(QColor(0, 255, 0)), 0);
}

void UrlLabelTest::systemFontColourFollowsThePalette()
{
    QPalette palette = window_->palette();
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    window_->setPalette(palette);

    // Looked up in the inherited palette, not in the one holding the last link colour.
    label_->setFontColor(clWindowText);
    // The label was blue until now. Had the lookup used the label's own palette, the result would
    // be that blue and not 1, 2, 3.
    QCOMPARE(label_->palette().color(QPalette::WindowText), QColor(1, 2, 3));
    label_->setFontColor(clBtnShadow);
    QCOMPARE(label_->palette().color(QPalette::WindowText), QColor(4, 5, 6));

    // A theme change reaches a system font colour.
    palette.setColor(QPalette::Dark, QColor(7, 8, 9));
    // The label is not touched here; the new shade has to reach it through the parent's palette
    // alone.
    window_->setPalette(palette);
    QCOMPARE(label_->palette().color(QPalette::WindowText), QColor(7, 8, 9));
}

// The three lists run in parallel: entry i of colours and pressed is the state after step i. They
// must have the same length as the steps, because the test reads them with the step's index.
void UrlLabelTest::pointerAndButtons_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<TColor>>("colours");
    QTest::addColumn<QList<bool>>("pressed");
    QTest::addColumn<int>("opens");

    // clBlue: normalColor, clRed: hoverColor, clGreen: pressedColor.
    QTest::newRow("enter and leave")
        << QStringList { "enter", "leave" } << QList<TColor> { clRed, clBlue }
        << QList<bool> { false, false } << 0;
    QTest::newRow("click inside opens once")
        << QStringList { "enter", "press", "release 5,5" }
        << QList<TColor> { clRed, clGreen, clRed } << QList<bool> { false, true, false } << 1;
    // Leaving takes away the pressed colour but not the pressed state, which lasts until the
    // button is released.
    QTest::newRow("drag out and release outside opens nothing")
        << QStringList { "enter", "press", "leave", "release 120,5" }
        << QList<TColor> { clRed, clGreen, clBlue, clBlue }
        << QList<bool> { false, true, true, false } << 0;
    QTest::newRow("drag out and back in opens once")
        << QStringList { "enter", "press", "leave", "enter", "release 5,5" }
        << QList<TColor> { clRed, clGreen, clBlue, clGreen, clRed }
        << QList<bool> { false, true, true, true, false } << 1;
    // With the 80 by 20 label, 120,5 is past the right edge, 30,40 is below the bottom and 6,6 is
    // inside again. No leave or enter arrives, so the label has to work this out from the
    // positions.
    QTest::newRow("drag out and back in told by moves")
        << QStringList { "enter", "press", "move 120,5", "move 30,40", "move 6,6", "release 6,6" }
        << QList<TColor> { clRed, clGreen, clBlue, clBlue, clGreen, clRed }
        << QList<bool> { false, true, true, true, true, false } << 1;
    // The test for "inside" includes the width itself: x 80 still opens although the last pixel
    // column is 79, while x 81 does not.
    QTest::newRow("release on the right edge is inside")
        << QStringList { "press", "release W,0" } << QList<TColor> { clGreen, clRed }
        << QList<bool> { true, false } << 1;
    QTest::newRow("release on the bottom edge is inside")
        << QStringList { "press", "release 0,H" } << QList<TColor> { clGreen, clRed }
        << QList<bool> { true, false } << 1;
    QTest::newRow("release one past the right edge is outside")
        << QStringList { "press", "release W+1,0" } << QList<TColor> { clGreen, clBlue }
        << QList<bool> { true, false } << 0;
    QTest::newRow("release one past the bottom edge is outside")
        << QStringList { "press", "release 0,H+1" } << QList<TColor> { clGreen, clBlue }
        << QList<bool> { true, false } << 0;
    QTest::newRow("release left of the label is outside")
        << QStringList { "press", "release -1,5" } << QList<TColor> { clGreen, clBlue }
        << QList<bool> { true, false } << 0;
    QTest::newRow("release above the label is outside")
        << QStringList { "press", "release 5,-1" } << QList<TColor> { clGreen, clBlue }
        << QList<bool> { true, false } << 0;
    // The release alone tells the label that the pointer is over it, so it takes the hover colour
    // but opens nothing.
    QTest::newRow("release without a press opens nothing")
        << QStringList { "release 5,5" } << QList<TColor> { clRed } << QList<bool> { false } << 0;
    QTest::newRow("two clicks open twice")
        << QStringList { "press", "release 5,5", "press", "release 5,5" }
        << QList<TColor> { clGreen, clRed, clGreen, clRed }
        << QList<bool> { true, false, true, false } << 2;
}

void UrlLabelTest::pointerAndButtons()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<TColor>, colours);
    QFETCH(QList<bool>, pressed);
    QFETCH(int, opens);

    QCOMPARE(label_->fontColor(), clBlue); // nothing changes before the first event
    for (qsizetype i = 0; i < steps.size(); ++i) {
        step(steps.at(i));
        // The step's text is the failure message, which shows where in the row the label went
        // wrong.
        QVERIFY2(label_->fontColor() == colours.at(i), qPrintable(steps.at(i)));
        QVERIFY2(label_->isPressed() == pressed.at(i), qPrintable(steps.at(i)));
    }
    QCOMPARE(opened_.size(), opens);
    // as_const keeps the range loop from detaching the list, which Qt containers may do when
    // iterated as non-const.
    for (const Opened &each : std::as_const(opened_))
        QCOMPARE(each.target, QStringLiteral("fixture.example.org"));
}

void UrlLabelTest::everyButtonOpens_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

// Sends the press and the release separately so that the pressed state can be checked between them
// for each button.
void UrlLabelTest::everyButtonOpens()
{
    QFETCH(Qt::MouseButton, button);
    QTest::mousePress(label_, button, {}, QPoint(5, 5));
    QVERIFY(label_->isPressed());
    QTest::mouseRelease(label_, button, {}, QPoint(5, 5));
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(label_->fontColor(), clRed);
}

// With no address set, the caption takes its place as the target and is passed on unchanged.
void UrlLabelTest::emptyUrlOpensTheCaption()
{
    label_->setUrl(QString());
    label_->setText(QStringLiteral("caption.example.org/page"));
    QTest::mouseClick(label_, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(opened_.first().target, QStringLiteral("caption.example.org/page"));
}

void UrlLabelTest::opensBeforeTheColourChanges()
{
    step(QStringLiteral("enter"));
    step(QStringLiteral("press"));
    step(QStringLiteral("release 5,5"));
    QCOMPARE(opened_.size(), 1);
    // Still the pressed colour: on release the signal goes out first, and the switch to the hover
    // colour follows.
    QCOMPARE(opened_.first().colourAtOpen, clGreen);
    QCOMPARE(label_->fontColor(), clRed);
}

// Changes the three colours while the pointer is over the label. Neither the font colour nor the
// palette may move until the next pointer event, which then picks up the new values: blue for the
// press and navy for the leave.
void UrlLabelTest::colourPropertiesWaitForTheNextEvent()
{
    step(QStringLiteral("enter"));
    const QColor shown = label_->palette().color(QPalette::WindowText);
    QVERIFY(label_->setProperty("normalColor", QVariant::fromValue(clNavy)));
    QVERIFY(label_->setProperty("hoverColor", QVariant::fromValue(clGreen)));
    QVERIFY(label_->setProperty("pressedColor", QVariant::fromValue(clBlue)));
    QCOMPARE(label_->fontColor(), clRed);
    QCOMPARE(label_->palette().color(QPalette::WindowText), shown);

    step(QStringLiteral("press"));
    QCOMPARE(label_->fontColor(), clBlue);
    step(QStringLiteral("leave"));
    QCOMPARE(label_->fontColor(), clNavy);
}

QTEST_MAIN(UrlLabelTest)
#include "UrlLabelTest.moc"
