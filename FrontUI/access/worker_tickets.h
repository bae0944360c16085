#pragma once
// Whether a worker's result is still wanted. A view hands each worker a ticket; newer work,
// an emptied view or the view going away voids the earlier tickets, so a late result is
// dropped instead of landing on what the view shows now. A ticket also counts as a running
// worker while any copy of it is held, so that an owner (or a test) can wait for the last.

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace velmora::access {

class WorkerTickets {
    struct State {
        std::atomic<quint64> generation{0};
        std::atomic<bool> alive{true};
        std::atomic<int> running{0};
    };

public:
    class Ticket {
    public:
        // On the main thread: the view lives and started nothing newer since (a held ticket:
        // the view lives).
        bool current() const {
            return state_->alive && (held_ || state_->generation == generation_);
        }

    private:
        friend class WorkerTickets;
        Ticket(std::shared_ptr<State> state, bool held)
            : state_(std::move(state)), generation_(state_->generation), held_(held),
              running_(new int(0), [state = state_](int* counted) {
                  --state->running;
                  delete counted;
              }) {
            ++state_->running;
        }
        std::shared_ptr<State> state_;
        quint64 generation_;
        bool held_;
        std::shared_ptr<int> running_;
    };

    WorkerTickets() = default;
    ~WorkerTickets() { state_->alive = false; }
    WorkerTickets(const WorkerTickets&) = delete;
    WorkerTickets& operator=(const WorkerTickets&) = delete;

    // A ticket for new work; every earlier one is void from now on.
    Ticket next() {
        ++state_->generation;
        return Ticket(state_, false);
    }
    // A ticket for work that must end whatever comes after it (a delete), void only when the
    // view goes.
    Ticket hold() { return Ticket(state_, true); }
    // Voids every ticket handed out by next() (the view was emptied).
    void voidAll() { ++state_->generation; }
    // Workers whose ticket is still held, wanted or not.
    int running() const { return state_->running; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

using WorkerTicket = WorkerTickets::Ticket;

} // namespace velmora::access
