#pragma once

// The user's own folder for sockets that only this user's processes may reach. Plain C++, so
// that the converter, which links nothing of ours but its link, finds the same folder.

#include <string>

namespace velmora::foundation {

// "$XDG_RUNTIME_DIR/velmora", else "$XDG_CACHE_HOME/velmora-run" (or "~/.cache/velmora-run"):
// a real folder (not a link) of mode 0700 that this user owns, inside a base this user owns.
// Empty when no such folder can be had. Never a shared folder such as /tmp, where another user
// could make the name first.
std::string privateRuntimeFolder();

} // namespace velmora::foundation
