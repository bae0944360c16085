// File helpers of the photo library: whole-file reads, checked writes, and files that are
// replaced only by renaming a temporary file whose content was written whole. Writes take the
// device volume the file must lie in (device_file's rules); an empty volume is not checked.
#pragma once

#include "ipoddb_api/device_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace photo_files {

// The whole of a picture file on the computer, links followed: a regular file of at most
// device_file::max_source_picture_bytes, opened without waiting on a pipe. false when it
// cannot be opened or read; errno tells which.
bool read_whole(const char* path, std::vector<uint8_t>& out);

using device_file::write_all;

// Copies len bytes from src at offset to the end of dst; false on a short read or write.
bool copy_range(int src, uint64_t offset, uint64_t len, int dst);

// A temporary file beside the target, renamed over it by commit; removed if never committed.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;

    bool open(const std::string& target, const std::string& volume = {});
    int fd() const { return fd_; }
    bool write(const uint8_t* data, size_t len) { return write_all(fd_, data, len); }
    // Closes the temporary file, flushing it to the device first when durable; false when
    // any of it failed.
    bool close(bool durable = true);
    // Renames the closed temporary file over the target.
    bool commit();
    void abort();

private:
    // The target's folder stays open, so the temporary file and the rename stay in it.
    int folder_ = -1;
    std::string leaf_;
    std::string temp_;
    int fd_ = -1;
};

// Files moved aside under a hidden name in their own folder, so that a change of several
// files can be undone as a whole: restore puts every one back (over whatever took its place),
// drop removes them. An object neither restored nor dropped restores on destruction.
class AsideFiles {
public:
    // The hidden name is "." + the file's name + suffix: objects with different suffixes can
    // hold files of the same names.
    explicit AsideFiles(std::string volume, std::string suffix = ".aside")
        : volume_(std::move(volume)), suffix_(std::move(suffix)) {}
    ~AsideFiles();
    AsideFiles(const AsideFiles&) = delete;
    AsideFiles& operator=(const AsideFiles&) = delete;

    // A file that is not there is nothing to move (true); anything but a regular file or a
    // link is refused (false, errno set).
    bool moveAside(const std::string& path);
    // Whether the file at path, as given to moveAside, is held here.
    bool holds(const std::string& path) const;
    // Takes over the files other holds; both must use the same suffix.
    void adopt(AsideFiles& other);
    bool empty() const { return moved_.empty(); }
    // false when some file could not be put back.
    bool restore();
    void drop();

private:
    struct Moved {
        int folder;
        std::string leaf;
        std::string path;
    };
    std::string asideName(const std::string& leaf) const { return "." + leaf + suffix_; }
    void close();

    std::string volume_;
    std::string suffix_;
    std::vector<Moved> moved_;
};

// Replaces path with the bytes, through a temporary file.
bool replace_file(const std::string& path, const uint8_t* data, size_t len, bool durable = true,
                  const std::string& volume = {});

// Creates path with the bytes; never touches an existing file (false when it exists).
bool create_file(const std::string& path, const uint8_t* data, size_t len,
                 const std::string& volume = {});

} // namespace photo_files
