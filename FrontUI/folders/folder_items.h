#pragma once
// The rows of the computer's folder list: which entries of a folder are shown, their size,
// kind and date texts, and the orders the list sorts them in.

#include "FrontUI/access/worker_tickets.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::folders {

// Column identifiers, before localisation.
inline const QString kColumnName = QStringLiteral("Name");
inline const QString kColumnSize = QStringLiteral("Size");
inline const QString kColumnKind = QStringLiteral("Kind");
inline const QString kColumnDate = QStringLiteral("DateModified");

// One entry as read from the folder.
struct DirEntry {
    QString name;
    bool isDir = false;
    std::int64_t size = 0;
    std::int64_t modified = 0; // seconds since the epoch
    quint64 version = 0;       // tells this file from another put at its name later
    // The name on disk is not valid text: `name` shows it with replacement characters and
    // names no file, so nothing may be opened or sent by it.
    bool nameUnreadable = false;
};

// What went wrong reading a folder, for the user: why it cannot be listed, and how many of
// the rows shown have names that do not survive the trip to text and back.
struct FolderReadTrouble {
    QString error;
    int undecodable = 0;
};

// The entries of a folder (hidden ones included), one stat each, in name order. Names that
// do not survive the trip to text and back are marked. Empty for a folder that cannot be
// read, with the reason in `trouble`.
std::vector<DirEntry> readFolderEntries(const QString& folder,
                                        FolderReadTrouble* trouble = nullptr);
// Run on the reading thread before each folder is read; tests hold a read with it.
void setFolderReadHook(std::function<void(const QString&)> hook);

// "Zero KB", "1 KB", "1.0 MB", "1.00 GB": decimal units.
QString transformFileSizeFromNSNumberToStringValue(std::int64_t bytes);
// A size text back to a byte count in binary units; "--" and unknown texts count as 0.
std::int64_t fileSizeKBString(const QString& sizeText);
// "yyyy-MM-dd HH:mm:ss " in local time, the time-zone part cut off.
QString modifyDateFromPare(const QDateTime& date);
QString modifyDateFromPare(std::int64_t secondsSinceEpoch);
// The path's extension, or the localised "folder" when it has none.
QString transformFileTypeToStringValue(const QString& name);
// Hidden names never; folders always; files need a "." and a type the application handles.
bool allowToDisplay(const QString& path, const QString& name, bool isDir);
// YES when the second text occurs in the first, ignoring case.
bool keywordMatchSearch(const QString& keyword, const QString& search);

class FileSystemItem;
using FileSystemItemPtr = std::shared_ptr<FileSystemItem>;

// A folder's rows as one read found them: every entry the list shows, before any search.
struct FolderListing {
    QString folder;
    bool exists = false;
    std::vector<FileSystemItemPtr> rows;
    FolderReadTrouble trouble;
};
// A directory read with a stat per entry: long for a large folder or a slow mount, so never
// on the main thread.
FolderListing readFolderListing(const QString& folder);
// The rows whose names hold the text, ignoring case; every row for an empty text.
std::vector<FileSystemItemPtr> rowsMatching(const std::vector<FileSystemItemPtr>& rows,
                                            const QString& search);

// Runs `work` on a worker and hands its answer to `deliver` on the main thread, unless newer
// work took a ticket from the same tickets meanwhile or their owner went.
template <typename Work, typename Deliver>
void answerOnMainThread(access::WorkerTickets& tickets, Work work, Deliver deliver) {
    foundation::Thread::detach([ticket = tickets.next(), work = std::move(work),
                                deliver = std::move(deliver)](foundation::Thread&) mutable {
        auto answer = std::make_shared<decltype(work())>(work());
        // The ticket goes with the answer: the work counts as done once that is handled.
        foundation::performOnMainThread(
            [ticket = std::move(ticket), answer, deliver = std::move(deliver)]() mutable {
                if (ticket.current())
                    deliver(std::move(*answer));
            },
            false);
    });
}

class FileSystemItem {
public:
    FileSystemItem() = default;
    // `folderKind` is the localised kind text of a name without extension.
    FileSystemItem(const QString& folder, const DirEntry& entry, const QString& folderKind);

    QString name() const { return name_; }
    QString fileType() const { return fileType_; }
    QString filesSize() const { return filesSize_; }
    QString absPath() const { return absPath_; }
    QString needConvert() const { return needConvert_; }
    // Formatted on first use: most rows are never sorted by date nor shown.
    QString fileModifyDate() const;
    bool isFolder() const { return isFolder_; }
    bool isNameUnreadable() const { return nameUnreadable_; }
    QString fullPath() const { return absPath_; }
    QString relativePath() const { return name_; }

    // Makes this the item of the folder at the path; children are read again on the next
    // request. Nothing changes when nothing exists at the path.
    void setRootItemWithPath(const QString& path);
    // Applied once, by the next build of the children; empty clears it.
    void setSearchString(const QString& search) { strSearch_ = search; }

    // -1 for a file.
    int numberOfChildren();
    std::shared_ptr<FileSystemItem> childAtIndex(int index);
    const std::vector<std::shared_ptr<FileSystemItem>>& getItemChildren();
    // What the last build of the children met.
    const FolderReadTrouble& readTrouble() const { return trouble_; }

private:
    void buildChildren();

    QString name_, fileType_, filesSize_, absPath_, needConvert_ = QStringLiteral("NO");
    mutable QString fileModifyDate_;
    std::int64_t modified_ = 0;
    QString strSearch_;
    bool isFolder_ = false;
    bool nameUnreadable_ = false;
    bool childrenBuilt_ = false;
    std::vector<std::shared_ptr<FileSystemItem>> children_;
    FolderReadTrouble trouble_;
};

// The list's order by a size key: ascending or descending by value, with the exchange
// sort's placement of equal values, in about n log n steps for ordinary folders. Answers
// the permutation (indexes into `values`).
std::vector<int> sortArraySize(const std::vector<std::int64_t>& values, bool ascending);

// The rows in the order of a column. Names compare lower-cased; the other texts as they are;
// sizes by sortArraySize. Equal keys keep their order.
std::vector<FileSystemItemPtr> sortItems(const std::vector<FileSystemItemPtr>& rows,
                                         const QString& column, bool ascending);

} // namespace velmora::folders
