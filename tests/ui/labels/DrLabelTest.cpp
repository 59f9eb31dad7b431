/*
 * Tests TDRLabel by rendering it into images and comparing pixels, and by reading its properties
 * back after setters and blink ticks. A fixed palette with a separate colour per role lets a pixel
 * be traced to the role that painted it, and CountingLabel adds a fixed font and a repaint
 * counter. Drawing tests either compute the colour expected at a pixel or compare two labels that
 * should look alike or differ. Two blink tests call BlinkTimerTick() directly, so their steps do
 * not depend on time, while two others run the event loop to check the timer itself.
 */
#include "DrLabel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Distinct values for every role a system colour can resolve to, so a pixel tells which
// colour painted it.
const QColor buttonFace(200, 200, 200);
const QColor highlight(255, 255, 255);
const QColor shadow(100, 100, 100);
const QColor frame(0, 0, 0);
const QColor grayText(150, 150, 150);
const QColor windowText(20, 20, 20);
// Differs from buttonFace so that the transparency test can tell the parent's background from the
// label's own.
const QColor windowBackground(0, 128, 0);

QPalette knownPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, windowBackground);
    palette.setColor(QPalette::Button, buttonFace);
    palette.setColor(QPalette::Light, highlight);
    palette.setColor(QPalette::Dark, shadow);
    palette.setColor(QPalette::Shadow, frame);
    palette.setColor(QPalette::WindowText, windowText);
    // Set for the disabled group alone, so grey text in a rendering shows that the disabled group
    // was consulted.
    palette.setColor(QPalette::Disabled, QPalette::Text, grayText);
    return palette;
}

// Counts the repaints the label asks for.
class CountingLabel : public TDRLabel
{
public:
    // Fixes palette and font so that expected pixels do not depend on the desktop's settings. The
    // exact colour comparisons in the tests rely on both.
    CountingLabel()
    {
        setPalette(knownPalette());
        // Without antialiasing every text pixel is exactly the pen's colour.
        QFont sharp(QStringLiteral("DejaVu Sans"));
        sharp.setPixelSize(13);
        sharp.setStyleStrategy(QFont::NoAntialias);
        setFont(sharp);
    }

    // Setters called while a label is being prepared can count too, so a test zeroes this or
    // remembers its value just before the step it checks.
    int repaints = 0;

protected:
    // Forwards to the base class so that counting does not replace the real repaint. Calls made
    // while the TDRLabel constructor runs do not arrive here, because the override is not yet in
    // effect then.
    void requestRepaint() override
    {
        ++repaints;
        TDRLabel::requestRepaint();
    }
};

// Renders a widget, with its children, into an image of the widget's own size; the widget need not
// be on screen. The magenta fill gives unpainted pixels a defined colour that no test expects, so
// they fail a pixel check instead of holding leftover memory.
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

class DrLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionValues();
    void frameOfEachStyle_data();
    void frameOfEachStyle();
    void shadowAndText_data();
    void shadowAndText();
    void fontColourEqualToBackgroundDrawsNoText_data();
    void fontColourEqualToBackgroundDrawsNoText();
    void transparentLabelLeavesBackground();
    void drawsOnlyTheFirst255Characters();
    void accelCharUnderlinesOrShowsAmpersand();
    void tabsExpandAndLinesWrap();
    void settersRepaintOnlyOnChange_data();
    void settersRepaintOnlyOnChange();
    void hiLoAlternates();
    void blinkHidesThenShowsAndLeavingRestores();
    void hiLoStartsFromSavedColour();
    void zeroIntervalNeverTicks();
    void timerDrivesTheTicks();
    void leftClickEmitsClicked();
};

