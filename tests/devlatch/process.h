#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace devlatch_test {

struct ProcessResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program directly (no shell) in the given folder with exactly the given
// environment ("NAME=value" entries) and collects both output streams. A program still
// running after timeout is killed and reported with status -1.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::filesystem::path& cwd,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh empty folder under the system's temporary folder.
std::filesystem::path make_temp_folder();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

} // namespace devlatch_test
