#pragma once
// One conversion: the task's program demuxed and decoded, scaled, re-timed, resampled,
// encoded and muxed into the output file. Built as the converter's engine module, loaded
// once the converter has said hello, so the codec libraries' loading does not delay it.

#include "platform/media/converter/control.h"
#include "platform/media/task_item.h"

#include <cstddef>
#include <string>

namespace velmora::converter {

// Converts; on failure answers false with a reason and leaves no output behind.
bool convert(const media::TaskItem& task, Control& control, std::string* error);

// The module's entry, found by name; the reason goes to `error` (NUL-terminated).
inline constexpr const char* kEngineModule = "FarconvoyEngine.so";
inline constexpr const char* kEngineEntry = "farconvoyConvert";
using EngineEntry = bool (*)(const media::TaskItem* task, Control* control, char* error,
                             std::size_t errorSize);

} // namespace velmora::converter
