#pragma once
// Where a disc keeps its video: the one place that finds a disc's VIDEO_TS folder, for the
// disc reader, the DVD list and the title reading alike.

#include <string>

namespace velmora::media {

// The VIDEO_TS folder of place, whatever the case of its name ("VIDEO_TS", "video_ts", as
// some mounts and copies show it): place itself when it is one, else the folder of that name
// in it; empty when there is none.
std::string videoTsFolder(const std::string& place);

} // namespace velmora::media
