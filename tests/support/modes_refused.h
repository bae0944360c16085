#pragma once
// Runs the current test again in a child process of this program that meets file systems
// keeping no modes (FAT): refuse_modes is preloaded there, and modesRefused() is true.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/preload.h"

namespace velmora::testing {

// True in the child, where a mode change must be refused or the preload did not take.
inline bool modesRefused() {
    if (std::getenv("VELMORA_MODES_REFUSED") == nullptr)
        return false;
    errno = 0;
    EXPECT_TRUE(::fchmod(-1, 0) != 0 && errno == EPERM) << "refuse_modes is not preloaded";
    return true;
}

// The child's exit status is the test's outcome; its output joins this one.
inline void rerunWhereModesAreRefused() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string marker = "VELMORA_MODES_REFUSED=1";
    std::vector<std::string> preload = preloadEntries(VELMORA_REFUSE_MODES);
    std::vector<char*> env{marker.data()};
    for (std::string& entry : preload)
        env.push_back(entry.data());
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
}

} // namespace velmora::testing
