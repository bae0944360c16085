// Files on a device volume are input from outside: any of them may be a link out of the
// volume, a pipe that never answers or a file of gigabytes. Every open of a device file by
// this library goes through here: the last component is never followed, its folder must
// resolve inside the volume, nothing blocks, and only regular files of a bounded size pass.
#pragma once

#include "devicefile/devicefile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace device_file {

// No real track or photo database comes near this; a larger one is refused unread, by every
// reader of the device alike.
constexpr uint64_t max_database_bytes = devicefile::kMaxDatabaseBytes;
// Thumbnail files are addressed by 32-bit offsets.
constexpr uint64_t max_thumbnail_file_bytes = 0xFFFFFFFFu;
// A thumbnail kept as a picture file of its own.
constexpr uint64_t max_picture_bytes = uint64_t{64} << 20;
// A picture the user adds: far above any camera's photo, far below what decoding could hold.
constexpr uint64_t max_source_picture_bytes = uint64_t{512} << 20;

// The volume that holds a file of the device's layout: the folder above the nearest
// "iPod_Control", "iTunes_Control" or "Photos" in the path; the file's own folder when there
// is none.
std::string volume_of(const std::string& path);

// The folder of path, opened once it resolves inside the volume (no check for an empty
// volume); *leaf receives the last component. -1 with errno set (EACCES: outside).
int open_folder(const std::string& volume, const std::string& path, std::string* leaf);

// Opens a device file for reading: -1 with errno set when it is a link (ELOOP), outside the
// volume (EACCES), not a regular file (EINVAL, EISDIR) or larger than max_bytes (EFBIG).
// *size receives its size.
int open_read(const std::string& volume, const std::string& path, uint64_t max_bytes,
              uint64_t* size);

// The whole file, under the same rules; false with errno set, out emptied.
bool read_whole(const std::string& volume, const std::string& path, uint64_t max_bytes,
                std::vector<uint8_t>& out);

// Checks a file opened without blocking, as open_read does: fd when it is a regular file of
// at most max_bytes (*size receives its size), else closed and -1 with errno set.
int checked_regular(int fd, uint64_t max_bytes, uint64_t* size);

// Reads the whole of a checked file of size bytes and closes it; false with errno set, out
// emptied.
bool read_opened(int fd, uint64_t size, std::vector<uint8_t>& out);

// Reads exactly len bytes at offset; false on a short read.
bool read_at(int fd, uint8_t* out, size_t len, uint64_t offset);

// Writes every byte, retrying short writes; false on the first failure.
bool write_all(int fd, const uint8_t* data, size_t len);

// Opens a device file for writing with the open flags given (O_WRONLY, O_CREAT, O_APPEND,
// O_EXCL...), under the same rules as a read but for the size.
int open_write(const std::string& volume, const std::string& path, int flags, mode_t mode);

} // namespace device_file
