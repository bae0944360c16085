#pragma once
// The user's own folders (Music, Pictures, Videos) as the desktop names them in
// "user-dirs.dirs". Read here through the checked reader rather than by the toolkit, which would
// wait for ever on a pipe put in that file's place.

#include <QString>

namespace velmora::foundation {

enum class HomeFolder { music, pictures, movies };

// The folder the desktop names, or the usual one under the home folder ("Music", "Pictures",
// "Videos") when the file names none, cannot be read or names one that is not absolute.
QString homeFolder(HomeFolder which);

} // namespace velmora::foundation
