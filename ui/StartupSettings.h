#pragma once

// What the program sets for its whole process before the main window exists: the application's
// names and the allocator's tuning. The program and the benchmarks that measure it in-process
// call it alike. Safe before the QApplication is made.
void applyStartupSettings();