void DrLabelTest::constructionValues()
{
    // Declared before the labels so that it is destroyed after them; a parent destroyed first
    // would try to delete children that live on the stack.
    QWidget parent;
    QLabel plain(&parent);
    TDRLabel label(&parent);
    // The base label's default size, grown once by Deep for the shadow.
    QCOMPARE(label.size(), plain.size() + QSize(1, 1));
    QCOMPARE(label.HiColor(), clBlue);
    QCOMPARE(label.LoColor(), clNavy);
    QCOMPARE(label.ShadowColor(), clBtnHighlight);
    QCOMPARE(label.Deep(), std::uint8_t(1));
    QCOMPARE(label.Border(), boNone);
    QCOMPARE(label.Blink(), blNone);
    QVERIFY(label.Ctl3D());
    // The timer is reached by its object name, here and in the blink tests, so renaming it makes
    // findChild() return null.
    auto *timer = label.findChild<QTimer *>(QStringLiteral("BlinkTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 300);
    QVERIFY(!timer->isActive());
}

// The column "first" is the colour of the left and top lines, "second" that of the right and
// bottom lines. Without a frame both are the background colour, so the same pixel loop serves that
// row too.
void DrLabelTest::frameOfEachStyle_data()
{
    QTest::addColumn<TDRBorder>("border");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");

    QTest::newRow("none draws no frame") << boNone << buttonFace << buttonFace;
    QTest::newRow("single in the window frame colour") << boSingle << frame << frame;
    QTest::newRow("raised: highlight left and top, shadow right and bottom")
        << boRaised << highlight << shadow;
    QTest::newRow("lowered: shadow left and top, highlight right and bottom")
        << boLowered << shadow << highlight;
}

// Checks the whole image pixel by pixel. The text is empty, so anything that is not frame must be
// background.
void DrLabelTest::frameOfEachStyle()
{
    QFETCH(TDRBorder, border);
    QFETCH(QColor, first);
    QFETCH(QColor, second);

    CountingLabel label;
    label.setText(QString());
    label.resize(20, 12);
    label.setBorder(border);
    const QImage image = rendered(label);
    const int w = 20;
    const int h = 12;

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QColor expected = buttonFace;
            // The frame ends one pixel short of the label's edge. At 20 by 12 the second colour
            // covers x = 18 for y 0 to 10 and y = 10 for x 0 to 18; the first covers x = 0 for y 0
            // to 9 and y = 0 for x 0 to 17. Column 19 and row 11 stay background. The two areas do
            // not overlap, so the order of the branches does not matter.
            if ((x == w - 2 && y <= h - 2) || (y == h - 2 && x <= w - 2))
                expected = second;
            else if ((x == 0 && y <= h - 3) || (y == 0 && x <= w - 3))
                expected = first;
            QVERIFY2(pixel(image, x, y) == expected,
                qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(pixel(image, x, y).name(), expected.name())));
        }
    }
    // The corners the second colour owns, spelled out.
    QCOMPARE(pixel(image, w - 2, 0), second);
    QCOMPARE(pixel(image, 0, h - 2), second);
    QCOMPARE(pixel(image, 0, 0), first);
}

void DrLabelTest::shadowAndText_data()
{
    QTest::addColumn<int>("deep");
    QTest::addColumn<bool>("ctl3D");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("textColour");

    QTest::newRow("shadow one pixel to the lower right") << 1 << true << true << QColor(Qt::red);
    QTest::newRow("shadow two pixels to the lower right") << 2 << true << true << QColor(Qt::red);
    QTest::newRow("no shadow without Ctl3D") << 1 << false << true << QColor(Qt::red);
    QTest::newRow("disabled: grey text over the shadow") << 1 << true << false << grayText;
}

