#pragma once

// Copy-protected media files, which the system can neither convert nor play itself.

#include <QString>

namespace velmora::access {

// YES for an existing MPEG-4 file (m4a, m4b, m4p, mp4, m4v in any case) whose sample
// descriptions are protected, or, failing that, which passes IsDMCBBCMP4File. Anything
// unreadable answers NO.
bool isDRMFile(const QString& path);

// YES when a media reader opens the file, finds something to play in it and every sample its
// index names is in the file.
bool isReadableMediaFile(const QString& path);

// The marker test of files named ".MP4" (upper case only): in bytes 100 to 999 the text "key"
// followed later by "ps". NO for a shorter or unreadable file.
bool IsDMCBBCMP4File(const char* utf8Path);

} // namespace velmora::access
