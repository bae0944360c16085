#pragma once

// The unfinished-work record of transfers: the user default "Transfer_Remained_files"
// {"Data", "DeviceID", "DeviceName", "DeviceIcon", "VolumeName"}. Several pieces of work can be
// pending at once (a run cut short by an unplug, converted files waiting for their device, the run
// under way), so "Data" lists the requests of every piece, piece after piece, the device keys name
// the first piece's device and "Records" names each piece: {"ID", "Count", "DeviceID",
// "DeviceName", "DeviceIcon", "VolumeName"}. Each object of this class owns at most one piece and
// never writes another's. Finished requests are noted in O(1) in a small journal per piece beside
// the user defaults and dropped from the stored "Data" at commit points, so that a reader of
// the key alone finds at most the requests done since the last one. Everything runs under
// "plist_lock".

#include "platform/foundation/user_defaults.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <vector>

namespace velmora::transfer {

inline constexpr const char* kTransferRemainedFiles = "Transfer_Remained_files";
inline constexpr const char* kConvertRemainedFiles = "Convert_Remained_files";
inline constexpr const char* kRecordDeviceID = "DeviceID";
inline constexpr const char* kRecordDeviceName = "DeviceName";
inline constexpr const char* kRecordDeviceIcon = "DeviceIcon";
// The name of the volume the device was plugged as when the work was recorded: two volumes
// restored from one image go by one ID, and the work is the one volume's. Older records lack it.
inline constexpr const char* kRecordVolumeName = "VolumeName";
inline constexpr const char* kRecordPieces = "Records";
inline constexpr const char* kRecordID = "RecordID";
// On a request read back: the device track an addition made just before a commit that a kill
// may or may not have completed. The resumed run looks for it before sending the file again.
inline constexpr const char* kStagedTrackID = "stagedTrackID";
inline constexpr const char* kPlistLock = "plist_lock";
inline constexpr const char* kConvertedFiles = "ConvertedFiles";
// The output file of the job in progress, in the conversion record.
inline constexpr const char* kConvertingOutput = "ConvertingOutput";

class TransferRecord {
public:
    explicit TransferRecord(
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());
    // The piece stays recorded, for any writer to reshape.
    ~TransferRecord();
    TransferRecord(const TransferRecord&) = delete;
    TransferRecord& operator=(const TransferRecord&) = delete;

    // The journal of this object's piece (empty path while it owns none).
    QString journalPath() const;
    // The ID of this object's piece; empty while it owns none.
    QString id() const;

    // Records the requests as a new piece owned by this object, in the same write removing
    // the piece this object owned before and those named in supersedes (their work is the new
    // piece's now), and taking the same requests out of the pieces no object works on. A name
    // or icon left empty is the one a recorded piece of that device has; the volume is the one
    // the device of that ID is plugged as, else the one a recorded piece of it names. NO when
    // the defaults could not be written.
    bool write(const QVariantList& requests, const QString& deviceID, const QString& deviceName,
               const QString& deviceIcon, const QStringList& supersedes = {});
    // This object's piece as written: a request that an earlier piece had staged on the
    // device carries that mark.
    QVariantList written() const;
    // Takes over the recorded piece of that ID (as the journal left it); NO when there is none.
    bool adopt(const QString& pieceID);
    // Lets go of the piece, which stays recorded: the next write makes a piece of its own.
    // Waits for no other writer, only for this object.
    void detach();
    // The request at index (of the list written) is done.
    void markDone(int index);
    // The request at index is about to be copied to target: once the target exists it counts
    // as done, and until then a hidden partial copy beside it is the remains of a kill.
    void markTarget(int index, const QString& target);
    // The request at index is a device track that waits for the device's commit; the mark is
    // on disk when this returns, so that a kill during or after the commit leaves it, and a
    // compaction stores it with the request.
    void markStaged(const std::vector<std::pair<int, QString>>& tracks);
    // Rewrites the stored piece without its finished requests and starts a fresh journal.
    void compact();
    // Removes this object's piece and its journal.
    void remove();
    // Removes the pieces of those IDs.
    void removePieces(const QStringList& pieceIDs);
    // Removes the pieces no object works on whose every request is noted done, as a kill
    // between the last request and the piece's removal leaves them.
    void removeFinished();
    // Removes every piece, whoever owns it.
    void removeAll();
    // YES when every request of this object's piece is noted done and the piece is still the
    // one this object wrote; NO whenever that cannot be told without a read.
    bool allDone();
    // Every piece with its journal folded in, as one record in the stored layout ("Data" of
    // all pieces, grouped by device); an empty map when nothing is pending. Leftovers of
    // copies that a kill interrupted are removed on the way.
    QVariantMap read();
    // The pending pieces, each as {"RecordID", "Data", "DeviceID", "DeviceName", "DeviceIcon"},
    // the pieces of one device next to each other.
    QVariantList pieces();

private:
    struct Locked;
    struct Stored;
    Stored load();
    bool store(const Stored& stored);
    QString journalOf(const QString& pieceID) const;
    bool startJournal(const QVariantList& slice);
    // The piece's requests with its journal folded in.
    QVariantList folded(const QString& pieceID, const QVariantList& slice);
    // Makes the piece, as now stored, this object's own, with a fresh journal.
    bool own(const QString& pieceID, const QVariantList& stored);
    bool append(const QByteArray& line, bool sync = false);
    // The stored position of the original request, or -1.
    int position(int index) const;
    void forget();

    foundation::UserDefaults& defaults_;
    const QString folder_;
    mutable std::recursive_mutex mutex_;
    // This object's piece: its ID and device, the list as written, which of its requests are
    // done, where each still stored request sits in the stored slice, the slice's stamp and
    // the size of the journal as this object wrote it.
    QString id_;
    QVariantList requests_;
    std::vector<bool> done_;
    std::vector<int> stored_;
    qsizetype left_ = -1;
    qsizetype doneSinceCompact_ = 0;
    QByteArray stamp_;
    qint64 journalSize_ = 0;
};

// The unfinished-work record of conversions, "Convert_Remained_files": {"Data",
// "ConvertedFiles", "DeviceID", "DeviceName", "DeviceIcon", "VolumeName"} and "ConvertingOutput",
// the output being written. Each device's conversion keeps an entry of its own: the key holds the
// first in that layout, one with work left before the others, and "OtherDevices" the others in the
// same layout. Its one reader and writer; every call holds "plist_lock".
class ConvertRecord {
public:
    explicit ConvertRecord(
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());

    // The first device's entry; an empty map when nothing is recorded.
    QVariantMap read() const;
    // Every device's entry, the first first.
    QVariantList records() const;
    // Replaces the entry of that device, keeping every other device's, with the volume the
    // device of that ID is plugged as (else the one its entry named). NO when the defaults
    // could not be written; a record without a device is not written.
    bool write(const QVariantList& data, const QVariantList& converted, const QString& deviceID,
               const QString& deviceName, const QString& deviceIcon,
               const QString& convertingOutput = {});
    // The entry of that device.
    void remove(const QString& deviceID);
    // Every device's entry.
    void remove();

private:
    bool store(QVariantList entries);
    foundation::UserDefaults& defaults_;
};

} // namespace velmora::transfer
