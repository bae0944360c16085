// A program linked with the allocation tracker that leaks or misreleases on request.
// It names each tracked block on standard error as "<what> <line> <size> <address>" so
// a test can compare the exit report with the truth.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

#include "devlatch/common_mutex.h"
#include "devlatch/track_new.h"

namespace {

void name_block(const char* what, int line, std::size_t size, const void* block) {
    std::fprintf(stderr, "%s %d %zu %" PRIXPTR "\n", what, line, size,
                 reinterpret_cast<std::uintptr_t>(block));
}

// Built before main, possibly before the tracker's own file is initialised, and
// released during exit: neither may be reported nor crash.
struct StaticHolder {
    char* block = TRACK_NEW char[24];
    ~StaticHolder() { delete[] block; }
} g_holder;

long* g_leaked = nullptr;

int leak() {
    const int line = __LINE__ + 1;
    g_leaked = TRACK_NEW long(7);
    name_block("leak", line, sizeof(long), g_leaked);
    return 0;
}

int wrong_release() {
    const int line = __LINE__ + 1;
    char* block = TRACK_NEW char[7];
    name_block("wrong", line, 7, block);
    // The single-object form for an array, on purpose; volatile keeps the compiler from
    // refusing the mismatch it can see.
    void* volatile hidden = block;
    ::operator delete(hidden);
    return 0;
}

int clean() {
    delete TRACK_NEW int(1);
    delete[] TRACK_NEW char[100];
    delete new int(2); // never recorded
    static StaticHolder late;
    return 0;
}

// A lock the process holds nests; a release by no owner must not open it to others.
int mutex() {
    CCommonMutex lock;
    lock.Unlock();
    lock.Lock();
    if (!lock.tryLock())
        return 1;
    lock.Unlock();
    const pid_t child = fork();
    if (child == 0)
        _exit(lock.tryLock() ? 1 : 0); // another process sees it taken
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 2;
    lock.Unlock();
    return lock.tryLock() ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "leak") == 0)
            status |= leak();
        else if (std::strcmp(argv[i], "wrong") == 0)
            status |= wrong_release();
        else if (std::strcmp(argv[i], "clean") == 0)
            status |= clean();
        else if (std::strcmp(argv[i], "mutex") == 0)
            status |= mutex();
    }
    return status;
}
