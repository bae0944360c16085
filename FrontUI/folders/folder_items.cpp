/*
 * Reads folders from disk and turns their entries into rows for the folder list. readFolderEntries
 * gives the raw entries, readFolderListing filters them into FileSystemItem rows, and a
 * FileSystemItem builds its own children through the same listing on first request, applying any
 * pending search. Sizes and dates are kept as display text, and sorting by size parses that text
 * back into numbers. Size sorting reproduces an exchange sort's order with the help of a min
 * segment tree; every other column uses a stable sort on text keys.
 */
#include "FrontUI/folders/folder_items.h"

#include "FrontUI/access/shared_data.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/localization.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::folders {

namespace {

// Guards readHook, because the hook can be set from one thread while folders are read on another.
std::mutex hookMutex;
std::function<void(const QString&)> readHook;

} // namespace

// An empty function turns the hook off, since readFolderEntries calls it only when it is set.
void setFolderReadHook(std::function<void(const QString&)> hook) {
    const std::lock_guard lock(hookMutex);
    readHook = std::move(hook);
}

std::vector<DirEntry> readFolderEntries(const QString& folder, FolderReadTrouble* trouble) {
    // The hook is copied under the lock and then called outside it, so a slow hook never blocks
    // setFolderReadHook.
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = readHook;
    }
    if (hook)
        hook(folder);
    std::vector<DirEntry> entries;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(encoded.constData());
    // If the folder can't be opened, the result is empty and only the reason goes into trouble;
    // callers can't tell this apart from an empty folder unless they pass trouble.
    if (!dir) {
        if (trouble)
            trouble->error = QString::fromLocal8Bit(std::strerror(errno));
        return entries;
    }
    const int fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        struct stat info {};
        // The flags argument 0 follows symlinks, so a link to a folder counts as a folder and
        // takes its target's size.
        if (::fstatat(fd, entry->d_name, &info, 0) != 0)
            continue; // gone since the listing, or a dangling link
        DirEntry item;
        item.name = name;
        // Decoding bytes that aren't valid in the locale's encoding doesn't round-trip. When
        // re-encoding the name doesn't give back the same bytes, the name shown differs from the
        // one on disk.
        item.nameUnreadable = QFile::encodeName(name) != raw;
        item.isDir = S_ISDIR(info.st_mode);
        item.size = static_cast<std::int64_t>(info.st_size);
        item.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        item.version = appkit::fileVersion(info);
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    // The order is by UTF-16 code units, so it is case-sensitive: "Zeta" comes before "alpha".
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

// Uses decimal units. For example, 1,500,000 bytes gives "1.5 MB", 2,400 gives "2 KB", and
// anything under 1,000 bytes (negative values too) gives "Zero KB".
QString transformFileSizeFromNSNumberToStringValue(std::int64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (b / 1000000000.0 >= 1 && b / 1000000.0 >= 1000)
        return QString::asprintf("%.2f GB", b / 1000000000.0);
    if (b / 1000000.0 >= 1 && b / 1000.0 >= 1000)
        return QString::asprintf("%.1f MB", b / 1000000.0);
    if (b / 1000.0 >= 1)
        return QString::asprintf("%.0f KB", b / 1000.0);
    return QStringLiteral("Zero KB");
}

// Turns a size label back into a number, used only as a sort key. It uses binary multiples, so
// "1.5 MB" becomes 1.5 × 1,048,576 = 1,572,864. The folders' "--" and any other unknown suffix
// give 0.
std::int64_t fileSizeKBString(const QString& sizeText) {
    if (sizeText.size() < 2)
        return 0;
    const QString unit = sizeText.right(2);
    float scale = 0;
    if (unit == QLatin1String("GB"))
        scale = 1024.0f * 1024.0f * 1024.0f;
    else if (unit == QLatin1String("MB"))
        scale = 1024.0f * 1024.0f;
    else if (unit == QLatin1String("KB"))
        scale = 1024.0f;
    else
        return 0;
    // "Zero KB" reads as 0.
    const float number = sizeText.left(sizeText.size() - 2).trimmed().toFloat();
    return static_cast<std::int64_t>(number * scale);
}

