// The input line in a window, run by AccessibilityBusTest on a virtual display while the
// accessibility bus is up, so that Qt's bridge is active. It waits for the bridge, gives the line
// the focus, has it write to one person and then to everyone again, and prints, one JSON object a
// line, each change of the line's name or description that an installed accessibility handler
// heard, with the text told:
//
//     {"event": "name", "text": "Line to send to bob only"}
//
// or a line "FAILED <reason>". The argument is how long to wait for the bridge, in milliseconds.

#include "ChatInputLine.h"

#include "AccessibilityProbe.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void printChange(QAccessibleEvent *event)
{
    const bool name = event->type() == QAccessible::NameChanged;
    if ((!name && event->type() != QAccessible::DescriptionChanged) || !event->object()
        || event->object()->objectName() != QLatin1String("inputLine"))
        return;
    QAccessibleInterface *accessible = event->accessibleInterface();
    probe::print({ { QStringLiteral("event"),
                       name ? QStringLiteral("name") : QStringLiteral("description") },
        { QStringLiteral("text"),
            accessible ? accessible->text(name ? QAccessible::Name : QAccessible::Description)
                       : QString() } });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int timeoutMs = probe::timeoutFrom(argc, argv);
    if (!probe::waitForBridge(timeoutMs))
        return 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("input line probe"));
    auto *input = new ChatInputLine(
        255, [](const QString &text) { return std::size_t(text.size()); }, &window);
    input->setObjectName(QStringLiteral("inputLine"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(input);
    window.resize(400, 60);
    if (!probe::showWithFocus(window, input, timeoutMs))
        return 1;

    QAccessible::installUpdateHandler(printChange);
    input->setRecipient(QStringLiteral("bob"));
    input->setRecipient({});
    QCoreApplication::processEvents();
    QAccessible::installUpdateHandler(nullptr);
    return 0;
}
