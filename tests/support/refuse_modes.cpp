// Preloaded to make a program meet a file system that keeps no modes, as FAT is: every mode
// change answers EPERM, as the kernel's FAT driver does with a mode it cannot store.
#include <cerrno>
#include <sys/stat.h>

extern "C" {

int fchmod(int, mode_t) {
    errno = EPERM;
    return -1;
}

int chmod(const char*, mode_t) {
    errno = EPERM;
    return -1;
}

int fchmodat(int, const char*, mode_t, int) {
    errno = EPERM;
    return -1;
}
}