// Renders the label twice: once with plain red text as a mask of where the glyphs fall, then with
// the row's settings. From the mask each pixel is expected to be text, shadow or background, so no
// glyph shapes are written into the test.
void DrLabelTest::shadowAndText()
{
    QFETCH(int, deep);
    QFETCH(bool, ctl3D);
    QFETCH(bool, enabled);
    QFETCH(QColor, textColour);

    const QColor shadowColour(0, 0, 255);
    CountingLabel label;
    label.setText(QStringLiteral("Hill"));
    label.resize(60, 30);
    label.setFontColor(clRed);

    // Where the text alone lands.
    label.setCtl3D(false);
    // Taken while the label is still enabled and without a shadow, because the mask recognises
    // text by its pure red; disabled text would be grey and leave the mask empty.
    const QImage textOnly = rendered(label);

    label.setCtl3D(ctl3D);
    label.setDeep(static_cast<std::uint8_t>(deep));
    label.setShadowColor(clBlue);
    label.setEnabled(enabled);
    const QImage image = rendered(label);

    // The bounds check is needed because the shadow lookup passes x - deep and y - deep, which are
    // negative in the first columns and rows.
    auto isText = [&](int x, int y) {
        return x >= 0 && y >= 0 && pixel(textOnly, x, y) == QColor(Qt::red);
    };
    int textPixels = 0;
    int shadowPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor expected = buttonFace;
            // Text is tested before shadow because it is painted on top. With deep 2, a text pixel
            // at (10, 5) calls for shadow at (12, 7), unless (12, 7) is itself text.
            if (isText(x, y)) {
                expected = textColour;
                ++textPixels;
            } else if (ctl3D && isText(x - deep, y - deep)) {
                expected = shadowColour;
                ++shadowPixels;
            }
            QVERIFY2(pixel(image, x, y) == expected,
                qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(pixel(image, x, y).name(), expected.name())));
        }
    }
    // Guards against an empty mask, with which a label that draws no text at all would pass the
    // loop above.
    QVERIFY(textPixels > 20);
    QCOMPARE(shadowPixels > 0, ctl3D);
}

void DrLabelTest::fontColourEqualToBackgroundDrawsNoText_data()
{
    QTest::addColumn<TColor>("fontColor");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<bool>("textDrawn");

    QTest::newRow("same system colour: only background and frame")
        << clBtnFace << clBtnFace << false;
    QTest::newRow("same RGB colour: only background and frame") << clRed << clRed << false;
    // Under knownPalette() clBtnFace also resolves to (200, 200, 200), so the text itself cannot
    // be seen here. The blue shadow is what makes the difference, and it shows that the label
    // compares stored colours, not resolved ones.
    QTest::newRow("system colour and look-alike RGB differ: shadow and text drawn")
        << clBtnFace << TColor::fromRgb(200, 200, 200) << true;
}

void DrLabelTest::fontColourEqualToBackgroundDrawsNoText()
{
    QFETCH(TColor, fontColor);
    QFETCH(TColor, color);
    QFETCH(bool, textDrawn);

    // Has the same size, border and colours as the other label but no text, so any difference
    // between the two images comes from drawing the caption or its shadow.
    CountingLabel blank;
    blank.setText(QString());
    CountingLabel label;
    label.setText(QStringLiteral("Hidden"));
    for (CountingLabel *each : { &blank, &label }) {
        each->resize(60, 20);
        each->setBorder(boLowered);
        each->setShadowColor(clBlue); // a shadow would show against either background
        each->setColor(color);
        each->setFontColor(fontColor);
    }
    QCOMPARE(rendered(label) != rendered(blank), textDrawn);
}

void DrLabelTest::transparentLabelLeavesBackground()
{
    QWidget parent;
    parent.setPalette(knownPalette());
    parent.setAutoFillBackground(true);
    parent.resize(40, 20);
    CountingLabel label;
    label.setParent(&parent);
    label.setText(QString());
    label.setGeometry(0, 0, 40, 20);
    label.setTransparent(true);

    // The parent is rendered, not the label, because a transparent label shows what lies behind
    // it. The caption is empty, so the pixel at (5, 5) can show nothing but a background.
    const QImage image = rendered(parent);
    QCOMPARE(pixel(image, 5, 5), windowBackground);
    label.setTransparent(false);
    QCOMPARE(pixel(rendered(parent), 5, 5), buttonFace);
}

void DrLabelTest::drawsOnlyTheFirst255Characters()
{
    QString caption;
    // Each round adds 10 characters, so the loop stops at exactly 250 after 25 lines. The five
    // letters that follow make 255, and the tail brings the longer caption to 300. The tail
    // continues the last line directly, where it would show if it were drawn.
    while (caption.size() < 250)
        caption += QStringLiteral("abcdefghi\n");
    caption += QStringLiteral("ABCDE"); // characters 251 to 255
    const QString tail = QStringLiteral("WWWWWWWWWW").repeated(5).left(45);
    QCOMPARE(caption.size(), 255);

    CountingLabel cut;
    cut.setText(caption);
    CountingLabel whole;
    whole.setText(caption + tail);
    for (CountingLabel *each : { &cut, &whole })
        each->resize(300, 500);

    QCOMPARE(rendered(whole), rendered(cut));
    // The last characters kept are visible, so a 256th beside them would be too.
    CountingLabel shorter;
    shorter.setText(caption.left(254));
    shorter.resize(300, 500);
    QVERIFY(rendered(shorter) != rendered(cut));
}

