// Stands in for killall: appends its arguments, one a line, to $DEVLATCH_KILL_LOG and
// answers 1 as killall does when there is nothing to end.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("DEVLATCH_KILL_LOG");
    if (std::FILE* out = log ? std::fopen(log, "a") : nullptr) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
    }
    return 1;
}
