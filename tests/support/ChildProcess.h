#pragma once

#include <QProcess>

// The helper programs a test starts (an X server, a bus, a window manager, the program itself)
// end with the test.
namespace zindrel::test {

// Ties the process started next to the test's life: it is killed when the test process dies,
// even by a signal that leaves no time to clean up.
void endWithTest(QProcess &process);

// Asks the process to end, and kills it when it has not within a few seconds.
void stopProcess(QProcess &process);

} // namespace zindrel::test
