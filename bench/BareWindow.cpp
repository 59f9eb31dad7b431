// The baselines that other benchmarks measure the program against, as a program of its own:
//   bare_window                 a window and nothing else
//   bare_window --clock         a window with a label that shows the time, updated every second
//   bare_window --log-lines N   a window with a plain text edit (undo off) holding N bench lines,
//                               appended in batches of 1000 lines once the window is shown
//   bare_window --main-window   a main window built like the program's: a File and a Help menu of
//                               the same items, a status bar of three labels, and a group box with
//                               a text view drawn on a scroll area and a line edit
// Prints "ready" once the window is shown and, with --log-lines, the lines are in.

#include "BenchMain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

// The least a log needs: lines of text drawn in a scroll area's viewport.
class BareTextView : public QAbstractScrollArea
{
public:
    explicit BareTextView(QWidget *parent)
        : QAbstractScrollArea(parent)
    {
        lines_ << QStringLiteral("Ready.");
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        const int height = fontMetrics().height();
        int y = fontMetrics().ascent();
        for (const QString &line : std::as_const(lines_)) {
            painter.drawText(2, y, line);
            y += height;
        }
    }

private:
    QStringList lines_;
};

void showMainWindow(QMainWindow &window)
{
    window.setWindowTitle(QStringLiteral("bare main window"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Options..."))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    QAction *showTime = file->addAction(QStringLiteral("Show time"));
    showTime->setCheckable(true);
    showTime->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    QAction *notify = file->addAction(QStringLiteral("&Notify"));
    notify->setCheckable(true);
    notify->setChecked(true);
    file->addAction(QStringLiteral("&Save log as..."))->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("&People..."));
    file->addAction(QStringLiteral("P&references..."));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"))
        ->setShortcuts({ QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q) });
    QMenu *help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Help..."))->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    help->addAction(QStringLiteral("&About"));

    window.statusBar()->addWidget(new QLabel(QStringLiteral("Time:  00:00:00")));
    window.statusBar()->addWidget(new QLabel(QStringLiteral("Ready")), 1);
    window.statusBar()->addWidget(new QLabel(QStringLiteral("0")));

    auto *client = new QWidget(&window);
    auto *clientLayout = new QVBoxLayout(client);
    auto *box = new QGroupBox(QStringLiteral(" CHAT "), client);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(new BareTextView(box));
    auto *input = new QLineEdit(box);
    boxLayout->addWidget(input);
    clientLayout->addWidget(box);
    window.setCentralWidget(client);
    window.resize(332, 184 + window.menuBar()->sizeHint().height());
    window.show();
    input->setFocus();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int logLines = -1;
    bool clock = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--main-window") == 0) {
            QMainWindow window;
            showMainWindow(window);
            QTimer::singleShot(0, &window, [] {
                std::printf("ready\n");
                std::fflush(stdout);
            });
            return app.exec();
        }
        if (std::strcmp(argv[i], "--clock") == 0)
            clock = true;
        else if (std::strcmp(argv[i], "--log-lines") == 0 && i + 1 < argc)
            logLines = std::atoi(argv[++i]);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(360, 240);
    auto *layout = new QVBoxLayout(&window);
    QPlainTextEdit *edit = nullptr;
    if (logLines >= 0) {
        edit = new QPlainTextEdit(&window);
        edit->setReadOnly(true);
        edit->setUndoRedoEnabled(false);
        layout->addWidget(edit);
    }
    if (clock) {
        auto *label = new QLabel(&window);
        layout->addWidget(label);
        auto *timer = new QTimer(&window);
        QObject::connect(timer, &QTimer::timeout, label, [label] {
            label->setText(QStringLiteral("Time: ") + QTime::currentTime().toString());
        });
        timer->start(1000);
        label->setText(QStringLiteral("Time: ") + QTime::currentTime().toString());
    }
    window.show();

    QTimer::singleShot(0, &window, [&] {
        if (edit)
            appendBenchLines(*edit, logLines);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
