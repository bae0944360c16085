#pragma once
// The panes' worker tickets, shared with the folder pane and the player.

#include "FrontUI/access/worker_tickets.h"

namespace velmora::browsers {

using access::WorkerTicket;
using access::WorkerTickets;

} // namespace velmora::browsers
