// Preloaded into devlatch to make it meet a file system without hard links, as FAT is:
// link() answers EPERM. With VELMORA_REFUSE_RENAME_FLAGS set, renameat2() refuses its flags
// too, as FUSE file systems and older kernels do.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

int link(const char*, const char*) {
    errno = EPERM;
    return -1;
}

int linkat(int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
    if (flags != 0 && std::getenv("VELMORA_REFUSE_RENAME_FLAGS")) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}
}
