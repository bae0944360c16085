/*
 * Builds the DVD pane's list of rows from three sources: the optical drives reported by the device
 * data source, the folders under the volumes folder, and the udf, iso9660 or loop-device entries
 * of the mount table. A drive whose mounted disc has a video folder becomes a volume row. Any
 * other drive becomes a driver row marked as empty or invalid, and a disc that is in a drive but
 * not mounted may be handed to udisksctl to mount. loadData builds the new list in full before
 * swapping it in, and a new row whose mount point, kind and identity match a shown row is replaced
 * by that row's object, so titles already read survive a reload. DVDListModel shows the current
 * list as one flat column.
 */
#include "FrontUI/folders/dvd_list_datasource.h"

#include "FrontUI/access/shared_data.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/media/disc_folder.h"
#include "platform/volumes/mounts.h"
#include "platform/volumes/volumes_folder.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora::folders {

namespace {

// Drops trailing slashes, but never a lone root slash, and returns what follows the last slash:
// "/media/u/DISC/" gives "DISC". A path without a slash comes back whole, since lastIndexOf gives
// -1 and mid(0) is the whole string.
QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The label of the file system on the node, from the by-label links ("\x20" for a space).
QString labelOf(const QString& bsdPath, const QString& byLabelFolder) {
    QDir folder(byLabelFolder);
    // A link matches either by its raw target or, when the node resolves, by the canonical path
    // both lead to, so a link whose target is written another way still matches.
    const QString target = QFileInfo(bsdPath).canonicalFilePath();
    for (const QFileInfo& link :
         folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString linked = link.symLinkTarget();
        if (linked != bsdPath && (target.isEmpty() || link.canonicalFilePath() != target))
            continue;
        const QByteArray raw = QFile::encodeName(link.fileName());
        // Each backslash followed by 'x' and two hex digits becomes the one byte those digits
        // give. Anything else, including a backslash without valid hex after it, is copied as it
        // is.
        QByteArray decoded;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            bool ok = false;
            const int value = raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x'
                                  ? raw.mid(i + 2, 2).toInt(&ok, 16)
                                  : 0;
            if (ok) {
                decoded += char(value);
                // Together with the loop's own increment, this moves past all four characters of
                // the escape.
                i += 3;
            } else {
                decoded += raw[i];
            }
        }
        // The first matching link wins. When none matches, the caller names the volume after its
        // mount folder instead.
        return QString::fromUtf8(decoded);
    }
    return {};
}

// What tells two discs apart at one mount point, and a disc folder still being copied in from
// the same once whole: the names, sizes and times of its video files.
QString discIdentity(const QString& mountPoint) {
    QString identity;
    const QString videoFolder = videoFolderOf(mountPoint);
    // A mount point without a video folder gets an empty identity, so all such rows at one mount
    // point look alike.
    if (videoFolder.isEmpty())
        return identity;
    const QDir folder(videoFolder);
    // Files are listed by name, so the same contents always give the same string. A file that
    // grows or is touched during a copy changes its size or time, and with them the identity.
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        identity += file.fileName() + QLatin1Char(':') + QString::number(file.size()) +
                    QLatin1Char(':') + QString::number(file.lastModified().toMSecsSinceEpoch()) +
                    QLatin1Char('/');
    }
    return identity;
}

DVDRowPtr makeRow(const QString& name, const QString& kind, const QString& mountPoint) {
    auto row = std::make_shared<DVDRow>();
    row->name = name;
    row->kind = kind;
    row->mountPoint = mountPoint;
    // Driver rows carry no mount point and so no identity; keepShownRows never reuses them anyway.
    if (!mountPoint.isEmpty())
        row->identity = discIdentity(mountPoint);
    // Driver rows start with no highlighted tile (-1), and volume rows start with the first (0).
    row->hightLightIndex = kind == kNilDriverKind ? -1 : 0;
    return row;
}

} // namespace

QVariantMap DVDRow::toMap() const {
    QVariantMap map{
        {QStringLiteral("Name"), name}, {QStringLiteral("Parent"), parent},
        {QStringLiteral("Kind"), kind}, {QStringLiteral("MountPoint"), mountPoint},
        {QStringLiteral("Data"), data}, {QStringLiteral("hightLightIndex"), hightLightIndex}};
    // The key is added only when the value is set. ISO volume rows, which never get a validMedia,
    // have no such key.
    if (validMedia)
        map.insert(QStringLiteral("ValidMedia"), *validMedia);
    return map;
}

QString videoFolderOf(const QString& mountPoint) {
    // An empty mount point answers empty without asking the media layer. Otherwise the path passes
    // through the local 8-bit file name encoding in both directions.
    if (mountPoint.isEmpty())
        return {};
    return QFile::decodeName(QByteArray::fromStdString(
        media::videoTsFolder(QFile::encodeName(mountPoint).toStdString())));
}

