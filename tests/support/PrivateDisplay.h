#pragma once

#include <QApplication>
#include <QTest>

#include <initializer_list>

namespace zindrel::test {

// One run of a test on the private display: its name, and what runs in that process.
struct DisplayRun
{
    const char *name;
    int (*run)(int argc, char *argv[]);
};

// The main() of a test that must show real windows on xcb: Qt's D-Bus tray, for one, is found
// only by the platforms that use the desktop's own platform theme, as xcb does and offscreen does
// not. Started by CTest, the test starts a private X server and runs itself again on it, once per
// run, each in a process of its own (Qt asks for the desktop's tray host once per process), with
// HOME and XDG_CONFIG_HOME in a temporary directory. The exit status is 0 when every run passed.
int runOnPrivateDisplay(int argc, char *argv[], std::initializer_list<DisplayRun> runs);

// A run that executes the Qt Test object Test in a QApplication.
template<typename Test> int execTest(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace zindrel::test
