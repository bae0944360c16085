/*
 * Finds a disc's VIDEO_TS folder whatever the case of its name: the given place when it is one,
 * else a child named exactly VIDEO_TS, else the first child whose upper-cased name matches.
 */
#include "platform/media/disc_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace velmora::media {

namespace {

bool namedVideoTs(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name == "VIDEO_TS";
}

} // namespace

std::string videoTsFolder(const std::string& place) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path at(place);
    // A trailing separator leaves an empty file name, so "/mnt/disc/" becomes "/mnt/disc" and its
    // own name can be tested.
    if (at.has_filename() == false)
        at = at.parent_path();
    if (namedVideoTs(at) && fs::is_directory(at, error))
        return at.string();
    // The exact name first: a disc that holds both spellings is read as its makers named it.
    if (fs::is_directory(at / "VIDEO_TS", error))
        return (at / "VIDEO_TS").string();
    // When the folder cannot be listed, the error code ends the loop at once and the result is
    // empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(at, error))
        if (namedVideoTs(entry.path()) && entry.is_directory(error))
            return entry.path().string();
    return {};
}

} // namespace velmora::media
