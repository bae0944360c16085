// gpod_fixture --volumes DIR --name NAME --shape SHAPE [--tracks N] [--device-name TEXT]
// Makes DIR/NAME as a device written by libgpod in one of the shapes real devices come in and
// prints the volume's path. The device is named NAME unless TEXT names it (a device's name may
// hold what a folder's cannot).

#include "tests/support/gpod_device.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace gpod = velmora::testing::gpod;

namespace {

// Prints the accepted options and answers exit status 2, which every rejected command line
// returns.
int usage() {
    std::fprintf(stderr, "usage: gpod_fixture --volumes DIR --name NAME --shape "
                         "noprefs|prefs|playcounts|photos|longtags|unicode|distinct|oddtexts|large "
                         "[--tracks N] [--device-name TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string volumes, name, shape, deviceName;
    // Stays -1 unless --tracks is given; each shape then uses its own default count.
    int tracks = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Every option takes the word after it as its value, so an option at the very end with
        // nothing after it is refused; a repeated option keeps its last value.
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (word == "--volumes") {
            volumes = value;
        } else if (word == "--name") {
            name = value;
        } else if (word == "--device-name") {
            deviceName = value;
        } else if (word == "--shape") {
            shape = value;
        } else if (word == "--tracks") {
            char* end = nullptr;
            const long n = std::strtol(value, &end, 10);
            // Refuses an empty value, trailing characters and counts outside 0 to 1000000: for
            // "12x" strtol stops at 'x', so *end is not the terminator.
            if (*value == '\0' || *end != '\0' || n < 0 || n > 1000000)
                return usage();
            tracks = static_cast<int>(n);
        } else {
            return usage();
        }
    }
    // NAME becomes one folder inside DIR, so a '/' in it is refused; a missing or unknown --shape
    // falls through to usage below.
    if (volumes.empty() || name.empty() || name.find('/') != std::string::npos)
        return usage();

    auto count = [&](int fallback) { return tracks < 0 ? fallback : tracks; };
    gpod::Device device;
    if (shape == "noprefs") {
        device = gpod::withoutPreferences(count(5));
    } else if (shape == "prefs") {
        device = gpod::withoutPreferences(count(5));
        device.preferenceFiles = true;
    } else if (shape == "playcounts") {
        // This shape and photos, unicode and oddtexts take no count, so --tracks does nothing for
        // them.
        device = gpod::withPlayCountsAndOnTheGo();
    } else if (shape == "photos") {
        device = gpod::withPhotoAlbums();
    } else if (shape == "longtags") {
        device = gpod::withLongTags(count(20));
    } else if (shape == "unicode") {
        device = gpod::withBothUnicodeForms();
    } else if (shape == "distinct") {
        device = gpod::distinctFiles(count(20));
    } else if (shape == "oddtexts") {
        device = gpod::withOddTexts();
    } else if (shape == "large") {
        device = gpod::large(count(50000));
    } else {
        return usage();
    }
    // Empty when --device-name was not given; set after the shape so every shape takes it.
    device.name = deviceName;
    const auto made = gpod::makeDevice(volumes, name, device);
    if (!made) {
        std::fprintf(stderr, "cannot make the device %s in %s\n", name.c_str(), volumes.c_str());
        return 1;
    }
    // Only the volume's path goes to stdout, so a caller can capture it; errors go to stderr with
    // status 1.
    std::printf("%s\n", made->volume.c_str());
    return 0;
}
