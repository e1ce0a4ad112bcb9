// The entry point of the window module (app/QXWindowModule.h).
#include "app/CQuenrixApp.h"

extern "C" __attribute__((visibility("default"))) int quenrix_window_main(int argc, char** argv) {
    return quenrix::runQuenrix(argc, argv);
}