bool isDVDMediaPlayAvailable(const QString& mountPoint) {
    return !videoFolderOf(mountPoint).isEmpty();
}

std::optional<VolumeOfDevice> volumeNameWithBSDPath(const QString& bsdPath,
                                                    const OpticalEnvironment& env) {
    if (bsdPath.isEmpty())
        return std::nullopt;
    const std::vector<volumes::MountEntry> table = volumes::readMountTable(env.mountInfoPath);
    // The table is walked from its end, so when the node appears more than once, the entry listed
    // last wins.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->source != bsdPath)
            continue;
        VolumeOfDevice volume{it->mountPoint, labelOf(bsdPath, env.byLabelFolder)};
        if (volume.name.isEmpty())
            volume.name = lastComponent(it->mountPoint);
        return volume;
    }
    return std::nullopt;
}

// A null data source is replaced by a fresh one, so devDS_ is never null.
DVDListDatasource::DVDListDatasource(std::shared_ptr<DeviceDataSource> devDS)
    : devDS_(devDS ? std::move(devDS) : std::make_shared<DeviceDataSource>()) {
    // No insertion action to switch off on this system.
    foundation::logMessage(QStringLiteral("DVD insertion action left as it is"));
}

DVDListDatasource::~DVDListDatasource() {
    foundation::logMessage(QStringLiteral("DVD insertion action: nothing to restore"));
}

int DVDListDatasource::indexOf(const DVDRow* row) const {
    // Matches by object, not by contents. refreshView relies on this to find its selected row
    // again after keepShownRows has carried that row over.
    for (std::size_t i = 0; i < arrDVDList_.size(); ++i) {
        if (arrDVDList_[i].get() == row)
            return static_cast<int>(i);
    }
    return -1;
}

void DVDListDatasource::getConnectedDrives(const std::vector<DVDRowPtr>& previous,
                                           std::vector<DVDRowPtr>& rows) {
    const auto& drives = devDS_->theDeviceList();
    const OpticalEnvironment& env = devDS_->environment();
    for (const auto& drive : drives) {
        const QVariantMap info = devDS_->getDriveInfo(drive->iosService);
        const bool hasMedia = info.value(QStringLiteral("hasMedia")).toInt() != 0;
        const bool isDVD = info.value(QStringLiteral("isDVDMedia")).toInt() != 0;
        const QString bsdPath = info.value(QStringLiteral("BSDPath")).toString();
        const auto volume = volumeNameWithBSDPath(bsdPath, env);
        if (!hasMedia)
            mountAsked_.removeAll(bsdPath);
        // Only a mounted DVD with a video folder becomes a volume row. A DVD mounted without a
        // video folder, or not mounted at all, falls through to a driver row marked invalid.
        if (hasMedia && isDVD && volume && isDVDMediaPlayAvailable(volume->mountPoint)) {
            auto row = makeRow(volume->name, kDVDVolumeKind, volume->mountPoint);
            row->validMedia = kValideDVD;
            row->bsdPath = bsdPath;
            rows.push_back(std::move(row));
            continue;
        }
        if (hasMedia && isDVD && !volume && env.mountUnmountedDiscs &&
            !mountAsked_.contains(bsdPath)) {
            // A mount is asked for at most once per disc while it stays in. The node is recorded
            // even when udisksctl cannot be found, and any mount that follows is only seen by a
            // later load.
            mountAsked_ << bsdPath;
            const QString udisks = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
            if (!udisks.isEmpty())
                foundation::startProcess(udisks,
                                         {QStringLiteral("mount"), QStringLiteral("-b"), bsdPath,
                                          QStringLiteral("--no-user-interaction")});
        }
        // A driver row is named after the drive's product and keeps the node, so the next load can
        // match it against this one.
        auto row = makeRow(drive->theProductName, kNilDriverKind, QString());
        row->bsdPath = bsdPath;
        if (!hasMedia) {
            row->validMedia = kNoDVD;
        } else {
            row->validMedia = kInValideDVD;
            // The same drive, wherever its row was: another drive unplugged moves the rows.
            const auto before =
                std::find_if(previous.begin(), previous.end(), [&bsdPath](const DVDRowPtr& old) {
                    return !bsdPath.isEmpty() && old->kind == kNilDriverKind &&
                           old->bsdPath == bsdPath;
                });
            // The alert comes only on the change from an empty drive to an unusable disc, so the
            // same disc does not alert again on every reload. A drive absent from the previous
            // list, or with an empty node, never alerts.
            const bool wasEmpty = before != previous.end() && (*before)->validMedia == kNoDVD;
            if (wasEmpty && getGlobalDictionary()
                                    .objectForKey(QStringLiteral("CurrentWindowState"))
                                    .toString() == QStringLiteral("MainWindow")) {
                foundation::Alert alert;
                alert.messageText = foundation::localizedString(QStringLiteral("Not a valid DVD"));
                alert.defaultButton = QStringLiteral("OK");
                alert.alternateButton = QStringLiteral("Cancel");
                // This runs a modal loop inside loadData; the re-entry guard there handles any
                // load asked for meanwhile.
                foundation::runModalAlert(alert);
            }
        }
        rows.push_back(std::move(row));
    }
}

