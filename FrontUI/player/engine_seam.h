#pragma once
// The few player-engine and decoder calls MyPlayer makes, behind hooks until the engine
// joins this library; tests set them to count calls.

#include <QString>

#include <functional>

namespace velmora::player {

struct EngineSeam {
    std::function<void*()> create;               // VPCreate
    std::function<void(void*)> destroy;          // VPDestroy
    std::function<void(void*)> destroyDvdDecoder; // KYXDVDDecoderDestroy
    std::function<void(void*)> destroyVideoDecoder; // WVDDestroy
    std::function<void(void*)> destroyAudioDecoder; // WADDestroy
};

// The hooks in use; empty ones do nothing (and a missing engine gives no player handle).
EngineSeam& engineSeam();

// YES for a copy-protected media file; answers NO until the protected-file test is linked.
std::function<bool(const QString&)>& protectedFileTest();

} // namespace velmora::player
