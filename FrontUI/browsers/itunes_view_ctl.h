#pragma once

// The library pane: the library's sidebar, track list, player and other content views. It
// handles the end of a transfer first and passes it on to the device pane.

#include "FrontUI/browsers/pane_grids.h"
#include "FrontUI/browsers/source_pane_ctl.h"

namespace velmora::browsers {

class iTunesViewCtl : public SourcePaneCtl {
public:
    iTunesViewCtl();
    ~iTunesViewCtl() override;

    // The library as a catalogue source; the same object for the whole run.
    access::DeviceDBPtr getiTunesDB() const { return library_db_; }
    // Shows the library's lists; the first call only (the caller has read them).
    void iTunesDeviceDBGetCategory();
    void setEnableSegmentButton(bool listEnable, bool iconEnable);
    QString paneKind() const override { return QStringLiteral("iTunes"); }
    using SourcePaneCtl::refreshCurrentView;
    PaneGrids* grids() const override { return grids_.get(); }

protected:
    void afterCategoryShown(const access::CategoryDBPtr& previous,
                            const access::CategoryDBPtr& category, bool syncToOther) override;

private:
    void afterTransfer(const foundation::Notification& notification);

    access::DeviceDBPtr library_db_;
    bool isiTunesDBLoaded_ = false;
    std::unique_ptr<PaneGrids> grids_;
};

} // namespace velmora::browsers
