#pragma once
// The folder pane's thumbnails: the current folder as a grid of pictures, video frames and
// file icons, with the list's navigation, search, "Transfer Selection" and drops.

#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/worker_tickets.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/image_browser.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace velmora::player {
class VideoFrameProvider;
}

namespace velmora::folders {

class ImageObject : public appkit::ImageBrowserItem {
public:
    // A name that is not valid text names no file: such an item is shown, greyed, as its icon.
    // `fileVersion` tells the picture from another later put at its path (see appkit).
    explicit ImageObject(QString path, bool isFolder = false, bool nameUnreadable = false,
                         quint64 fileVersion = 0);
    QString path() const { return path_; }
    bool isFolder() const { return isFolder_; }
    bool isVideo() const { return isVideo_; }

    QString imageUID() const override { return path_; }
    appkit::ImageRepresentationType imageRepresentationType() const override;
    QVariant imageRepresentation() const override;
    QString imageTitle() const override;
    quint64 imageVersion() const override { return version_; }
    bool isImageEnabled() const override { return !nameUnreadable_; }

    // A captured frame replaces the file icon of a video.
    void setFrame(const QImage& frame);
    bool frameRequested = false;

private:
    QString path_;
    bool isFolder_;
    bool nameUnreadable_;
    bool isPhoto_;
    bool isVideo_;
    QImage frame_;
    quint64 version_ = 0;
};
using ImageObjectPtr = std::shared_ptr<ImageObject>;

// The items shown for a path: a folder's displayable entries, or the path itself.
std::vector<ImageObjectPtr> scanImagesWithPath(const QString& path);

class TNIKImageBrowserViewDataSource : public appkit::ImageBrowserDataSource {
public:
    std::vector<ImageObjectPtr>& images() { return images_; }
    std::vector<ImageObjectPtr>& retainImages() { return retainImages_; }
    void setPathOfPlayingMedia(const QString& path) { pathOfPlayingMedia_ = path; }
    QString pathOfPlayingMedia() const { return pathOfPlayingMedia_; }

    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override;
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int index) override;
    int imageBrowserWriteItemsAtIndexes(appkit::ImageBrowserView*, const QList<int>& indexes,
                                        appkit::TransferMimeData* data) override;
    bool imageBrowserMoveItemsAtIndexes(appkit::ImageBrowserView*, const QList<int>& indexes,
                                        int destination) override;

private:
    std::vector<ImageObjectPtr> images_;
    std::vector<ImageObjectPtr> retainImages_;
    QString pathOfPlayingMedia_;
};

class TNIKImageBrowserViewCtl;

class TNIKImageBrowserView : public appkit::ImageBrowserView {
public:
    explicit TNIKImageBrowserView(TNIKImageBrowserViewCtl* controller);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TNIKImageBrowserViewCtl* controller_;
    bool highlighted_ = false;
};

class TNIKImageBrowserViewCtl : public appkit::ImageBrowserDelegate,
                                public appkit::ImageBrowserDropDelegate {
public:
    explicit TNIKImageBrowserViewCtl(int frameThreads = 2);
    ~TNIKImageBrowserViewCtl() override;
    TNIKImageBrowserViewCtl(const TNIKImageBrowserViewCtl&) = delete;
    TNIKImageBrowserViewCtl& operator=(const TNIKImageBrowserViewCtl&) = delete;

    QWidget* view() const { return view_; }
    TNIKImageBrowserView* controlView() const { return browser_; }
    TNIKImageBrowserViewDataSource& dataSource() { return dataSource_; }
    QLabel* pathcontrol() const { return pathctl_; }
    void setPlayer(access::Player* player) { player_ = player; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    void setSearchField(QLineEdit* field) { search_ = field; }
    // While hidden, folder changes only move the current folder.
    void setShown(bool shown) { shown_ = shown; }
    bool isShown() const { return shown_; }

    QString curDirectory() const { return curDirectory_; }
    // Scans the folder on a worker, the grid emptied meanwhile; a folder opened meanwhile wins.
    void folderLoadWithNewPath(const QString& path);
    // The same scan, the grid kept until it comes.
    void setLocation(const QString& path);
    // Selects the items once the scan under way has come (at once when none is).
    void selectWhenScanned(const QList<int>& indexes);
    bool isScanning() const { return scans_.running() > 0; }
    void pathcontrolNewSettingAndCurDirectorySetting(const QString& path);
    void changeFolderDirectoryToPicture();
    void stopCurDirectoryPlayingAudioFile();
    void clearSearchField();
    void searchFieldDidChange(const QString& text);

    QStringList selectedPaths() const;
    bool isShowTranferItem() const;
    void transferMedia();
    void deleteMedia();
    // Asks frames of the visible video cells that have none yet.
    void requestVisibleFrames();
    void requestFrames(const QList<int>& indexes);

    void imageBrowserSelectionDidChange(appkit::ImageBrowserView*) override;
    void imageBrowserCellWasDoubleClickedAtIndex(appkit::ImageBrowserView*, int index) override;
    void imageBrowserCellWasRightClickedAtIndex(appkit::ImageBrowserView*, int index,
                                                const QPoint& globalPos) override;
    Qt::DropAction draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                   const QObject* source) override;
    void draggingExited(appkit::ImageBrowserView*) override;
    bool performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                              const QObject* source) override;

private:
    void listenNotification();
    void updateDatasource(std::vector<ImageObjectPtr> images);
    // Shows what the search leaves of the folder's items.
    void showMatching();
    void frameReady(const QString& path, const QImage& frame);

    QWidget* view_;
    QLabel* pathctl_;
    TNIKImageBrowserView* browser_;
    TNIKImageBrowserViewDataSource dataSource_;
    player::VideoFrameProvider* frames_;
    QLineEdit* search_ = nullptr;
    access::Player* player_ = nullptr;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    QString curDirectory_;
    QString strSearch_;
    bool shown_ = false;
    std::optional<QList<int>> selectionToCome_;
    access::WorkerTickets scans_;
};

} // namespace velmora::folders
