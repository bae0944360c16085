#pragma once

// The unfinished-work record of a transfer: the user default "Transfer_Remained_files"
// {"Data", "DeviceID", "DeviceName", "DeviceIcon"}, written once per run, and a small journal
// beside the user defaults that notes each finished request in O(1). The reader folds the
// journal in, so what it answers is the record of the requests still to do. Every writer
// (the engine, the windows) goes through this class; all of it runs under "plist_lock".

#include "platform/foundation/user_defaults.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace velmora::transfer {

inline constexpr const char* kTransferRemainedFiles = "Transfer_Remained_files";
inline constexpr const char* kConvertRemainedFiles = "Convert_Remained_files";
inline constexpr const char* kRecordDeviceID = "DeviceID";
inline constexpr const char* kRecordDeviceName = "DeviceName";
inline constexpr const char* kRecordDeviceIcon = "DeviceIcon";
inline constexpr const char* kPlistLock = "plist_lock";

class TransferRecord {
public:
    explicit TransferRecord(
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());

    QString journalPath() const;

    // Stores the requests as the record and starts a new journal for it. NO when the
    // defaults could not be written.
    bool write(const QVariantList& requests, const QString& deviceID, const QString& deviceName,
               const QString& deviceIcon);
    // The request at index (of the list written) is done.
    void markDone(int index);
    // The request at index is about to be copied to target: once the target exists it counts
    // as done, and until then a hidden partial copy beside it is the remains of a kill.
    void markTarget(int index, const QString& target);
    // Removes the record and its journal.
    void remove();
    // YES when every request of the list this object last wrote is noted done in the journal
    // that still belongs to it, so that read() would answer an empty "Data". Costs no read of
    // the record; NO whenever that cannot be told without one.
    bool allDone();
    // The record with the journal folded into its "Data"; an empty map when there is none.
    // Leftovers of copies that a kill interrupted are removed on the way.
    QVariantMap read();

private:
    bool append(const QByteArray& line);
    void forget();

    foundation::UserDefaults& defaults_;
    // Beside the defaults' file, which never moves: worked out once, not per journal line.
    const QString journalPath_;
    // The stamp of the list last written here, which of its requests this object has noted
    // done, how many are left, and the size of the journal as this object wrote it.
    QByteArray stamp_;
    std::vector<bool> done_;
    qsizetype left_ = -1;
    qint64 journalSize_ = 0;
};

} // namespace velmora::transfer
