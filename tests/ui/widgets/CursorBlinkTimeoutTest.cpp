#include "widgets/CursorBlinkTimeout.h"

#include "BuildSpeed.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Short, so that the test sees many blinks; the program has the desktop's.
constexpr int desktopFlashTime = 100;
// Long beside the flash time: the test polls pictures of the line to see the cursor off, and on
// a loaded machine a poll can come late, so it needs a good number of dark phases before the
// blinking stops with the cursor shown.
constexpr auto timeout = 1000ms;
constexpr int patienceMs = 5000 * zindrel::test::slowBuildFactor();

// The timers that blink the line's cursor, one while it blinks: the line edit's parts run one
// at half the desktop's flash time.
int blinkTimers(const QLineEdit &line)
{
    constexpr int interval = desktopFlashTime / 2;
    QList<const QObject *> parts { &line };
    for (const QObject *child : line.findChildren<QObject *>())
        parts.append(child);
    int count = 0;
    for (const QObject *part : parts) {
        const auto timers
            = QAbstractEventDispatcher::instance()->registeredTimers(const_cast<QObject *>(part));
        for (const QAbstractEventDispatcher::TimerInfo &timer : timers)
            count += timer.interval == interval ? 1 : 0;
    }
    return count;
}

// Whether the cursor is drawn: a dark upright line, at least half the text's height, where the
// cursor stands. The text ends in blanks, so no glyph comes near it.
bool cursorShown(QLineEdit &line)
{
    const QImage image = line.grab().toImage();
    const QRect area
        = line.inputMethodQuery(Qt::ImCursorRectangle).toRect().intersected(image.rect());
    for (int x = area.left(); x <= area.right(); ++x) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            dark += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
        if (dark >= area.height() / 2)
            return true;
    }
    return false;
}

// A window with the line, which has the focus, and room beside it.
struct LineWindow
{
    QWidget window;
    QLineEdit *line = new QLineEdit(QStringLiteral("words  "), &window);

    LineWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(line);
        layout->addStretch();
        window.resize(240, 120);
        window.show();
        window.activateWindow();
        line->setFocus();
        line->end(false);
    }
};

} // namespace

class CursorBlinkTimeoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stopsShownAndBlinksAgainOnInput_data();
    void stopsShownAndBlinksAgainOnInput();
    void blinksAgainWhenRemoved();
    void cursorThatNeverBlinkedStaysSteady();
};

void CursorBlinkTimeoutTest::init()
{
    QGuiApplication::styleHints()->setCursorFlashTime(desktopFlashTime);
}

void CursorBlinkTimeoutTest::stopsShownAndBlinksAgainOnInput_data()
{
    QTest::addColumn<std::function<void(LineWindow &)>>("input");
    QTest::newRow("key typed in the line")
        << std::function([](LineWindow &w) { QTest::keyClick(w.line, Qt::Key_A); });
    QTest::newRow("arrow key in the line")
        << std::function([](LineWindow &w) { QTest::keyClick(w.line, Qt::Key_Left); });
    QTest::newRow("click in the line") << std::function([](LineWindow &w) {
        QTest::mouseClick(w.line, Qt::LeftButton, {}, w.line->rect().center());
    });
    QTest::newRow("click beside the line") << std::function(
        [](LineWindow &w) { QTest::mouseClick(&w.window, Qt::LeftButton, {}, QPoint(120, 100)); });
    QTest::newRow("wheel over the window") << std::function([](LineWindow &w) {
        const QPointF at(120, 100);
        QWheelEvent wheel(at, w.window.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w.window, &wheel);
    });
}

void CursorBlinkTimeoutTest::stopsShownAndBlinksAgainOnInput()
{
    QFETCH(std::function<void(LineWindow &)>, input);
    LineWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // It blinks, and the drawing tells the two phases apart.
    QTRY_VERIFY(!cursorShown(*w.line));
    QTRY_VERIFY(cursorShown(*w.line));
    QCOMPARE(blinkTimers(*w.line), 1);

    const CursorBlinkTimeout blinkTimeout(timeout);
    QTRY_VERIFY_WITH_TIMEOUT(blinkTimeout.isBlinkingStopped(), patienceMs);
    QCOMPARE(blinkTimers(*w.line), 0);
    QVERIFY(cursorShown(*w.line));

    input(w);
    QVERIFY(!blinkTimeout.isBlinkingStopped());
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlashTime);
    QCOMPARE(blinkTimers(*w.line), 1);
    QTRY_VERIFY(!cursorShown(*w.line));

    // The timeout counts again from the input.
    QTRY_VERIFY_WITH_TIMEOUT(blinkTimeout.isBlinkingStopped(), patienceMs);
    QCOMPARE(blinkTimers(*w.line), 0);
    QVERIFY(cursorShown(*w.line));
}

void CursorBlinkTimeoutTest::blinksAgainWhenRemoved()
{
    LineWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    auto blinkTimeout = std::make_unique<CursorBlinkTimeout>(timeout);
    QTRY_VERIFY_WITH_TIMEOUT(blinkTimeout->isBlinkingStopped(), patienceMs);
    QCOMPARE(blinkTimers(*w.line), 0);

    blinkTimeout.reset();
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlashTime);
    QCOMPARE(blinkTimers(*w.line), 1);
}

void CursorBlinkTimeoutTest::cursorThatNeverBlinkedStaysSteady()
{
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    LineWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    {
        const CursorBlinkTimeout blinkTimeout(timeout);
        QTRY_VERIFY_WITH_TIMEOUT(blinkTimeout.isBlinkingStopped(), patienceMs);
        QTest::keyClick(w.line, Qt::Key_A);
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        QVERIFY(cursorShown(*w.line));
    }
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    QVERIFY(cursorShown(*w.line));
}

QTEST_MAIN(CursorBlinkTimeoutTest)
#include "CursorBlinkTimeoutTest.moc"
