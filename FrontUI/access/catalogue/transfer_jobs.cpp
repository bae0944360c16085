/*
 * Builds the lists of transfer items that copy a category's or a whole device's tracks to the
 * library's main playlist, to a folder, or to a category on another device. Each item is a map
 * that pairs a "srcDict" record, built by makeOneTransferDataSrc from one file stub, with a
 * "dstDict" destination shared by the whole list. A CategoryDB makes its sources from its loaded
 * snapshot and reloads first when that snapshot is missing or stale. A DeviceDB joins the lists of
 * its categories in order. A refused destination yields nullopt for a category, which the
 * device-level join then skips.
 */
#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/shared_data.h"
#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace velmora::access {

namespace {

// Only a null QString is skipped; an empty but non-null string is still inserted.
void insertWhenPresent(QVariantMap& map, const QString& key, const QString& value) {
    if (!value.isNull())
        map.insert(key, value);
}

// One transfer item per source record, all sharing the one destination.
QVariantList pairWith(const QVariantList& sources, const QVariantMap& destination) {
    // The destination is wrapped in a QVariant once, outside the loop, and the same value goes
    // into every item; empty sources give an empty list.
    const QVariant dst(destination);
    const QString srcKey = QStringLiteral("srcDict");
    const QString dstKey = QStringLiteral("dstDict");
    QVariantList items;
    items.reserve(sources.size());
    for (const QVariant& src : sources) {
        QVariantMap item;
        item.insert(srcKey, src);
        item.insert(dstKey, dst);
        items.append(QVariant(std::move(item)));
    }
    return items;
}

// The lists of every category joined in order; a refused category adds nothing.
template <class Arg>
QVariantList joinCategories(const CategoryList& categories,
                            std::optional<QVariantList> (CategoryDB::*build)(const Arg&),
                            const Arg& argument) {
    // For example, categories A with two items, B refused and C with one give three items, A's
    // first and then C's.
    QVariantList items;
    for (const CategoryDBPtr& category : categories)
        if (std::optional<QVariantList> part = (category.get()->*build)(argument))
            items.append(std::move(*part));
    return items;
}

} // namespace

QVariantMap CategoryDB::makeOneTransferDataSrc(const FileStub& item) const {
    QVariantMap fileMsg;
    const QString name = item.name();
    // Unlike the other tags, "filename" is always present and falls back to an empty string.
    fileMsg.insert(QStringLiteral("filename"), name.isNull() ? QStringLiteral("") : name);
    insertWhenPresent(fileMsg, QStringLiteral("fileartist"), item.artist());
    insertWhenPresent(fileMsg, QStringLiteral("filegenre"), item.genre());
    insertWhenPresent(fileMsg, QStringLiteral("filealbum"), item.album());
    // The play count is inserted even when it is zero.
    fileMsg.insert(QStringLiteral("fileplaycount"), item.plays());
    insertWhenPresent(fileMsg, QStringLiteral("fileyear"), item.year());
    insertWhenPresent(fileMsg, QStringLiteral("fileshow"), item.show());
    const QString descriptions = item.descriptions();
    insertWhenPresent(fileMsg, QStringLiteral("filedescription"), descriptions);
    insertWhenPresent(fileMsg, QStringLiteral("fileseason"), item.season());
    // The file's own tags may lack it, and the add would then leave the copy without one.
    insertWhenPresent(fileMsg, QStringLiteral("filecomposer"), item.composer());
    // The rating goes along only when its kind is exactly "user".
    if (item.ratingKind() == QLatin1String("user"))
        fileMsg.insert(QStringLiteral("filerating"), item.rating());

    QVariantMap src;
    // A photo goes by its picture file, when it has one.
    if (!item.photoType().isEmpty() && descriptions.size() >= 3) {
        src.insert(QStringLiteral("type"), QStringLiteral("Photos"));
        src.insert(QStringLiteral("path"), descriptions);
    } else {
        src.insert(QStringLiteral("type"), deviceType());
    }
    src.insert(QStringLiteral("categoryID"), categoryID_);
    src.insert(QStringLiteral("categoryKind"), categoryKind_);
    src.insert(QStringLiteral("deviceID"), deviceID_);
    // The fileID key is left out entirely when the stub has none.
    insertWhenPresent(src, QStringLiteral("fileID"), item.fileID());
    src.insert(QStringLiteral("fileMsg"), fileMsg);
    return src;
}