void DVDListDatasource::getMountedISOVolume(std::vector<DVDRowPtr>& rows) {
    QStringList discNames;
    QStringList mountPoints;
    // These are the names and mount points of the drive rows built so far, which the volumes found
    // below must not repeat.
    for (const DVDRowPtr& row : rows) {
        discNames << row->name;
        mountPoints << row->mountPoint;
    }
    // A drive's disc seen again among the volumes goes by its name; images are told apart by
    // where they are mounted, as two may well end in the same name.
    auto consider = [&](const QString& path) {
        if (!isDVDMediaPlayAvailable(path) || discNames.contains(lastComponent(path)) ||
            mountPoints.contains(path))
            return;
        mountPoints << path;
        rows.push_back(makeRow(lastComponent(path), kISOVolumeKind, path));
    };
    QDir folder(volumes::volumesFolder());
    // Folders under the volumes folder are taken first, in name order, with symbolic links
    // skipped.
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        consider(entry.absoluteFilePath());
    const auto table = volumes::readMountTable(devDS_->environment().mountInfoPath);
    for (const volumes::MountEntry& mount : table) {
        // A mount table entry is considered only when it looks like a disc or a disc image. A
        // mount already taken from the volumes folder is then skipped by its mount point.
        const bool optical = mount.fileSystem == QStringLiteral("udf") ||
                             mount.fileSystem == QStringLiteral("iso9660") ||
                             mount.source.startsWith(QStringLiteral("/dev/loop"));
        if (optical)
            consider(mount.mountPoint);
    }
}

void DVDListDatasource::loadData() {
    // The data-disc alert runs a loop of its own inside a look, in which a mount may ask for
    // another: that one waits and comes after, and the list shown stays whole meanwhile.
    if (loading_) {
        loadAgain_ = true;
        return;
    }
    loading_ = true;
    // The new list is built against the old one and swapped in only at the end, so arrDVDList_ is
    // never seen half built.
    do {
        // Cleared before each pass, so the loop repeats only when a nested call asked for another
        // pass during this one.
        loadAgain_ = false;
        std::vector<DVDRowPtr> rows;
        getConnectedDrives(arrDVDList_, rows);
        getMountedISOVolume(rows);
        keepShownRows(arrDVDList_, rows);
        arrDVDList_ = std::move(rows);
    } while (loadAgain_);
    loading_ = false;
}

void DVDListDatasource::keepShownRows(const std::vector<DVDRowPtr>& previous,
                                      std::vector<DVDRowPtr>& rows) {
    // The same disc, still shown, keeps its row: its titles and its current tile.
    for (DVDRowPtr& row : rows) {
        // Rows without a mount point, which are the driver rows, are always new.
        if (row->mountPoint.isEmpty())
            continue;
        for (const DVDRowPtr& old : previous) {
            // Another disc under the same label mounts at the same place: a new row.
            if (old->mountPoint == row->mountPoint && old->kind == row->kind &&
                old->identity == row->identity) {
                // The old object replaces the new one whole. It keeps its read titles, highlight,
                // reading and eject flags, and also its earlier name and media fields.
                row = old;
                break;
            }
        }
    }
}

int DVDListDatasource::shouldExpandItemIndex() const {
    // Example: rows [driver, volume, ISO] give 1, rows of drivers only give 0, and no rows give
    // -1.
    if (arrDVDList_.empty())
        return -1;
    for (std::size_t i = 0; i < arrDVDList_.size(); ++i) {
        if (arrDVDList_[i]->kind != kNilDriverKind)
            return static_cast<int>(i);
    }
    return 0;
}

QModelIndex DVDListModel::index(int row, int column, const QModelIndex& parent) const {
    // Only top-level rows in column 0 exist; anything else gives an invalid index.
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
        return {};
    return createIndex(row, column);
}

int DVDListModel::rowCount(const QModelIndex& parent) const {
    // Rows are read live from the data source, so reload() must follow every change to its list.
    return parent.isValid() ? 0 : static_cast<int>(source_.arrDVDList().size());
}

DVDRowPtr DVDListModel::rowAt(const QModelIndex& index) const {
    // This also guards against an index kept from before a reload that shrank the list.
    if (!index.isValid() || index.row() >= rowCount())
        return nullptr;
    return source_.arrDVDList()[static_cast<std::size_t>(index.row())];
}

QVariant DVDListModel::data(const QModelIndex& index, int role) const {
    const DVDRowPtr row = rowAt(index);
    if (!row)
        return {};
    if (role == Qt::DisplayRole)
        return row->name;
    if (role == Qt::ToolTipRole)
        return appkit::toolTipText(row->name);
    return {};
}

} // namespace velmora::folders
