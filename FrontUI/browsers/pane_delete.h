#pragma once
// How a pane deletes, the same in the track list, the album list and the grids: the items are
// the ones chosen when the user asks, whatever the view shows by the time the question is
// answered; after the question the device is checked again, and on the worker each item is
// looked up once more in its source. What is gone meanwhile is not deleted, and nothing the
// user did not choose is.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/worker_tickets.h"

#include <functional>

class QWidget;

namespace velmora::browsers {

struct PaneDelete {
    // Where the waiting sheet goes; the items' category, whose device is checked again.
    QWidget* view = nullptr;
    access::CategoryDBPtr category;
    access::FileStubList chosen;
    // The question (by default the shared delete confirmation), asked with chosen's count.
    std::function<bool(int count)> confirm;
    // On the main thread once the delete goes ahead: the player lets go of the chosen files.
    std::function<void(const access::FileStubList& chosen)> letGo;
    // On the worker after the write: the category and its source catch up with the removal.
    std::function<void(const access::Removal& removal)> afterWrite;
    // On the main thread at the end, while the view still wants the answer.
    std::function<void()> finished;
};

// Asks, checks and starts the delete on a worker; false when nothing was started (nothing
// chosen, a delete already running, the question declined, the device gone or not managed by
// hand). deleting is set while the worker runs; finished clears it.
bool deleteChosenItems(PaneDelete request, WorkerTickets& tickets, bool& deleting);

} // namespace velmora::browsers
