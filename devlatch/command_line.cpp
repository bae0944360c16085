/*
 * Reads the devlatch command line and dispatches to the device checks. run scans every word once
 * and sets flags, then calls one action by a fixed precedence. kill_itunes spawns killall directly
 * and reaps it before the flag is written.
 */
#include "devlatch/devlatch.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace devlatch {

void kill_itunes() {
    // An argument vector, not a shell: nothing of the command line is interpreted.
    char program[] = "killall";
    char target[] = "iTunes";
    char* const argv[] = {program, target, nullptr};
    pid_t child = 0;
    // When the spawn fails there is no child to wait for, so the call simply returns.
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    // Retried on EINTR so the child is reaped and the caller goes on only once waitpid has
    // reported its end.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

int run(int argc, const char* const* argv) {
    // This banner is printed on every run, before any argument is looked at.
    std::puts("-h print the help");

    std::string mount;
    bool test_flag = false;
    bool set_flag = false;
    bool match = false;
    bool kill = false;
    [[maybe_unused]] bool debug = false;

    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A value flag that is the last word has no value and is passed over without a message.
        const bool has_value = i + 1 < argc;
        if (word == "-h") {
            std::puts("-h, print this message");
            std::puts("-debug, out put the debug infomation");
            std::puts("-is_check mount_name, the device is check for manually_manage,for "
                      "example:-is_check iPhonedisk2");
            std::puts("-check mount_name, check the device for manually_manage,for "
                      "example:-check iPhonedisk2");
            std::puts("-is_match mount_name, the device's ID is the same to itunes,for "
                      "example:-is_match iPhonedisk2");
            std::puts("-kill_itunes, kill itunes when do check");
            return 0;
        }
        if (word == "-debug") {
            debug = true;
        } else if (word == "-kill_itunes") {
            kill = true;
        } else if (has_value && (word == "-is_check" || word == "-check" || word == "-is_match")) {
            // Each value flag takes the next word and overwrites mount: with "-is_match a -check
            // b" the mount is "b" and both flags are set.
            mount = argv[++i];
            test_flag |= word == "-is_check";
            set_flag |= word == "-check";
            match |= word == "-is_match";
        }
    }

    // Precedence is test, then set, then match, whatever their order on the line; a line naming no
    // action answers -1.
    if (test_flag)
        return manually_manage_device(mount, 0);
    if (set_flag) {
        if (kill)
            kill_itunes();
        return manually_manage_device(mount, 1);
    }
    if (match)
        return is_match(mount);
    return -1;
}

} // namespace devlatch
