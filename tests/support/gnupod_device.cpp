/*
 * Builds and edits test players with GNUpod's command-line tools. Each public function goes
 * through run. run spawns a tool by PATH search with no shell, gives it an empty input and
 * collects its output into a log. addAndWrite adds songs only when there are files, then rebuilds
 * the database with mktunes in any case. makeDevice creates the volume folder, initialises it and
 * then adds; on any failure the gathered log goes to standard error and nothing is returned.
 */
#include "support/gnupod_device.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

// Passed to posix_spawnp so that the tools inherit this process's environment.
extern char** environ;

namespace velmora::testing::gnupod {
namespace {

// Runs a tool by argument vector, no shell, standard input empty (gnupod_INIT waits for Enter
// on a terminal), output gathered into `log`.
bool run(const std::vector<std::string>& args, std::string& log) {
    int out[2];
    // One pipe takes both standard output and standard error, so the log keeps them interleaved as
    // the tool wrote them.
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child must not hold the read end open. Together with the parent closing the write end
    // after the spawn, this lets read see end of file once the tool exits.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]; rc is its own error number, not the tool's exit
    // status.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If this end stayed open in the parent, the read loop below would never see end of file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        log += args[0] + ": cannot start\n";
        return false;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        log.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // The child is reaped only after the pipe is drained, so a tool with a lot of output cannot
    // stall on a full pipe.
    waitpid(pid, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
        log += args[0] + ": exit " + std::to_string(WEXITSTATUS(status)) + "\n";
    return ok;
}

bool addAndWrite(const std::string& volume, const std::vector<std::string>& files,
                 std::string& log) {
    if (!files.empty()) {
        std::vector<std::string> args{"gnupod_addsong", "-m", volume};
        args.insert(args.end(), files.begin(), files.end());
        if (!run(args, log))
            return false;
    }
    // mktunes runs even when no files were given, so a freshly initialised player still gets its
    // database written.
    return run({"mktunes", "-m", volume}, log);
}

} // namespace

std::optional<Made> makeDevice(const std::string& volumesFolder, const std::string& name,
                               const std::vector<std::string>& files) {
    Made made{volumesFolder + "/" + name, {}};
    // mkdir fails on an existing folder, which enforces the must-not-exist rule on the name.
    if (mkdir(made.volume.c_str(), 0755) != 0) {
        std::cerr << "gnupod: cannot make " << made.volume << "\n";
        return std::nullopt;
    }
    if (!run({"gnupod_INIT", "-m", made.volume}, made.log) ||
        !addAndWrite(made.volume, files, made.log)) {
        std::cerr << made.log;
        return std::nullopt;
    }
    return made;
}

bool addFiles(const std::string& volume, const std::vector<std::string>& files) {
    std::string log;
    if (addAndWrite(volume, files, log))
        return true;
    std::cerr << log;
    return false;
}

bool removeSongs(const std::string& volume, const std::string& titlePattern) {
    std::string log;
    // The second tool runs only if the first succeeded, and both append to the same log.
    if (run({"gnupod_search", "-m", volume, "-t", titlePattern, "--delete"}, log) &&
        run({"mktunes", "-m", volume}, log))
        return true;
    std::cerr << log;
    return false;
}

} // namespace velmora::testing::gnupod
