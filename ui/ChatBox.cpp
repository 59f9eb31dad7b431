#include "ChatBox.h"

#include "ChatEngine.h"
#include "log/ChatFont.h"
#include "log/LogView.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QVBoxLayout>

#include <utility>

namespace {

// Where the log and the input line stand in the group box at the design size, and the gap
// between them.
constexpr QMargins chatControlMargins(8, 19, 8, 7);
constexpr int chatControlSpacing = 4;
constexpr int inputLineHeight = 21;

QFont windowFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace

ChatBox ChatBox::build(
    QWidget *window, int maxLogLines, TimeSource clock, ChatInputLine::LineMeasure measure)
{
    ChatBox chat;
    chat.client = new QWidget(window);
    chat.client->setFont(windowFont());

    chat.box = new QGroupBox(QCoreApplication::translate("MainWindow", " CHAT "), chat.client);
    chat.box->setObjectName(QStringLiteral("chatBox"));
    chat.box->setAccessibleName(QCoreApplication::translate("MainWindow", "Chat"));
    chat.box->setAccessibleDescription(
        QCoreApplication::translate("MainWindow", "The chat log and the line to send"));

    chat.log = new LogView(maxLogLines, std::move(clock), chat.box);
    chat.log->setObjectName(QStringLiteral("log"));

    chat.inputLine = new ChatInputLine(ChatEngine::maxChatLineBytes, std::move(measure), chat.box);
    chat.inputLine->setObjectName(QStringLiteral("inputLine"));
    chat.inputLine->setFont(chatFont());
    chat.inputLine->setFixedHeight(inputLineHeight);

    auto *boxLayout = new QVBoxLayout(chat.box);
    boxLayout->setSpacing(chatControlSpacing);
    boxLayout->addWidget(chat.log, 1);
    boxLayout->addWidget(chat.inputLine);
    // The group box keeps room for its frame and title, as the style draws them, outside the
    // layout's margins; the controls' places are counted from the box's own edges.
    chat.box->ensurePolished();
    boxLayout->setContentsMargins(chatControlMargins - chat.box->contentsMargins());

    auto *clientLayout = new QVBoxLayout(chat.client);
    clientLayout->setContentsMargins(0, 3, 1, 9);
    clientLayout->addWidget(chat.box);
    QWidget::setTabOrder(chat.log, chat.inputLine);
    return chat;
}