QVariantList CategoryDB::makeTransferDataSrc(bool includePhotos) {
    // Of the callers here, only the folder target passes true, so only a copy to a folder carries
    // the photo category.
    if (!includePhotos && categoryID_ == QLatin1String(kPhotoCategoryID))
        return {};
    // What is loaded is current unless marked stale: reading a large device again would hold
    // up the window that asks.
    FileStubSnapshot items = allFileSnapshot();
    // If even the reload leaves no snapshot, the result below is an empty list, not an error.
    if (!items || needReload()) {
        reload();
        items = allFileSnapshot();
    }
    QVariantList sources;
    if (!items)
        return sources;
    sources.reserve(qsizetype(items->size()));
    for (const FileStubPtr& item : *items)
        sources.append(makeOneTransferDataSrc(*item));
    return sources;
}

// An empty playlist ID gives nullopt, so the device-level join leaves this category out.
std::optional<QVariantList> CategoryDB::makeTransferDataToiTunes(const QVariant& /*ignored*/) {
    const QString playlistID = sourceAccess()->libraryPlaylistID();
    if (playlistID.isEmpty())
        return std::nullopt;
    const QVariantMap destination{{QStringLiteral("type"), QStringLiteral("iTunes")},
                                  {QStringLiteral("categoryID"), playlistID}};
    return pairWith(makeTransferDataSrc(false), destination);
}

std::optional<QVariantList> CategoryDB::makeTransferDataToFolder(const QString& folder) {
    // The chosen folder first: one that is not there (an unplugged stick's) is refused with its
    // message, never made anew on the system disk.
    if (isDraggingDestPermited(folder) != 0)
        return std::nullopt;
    QString target = folder;
    // When the structured-folder preference is nonzero, each category goes into its own subfolder,
    // named from a safe form of the category name.
    if (foundation::UserDefaults::standardUserDefaults().integerForKey(
            QString::fromLatin1(kPFBackupDeviceContentsUsesStructiveFolder)) != 0)
        target =
            foundation::appendingPathComponent(folder, foundation::safeFileName(categoryName()));
    // An existing path that is not a directory is refused; a missing one is created, and a failed
    // creation is refused as well.
    if (foundation::fileExists(target) ? !foundation::isDirectory(target)
                                       : !foundation::createDirectory(target))
        return std::nullopt;
    // The subfolder gets its own check only when it differs from the folder already checked above.
    if (target != folder && isDraggingDestPermited(target) != 0)
        return std::nullopt;
    const QVariantMap destination{{QStringLiteral("type"), QStringLiteral("Mac")},
                                  {QStringLiteral("path"), target}};
    return pairWith(makeTransferDataSrc(true), destination);
}

// The destination is not checked here; DeviceDB::makeTransferDataToDevice passes only IDs it has
// already looked up.
QVariantList CategoryDB::makeTransferDataToDevice(const QString& deviceID,
                                                  const QString& categoryID) {
    const QVariantMap destination{{QStringLiteral("type"), QStringLiteral("Device")},
                                  {QStringLiteral("deviceID"), deviceID},
                                  {QStringLiteral("categoryID"), categoryID}};
    return pairWith(makeTransferDataSrc(false), destination);
}

QVariantList DeviceDB::makeTransferDataToiTunes(const QVariant& argument) {
    return joinCategories(arrCategory(), &CategoryDB::makeTransferDataToiTunes, argument);
}

// A refusal here returns an empty list before any category is asked.
QVariantList DeviceDB::makeTransferDataToFolder(const QString& folder) {
    // Asked once for the whole device first, so a refused folder alerts once, not once per
    // category.
    if (isDraggingDestPermited(folder) != 0)
        return {};
    return joinCategories(arrCategory(), &CategoryDB::makeTransferDataToFolder, folder);
}

QVariantList DeviceDB::makeTransferDataToDevice(const std::shared_ptr<DeviceDB>& destination) {
    QVariantList items;
    // A null destination gives an empty list.
    if (!destination)
        return items;
    for (const CategoryDBPtr& category : arrCategory()) {
        // Categories are matched by name; a name the destination lacks, or one it maps to
        // kUnexpectedCategoryID, is skipped.
        const QString targetID =
            destination->getCategoryIDFromCategoryName(category->categoryName());
        if (targetID.isEmpty() || targetID == QLatin1String(kUnexpectedCategoryID))
            continue;
        // Appends the whole list for this category, so the items keep the order of arrCategory().
        items.append(category->makeTransferDataToDevice(destination->deviceID(), targetID));
    }
    return items;
}

} // namespace velmora::access
