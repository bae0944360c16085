// device_tracks VOLUME: the track files the device database names, read twice, by our own
// reader (bare locations between the lines "ours-begin" and "ours-end") and by libgpod
// ("gpod LOCATION TITLE", tab separated); locations are relative to the volume and start
// with "/". Exits 1 when either reader fails.

#include "ipoddb_api/iPodDBControl.h"

#include <gpod/itdb.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: device_tracks VOLUME\n");
        return 2;
    }
    const std::string volume = argv[1];
    CiPodDBControl ours;
    if (ours.Read((volume + "/iPod_Control/iTunes").c_str()) <= 0) {
        std::fprintf(stderr, "our reader cannot read the database of %s\n", volume.c_str());
        return 1;
    }
    std::fflush(stdout);
    std::printf("ours-begin\n");
    ours.debug_info();
    std::printf("ours-end\n");

    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_parse(volume.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "libgpod cannot read the database of %s: %s\n", volume.c_str(),
                     error ? error->message : "?");
        if (error)
            g_error_free(error);
        return 1;
    }
    for (GList* node = db->tracks; node; node = node->next) {
        const auto* track = static_cast<const Itdb_Track*>(node->data);
        std::string location = track->ipod_path ? track->ipod_path : "";
        for (char& c : location)
            if (c == ':')
                c = '/';
        std::printf("gpod\t%s\t%s\n", location.c_str(), track->title ? track->title : "");
    }
    itdb_free(db);
    return 0;
}
