#pragma once

// What the transfer code and the player ask of the library about its own state.

#include <QString>

namespace velmora::access {

// The probe file shipped in the resources.
QString probeFilePath();

// YES when the library keeps its own copy of an added file (or the probe could not be added).
bool IM_ZUV_IsiTunesCopyFiles();
// Pauses the library's playback; script errors pass on.
bool IM_ZUV_PauseiTuens();

} // namespace velmora::access
