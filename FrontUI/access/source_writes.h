#pragma once

// Writes to a source (a device's track database, the library) made for the user: each runs on
// a worker, in the order asked, so that the window never waits for a database write; the
// answer comes back on the main thread. The caller shows the change at once and puts it back
// when the answer is NO. Changes asked for while a device write is under way share the next
// write.

#include "FrontUI/access/catalogue/file_stub.h"

#include <QString>

#include <functional>

namespace velmora::access {

// A refused write is answered with the reason the source told, empty when it told none.
using WriteAnswer = std::function<void(bool written, const QString& why)>;
void writeToSource(std::function<bool()> write, WriteAnswer answered);
// Waits until every write asked for so far has ended, at most timeoutMs (-1: no limit); true
// when none is left. Not on the main thread: the answers are posted there.
bool waitForSourceWrites(int timeoutMs);
// Tells the user that a change could not be saved and is shown as the source holds it; on the
// main thread, once for the refusals that come while the message is up. why is the source's
// reason, when it told one.
void alertUnsavedChange(const QString& why = {});

// Removes the items their sources still hold, each device written once for all of them; not on
// the main thread. What was removed, what stays, with the reason when the write told one, and
// what was gone already (deleted meanwhile, or its device unplugged); leftBehind: what a written
// delete could not finish (files that stay on a device that went).
struct Removal {
    FileStubList removed, kept, gone;
    QString why, leftBehind;
};
Removal removeItems(const FileStubList& items);
// Tells the user that items of a delete stay where they were, or that files of deleted items
// stay on their device; on the main thread.
void alertUndeleted(const Removal& removal);

} // namespace velmora::access
