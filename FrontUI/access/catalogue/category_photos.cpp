#include "FrontUI/access/catalogue/category_db.h"

#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/operations/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::access {

namespace {

// The folder is emptied by the first Photos load of the run; a second loader waits here until
// that is done, so it never writes into a folder about to be cleared.
std::mutex g_photoFolderMutex;
bool g_photoFolderEmptied = false;

void emptyPhotoFolderOnce() {
    std::lock_guard guard(g_photoFolderMutex);
    if (!g_photoFolderEmptied) {
        CategoryDB::removePhotoButfferDirectory();
        g_photoFolderEmptied = true;
    }
}

QString photoBase(const QString& fileName) {
    const QString component = foundation::lastPathComponent(fileName);
    const qsizetype dot = component.indexOf(u'.');
    return dot < 0 ? QStringLiteral("unknown") : component.left(dot);
}

// Reserves the first free "<base>_(n).jpg" from *next on by creating it exclusively, so two
// writers never share a name and nothing is overwritten. A folder that refuses the file gives
// the name unreserved; writing the picture there fails in turn.
QString reservePhotoName(const QString& folder, const QString& base, int* next, bool* reserved) {
    for (int n = *next;; ++n) {
        const QString candidate = QStringLiteral("%1/%2_(%3).jpg").arg(folder, base).arg(n);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            *reserved = fd >= 0;
            if (fd >= 0)
                ::close(fd);
            *next = n + 1;
            return candidate;
        }
    }
}

FileStubPtr newPhotoItem(const QString& type, const QString& deviceID, const QString& categoryID) {
    FileStubPtr item = FileStub::create();
    item->setPhotoType(type);
    item->setChecked(false);
    item->setDeviceID(deviceID);
    item->setCategoryID(categoryID);
    item->setBLoadedArtwork(false);
    return item;
}

void setPicturePath(FileStub& item, const QString& path) {
    item.setDescriptions(path);
    item.setName(foundation::lastPathComponent(path));
    item.setFileID(QStringLiteral(""));
    item.discardEditing();
}

} // namespace

QString genSavePhotoName(const QString& folder, const QString& fileName) {
    int next = 0;
    bool reserved = false;
    return reservePhotoName(folder, photoBase(fileName), &next, &reserved);
}

QString CategoryDB::photoTmpFolder() {
    return QString::fromLatin1(kPhotoTmpFolderFormat).arg(QDir::homePath());
}

void CategoryDB::removePhotoButfferDirectory() {
    const QString folder = photoTmpFolder();
    if (foundation::isDirectory(folder))
        foundation::removeItem(folder);
    if (!foundation::createDirectory(folder))
        foundation::logMessage(QStringLiteral("Cannot create the photo folder %1").arg(folder));
}

void CategoryDB::resetPhotoFolderForTesting() {
    std::lock_guard guard(g_photoFolderMutex);
    g_photoFolderEmptied = false;
}

void CategoryDB::removeExportedPhotos() {
    const FileStubSnapshot items = allFileSnapshot();
    if (!items)
        return;
    const QString folder = photoTmpFolder() + u'/';
    const QString transfer = QString::fromLatin1(kPhotoTypeTransfer);
    for (const FileStubPtr& item : *items) {
        const QString path = item->descriptions();
        // Only what this category wrote into the folder: a device's own file stays.
        if (item->photoType() == transfer && path.startsWith(folder))
            QFile::remove(path);
    }
}

bool CategoryDB::hasReadSnapPhotos() const {
    const FileStubSnapshot items = allFileSnapshot();
    if (!items)
        return false;
    const QString snap = QString::fromLatin1(kPhotoTypeSnap);
    for (const FileStubPtr& item : *items)
        if (item->photoType() == snap)
            return true;
    return false;
}

void CategoryDB::reloadPhotos2() {
    if (categoryID_ != QLatin1String(kPhotoCategoryID))
        return;
    foundation::Synchronized hold(lock_);
    const std::shared_ptr<SourceAccess> source = sourceAccess();
    const QString snap = QString::fromLatin1(kPhotoTypeSnap);

    // Camera files are asked for once; later loads keep the same item objects.
    FileStubList snaps, exported;
    const QString transfer = QString::fromLatin1(kPhotoTypeTransfer);
    if (const FileStubSnapshot previous = allFileSnapshot()) {
        for (const FileStubPtr& item : *previous)
            if (item->photoType() == snap)
                snaps.push_back(item);
            else if (item->photoType() == transfer)
                exported.push_back(item);
    }
    if (snaps.empty()) {
        const std::optional<QStringList> paths = source->getDeviceSavePhotoPaths(deviceID_);
        for (const QString& path : paths.value_or(QStringList())) {
            FileStubPtr item = newPhotoItem(snap, deviceID_, categoryID_);
            setPicturePath(*item, path);
            snaps.push_back(std::move(item));
        }
    }

    std::uint32_t count = 0;
    if (!source->getPhotoCount(deviceID_, &count))
        count = 0;
    emptyPhotoFolderOnce();
    const QString folder = photoTmpFolder();
    // Someone may have removed it since the first load.
    foundation::createDirectory(folder);
    const QString base = photoBase(folder);
    // The device's photo database is read once per connection, so while the count is the same
    // an index names the same picture: what an earlier load wrote out is used again.
    const bool reuse = exported.size() == count;

    FileStubList items;
    items.reserve(std::size_t(count) + snaps.size());
    int next = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        if (reuse) {
            const FileStubPtr& earlier = exported[index];
            const QString path = earlier->descriptions();
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                items.push_back(earlier);
                continue;
            }
        }
        bool reserved = false;
        const QString name = reservePhotoName(folder, base, &next, &reserved);
        FileStubPtr item = newPhotoItem(transfer, deviceID_, categoryID_);
        QString written = name;
        const bool ok = source->getPhoto(deviceID_, int(index), &written);
        // The device may answer a file of its own; the reserved one is then left unused.
        if (reserved && (!ok || written != name) && QFile::remove(name))
            --next; // the number is free again for the next picture
        if (ok && !written.isEmpty())
            setPicturePath(*item, written);
        item->discardEditing();
        items.push_back(std::move(item));
    }
    items.insert(items.end(), snaps.begin(), snaps.end());

    setShownList(items);
    arrFileStubHideSame_ = items;
    {
        std::lock_guard guard(fieldsMutex_);
        bCurrentHideSame_ = false;
        bNeedRefreshViewDB_ = false;
        bNeedReload_ = false;
    }
    publishBackup(std::move(items));
}

} // namespace velmora::access
