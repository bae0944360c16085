// The one rule every reader of a device's files keeps (the database library, devlatch and the
// media library service): a device volume is input from outside, so any file on it may be a
// link out of the volume, a pipe that never answers or a file of gigabytes. The last
// component is never followed, its folder must resolve inside the volume, nothing blocks, and
// only a regular file no larger than a real one of its kind passes.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace devicefile {

// No real track or photo database comes near this; a larger one is refused unread.
inline constexpr uint64_t kMaxDatabaseBytes = uint64_t{1} << 30;
// Nor a preference file or record near this.
inline constexpr uint64_t kMaxPrefsBytes = uint64_t{64} << 20;

// The folder of path, opened once it resolves inside the volume (an empty volume: anywhere);
// *leaf receives the last component. -1 with errno set (EACCES: outside).
int open_folder(const std::string& volume, const std::string& path, std::string* leaf);

// Opens a device file with the open flags given (O_RDONLY, O_RDWR, O_WRONLY | O_CREAT...): -1
// with errno set when it is a link (ELOOP), outside the volume (EACCES), not a regular file
// (EINVAL, EISDIR) or larger than max_bytes (EFBIG). *size receives its size.
int open_checked(const std::string& volume, const std::string& path, int flags, mode_t mode,
                 uint64_t max_bytes, uint64_t* size);

// Checks a file opened without blocking, as open_checked does: fd when it is a regular file of
// at most max_bytes, else closed and -1 with errno set.
int checked_regular(int fd, uint64_t max_bytes, uint64_t* size);

// Puts the finished file `from` in place under `to`, which must not exist: nothing that
// appeared there meanwhile is replaced. A hard link where the file system makes them, else a
// rename that refuses to replace (FAT has no links), else, where even that flag is refused
// (FUSE, older kernels), a test for the name and a plain rename. Either way `from` is gone on
// success; on failure it stays, errno set (EEXIST: the name is taken).
bool place_new(const std::string& from, const std::string& to);
// The same without the link: a rename that never replaces.
bool rename_new(const std::string& from, const std::string& to);

// Gives the open file the mode where the file system keeps modes; one that keeps none (FAT)
// refuses to change them, which is no failure.
bool set_mode_where_kept(int fd, mode_t mode);

} // namespace devicefile
