#pragma once
// Judges media as a user would, through ffmpeg's own tools: the length ffprobe reports, the
// tone heard at a given second and the colour seen at a given second.

#include <QStringList>

#include <optional>
#include <string>

namespace velmora::media_judge {

// Runs ffmpeg quietly with these arguments; false (and the reason on stderr) on failure.
bool ffmpeg(const QStringList& arguments);

// What ffprobe says of one entry ("format=duration", "stream=width"...) of the first
// stream selected ("v:0", "a:0"; empty for the format).
std::string probe(const std::string& path, const QString& entry, const QString& stream = {});
double duration(const std::string& path);

// The frequency among `candidates` loudest in the second starting at `second`, or 0 when
// that second is silent.
int toneAt(const std::string& path, double second, const std::vector<int>& candidates = {440, 880});

// The mean level in dB of the sound (all channels), by ffmpeg's volumedetect; nothing when
// there is no sound to measure.
std::optional<double> meanVolumeDb(const std::string& path);

struct Colour {
    int r = 0, g = 0, b = 0;
    bool red() const { return r > 150 && g < 90 && b < 90; }
};
// The mean colour of the picture shown at that second, or of a part of it: `x`, `y`, `w`, `h`
// as fractions of the picture.
struct Part {
    double x = 0, y = 0, w = 1, h = 1;
};
std::optional<Colour> colourAt(const std::string& path, double second, Part part = {});

} // namespace velmora::media_judge
