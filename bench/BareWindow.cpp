// The baselines that other benchmarks measure the program against, as a program of its own:
//   bare_window                 a window and nothing else
//   bare_window --clock         a window with a label that shows the time, updated every second
//   bare_window --log-lines N   a window with a plain text edit (undo off) holding N bench lines,
//                               appended in batches of 1000 lines once the window is shown
// Prints "ready" once the window is shown and, with --log-lines, the lines are in.

#include "BenchLine.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

constexpr int batchLines = 1000;

void appendBenchLines(QPlainTextEdit &edit, int count)
{
    for (int first = 0; first < count; first += batchLines) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (int i = first; i < count && i < first + batchLines; ++i) {
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(QString::fromStdString(benchLine(static_cast<std::uint64_t>(i))));
        }
        cursor.endEditBlock();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int logLines = -1;
    bool clock = false;
    for (int i = 1; i < argc; ++i) {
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
