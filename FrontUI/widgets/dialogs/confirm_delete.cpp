/*
 * Asks the user to confirm a deletion with a modal alert whose wording follows the count. It also
 * stops the player when the file about to be deleted is the one playing, and then posts the
 * stop-button notification with the player's controller.
 */
#include "FrontUI/widgets/dialogs/confirm_delete.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"

namespace velmora::widgets {

using foundation::localizedString;

bool ConfirmDelete(int count) {
    foundation::Alert alert;
    // A count of 1 or less, including 0, gets the singular texts.
    alert.messageText = localizedString(
        count > 1 ? QStringLiteral("Are you sure you want to delete selected items?")
                  : QStringLiteral("Are you sure you want to delete selected item?"));
    // The count is what the user checks before a delete nothing undoes.
    alert.informativeText = count > 1 ? localizedString(QStringLiteral("%@ items will be deleted."))
                                            .replace(QLatin1String("%@"), QString::number(count))
                                      : localizedString(QStringLiteral("1 item will be deleted."));
    alert.defaultButton = localizedString(QStringLiteral("OK"));
    alert.alternateButton = localizedString(QStringLiteral("Cancel"));
    return foundation::runModalAlert(alert) == foundation::AlertDefaultReturn;
}

void stopPlayerWhenDelete(access::Player& player, const QString& path) {
    // Nothing happens for an empty path, for a different file, or for a player that is not
    // playing.
    if (path.isEmpty() || player.playFilePath() != path || !player.isPlaying()) {
        return;
    }
    player.forceStop();
    // The notification is posted after forceStop, so observers already find the player stopped.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        MyPlayerCtl_StopButtonClick_Notification, player.controller());
}

} // namespace velmora::widgets
