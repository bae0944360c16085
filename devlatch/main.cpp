/*
 * Hands the process's arguments to the devlatch command line and returns its status.
 */
#include "devlatch/devlatch.h"

int main(int argc, char** argv) {
    return devlatch::run(argc, argv);
}
