#pragma once
// Device volumes written by libgpod alone, and their databases read back by libgpod's own
// parser: what another writer leaves and what any other reader sees. Qt-free, as glib's
// headers and Qt's keywords do not mix.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing::gpodw {

struct MadeTrack {
    std::uint64_t id = 0;
    std::string title;
    std::string file; // absolute path on the volume
};

// A volume as libgpod sets one up (no preference files), holding `count` music tracks
// "Track 0001"... each with a small file of its own; empty on failure.
std::vector<MadeTrack> writeDevice(const std::string& volume, const std::string& name, int count,
                                   const char* model = "MA450");

struct Listed {
    std::uint64_t id = 0;
    std::string title;
    int year = 0;
    std::string file;
    bool fileExists = false;
};

// The tracks of the volume's database as itdb_parse reads them; nothing when it cannot.
std::optional<std::vector<Listed>> readDevice(const std::string& volume);

} // namespace velmora::testing::gpodw
