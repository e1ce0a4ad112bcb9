/*
 * Hands the command line to startQuenrix and returns its result as the exit code.
 */
#include "app/QXStartup.h"

int main(int argc, char** argv) {
    return quenrix::startQuenrix(argc, argv);
}