// Compares captions in pairs. "&File && more" should match "File && more" except for the
// underline, and with ShowAccelChar off it should match "&&File &&&& more" drawn with it on, since
// both then read "&File && more".
void DrLabelTest::accelCharUnderlinesOrShowsAmpersand()
{
    CountingLabel marked;
    marked.setText(QStringLiteral("&File && more"));
    CountingLabel unmarked;
    unmarked.setText(QStringLiteral("File && more"));
    CountingLabel literal;
    literal.setText(QStringLiteral("&File && more"));
    literal.setShowAccelChar(false);
    CountingLabel escaped;
    escaped.setText(QStringLiteral("&&File &&&& more"));
    for (CountingLabel *each : { &marked, &unmarked, &literal, &escaped }) {
        each->resize(140, 20);
        // A shadow would repeat the underline one pixel further right and blur the limit checked
        // below.
        each->setCtl3D(false);
    }

    // "&&" shows one "&"; the mnemonic only adds an underline below the F.
    const QImage markedImage = rendered(marked);
    const QImage unmarkedImage = rendered(unmarked);
    const int widthOfF = QFontMetrics(marked.font()).horizontalAdvance(u'F');
    int differences = 0;
    for (int y = 0; y < markedImage.height(); ++y) {
        for (int x = 0; x < markedImage.width(); ++x) {
            if (markedImage.pixel(x, y) != unmarkedImage.pixel(x, y)) {
                ++differences;
                // A difference to the right of the F would mean that the marker had shifted the
                // rest of the text instead of just underlining one letter.
                QVERIFY2(x <= widthOfF, qPrintable(QStringLiteral("difference at x %1").arg(x)));
            }
        }
    }
    QVERIFY(differences > 0);

    // With ShowAccelChar off every "&" is an ordinary character.
    QCOMPARE(rendered(literal), rendered(escaped));
    QVERIFY(rendered(literal) != markedImage);
}

void DrLabelTest::tabsExpandAndLinesWrap()
{
    // Returns the smallest rectangle around the pixels that differ from the background. It starts
    // as a null rectangle, which a union ignores, so a blank image gives height 0 and left edge 0.
    auto inkBounds = [](const QImage &image) {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != buttonFace)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    };

    CountingLabel tabbed;
    tabbed.setText(QStringLiteral("\tl"));
    tabbed.setCtl3D(false);
    tabbed.resize(200, 20);
    // The expected stop is eight average character widths: at a width of 7 pixels the text would
    // start near x = 56. The tolerance of two pixels below allows for the blank space beside the
    // glyph and for rounding.
    const int tabStop = qRound(8 * QFontMetricsF(tabbed.font(), &tabbed).averageCharWidth());
    const int inkLeft = inkBounds(rendered(tabbed)).left();
    QVERIFY2(qAbs(inkLeft - tabStop) <= 2,
        qPrintable(
            QStringLiteral("text after a tab at %1, tab stop %2").arg(inkLeft).arg(tabStop)));

    CountingLabel wrapped;
    wrapped.setText(QStringLiteral("word word word"));
    wrapped.setCtl3D(false);
    const int lineHeight = QFontMetrics(wrapped.font()).height();
    // Just wide enough for two words, so the third has to wrap. The height leaves spare lines, so
    // clipping cannot hide a third line of text.
    wrapped.resize(QFontMetrics(wrapped.font()).horizontalAdvance(QStringLiteral("word word ")),
        4 * lineHeight);
    const QRect ink = inkBounds(rendered(wrapped));
    QVERIFY2(ink.height() > lineHeight, "the third word goes to a second line");
    // If each word had gone to its own line, the ink would span more than two line heights, so
    // this limit confirms that two words share the first line.
    QVERIFY(ink.height() < 2 * lineHeight);
}

