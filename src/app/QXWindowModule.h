// The window module: everything that shows a window (the application shell, the dialogs,
// Qt Widgets, Gui and Core) lives in a module of its own beside the executable, so that a
// start that needs no window maps none of it. The module's entry point runs the program
// with its window (runQuenrix); it uses the core of the executable, which exports it.
#pragma once

namespace quenrix {

// The module's file name and its entry point, an `int (int argc, char** argv)`.
inline constexpr char kWindowModuleName[] = "libquenrixwindow.so";
inline constexpr char kWindowModuleEntry[] = "quenrix_window_main";

// Loads the window module and runs the program there; the exit status. Without the
// module the terminal is told why, and the status is 2.
int runWithWindow(int argc, char** argv);

}  // namespace quenrix
