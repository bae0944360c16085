#pragma once
// Whether a device model plays a media file as it is, judged from its streams, never its name:
// its sound (MP3, AAC LC or HE and ALAC in MPEG-4, PCM in WAV or AIFF) and its picture, whose
// MPEG-4 boxes (codec, profile, level, picture size, frame rate) are held to the model's limits.

#include <QString>

#include <optional>

namespace velmora::medialibrary {

struct VideoLimits {
    int width = 640;
    int height = 480;
    double frameRate = 30.0;
    int profile = 66; // H.264 profile_idc: 66 Baseline
    int level = 30;   // H.264 level_idc: 30 is level 3.0
    int kbps = 10000; // the most that level lets the video run at
};

// The limits of a model whose largest picture is width x height (as its encoding profile
// makes them): Baseline at level 3.0 up to 640x480, at 3.1 up to that picture beyond it.
VideoLimits videoLimitsFor(int width, int height);

// What the file's first video track says of itself; nullopt when it has none that can be read.
struct VideoFacts {
    QString codec; // sample entry type: "avc1", "mp4v", ...
    int width = 0;
    int height = 0;
    double frameRate = 0;
    int profile = 0; // H.264 only
    int level = 0;
    double seconds = 0;      // of the track's samples
    quint64 bytes = 0;       // of the track's samples
    bool fragmented = false; // samples in movie fragments, not listed in the track itself
};
std::optional<VideoFacts> readVideoFacts(const QString& path);

// NO, with the reason, for a file with neither sound nor picture that can be read, for sound
// the models do not decode, and for a picture beyond the limits or in a codec they do not decode.
bool playsAsIs(const QString& path, const VideoLimits& limits, QString* why = nullptr);

} // namespace velmora::medialibrary
