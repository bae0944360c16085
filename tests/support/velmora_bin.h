#pragma once
// Where tests find devlatch and the other tools: $VELMORA_BIN (as CTest sets it), else the
// build's bin folder beside the folder of the running test program, so a test program run
// by hand finds them too.

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace velmora::testing {

inline constexpr const char* kVelmoraBinHint =
    "tool not found: set VELMORA_BIN to the folder holding the built tools (build/bin)";

// The folder holding tool, or an empty path when it is nowhere to be found.
inline std::filesystem::path velmoraBin(const char* tool) {
    namespace fs = std::filesystem;
    if (const char* bin = std::getenv("VELMORA_BIN"); bin && *bin)
        return bin;
    std::error_code ec;
    const fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec)
        return {};
    for (const fs::path& folder : {here, here.parent_path() / "bin"})
        if (fs::is_regular_file(folder / tool, ec))
            return folder;
    return {};
}

} // namespace velmora::testing
