#pragma once

// What the transfer windows ask of the main window: to step aside while a transfer shows,
// and the library's source, whose artwork threads stop before an analysis. The application
// implements it; tests use a fake.

#include "FrontUI/access/catalogue/device_db.h"

#include <memory>

namespace velmora::widgets {

class TransferHost {
public:
    virtual ~TransferHost() = default;
    // orderOut: of the main window.
    virtual void hideMainWindow() = 0;
    // The library's source (getiTunesViewCtl, then getiTunesDB); null while there is none.
    virtual std::shared_ptr<access::DeviceDB> libraryDeviceDB() = 0;
};

} // namespace velmora::widgets
