/*
 * Judges produced media by running ffmpeg and ffprobe as child processes and reading what they
 * print. Every run goes through one helper with a fixed time limit. Length and other entries come
 * from ffprobe's first output line, and loudness from the volumedetect report on standard error.
 * Tone detection decodes one second to 8 kHz mono 16-bit samples and compares Goertzel powers of
 * the candidates. Colour detection crops one frame, scales it to a single pixel and reads its
 * three bytes.
 */
#include "platform/media/media_judge.h"

#include "platform/foundation/process.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora::media_judge {

namespace {

// Each tool run is allowed 120000 ms, two minutes.
foundation::ProcessResult run(const QString& program, const QStringList& arguments) {
    foundation::ProcessOptions options;
    options.timeLimitMs = 120000;
    return foundation::runProcess(program, arguments, options);
}

// Goertzel power of one frequency over the samples.
double power(const std::vector<std::int16_t>& samples, int rate, int hz) {
    // The Goertzel coefficient is k = 2cos(2πf/rate); for 440 Hz at 8000 Hz the angle is 0.3456
    // rad and k ≈ 1.882.
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (const std::int16_t sample : samples) {
        const double s0 = sample + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude of the bin after the last sample; it is only compared between
    // candidates, never against a fixed level.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

} // namespace

bool ffmpeg(const QStringList& arguments) {
    const auto result =
        run("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!result.succeeded())
        std::fprintf(stderr, "ffmpeg %s: %s\n", arguments.join(' ').toUtf8().constData(),
                     result.standardError.constData());
    return result.succeeded();
}

std::string probe(const std::string& path, const QString& entry, const QString& stream) {
    QStringList args{"-v", "error"};
    if (!stream.isEmpty())
        args << "-select_streams" << stream;
    args << "-show_entries" << entry << "-of"
         << "default=nw=1:nk=1" << QString::fromStdString(path);
    const auto result = run("ffprobe", args);
    // nw=1:nk=1 prints bare values without section wrappers or keys; only the first line is kept,
    // and it is empty when ffprobe printed nothing.
    return result.standardOutput.trimmed().split('\n').value(0).toStdString();
}

double duration(const std::string& path) {
    const std::string text = probe(path, "format=duration");
    // ffprobe prints N/A when it knows no length; that case and empty output give 0 rather than
    // letting stod throw.
    return text.empty() || text == "N/A" ? 0 : std::stod(text);
}

std::optional<double> meanVolumeDb(const std::string& path) {
    const auto result =
        run("ffmpeg", {"-hide_banner", "-nostats", "-i", QString::fromStdString(path), "-vn", "-af",
                       "volumedetect", "-f", "null", "-"});
    const QByteArray key = "mean_volume: ";
    // volumedetect writes its report to standard error; the number runs up to the next space, so
    // "mean_volume: -20.3 dB" gives -20.3.
    const qsizetype at = result.standardError.indexOf(key);
    if (!result.succeeded() || at < 0)
        return std::nullopt;
    const QByteArray rest = result.standardError.mid(at + key.size());
    bool ok = false;
    const double db = rest.left(rest.indexOf(' ')).toDouble(&ok);
    return ok ? std::optional<double>(db) : std::nullopt;
}

int toneAt(const std::string& path, double second, const std::vector<int>& candidates) {
    constexpr int kRate = 8000;
    const auto result =
        run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", QString::number(second), "-i",
                       QString::fromStdString(path), "-t", "1", "-vn", "-ac", "1", "-ar",
                       QString::number(kRate), "-f", "s16le", "-"});
    const QByteArray& bytes = result.standardOutput;
    // Dividing by 2 drops an odd trailing byte, so memcpy copies whole samples only.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    double energy = 0;
    for (const std::int16_t sample : samples)
        energy += double(sample) * sample;
    // Fewer than 2000 samples, a quarter second at 8 kHz, or a mean square under 1e4 (RMS under
    // 100) counts as silence and gives 0.
    if (samples.size() < kRate / 4 || energy / double(samples.size()) < 1e4)
        return 0;
    int best = 0;
    double bestPower = 0;
    // The strict comparison keeps the earlier candidate on a tie, and leaves 0 when no power
    // exceeds 0.
    for (const int hz : candidates)
        if (const double p = power(samples, kRate, hz); p > bestPower) {
            bestPower = p;
            best = hz;
        }
    return best;
}

std::optional<Colour> colourAt(const std::string& path, double second, Part part) {
    // The arguments fill %1 to %4 as w, h, x, y; Part{0.05, 0.4, 0.3, 0.2} crops 30% by 20% of the
    // picture from 5% across and 40% down, and area scaling to 1x1 averages it.
    const QString crop = QString("crop=iw*%1:ih*%2:iw*%3:ih*%4,scale=1:1:flags=area")
                             .arg(part.w)
                             .arg(part.h)
                             .arg(part.x)
                             .arg(part.y);
    const auto result =
        run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", QString::number(second), "-i",
                       QString::fromStdString(path), "-frames:v", "1", "-vf", crop, "-pix_fmt",
                       "rgb24", "-f", "rawvideo", "-"});
    // Under three bytes means no frame was decoded, so no colour is reported.
    if (result.standardOutput.size() < 3)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(result.standardOutput.constData());
    return Colour{p[0], p[1], p[2]};
}

} // namespace velmora::media_judge
