/*
 * Writes device volumes through libgpod and reads their databases back through libgpod's parser.
 * writeDevice sets up and parses a volume, rewrites one scratch source file for each track, copies
 * it onto the volume, then writes the database. readDevice parses a volume and lists each track
 * with its file and whether that file exists. Db frees the parsed database on every return path.
 */
#include "gpod_writer.h"

#include <gpod/itdb.h>

#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace velmora::testing::gpodw {

namespace {

// Owns the parsed database, so early failure returns never need to free it by hand.
struct Db {
    Itdb_iTunesDB* db = nullptr;
    ~Db() {
        if (db)
            itdb_free(db);
    }
};

bool writeBytes(const std::string& path, std::size_t n, unsigned seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xff);
    const bool ok = std::fwrite(bytes.data(), 1, n, f) == n;
    // The file is closed even when the write fell short, and both the write and the close must
    // succeed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

std::vector<MadeTrack> writeDevice(const std::string& volume, const std::string& name, int count,
                                   const char* model) {
    GError* err = nullptr;
    if (!itdb_init_ipod(volume.c_str(), model, name.c_str(), &err)) {
        if (err)
            g_error_free(err);
        return {};
    }
    Db d;
    d.db = itdb_parse(volume.c_str(), &err);
    if (!d.db) {
        if (err)
            g_error_free(err);
        return {};
    }
    // The seed depends only on count and name length, so the same call gives the same ids; 3
    // tracks named "Pod" seed 3 * 7919 + 3 = 23760.
    std::mt19937_64 random(count * 7919u + name.size());
    const std::string source = volume + "/.source.mp3";
    std::vector<MadeTrack> made;
    Itdb_Playlist* master = itdb_playlist_mpl(d.db);
    for (int i = 0; i < count; ++i) {
        // The source is rewritten for each track, 512 to 518 bytes long (512 + i % 7), with
        // contents that vary by i.
        if (!writeBytes(source, 512 + std::size_t(i % 7), unsigned(i)))
            return {};
        Itdb_Track* t = itdb_track_new();
        char title[32];
        std::snprintf(title, sizeof title, "Track %04d", i);
        t->title = g_strdup(title);
        t->artist = g_strdup("Banda");
        t->album = g_strdup("Costa");
        t->filetype = g_strdup("mp3");
        t->mediatype = ITDB_MEDIATYPE_AUDIO;
        t->year = 1990 + i % 20;
        t->tracklen = 1000;
        t->size = 512;
        // Setting the low bit keeps every id nonzero.
        t->dbid = t->dbid2 = random() | 1;
        itdb_track_add(d.db, t, -1);
        itdb_playlist_add_track(master, t, -1);
        if (!itdb_cp_track_to_ipod(t, source.c_str(), &err)) {
            if (err)
                g_error_free(err);
            return {};
        }
        gchar* file = itdb_filename_on_ipod(t);
        made.push_back({t->dbid, title, file ? file : ""});
        g_free(file);
    }
    std::remove(source.c_str());
    if (!itdb_write(d.db, &err)) {
        if (err)
            g_error_free(err);
        return {};
    }
    return made;
}

std::optional<std::vector<Listed>> readDevice(const std::string& volume) {
    GError* err = nullptr;
    Db d;
    d.db = itdb_parse(volume.c_str(), &err);
    // The error is freed whether or not parsing worked; only a null database counts as failure.
    if (err)
        g_error_free(err);
    if (!d.db)
        return std::nullopt;
    std::vector<Listed> out;
    for (GList* l = d.db->tracks; l; l = l->next) {
        auto* t = static_cast<Itdb_Track*>(l->data);
        Listed r;
        r.id = t->dbid;
        r.title = t->title ? t->title : "";
        r.year = t->year;
        gchar* file = itdb_filename_on_ipod(t);
        if (file) {
            r.file = file;
            struct stat st {};
            r.fileExists = ::stat(file, &st) == 0;
        } else if (t->ipod_path) {
            // itdb_filename_on_ipod answers nothing for a file that is gone.
            gchar* rel = g_strdup(t->ipod_path);
            // The path is converted in place and appended to the volume.
            itdb_filename_ipod2fs(rel);
            r.file = volume + rel;
            g_free(rel);
        }
        g_free(file);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace velmora::testing::gpodw
