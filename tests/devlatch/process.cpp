/*
 * Runs a program as a child process for the devlatch tests, with no shell, a given folder and an
 * exact environment. It forks, sends the child's stdout and stderr into two pipes and reads both
 * until they close or a deadline passes. On timeout it kills the child with SIGKILL. Small helpers
 * make a temporary folder and read or write whole files.
 */
#include "devlatch/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace devlatch_test {

namespace {

// The pointers refer to the strings' own buffers, so items must outlive the result. The trailing
// null ends the list, as execve requires.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> pointers;
    for (auto& item : items)
        pointers.push_back(item.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Collects both streams until they close; false when the deadline came first.
bool drain(int (&fds)[2], std::string (&sinks)[2], std::chrono::steady_clock::time_point deadline) {
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    // Counts the streams still open; the loop ends when both have closed.
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline, the read ends still open are closed and false is returned, so the
        // caller kills the child.
        if (left.count() <= 0) {
            for (const pollfd& p : polls)
                if (p.fd >= 0)
                    close(p.fd);
            return false;
        }
        // Waits no longer than the time left. An interrupted poll is retried with a freshly
        // computed remainder.
        if (poll(polls, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, since a read returning 0 there is how end of
            // stream is noticed.
            if (polls[i].fd < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i].append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(polls[i].fd);
                polls[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::filesystem::path& cwd, std::chrono::milliseconds timeout) {
    // argv[0] is the program's path, followed by the caller's arguments.
    std::vector<std::string> argv_items{program.string()};
    argv_items.insert(argv_items.end(), args.begin(), args.end());
    // Copied because c_strings needs writable strings.
    std::vector<std::string> env_items = env;
    const std::vector<char*> argv = c_strings(argv_items);
    const std::vector<char*> envp = c_strings(env_items);
    // Every string the child needs is built before fork, so the child allocates nothing.
    const std::string path = program.string();
    const std::string folder = cwd.string();

    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. dup2 clears the flag on
    // descriptors 1 and 2, so only those survive exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (chdir(folder.c_str()) != 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0)
            _exit(127);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Without closing the parent's write ends, drain would never see end of stream.
    close(out_pipe[1]);
    close(err_pipe[1]);
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string sinks[2];
    const bool finished = drain(fds, sinks, std::chrono::steady_clock::now() + timeout);
    if (!finished)
        kill(child, SIGKILL);

    ProcessResult result;
    result.out = std::move(sinks[0]);
    result.err = std::move(sinks[1]);
    int status = 0;
    // Reaping also follows a kill, so no zombie is left. An interrupted wait is retried.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return result;
    }
    // A timed-out or signalled child keeps status -1.
    if (finished && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::filesystem::path make_temp_folder() {
    // mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern itself becomes
    // the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "devlatch-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parent folders are created first, so device layouts can be written in one call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace devlatch_test
