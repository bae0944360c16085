// shared_file_device VOLUME SONG
// Writes, through libgpod alone, a device at VOLUME whose two tracks "First Copy" and
// "Second Copy" list one file, SONG copied onto it: a database in a shape other writers leave.

#include <gpod/itdb.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shared_file_device VOLUME SONG\n");
        return 2;
    }
    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_new();
    itdb_set_mountpoint(db, argv[1]);
    Itdb_Playlist* master = itdb_playlist_new("Shared", FALSE);
    itdb_playlist_set_mpl(master);
    itdb_playlist_add(db, master, -1);
    Itdb_Track* tracks[2] = {itdb_track_new(), itdb_track_new()};
    const char* titles[2] = {"First Copy", "Second Copy"};
    for (int i = 0; i < 2; ++i) {
        tracks[i]->title = g_strdup(titles[i]);
        tracks[i]->artist = g_strdup("Tester");
        tracks[i]->filetype = g_strdup("MPEG audio file");
        tracks[i]->tracklen = 2000;
        itdb_track_add(db, tracks[i], -1);
        itdb_playlist_add_track(master, tracks[i], -1);
    }
    if (!itdb_cp_track_to_ipod(tracks[0], argv[2], &error)) {
        std::fprintf(stderr, "copy: %s\n", error ? error->message : "?");
        return 1;
    }
    tracks[1]->ipod_path = g_strdup(tracks[0]->ipod_path);
    tracks[1]->size = tracks[0]->size;
    tracks[1]->transferred = TRUE;
    if (!itdb_write(db, &error)) {
        std::fprintf(stderr, "write: %s\n", error ? error->message : "?");
        return 1;
    }
    itdb_free(db);
    return 0;
}
