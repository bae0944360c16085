#pragma once
// The player engine: one player per VPCreate, each with a thread of its own that demuxes,
// decodes and presents what its decoders give. Sound goes to an audio sink and drives the
// clock; without sound the wall clock does. The engine reports to one callback, always
// from its own thread: message 3025 with wparam 1 about every 200 ms while playing, and
// with wparam 2 once when playback stops (end of media, or VPStop).

#include "platform/media/decoder.h"
#include "platform/media/video_sink.h"

#include <cstdint>

namespace velmora::media {

struct Player;

inline constexpr std::uint32_t kPlayerMessage = 3025;
inline constexpr std::uintptr_t kPlayerPlaying = 1;
inline constexpr std::uintptr_t kPlayerStopped = 2;

// States as VPIsActivate answers them.
inline constexpr int kPlayerStateStopped = 0;
inline constexpr int kPlayerStatePlaying = 1;
inline constexpr int kPlayerStatePaused = 2;

using PlayerCallback = int (*)(void* user, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam);

Player* VPCreate();
// Ends the player's thread. No callback and no frame comes once it returns; one in flight
// is waited for. Attached decoders stay the caller's. Null accepted.
void VPDestroy(Player* player);

// Attaches the host's frame sink; answers the view's ID (never 0), or 0 without a sink.
// The rectangle (left, top, right, bottom) and the two integers are the host's business.
std::uint32_t VPCreateViewEx(Player* player, FrameSink* sink, const std::int32_t* rect,
                             int reserved, int visible);
// The sink of that view, or null.
FrameSink* VPGetPlayerHwnd(Player* player, std::uint32_t viewId);
// Detaches the sink; no frame reaches it once this returns.
void VPDestroyView(Player* player, std::uint32_t viewId);

void VPSetCallBackPtr(Player* player, PlayerCallback callback);
void VPSetCallBack(Player* player, void* user);

// Either may be null; (0, 0) detaches. Once this returns the engine never touches the
// decoders it held before, so the caller may free them. New decoders play from their
// start, or from the played time when the player is playing or paused.
void VPSetDecoder(Player* player, VideoDecoder* video, AudioDecoder* audio);

// From stopped: from the start (or from where a seek put it); from paused: resumes.
void VPPlay(Player* player);
void VPPause(Player* player);
void VPResume(Player* player);
// Stops and rewinds; a playing or paused player has made its stop callback when this
// returns.
void VPStop(Player* player);
// To the picture shown at that time; `accurate` is kept for callers (always to the frame).
void VPSeek(Player* player, double seconds, int accurate);
// Shows the current picture again.
void VPUpdate(Player* player);
double VPGetPlayedTime(Player* player);
int VPIsActivate(Player* player);

} // namespace velmora::media
