#include "devlatch/devlatch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devlatch/device_files.h"

namespace {

constexpr char kFlagSet = 'A';
constexpr std::size_t kFlagOffset = 22;
constexpr std::size_t kDeviceIdOffset = 12;
constexpr std::size_t kLibraryIdOffset = 52;
constexpr std::size_t kLibraryMinSize = 61;

std::uint64_t read_le64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

namespace {

// Tests or sets the flag in the preferences file that is open; writes only through a file
// opened for writing.
int manage_flag(const std::string& mount, int mode, const devlatch::OpenFile& file, bool writable) {
    const auto bytes = devlatch::read_whole(file);
    if (!bytes)
        return -1;

    const std::string_view text(bytes->data.get(), bytes->size);
    const std::size_t key = text.find("<key>iPodPrefs</key>");
    if (key == std::string_view::npos)
        return -1;
    const std::size_t data = text.find("<data>", key);
    if (data == std::string_view::npos || data + kFlagOffset >= text.size())
        return -1;
    const std::size_t flag = data + kFlagOffset;
    const bool set = text[flag] == kFlagSet;

    if (mode == 0) {
        std::printf(set ? "device : %s--- has check to manually manage\n"
                        : "device : %s--- not check to manually manage\n",
                    mount.c_str());
        return set ? 1 : 0;
    }
    if (set)
        return 0;
    if (!writable)
        return -1;
    // The one byte changes in place, through the file that was read: the file is never
    // truncated, and the write counts only once it reached the device.
    if (!file.write_at(flag, &kFlagSet, 1))
        return -1;
    std::printf("device : %s--- success modify to manually manage\n", mount.c_str());
    return 0;
}

// The preference file as a device's own software first writes it: manual management off.
std::string fresh_prefs() {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                       "<dict>\n\t<key>iPodPrefs</key>\n\t<data>\n\t";
    std::string data(64, 'A');
    // "<data>\n\t" takes 8 of the 22 characters.
    data[kFlagOffset - 8] = 'B';
    return text + data + "\n\t</data>\n</dict>\n</plist>\n";
}

} // namespace

int manually_manage_device(const std::string& mount, int mode) {
    if (!devlatch::is_valid_mount_name(mount))
        return -1;
    if (mode != 0) {
        // A device set up by other software has no preference file yet.
        devlatch::create_device_itunes_file(mount, "iTunesPrefs.plist", fresh_prefs());
        if (const auto file = devlatch::open_device_itunes_file(mount, "iTunesPrefs.plist", true,
                                                                devlatch::kMaxPrefsSize))
            return manage_flag(mount, mode, *file, true);
        // A read-only file whose flag is already set needs no writing: it is read as it is.
    }
    const auto file = devlatch::open_device_itunes_file(mount, "iTunesPrefs.plist", false,
                                                        devlatch::kMaxPrefsSize);
    if (!file)
        return -1;
    return manage_flag(mount, mode, *file, false);
}

std::uint64_t get_device_libraryID(const std::string& mount) {
    if (!devlatch::is_valid_mount_name(mount))
        return 0;
    const auto file =
        devlatch::open_device_itunes_file(mount, "iTunesPrefs", false, devlatch::kMaxPrefsSize);
    unsigned char bytes[8];
    if (!file || !file->read_at(kDeviceIdOffset, bytes, sizeof bytes))
        return 0;
    return read_le64(bytes);
}

std::uint64_t get_itunes_libraryID() {
    const char* home = std::getenv("HOME");
    if (!home)
        return 0;
    const auto bytes = devlatch::read_whole_file(std::filesystem::path(home) / "Music" / "iTunes" /
                                                     "iTunes Library",
                                                 devlatch::kMaxLibraryFileSize);
    if (!bytes)
        return 0;
    if (bytes->size < kLibraryMinSize) {
        std::printf("bad file");
        return 0;
    }
    return rev8(
        read_le64(reinterpret_cast<const unsigned char*>(bytes->data.get()) + kLibraryIdOffset));
}

std::uint64_t rev8(std::uint64_t value) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i, value >>= 8)
        reversed = (reversed << 8) | (value & 0xff);
    return reversed;
}

namespace devlatch {

int is_match(const std::string& mount) {
    if (!is_valid_mount_name(mount))
        return -1;
    return get_device_libraryID(mount) == get_itunes_libraryID() ? 1 : 0;
}

} // namespace devlatch
