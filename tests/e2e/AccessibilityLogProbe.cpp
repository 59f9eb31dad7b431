// A chat log (three lines at most) and an input line in a window, run by AccessibilityBusTest on
// a virtual display while the accessibility bus is up, so that Qt's bridge is active. It waits for
// the bridge, gives the input line the focus, appends four batches of lines to the log, moves its
// caret and selects, and prints, one JSON object a line, what an installed accessibility handler
// heard of the log's text, then the widget that has the focus:
//
//     {"batch": 1, "event": "insert", "position": 0, "text": "..."}
//     {"focus": "inputLine"}
//
// or a line "FAILED <reason>". The argument is how long to wait for the bridge, in milliseconds.

#include "log/LogView.h"

#include "AccessibilityProbe.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace {

int currentBatch = 0;

void printTextChange(QAccessibleEvent *event)
{
    QJsonObject change { { QStringLiteral("batch"), currentBatch } };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        change.insert(QStringLiteral("event"), QStringLiteral("insert"));
        change.insert(QStringLiteral("position"), inserted->changePosition());
        change.insert(QStringLiteral("text"), inserted->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        change.insert(QStringLiteral("event"), QStringLiteral("remove"));
        change.insert(QStringLiteral("position"), removed->changePosition());
        change.insert(QStringLiteral("text"), removed->textRemoved());
        break;
    }
    case QAccessible::TextCaretMoved:
        change.insert(QStringLiteral("event"), QStringLiteral("caret"));
        change.insert(QStringLiteral("position"),
            static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        change.insert(QStringLiteral("event"), QStringLiteral("selection"));
        change.insert(QStringLiteral("position"), selection->selectionStart());
        change.insert(QStringLiteral("end"), selection->selectionEnd());
        break;
    }
    default:
        return;
    }
    change.insert(
        QStringLiteral("object"), event->object() ? event->object()->objectName() : QString());
    probe::print(change);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int timeoutMs = probe::timeoutFrom(argc, argv);
    if (!probe::waitForBridge(timeoutMs))
        return 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("log probe"));
    auto *log = new LogView(3, TimeSource::system(), &window);
    log->setObjectName(QStringLiteral("log"));
    auto *input = new QLineEdit(&window);
    input->setObjectName(QStringLiteral("inputLine"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(log);
    layout->addWidget(input);
    window.resize(400, 300);
    if (!probe::showWithFocus(window, input, timeoutMs))
        return 1;

    QAccessible::installUpdateHandler(printTextChange);
    currentBatch = 1;
    log->appendLines({ { "<ann> one", "<bob> two http://a.lan/" }, {} });
    currentBatch = 2;
    log->appendLines({ { "<cy> three" }, {} });
    currentBatch = 3;
    log->appendLines({ { "<dee> four", "<eve> five" }, {} });
    currentBatch = 4;
    log->appendLines({ { "a", "b", "c", "d" }, {} });
    currentBatch = 5;
    log->setCaret({ 1, 1 });
    log->setCaret({ 2, 1 }, true);
    currentBatch = 0;
    QCoreApplication::processEvents();
    QAccessible::installUpdateHandler(nullptr);

    const QWidget *focus = QApplication::focusWidget();
    probe::print({ { QStringLiteral("focus"), focus ? focus->objectName() : QString() } });
    return 0;
}
