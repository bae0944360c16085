// The tickets every pane gives its workers: a late result is void once newer work started, the
// view was emptied or the view went; a delete's ticket outlives newer work; the count of
// running workers falls only when the last copy of a ticket goes.

#include "FrontUI/browsers/worker_tickets.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora::testing {
namespace {

using browsers::WorkerTickets;

TEST(WorkerTickets, LateResultsAreVoidAndADeleteEndsWhateverCameAfter) {
    std::optional<WorkerTickets> view(std::in_place);
    const WorkerTickets::Ticket first = view->next();
    const WorkerTickets::Ticket deleting = view->hold();
    EXPECT_TRUE(first.current());
    const WorkerTickets::Ticket second = view->next();
    EXPECT_FALSE(first.current());
    EXPECT_TRUE(second.current());
    EXPECT_TRUE(deleting.current());
    view->voidAll();
    EXPECT_FALSE(second.current());
    EXPECT_TRUE(deleting.current());
    view.reset();
    EXPECT_FALSE(deleting.current());
}

TEST(WorkerTickets, AWorkerRunsUntilTheLastCopyOfItsTicketGoes) {
    WorkerTickets view;
    std::optional<WorkerTickets::Ticket> worker = view.next();
    std::optional<WorkerTickets::Ticket> posted = *worker;
    EXPECT_EQ(view.running(), 1);
    worker.reset();
    EXPECT_EQ(view.running(), 1);
    posted.reset();
    EXPECT_EQ(view.running(), 0);
}

} // namespace
} // namespace velmora::testing
