#pragma once
// Video discs made at test time: one 610-second title (10 seconds of a still picture with a
// quiet track, joined by stream copy) that dvdauthor reuses for every title.

#include <QString>

#include <vector>

namespace velmora::dvd_fixture {

// A VIDEO_TS folder with titles per title set ({2, 1}: three titles in two sets), made once
// per build tree and reused; its titles have one English audio track, or two of one codec and
// layout with no language when asked. Throws std::runtime_error when a tool fails.
QString videoTs(const std::vector<int>& titlesPerSet = {2, 1}, bool twoUnnamedAudioTracks = false);

// A VIDEO_TS folder of one title whose two audio tracks share codec, layout and the language
// given (a two-letter code), as a film's track and its commentary do.
QString twoTrackVideoTs(const QByteArray& language);

// Copies a VIDEO_TS folder into <volume>/VIDEO_TS.
bool placeDisc(const QString& videoTsFolder, const QString& volume);

} // namespace velmora::dvd_fixture