QString modifyDateFromPare(const QDateTime& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

QString modifyDateFromPare(std::int64_t secondsSinceEpoch) {
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    char text[32];
    // strftime returns 0 when the text doesn't fit, and the result is then empty. 32 bytes holds
    // the 20 characters of a four-digit year.
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

QString transformFileTypeToStringValue(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or one ending in a dot, gets the localized "folder". Otherwise the text
    // after the last dot is the type: "clip.tar.gz" gives "gz" and ".profile" gives "profile".
    if (dot < 0 || dot == name.size() - 1)
        return foundation::localizedString(QStringLiteral("folder"));
    return name.mid(dot + 1);
}

bool allowToDisplay(const QString& path, const QString& name, bool isDir) {
    // Hidden names are never shown. Folders always are. Files need a dot in their name and a type
    // that isAllSupportFileType accepts.
    if (name.startsWith(QLatin1Char('.')))
        return false;
    if (isDir)
        return true;
    if (!name.contains(QLatin1Char('.')))
        return false;
    return isAllSupportFileType(path);
}

bool keywordMatchSearch(const QString& keyword, const QString& search) {
    return keyword.contains(search, Qt::CaseInsensitive);
}

// folderKind is passed in so that a whole listing looks up the localized "folder" only once.
FileSystemItem::FileSystemItem(const QString& folder, const DirEntry& entry,
                               const QString& folderKind)
    : name_(entry.name),
      absPath_(folder.endsWith(QLatin1Char('/')) ? folder + entry.name
                                                 : folder + QLatin1Char('/') + entry.name),
      modified_(entry.modified), isFolder_(entry.isDir), nameUnreadable_(entry.nameUnreadable) {
    const qsizetype dot = name_.lastIndexOf(QLatin1Char('.'));
    fileType_ = dot < 0 || dot == name_.size() - 1 ? folderKind : name_.mid(dot + 1);
    // Any row whose type equals folderKind shows "--", including a file whose name ends in a dot.
    // A folder with an extension, such as "x.app", gets that extension as its type and shows a
    // size.
    filesSize_ = fileType_ == folderKind ? QStringLiteral("--")
                                         : transformFileSizeFromNSNumberToStringValue(entry.size);
    if (!entry.isDir && isPlayType(absPath_) && !isNotNeedConvertType(absPath_))
        needConvert_ = QStringLiteral("YES");
}

QString FileSystemItem::fileModifyDate() const {
    // Formatted on first request and then cached, so the date text is only built for rows that are
    // actually shown.
    if (fileModifyDate_.isNull())
        fileModifyDate_ = modifyDateFromPare(modified_);
    return fileModifyDate_;
}

void FileSystemItem::setRootItemWithPath(const QString& path) {
    const QFileInfo info(path);
    // A path that doesn't exist leaves the item unchanged.
    if (!info.exists())
        return;
    name_ = info.fileName();
    absPath_ = path;
    isFolder_ = info.isDir();
    fileType_ = transformFileTypeToStringValue(name_);
    filesSize_ = transformFileSizeFromNSNumberToStringValue(info.size());
    // Unlike the rows built from a listing, the root keeps its date in ISO form.
    fileModifyDate_ = info.lastModified().toString(Qt::ISODate);
    modified_ = info.lastModified().toSecsSinceEpoch();
    needConvert_ = QStringLiteral("NO");
    children_.clear();
    // Clearing childrenBuilt_ makes the next getItemChildren read the new path.
    childrenBuilt_ = false;
}

void FileSystemItem::buildChildren() {
    // The search is used up here, so a later rebuild lists every row unless a new search is set
    // first.
    childrenBuilt_ = true;
    children_.clear();
    const QString search = strSearch_;
    strSearch_.clear();
    trouble_ = {};
    if (!isFolder_)
        return;
    FolderListing listing = readFolderListing(absPath_);
    trouble_.error = listing.trouble.error;
    children_ = rowsMatching(listing.rows, search);
    for (const FileSystemItemPtr& child : children_)
        trouble_.undecodable += child->isNameUnreadable();
}

FolderListing readFolderListing(const QString& folder) {
    FolderListing listing;
    listing.folder = folder;
    // Checked on its own, because an empty listing doesn't show whether the folder is gone.
    listing.exists = QFileInfo::exists(folder);
    const QString folderKind = foundation::localizedString(QStringLiteral("folder"));
    for (const DirEntry& entry : readFolderEntries(folder, &listing.trouble)) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (!allowToDisplay(path, entry.name, entry.isDir))
            continue;
        listing.rows.push_back(std::make_shared<FileSystemItem>(folder, entry, folderKind));
        // Counted after filtering, so hidden or unsupported entries with unreadable names are not
        // counted.
        if (entry.nameUnreadable)
            ++listing.trouble.undecodable;
    }
    return listing;
}

std::vector<FileSystemItemPtr> rowsMatching(const std::vector<FileSystemItemPtr>& rows,
                                            const QString& search) {
    // An empty search keeps every row. Otherwise the match is a case-insensitive substring of the
    // name.
    if (search.isEmpty())
        return rows;
    std::vector<FileSystemItemPtr> found;
    for (const FileSystemItemPtr& row : rows)
        if (keywordMatchSearch(row->name(), search))
            found.push_back(row);
    return found;
}

const std::vector<FileSystemItemPtr>& FileSystemItem::getItemChildren() {
    if (!childrenBuilt_)
        buildChildren();
    return children_;
}

int FileSystemItem::numberOfChildren() {
    // -1 marks a file, while an empty folder gives 0. Asking a folder reads the disk on first
    // call.
    if (!isFolder_)
        return -1;
    return static_cast<int>(getItemChildren().size());
}

FileSystemItemPtr FileSystemItem::childAtIndex(int index) {
    const auto& children = getItemChildren();
    if (index < 0 || index >= static_cast<int>(children.size()))
        return nullptr;
    return children[static_cast<size_t>(index)];
}

namespace {

// Minimum of each node's range, for "the first position after p holding less than x".
class MinTree {
public:
    // Leaves sit from size_ on and are padded with the largest value, so the padding is never
    // below any bound. Node i covers the ranges of nodes 2i and 2i+1.
    explicit MinTree(const std::vector<std::int64_t>& keys) : n_(keys.size()) {
        size_ = 1;
        while (size_ < n_)
            size_ *= 2;
        tree_.assign(2 * size_, std::numeric_limits<std::int64_t>::max());
        for (size_t i = 0; i < n_; ++i)
            tree_[size_ + i] = keys[i];
        for (size_t i = size_ - 1; i >= 1; --i)
            tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    }
    void set(size_t pos, std::int64_t key) {
        size_t i = size_ + pos;
        tree_[i] = key;
        for (i /= 2; i >= 1; i /= 2)
            tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    }
    // The first position >= from whose key is below the bound; n when none.
    size_t firstBelow(size_t from, std::int64_t bound) const {
        return find(1, 0, size_, from, bound);
    }

private:
    size_t find(size_t node, size_t lo, size_t hi, size_t from, std::int64_t bound) const {
        // A branch is cut when its range ends before from or when its minimum isn't below the
        // bound. Trying the left child first gives the leftmost match.
        if (hi <= from || tree_[node] >= bound)
            return n_;
        if (hi - lo == 1)
            return lo < n_ ? lo : n_;
        const size_t mid = (lo + hi) / 2;
        const size_t left = find(2 * node, lo, mid, from, bound);
        return left != n_ ? left : find(2 * node + 1, mid, hi, from, bound);
    }

    size_t n_;
    size_t size_;
    std::vector<std::int64_t> tree_;
};

} // namespace

// Returns the original indices in sorted order: order[k] is the row that ends up at position k.
// Descending order works by negating the keys. Equal keys are never moved, because only strictly
// smaller ones join the chain.
std::vector<int> sortArraySize(const std::vector<std::int64_t>& values, bool ascending) {
    // The exchange sort moves, at position i, each later value below the one held there into
    // position i at once. Each pass thus rotates the chain of running minima that starts at
    // i; only that chain is walked, found through the tree.
    const size_t n = values.size();
    std::vector<std::int64_t> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = ascending ? values[i] : -values[i];
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<int>(i);
    MinTree tree(keys);
    std::vector<size_t> chain;
    // For example, with keys [3,1,2,0] the pass at 0 finds the chain 0→1 (1<3)→3 (0<1) and turns
    // the keys into [0,3,2,1], exactly as the pairwise swaps would.
    for (size_t i = 0; i + 1 < n; ++i) {
        chain.clear();
        chain.push_back(i);
        size_t at = i;
        while (true) {
            const size_t next = tree.firstBelow(at + 1, keys[at]);
            if (next >= n)
                break;
            chain.push_back(next);
            at = next;
        }
        if (chain.size() == 1)
            continue;
        // Position i takes the last of the chain; every other member moves one link on.
        const std::int64_t lastKey = keys[chain.back()];
        const int lastOrder = order[chain.back()];
        // Walking from the end lets each link take its predecessor's value before that value is
        // overwritten.
        for (size_t k = chain.size() - 1; k >= 1; --k) {
            keys[chain[k]] = keys[chain[k - 1]];
            order[chain[k]] = order[chain[k - 1]];
            tree.set(chain[k], keys[chain[k]]);
        }
        keys[i] = lastKey;
        order[i] = lastOrder;
        tree.set(i, lastKey);
    }
    return order;
}

std::vector<FileSystemItemPtr> sortItems(const std::vector<FileSystemItemPtr>& rows,
                                         const QString& column, bool ascending) {
    std::vector<FileSystemItemPtr> sorted;
    sorted.reserve(rows.size());
    // Sizes are compared through the numbers parsed from their labels, so all folders ("--") sort
    // as 0.
    if (column == kColumnSize) {
        std::vector<std::int64_t> values;
        values.reserve(rows.size());
        for (const FileSystemItemPtr& row : rows)
            values.push_back(fileSizeKBString(row->filesSize()));
        for (int index : sortArraySize(values, ascending))
            sorted.push_back(rows[static_cast<size_t>(index)]);
        return sorted;
    }
    auto key = [&column](const FileSystemItemPtr& item) {
        if (column == kColumnName)
            return item->name().toLower();
        if (column == kColumnKind)
            return item->fileType();
        // Any column other than name or kind sorts by the date text. "yyyy-MM-dd HH:mm:ss" orders
        // as text in the same way as in time.
        return item->fileModifyDate();
    };
    std::vector<std::pair<QString, FileSystemItemPtr>> keyed;
    keyed.reserve(rows.size());
    for (const FileSystemItemPtr& row : rows)
        keyed.emplace_back(key(row), row);
    // Descending swaps the operands rather than reversing the result, so rows with equal keys keep
    // their listing order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    for (auto& entry : keyed)
        sorted.push_back(std::move(entry.second));
    return sorted;
}

} // namespace velmora::folders
