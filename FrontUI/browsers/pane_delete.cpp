#include "FrontUI/browsers/pane_delete.h"

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/common_icon_view_rules.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

namespace velmora::browsers {

bool deleteChosenItems(PaneDelete request, WorkerTickets& tickets, bool& deleting) {
    const access::CategoryDBPtr category = request.category;
    if (!category || request.chosen.empty() || deleting)
        return false;
    const QString deviceID = category->deviceID();
    // The very device asked about: a twin plugged in its place meanwhile goes by the same ID.
    const access::DeviceDBPtr asked =
        deviceWithID(access::DeviceMgr::defaultDeviceMgr().deviceDBArray(), deviceID);
    const int count = int(request.chosen.size());
    if (!(request.confirm ? request.confirm(count) : widgets::ConfirmDelete(count)))
        return false;
    // The question's loop lets the world in: an unplug, a replug, a write, a reload.
    if (deleting || !access::ownerStillConnected(deviceID, asked))
        return false;
    if (!access::DeviceMgr::makeDeviceSupportManuallyManage(deviceID))
        return false;
    if (request.letGo)
        request.letGo(request.chosen);
    deleting = true;
    const LoadingSheet sheet =
        openLoadingSheet(request.view, QStringLiteral("正在删除选中内容，请稍候"));
    const WorkerTicket ticket = tickets.hold();
    foundation::Thread::detach(
        [chosen = std::move(request.chosen), afterWrite = std::move(request.afterWrite),
         finished = std::move(request.finished), sheet, ticket](foundation::Thread&) {
            // One write for every item the source still holds.
            const access::Removal removal = access::removeItems(chosen);
            if (afterWrite)
                afterWrite(removal);
            foundation::performOnMainThread(
                [sheet, ticket, removal, finished] {
                    closeLoadingSheet(sheet);
                    if (ticket.current() && finished)
                        finished();
                    access::alertUndeleted(removal);
                },
                false);
        });
    return true;
}

} // namespace velmora::browsers
