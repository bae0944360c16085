#include "FrontUI/player/engine_seam.h"

#include "FrontUI/access/protected_files.h"

namespace velmora::player {

EngineSeam& engineSeam() {
    static EngineSeam seam;
    return seam;
}

std::function<bool(const QString&)>& protectedFileTest() {
    static std::function<bool(const QString&)> test = [](const QString& path) {
        return access::isDRMFile(path);
    };
    return test;
}

} // namespace velmora::player
