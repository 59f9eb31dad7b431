// The baselines that other benchmarks measure the program against, as a program of its own:
//   bare_window                 a window and nothing else
//   bare_window --clock         a window with a label that shows the time, updated every second
//   bare_window --log-lines N   a window with a plain text edit (undo off) holding N bench lines,
//                               appended in batches of 1000 lines once the window is shown
// Prints "ready" once the window is shown and, with --log-lines, the lines are in.

#include "BenchMain.h"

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
