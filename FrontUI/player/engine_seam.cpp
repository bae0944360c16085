/*
 * Holds the hook table and a protected-file test that answers false, each a function-local static
 * built on first use.
 */
#include "FrontUI/player/engine_seam.h"

namespace velmora::player {

EngineSeam& engineSeam() {
    static EngineSeam seam;
    return seam;
}

std::function<bool(const QString&)>& protectedFileTest() {
    static std::function<bool(const QString&)> test = [](const QString&) { return false; };
    return test;
}

} // namespace velmora::player
