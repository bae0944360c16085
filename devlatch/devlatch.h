#pragma once

#include <cstdint>
#include <string>

// Mode 0 tests the device's manual-management flag (1 set, 0 not set), mode 1 sets it
// (0 done); -1 on any failure.
int manually_manage_device(const std::string& mount, int mode);

// The library identity the device was last synchronised with; 0 when unreadable.
std::uint64_t get_device_libraryID(const std::string& mount);
// The identity of the current user's media library; 0 when unreadable.
std::uint64_t get_itunes_libraryID();
std::uint64_t rev8(std::uint64_t value);

namespace devlatch {

// 1 when the device belongs to the user's library, 0 when not, -1 for a refused name.
int is_match(const std::string& mount);

// Runs "killall iTunes" and waits for it; its outcome does not matter.
void kill_itunes();

// The whole command line; answers the exit status.
int run(int argc, const char* const* argv);

} // namespace devlatch
