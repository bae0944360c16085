// A device volume of the bench bed reached through the live access layer and the process-wide
// media library service, and runs of the engine against it.
#pragma once

#include "FrontUI/transfer/transfer_mgr.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include "platform/medialibrary/device_bed.h"

#include <cstdint>
#include <vector>

namespace velmora::bench {

struct LiveDevice {
    Device device;
    QString home;
    QString deviceID, music; // known once started

    // Points the service's home and volumes folder at the bed's own: the service is made on
    // first use from the environment, so nothing may touch it before.
    explicit LiveDevice(int tracks);
    // Launches the service and finds the volume's source and its music category.
    void start();

    QVariantList sendItems(const QStringList& files) const;
    QVariantList fetchItems(const std::vector<std::uint64_t>& trackIDs, const QString& folder,
                            const QStringList& names) const;
};

struct RunCount {
    int sent = 0, failed = 0;
};

// Sets the items, starts the run and turns the main loop until its finish arrives.
RunCount runEngine(transfer::TransferMgr& mgr, const QVariantList& items);

} // namespace velmora::bench
