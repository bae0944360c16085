#pragma once
// The DVD pane: the drive list on the left; on the right the selected disc's titles as tiles
// above an embedded player with its audio and subtitle choices.

#include "FrontUI/folders/dvd_eject.h"
#include "FrontUI/folders/dvd_list_datasource.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QSplitter;
class QWidget;

namespace velmora::player {
class MyPlayerCtl;
}

namespace velmora::folders {

class DVDContentView;
class DVDItemViewController;
class DVDListViewCtl;

class DVDViewCtl {
public:
    explicit DVDViewCtl(std::shared_ptr<DeviceDataSource> devDS = {});
    ~DVDViewCtl();
    DVDViewCtl(const DVDViewCtl&) = delete;
    DVDViewCtl& operator=(const DVDViewCtl&) = delete;

    QWidget* view() const { return view_; }
    // The picture name of the device the titles are converted for; empty without one.
    void setDeviceType(const QString& deviceIconName);
    const QString& deviceType() const { return deviceType_; }
    void adjustItemView();

    DVDListViewCtl& DVDList() const { return *DVDList_; }
    DVDContentView* viewDVDContent() const { return viewDVDContent_; }
    QScrollArea* scroller() const { return scroller_; }
    QComboBox* pptbtnLanguage() const { return pptbtnLanguage_; }
    QComboBox* pptbtnTitle() const { return pptbtnTitle_; }
    QLabel* txtfMountPointName() const { return txtfMountPointName_; }
    QWidget* rightView() const { return rightView_; }
    // The message shown in place of the tiles (a scrambled disc).
    QLabel* messageField() const { return message_; }
    player::MyPlayerCtl* pvCtl() const { return pvCtl_.get(); }
    DVDItemViewController* itemViewCtl() const { return itemViewCtl_; }
    const std::vector<std::unique_ptr<DVDItemViewController>>& tiles() const { return tiles_; }
    int curCount() const { return curCount_; }
    // The player interface is shown (else the insert-disc picture).
    bool showsPlayerInterface() const;

    void addItemViewToView(const QVariantList& titles, int highLightIndex);
    void selectDefaultItem(DVDItemViewController* controller);
    int getValidProgramIndex(int titleIndex) const;
    void changeAudio(int position);
    void changeTitle(int position);
    void playIFOFile();
    void handleEject(const QVariantMap& userInfo);
    void switchToSelectedMountPoint();
    void changeToInsertDVDTips();
    void changeToPlayerInterFace();
    void mountVolume(const QString& volumePath);
    void unmountVolume();
    // A row of the drive list stands for the volume.
    bool listsMountPoint(const QString& volumePath);

    // How a row is ejected (on a worker); tests replace it.
    std::function<DVDEjectResult(const QString& kind, const QString& mountPoint,
                                 const QString& bsdPath)>
        ejector = ejectDVDVolume;

private:
    void defalultInterface();
    void showInterface(bool player);
    void removeTiles();
    void changeItem(DVDItemViewController* controller, bool loadPlayer);
    void sizeContent(int count, int visibleHeight);
    // Keeps a dragged divider within the drive list's limits.
    void limitDriveList();
    void observe();

    QWidget* view_;
    QSplitter* splitView_;
    QWidget* rightView_;
    QLabel* txtfMountPointName_;
    QScrollArea* scroller_;
    DVDContentView* viewDVDContent_;
    QWidget* playerHost_;
    QComboBox* pptbtnLanguage_;
    QComboBox* pptbtnTitle_;
    QLabel* waitingImage_;
    QLabel* message_;
    std::unique_ptr<DVDListViewCtl> DVDList_;
    std::shared_ptr<player::MyPlayerCtl> pvCtl_;
    std::vector<std::unique_ptr<DVDItemViewController>> tiles_;
    DVDItemViewController* itemViewCtl_ = nullptr;
    QString deviceType_;
    // The row whose tiles are shown.
    DVDRowPtr isPlayingItem_;
    int curCount_ = 0;
    int documentHeight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmora::folders
