#pragma once
// The rows of the DVD pane's drive list: the optical drives (with or without a readable video
// disc) first, then other mounted volumes that hold a video folder.

#include "FrontUI/folders/authoring_device.h"

#include <QAbstractItemModel>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace velmora::folders {

inline const QString kDVDVolumeKind = QStringLiteral("DVDVolume");
inline const QString kNilDriverKind = QStringLiteral("NilDriver");
inline const QString kISOVolumeKind = QStringLiteral("ISOVolume");
inline const QString kValideDVD = QStringLiteral("ValideDVD");
inline const QString kInValideDVD = QStringLiteral("inValideDVD");
inline const QString kNoDVD = QStringLiteral("NoDVD");
// The folder under a mount point that holds a disc's video files, whatever the case of its
// name; empty when there is none.
QString videoFolderOf(const QString& mountPoint);

// One row. Shared so that a reading in flight and a reload keep the same object; written on
// the main thread only.
struct DVDRow {
    QString name;
    QString parent = QStringLiteral("Root");
    QString kind;
    QString mountPoint;
    QVariantList data;
    int hightLightIndex = 0;
    std::optional<QString> validMedia;
    // "/dev/srN" of a drive row.
    QString bsdPath;
    // A reading of the titles is under way.
    bool reading = false;
    // Its eject was asked for: no more readings.
    bool ejecting = false;
    // The last reading found the disc scrambled.
    bool encrypted = false;
    // The disc index's size and time, which tell two discs at one mount point apart.
    QString identity;

    // The row as the dictionary the pane's code was written against.
    QVariantMap toMap() const;
};
using DVDRowPtr = std::shared_ptr<DVDRow>;

// "VIDEO_TS" is a folder under the mount point.
bool isDVDMediaPlayAvailable(const QString& mountPoint);

// The mount point and name of the volume mounted from the device node, when it is mounted.
struct VolumeOfDevice {
    QString mountPoint;
    QString name;
};
std::optional<VolumeOfDevice> volumeNameWithBSDPath(const QString& bsdPath,
                                                    const OpticalEnvironment& env);

class DVDListDatasource {
public:
    // Without a drive watcher of its own when one is given (tests).
    explicit DVDListDatasource(std::shared_ptr<DeviceDataSource> devDS = {});
    ~DVDListDatasource();
    DVDListDatasource(const DVDListDatasource&) = delete;
    DVDListDatasource& operator=(const DVDListDatasource&) = delete;

    void loadData();
    // Appends the drives' rows, then the video volumes not yet among the rows.
    void getConnectedDrives(const std::vector<DVDRowPtr>& previous, std::vector<DVDRowPtr>& rows);
    void getMountedISOVolume(std::vector<DVDRowPtr>& rows);
    int shouldExpandItemIndex() const;

    const std::vector<DVDRowPtr>& arrDVDList() const { return arrDVDList_; }
    void setArrDVDList(std::vector<DVDRowPtr> rows) { arrDVDList_ = std::move(rows); }
    DeviceDataSource* devDS() const { return devDS_.get(); }
    int indexOf(const DVDRow* row) const;

private:
    static void keepShownRows(const std::vector<DVDRowPtr>& previous, std::vector<DVDRowPtr>& rows);

    std::vector<DVDRowPtr> arrDVDList_;
    bool loading_ = false;
    bool loadAgain_ = false;
    std::shared_ptr<DeviceDataSource> devDS_;
    // Drives whose unmounted video disc was handed to udisks once.
    QStringList mountAsked_;
};

// The list as a flat model for the tree view: one column, the row's name.
class DVDListModel : public QAbstractItemModel {
public:
    explicit DVDListModel(DVDListDatasource& source, QObject* parent = nullptr)
        : QAbstractItemModel(parent), source_(source) {}
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    // The row behind an index, or null.
    DVDRowPtr rowAt(const QModelIndex& index) const;
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    DVDListDatasource& source_;
};

} // namespace velmora::folders
