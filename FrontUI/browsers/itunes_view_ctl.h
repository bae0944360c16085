#pragma once

// The library pane: the categories and playlists of the media library.

#include "FrontUI/browsers/source_list_view.h"
#include "FrontUI/widgets/main_window_interface.h"

namespace velmora::browsers {

class iTunesViewCtl {
public:
    iTunesViewCtl();
    ~iTunesViewCtl();
    iTunesViewCtl(const iTunesViewCtl&) = delete;
    iTunesViewCtl& operator=(const iTunesViewCtl&) = delete;

    QWidget* view() const { return view_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    void setDisplayView(int kind) { viewIndex_ = kind; }
    int getCurViewIndex() const { return viewIndex_; }

    // The library as a catalogue source; the same object for the whole run.
    access::DeviceDBPtr getiTunesDB() const { return library_; }
    // Shows the library's lists as loaded (the caller loads them off the main thread).
    void iTunesDeviceDBGetCategory();
    access::CategoryDBPtr getCategoryDB() const;
    void refreshCurrentView();
    void updateSearchFieldAndHideSameCheckBoxStatus() {}

private:
    QWidget* view_;
    SourceListView* list_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    access::DeviceDBPtr library_;
    int viewIndex_ = 1;
};

} // namespace velmora::browsers
