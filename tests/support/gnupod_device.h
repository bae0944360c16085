#pragma once

// Device volumes written by GNUpod's own tools (gnupod_INIT, gnupod_addsong, mktunes), a writer
// independent of libgpod. Every such player names itself "GNUpod 0.99.8", carries library ID 0
// and numbers its tracks from 1, so two of them look alike in every field but their volume.

#include <optional>
#include <string>
#include <vector>

namespace velmora::testing::gnupod {

struct Made {
    std::string volume;
    // The tools' combined output, for a failing test's message.
    std::string log;
};

// Makes volumesFolder/name (which must not exist yet) as a GNUpod player holding `files` (media
// files added in this order, their tags read by GNUpod); nullopt when a tool failed, with the
// reason on standard error.
std::optional<Made> makeDevice(const std::string& volumesFolder, const std::string& name,
                               const std::vector<std::string>& files = {});

// Adds more files to a GNUpod player and rewrites its database with mktunes.
bool addFiles(const std::string& volume, const std::vector<std::string>& files);

// Deletes the songs whose title matches (a Perl regular expression) with gnupod_search and
// rewrites the database with mktunes, which numbers the tracks left afresh.
bool removeSongs(const std::string& volume, const std::string& titlePattern);

} // namespace velmora::testing::gnupod
