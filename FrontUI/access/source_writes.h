#pragma once

// Writes to a source (a device's track database, the library) made for the user: each runs on
// a worker, one at a time in the order asked, so that the window never waits for a database
// write; the answer comes back on the main thread. The caller shows the change at once and
// puts it back when the answer is NO.

#include <functional>

namespace velmora::access {

void writeToSource(std::function<bool()> write, std::function<void(bool written)> answered);
// Waits until every write asked for so far has ended, at most timeoutMs (-1: no limit); true
// when none is left. Not on the main thread: the answers are posted there.
bool waitForSourceWrites(int timeoutMs);
// Tells the user that a change could not be saved and is shown as the source holds it; on the
// main thread, once for the refusals that come while the message is up.
void alertUnsavedChange();

} // namespace velmora::access