// Each row names a property, the value to set, whether a repaint is expected and the value read
// back afterwards. The "unchanged" rows set the value a new label already has, so changing a
// default in TDRLabel means changing its row here.
void DrLabelTest::settersRepaintOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("repaints");
    QTest::addColumn<QVariant>("after");

    auto color = [](TColor c) { return QVariant::fromValue(c); };
    // The variant holds std::uint8_t, the type Deep() returns, and not the int passed in.
    auto deep = [](int d) { return QVariant::fromValue(static_cast<std::uint8_t>(d)); };

    QTest::newRow("HiColor unchanged")
        << QByteArray("HiColor") << color(clBlue) << false << color(clBlue);
    QTest::newRow("HiColor changed")
        << QByteArray("HiColor") << color(clRed) << true << color(clRed);
    QTest::newRow("LoColor unchanged")
        << QByteArray("LoColor") << color(clNavy) << false << color(clNavy);
    QTest::newRow("LoColor changed")
        << QByteArray("LoColor") << color(clRed) << true << color(clRed);
    QTest::newRow("Border unchanged") << QByteArray("Border") << QVariant::fromValue(boNone)
                                      << false << QVariant::fromValue(boNone);
    QTest::newRow("Border changed") << QByteArray("Border") << QVariant::fromValue(boRaised) << true
                                    << QVariant::fromValue(boRaised);
    QTest::newRow("Ctl3D unchanged")
        << QByteArray("Ctl3D") << QVariant(true) << false << QVariant(true);
    QTest::newRow("Ctl3D changed")
        << QByteArray("Ctl3D") << QVariant(false) << true << QVariant(false);
    QTest::newRow("BlinkInterval unchanged")
        << QByteArray("BlinkInterval") << QVariant(300) << false << QVariant(300);
    QTest::newRow("BlinkInterval changed")
        << QByteArray("BlinkInterval") << QVariant(500) << true << QVariant(500);
    QTest::newRow("Blink unchanged") << QByteArray("Blink") << QVariant::fromValue(blNone) << false
                                     << QVariant::fromValue(blNone);
    QTest::newRow("Blink changed") << QByteArray("Blink") << QVariant::fromValue(blHiLo) << true
                                   << QVariant::fromValue(blHiLo);
    QTest::newRow("ShadowColor unchanged")
        << QByteArray("ShadowColor") << color(clBtnHighlight) << false << color(clBtnHighlight);
    QTest::newRow("ShadowColor changed")
        << QByteArray("ShadowColor") << color(clBtnShadow) << true << color(clBtnShadow);
    QTest::newRow("Deep unchanged") << QByteArray("Deep") << deep(1) << false << deep(1);
    QTest::newRow("Deep 2 taken") << QByteArray("Deep") << deep(2) << true << deep(2);
    // Rejected values leave Deep at 1 and ask for no repaint, so "after" differs from "value" in
    // these rows.
    QTest::newRow("Deep 0 ignored") << QByteArray("Deep") << deep(0) << false << deep(1);
    QTest::newRow("Deep 3 ignored") << QByteArray("Deep") << deep(3) << false << deep(1);
    QTest::newRow("Deep 255 ignored") << QByteArray("Deep") << deep(255) << false << deep(1);
}

void DrLabelTest::settersRepaintOnlyOnChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, repaints);
    QFETCH(QVariant, after);

    CountingLabel label;
    // Drops whatever was counted during construction, so that the check below sees just this one
    // setter.
    label.repaints = 0;
    // False would mean that the name is not a declared property, in which case Qt merely adds a
    // dynamic one; a misspelt row therefore fails here. A value the setter ignores, such as Deep
    // 3, still returns true.
    QVERIFY(label.setProperty(property.constData(), value));
    // Tests for more than zero because the number of requests per change does not matter.
    QCOMPARE(label.repaints > 0, repaints);
    QCOMPARE(label.property(property.constData()), after);
}

