#pragma once
// Start-up of the media layer. Each call may be made again and from any thread; the
// conversion side repeats them before it asks for encoders.

#include <string>

namespace velmora::media {

// Keeps the application's executable folder; 0, or -1 for an unusable path.
int SetAppPath(const wchar_t* path);
// Sends the libraries' own messages (warnings and worse) to the application's log. The
// arguments are reserved. Answers 0.
int KYXLogInit(void* reserved, int level, int flags, int options);
// Readies the decoders; 0 when FFmpeg has the decoders the layer needs.
int DecMgrInit();
// Readies the encoders and marks start-up as done; 0 when the JPEG encoder is there.
int FCInitPlugins();

bool isStartUpDone();
std::string appPath();

} // namespace velmora::media
