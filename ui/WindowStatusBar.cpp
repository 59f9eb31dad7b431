#include "WindowStatusBar.h"

#include "ChatInputLine.h"
#include "NoticePanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

namespace {

constexpr int clockPanelWidth = 100;
constexpr int statusBarHeight = 19;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

WindowStatusBar WindowStatusBar::fill(
    QStatusBar *bar, ChatInputLine *inputLine, const QString &credit)
{
    WindowStatusBar panels;
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(true);
    bar->setFixedHeight(statusBarHeight);
    bar->setAccessibleName(tr("Status bar"));
    bar->setAccessibleDescription(tr("The clock, notices and the bytes left for the line"));

    panels.clock = new QLabel(tr("Time:  00:00:00"), bar);
    panels.clock->setObjectName(QStringLiteral("clockPanel"));
    panels.clock->setAccessibleName(tr("Clock"));
    panels.clock->setAccessibleDescription(tr("The time of day"));
    // The height that the status bar's layout gives it (3 pixels above, 2 below), fixed: a label
    // of a fixed size lays out nothing again when its text changes, every second.
    panels.clock->setFixedSize(clockPanelWidth, statusBarHeight - 5);

    panels.notices = new NoticePanel(credit, bar);
    panels.notices->setObjectName(QStringLiteral("noticePanel"));
    QObject::connect(
        inputLine, &QLineEdit::textChanged, panels.notices, &NoticePanel::inputChanged);

    // Shown only while the input line's text comes near the longest chat line, or beyond it.
    QLabel *byteBudget = new QLabel(bar);
    panels.byteBudget = byteBudget;
    byteBudget->setObjectName(QStringLiteral("byteBudgetPanel"));
    byteBudget->setAccessibleName(tr("Bytes left"));
    byteBudget->setAccessibleDescription(
        tr("How many bytes the line may still grow, or how far it is too long to send"));
    byteBudget->setTextFormat(Qt::PlainText);
    byteBudget->hide();
    QObject::connect(inputLine, &ChatInputLine::byteBudgetChanged, byteBudget,
        [byteBudget](const QString &budget) {
            byteBudget->setText(budget);
            byteBudget->setVisible(!budget.isEmpty());
        });

    // While both show, the count keeps its room and the notice gives way: it has its tooltip.
    panels.notices->setSizePolicy(
        QSizePolicy::Ignored, panels.notices->sizePolicy().verticalPolicy());
    for (QLabel *panel : { panels.clock, static_cast<QLabel *>(panels.notices), byteBudget })
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    bar->addWidget(panels.clock);
    bar->addWidget(panels.notices, 1);
    bar->addWidget(byteBudget);
    return panels;
}
