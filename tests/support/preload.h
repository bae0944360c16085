#pragma once
// Environment entries that preload a test shim into a child. Under AddressSanitizer the
// sanitizer's runtime must otherwise come first among preloaded libraries, and the child
// would die before its first line.

#include <cstdlib>
#include <string>
#include <vector>

namespace velmora::testing {

inline std::vector<std::string> preloadEntries(const std::string& library) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    return {"LD_PRELOAD=" + library, "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

} // namespace velmora::testing
