#pragma once
// The delete confirmation and the player guard the panes run before they delete files.

#include "FrontUI/access/player_registry.h"

#include <QString>

namespace velmora::widgets {

using access::MyPlayerCtl_StopButtonClick_Notification;

// YES when the user confirms the deletion of count items with the default button.
bool ConfirmDelete(int count);

// Stops the player when it is playing that very file, and tells its pane.
void stopPlayerWhenDelete(access::Player& player, const QString& path);

} // namespace velmora::widgets