// The first tick takes HiColor, the next LoColor, and so on. No events are processed between the
// calls, so the running timer cannot add ticks of its own.
void DrLabelTest::hiLoAlternates()
{
    CountingLabel label;
    label.setBlink(blHiLo);
    QVERIFY(label.findChild<QTimer *>(QStringLiteral("BlinkTimer"))->isActive());
    QCOMPARE(label.FontColor(), clWindowText); // the colour saved at construction

    const QList<TColor> expected { clBlue, clNavy, clBlue, clNavy };
    for (const TColor colour : expected) {
        const int before = label.repaints;
        label.BlinkTimerTick();
        QCOMPARE(label.FontColor(), colour);
        QVERIFY(label.repaints > before);
    }
}

void DrLabelTest::blinkHidesThenShowsAndLeavingRestores()
{
    CountingLabel label;
    // Set before the mode, because blBlink keeps the current colour as the one to return to;
    // contrast hiLoStartsFromSavedColour(), where the colour set beforehand is dropped.
    label.setFontColor(clRed);
    label.setBlink(blBlink);
    QCOMPARE(label.FontColor(), clRed);

    label.BlinkTimerTick();
    QCOMPARE(label.FontColor(), clBtnFace); // hidden: the background's colour
    label.BlinkTimerTick();
    QCOMPARE(label.FontColor(), clRed);
    // Hides the text again, so that the mode is left in the hidden phase, where restoring the
    // colour matters.
    label.BlinkTimerTick();
    QCOMPARE(label.FontColor(), clBtnFace);

    // Leaving during the hidden phase brings the text back.
    label.setBlink(blNone);
    QCOMPARE(label.FontColor(), clRed);
    QVERIFY(!label.findChild<QTimer *>(QStringLiteral("BlinkTimer"))->isActive());
    // With blNone a tick must change nothing, even when it is called directly.
    label.BlinkTimerTick();
    QCOMPARE(label.FontColor(), clRed);
}

void DrLabelTest::hiLoStartsFromSavedColour()
{
    CountingLabel label;
    label.setFontColor(clRed);
    // Not the colour just before, but the one saved at construction.
    label.setBlink(blHiLo);
    QCOMPARE(label.FontColor(), clWindowText);
}

void DrLabelTest::zeroIntervalNeverTicks()
{
    CountingLabel label;
    auto *timer = label.findChild<QTimer *>(QStringLiteral("BlinkTimer"));
    label.setBlink(blHiLo);
    QVERIFY(timer->isActive());

    label.setBlinkInterval(0);
    QVERIFY(!timer->isActive());
    const TColor colour = label.FontColor();
    // A QTimer started with interval 0 fires whenever the event loop runs, so these passes would
    // change the colour if zero were handed on to it.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(label.FontColor(), colour);

    // Entering a blink mode with the interval at zero does not start it either.
    label.setBlink(blNone);
    label.setBlink(blBlink);
    QVERIFY(!timer->isActive());

    // The mode is still blBlink, so a nonzero interval is enough to start the timer without
    // calling setBlink() again.
    label.setBlinkInterval(40);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 40);
}

void DrLabelTest::timerDrivesTheTicks()
{
    CountingLabel label;
    label.setBlinkInterval(10);
    label.setBlink(blHiLo);
    // QTRY_COMPARE runs the event loop until the value matches or its timeout expires. The label
    // starts at clWindowText, so seeing clBlue and then clNavy takes at least two timer ticks.
    QTRY_COMPARE(label.FontColor(), clBlue);
    QTRY_COMPARE(label.FontColor(), clNavy);
}

void DrLabelTest::leftClickEmitsClicked()
{
    CountingLabel label;
    label.resize(40, 20);
    QSignalSpy clicks(&label, &TDRLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    // The press is inside, but x = 80 lies beyond the 40 pixel wide label, so releasing there must
    // not count as a click.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(80, 5));
    QCOMPARE(clicks.count(), 1);
}

// Expands to a main() that creates the application object and runs the private slots, pairing a
// test with the slot of the same name plus "_data". The .moc include that follows is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DrLabelTest)
#include "DrLabelTest.moc"
