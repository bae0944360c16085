/*
 * Keeps the record of unfinished transfer and conversion work in user defaults. TransferRecord
 * loads the stored key into a Stored list of pieces, reshapes it and writes it back, while each
 * object owns at most one piece and appends its progress as "done", "target" and "staged" lines to
 * that piece's journal. Each journal starts with a SHA-256 stamp of the piece's ID and requests,
 * and folded replays a journal only when that stamp matches the stored slice. An object first
 * calls write or adopt, then the mark calls, then compact, remove or allDone. Public calls other
 * than detach and the destructor hold the object's mutex and the shared plist lock; ConvertRecord
 * keeps one entry per device under its own key.
 */
#include "FrontUI/transfer/transfer_record.h"

#include "FrontUI/transfer/transfer_request.h"

#include "FrontUI/access/catalogue/device_mgr.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/threads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::transfer {

namespace {

// The defaults key, also the base name of every journal file.
const QString kKey = QString::fromLatin1(kTransferRemainedFiles);

// The record's values in a canonical form: numbers by value, not by type, so the digest does
// not change when the defaults are read back with other number types.
void canonical(const QVariant& value, QByteArray& out) {
    // Writes the tag, the byte count, a colon and the bytes, so ('s', "ab") gives "s2:ab" and no
    // two sequences of values run together into the same bytes.
    const auto text = [&out](char tag, const QByteArray& bytes) {
        out += tag;
        out += QByteArray::number(bytes.size());
        out += ':';
        out += bytes;
    };
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // The entry count keeps a map's bytes distinct from those of a list or string holding the
        // same text; keys come in QVariantMap's sorted order, so equal maps give equal bytes.
        out += 'm' + QByteArray::number(map.size()) + ':';
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text('k', it.key().toUtf8());
            canonical(it.value(), out);
        }
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out += 'l' + QByteArray::number(list.size()) + ':';
        for (const QVariant& element : list)
            canonical(element, out);
        return;
    }
    case QMetaType::QString:
        return text('s', value.toString().toUtf8());
    case QMetaType::Bool:
        out += value.toBool() ? "b1" : "b0";
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // A whole number below 1e15 is written as an integer, so 3.0 read back as a Double and 3
        // read back as an Int both give "n1:3"; other doubles use 17 significant digits.
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return text('n', QByteArray::number(qint64(d)));
        return text('n', QByteArray::number(d, 'g', 17));
    }
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Integers in decimal, the same form as the whole doubles above.
        return text('n', value.toString().toUtf8());
    default:
        return text('o', value.toString().toUtf8());
    }
}

// Which slice a journal belongs to: a digest of the piece's ID and requests in one walk.
QByteArray stampOf(const QString& pieceID, const QVariantList& slice) {
    QByteArray text;
    // Hashes the canonical bytes of {"Data": slice, "ID": pieceID} into 64 hex characters;
    // startJournal writes them as the first line, and folded and allDone compare against them.
    canonical(QVariantMap{{QStringLiteral("ID"), pieceID}, {QStringLiteral("Data"), slice}}, text);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray encodedPath(const QString& path) {
    // Everything but "/" is percent-encoded, so a path with spaces stays the third space-separated
    // field of a "target" line; folded decodes it with fromPercentEncoding.
    return QUrl::toPercentEncoding(path, "/");
}

// Hidden partial copies beside the target, as copyItem names them (".name.XXXXXX").
void removePartials(const QString& target) {
    const QString folder = foundation::deletingLastPathComponent(target);
    const QString prefix =
        QLatin1Char('.') + foundation::lastPathComponent(target) + QLatin1Char('.');
    // Matches the prefix plus exactly six characters: for the target "/a/song.mp3" it removes
    // "/a/.song.mp3.Ab12Cd" but not "/a/.song.mp3.old".
    for (const QString& name : foundation::contentsOfDirectory(folder))
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6) {
            foundation::logMessage(QStringLiteral("removing an interrupted copy: ") + name);
            foundation::removeItem(foundation::appendingPathComponent(folder, name));
        }
}

QString text(const char* latin1) {
    return QString::fromLatin1(latin1);
}

// The pieces that an object of this process works on: no other writer reshapes them.
std::mutex ownedMutex;
// Piece IDs of the TransferRecord objects alive in this process; write and removeFinished leave
// these pieces as stored, since each owner's done_ and stored_ index into that stored slice.
QSet<QString> ownedSet;

void setOwned(const QString& pieceID, bool owned) {
    std::lock_guard lock(ownedMutex);
    if (owned)
        ownedSet.insert(pieceID);
    else
        ownedSet.remove(pieceID);
}

bool isOwned(const QString& pieceID) {
    std::lock_guard lock(ownedMutex);
    return ownedSet.contains(pieceID);
}

// Copies the three device keys as strings, so a missing one becomes an empty string, and the
// volume only when it is non-empty.
QVariantMap deviceKeys(const QVariantMap& from) {
    QVariantMap keys;
    for (const char* name : {kRecordDeviceID, kRecordDeviceName, kRecordDeviceIcon})
        keys.insert(text(name), from.value(text(name)).toString());
    if (const QString volume = from.value(text(kRecordVolumeName)).toString(); !volume.isEmpty())
        keys.insert(text(kRecordVolumeName), volume);
    return keys;
}

// The volume the plugged device of that ID is mounted as; empty when none is plugged. Plugged
// devices never share an ID, so this names the one the work is for.
QString pluggedVolume(const QString& deviceID) {
    // Scans the device manager's current list, skipping null entries, and takes the first device
    // whose ID matches.
    for (const access::DeviceDBPtr& device : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
        if (device && device->deviceID() == deviceID)
            return device->volumeName();
    return {};
}

} // namespace

// This object's fields, then the records shared by every writer.
struct TransferRecord::Locked {
    // The object's recursive mutex comes first, so a locked method can call another locked one
    // (read calls pieces, remove calls removePieces), then the shared lock.
    explicit Locked(const TransferRecord& record)
        : own(record.mutex_), shared(QString::fromLatin1(kPlistLock)) {}
    std::lock_guard<std::recursive_mutex> own;
    foundation::Synchronized shared;
};

// The stored key in memory: pieces in stored order, each with its ID, its device keys and its
// slice of "Data".
struct TransferRecord::Stored {
    struct Piece {
        QString id;
        QVariantMap device;
        QVariantList slice;
    };
    std::vector<Piece> pieces;

    auto find(const QString& pieceID) {
        return std::find_if(pieces.begin(), pieces.end(),
                            [&](const Piece& p) { return p.id == pieceID; });
    }
    // After the last piece of the same device, so that "Data" stays grouped by device.
    void insert(Piece piece) {
        // Starts at the end, so a device not yet recorded goes last; with devices A, B, A stored,
        // a new A piece goes after the second A.
        auto at = pieces.end();
        for (auto it = pieces.begin(); it != pieces.end(); ++it)
            if (it->device.value(text(kRecordDeviceID)) ==
                piece.device.value(text(kRecordDeviceID)))
                at = it + 1;
        pieces.insert(at, std::move(piece));
    }
};

TransferRecord::TransferRecord(foundation::UserDefaults& defaults)
    : defaults_(defaults), folder_(foundation::deletingLastPathComponent(defaults_.filePath())) {}

TransferRecord::~TransferRecord() {
    // Only this object's mutex: the piece and its journal stay, and dropping the ownership mark
    // lets write and removeFinished in other objects reshape the piece.
    std::lock_guard lock(mutex_);
    setOwned(id_, false);
}

// Piece "abc" gives "Transfer_Remained_files.abc.journal" in folder_, an empty ID
// "Transfer_Remained_files.journal".
QString TransferRecord::journalOf(const QString& pieceID) const {
    // A record written before pieces existed keeps its journal's old name.
    const QString suffix = pieceID.isEmpty() ? QString() : QLatin1Char('.') + pieceID;
    return foundation::appendingPathComponent(folder_, kKey + suffix + QStringLiteral(".journal"));
}

QString TransferRecord::journalPath() const {
    Locked lock(*this);
    return id_.isEmpty() ? QString() : journalOf(id_);
}

QString TransferRecord::id() const {
    Locked lock(*this);
    return id_;
}

// Splits "Data" by each "Records" entry's Count: counts 2 and 3 over five requests give slices
// [0,2) and [2,5). No "Records", or counts that do not add up to the size of "Data", give one
// piece with an empty ID, the top-level device keys and all of "Data"; a missing key gives no
// pieces.
TransferRecord::Stored TransferRecord::load() {
    Stored stored;
    const QVariantMap record = defaults_.dictionaryForKey(kKey);
    if (record.isEmpty())
        return stored;
    const QVariantList data = record.value(text(kData)).toList();
    const QVariantList named = record.value(text(kRecordPieces)).toList();
    qsizetype total = 0;
    for (const QVariant& piece : named)
        total += piece.toMap().value(QStringLiteral("Count")).toLongLong();
    if (named.isEmpty() || total != data.size()) {
        // One piece in the plain layout, as older versions or a person wrote it.
        stored.pieces.push_back({QString(), deviceKeys(record), data});
        return stored;
    }
    qsizetype at = 0;
    for (const QVariant& value : named) {
        const QVariantMap piece = value.toMap();
        const qsizetype count = piece.value(QStringLiteral("Count")).toLongLong();
        stored.pieces.push_back(
            {piece.value(QStringLiteral("ID")).toString(), deviceKeys(piece), data.mid(at, count)});
        at += count;
    }
    return stored;
}

// The inverse of load: slices are concatenated into "Data", each piece gets a "Records" entry with
// its device keys, ID and Count, and the top-level device keys are the first piece's. No pieces
// removes the key; true only when both the set and the synchronize succeed.
bool TransferRecord::store(const Stored& stored) {
    if (stored.pieces.empty()) {
        defaults_.removeObjectForKey(kKey);
        return defaults_.synchronize();
    }
    QVariantList data, named;
    for (const Stored::Piece& piece : stored.pieces) {
        data.append(piece.slice);
        QVariantMap entry = piece.device;
        entry.insert(QStringLiteral("ID"), piece.id);
        entry.insert(QStringLiteral("Count"), piece.slice.size());
        named.append(entry);
    }
    QVariantMap record = stored.pieces.front().device;
    record.insert(text(kData), data);
    record.insert(text(kRecordPieces), named);
    return defaults_.setObject(record, kKey) && defaults_.synchronize();
}

// Back to owning nothing: left_ of -1 makes allDone fail and an empty id_ makes append fail. The
// stored record and the journal are left as they are.
void TransferRecord::forget() {
    setOwned(id_, false);
    id_.clear();
    requests_.clear();
    done_.clear();
    stored_.clear();
    left_ = -1;
    doneSinceCompact_ = 0;
    stamp_.clear();
    journalSize_ = 0;
}

// Replaces the journal with just the stamp line; journalSize_ counts the bytes this object wrote,
// so allDone can tell when another writer appended to or restarted the journal. Expects id_ to be
// set.
bool TransferRecord::startJournal(const QVariantList& slice) {
    stamp_ = stampOf(id_, slice);
    const QByteArray first = "stamp " + stamp_ + "\n";
    foundation::createDirectory(folder_);
    if (!foundation::writeFileAtomically(journalOf(id_), first))
        return false;
    journalSize_ = first.size();
    doneSinceCompact_ = 0;
    return true;
}

bool TransferRecord::write(const QVariantList& requests, const QString& deviceID,
                           const QString& deviceName, const QString& deviceIcon,
                           const QStringList& supersedes) {
    Locked lock(*this);
    // IDs whose journals go once the record is stored: the superseded pieces, this object's
    // previous piece and every piece whose journal gets folded into its stored slice.
    QStringList replaced = supersedes;
    if (!id_.isEmpty())
        replaced.append(id_);
    // Forgetting first drops the old ownership mark, so the previous piece is just one more
    // replaced piece.
    forget();
    Stored stored = load();
    QVariantMap device{{text(kRecordDeviceID), deviceID},
                       {text(kRecordDeviceName), deviceName},
                       {text(kRecordDeviceIcon), deviceIcon},
                       {text(kRecordVolumeName), pluggedVolume(deviceID)}};
    // A run that starts after its device has gone still names it as the pieces it takes over
    // did: a piece without a name could not be offered again.
    for (const char* name : {kRecordDeviceName, kRecordDeviceIcon, kRecordVolumeName}) {
        if (!device.value(text(name)).toString().isEmpty())
            continue;
        for (const Stored::Piece& piece : stored.pieces)
            if (piece.device.value(text(kRecordDeviceID)).toString() == deviceID &&
                !piece.device.value(text(name)).toString().isEmpty()) {
                device.insert(text(name), piece.device.value(text(name)));
                break;
            }
    }
    // Neither plugged nor recorded: the volume key is left out, the form deviceKeys gives.
    if (device.value(text(kRecordVolumeName)).toString().isEmpty())
        device.remove(text(kRecordVolumeName));
    // Removed before the carry-over, so their requests are not matched against the new list.
    for (const QString& old : replaced)
        if (const auto it = stored.find(old); it != stored.pieces.end())
            stored.pieces.erase(it);
    // The requests of this piece are no longer an earlier piece's to do. Each takes over one
    // earlier copy, so work owed several times (a playlist listing a song twice) stays owed
    // as often as the earlier pieces or this one owe it, whichever is more.
    QVariantList written = requests;
    // Each request identity maps to its indices in the new list, in order. With song X at indices
    // 2 and 5, an earlier piece owing X three times gives up two copies and keeps one, and the
    // indices are used up across all earlier pieces.
    QHash<QString, QList<int>> carried;
    for (int i = 0; i < written.size(); ++i)
        carried[requestIdentity(written[i].toMap())].append(i);
    for (auto it = stored.pieces.begin(); it != stored.pieces.end();) {
        if (isOwned(it->id)) {
            ++it;
            continue;
        }
        // The earlier piece's outstanding requests with its journal replayed, staged marks
        // included.
        const QVariantList before = folded(it->id, it->slice);
        // Its journal notes every request done: a kill came before it was removed.
        if (before.isEmpty()) {
            replaced.append(it->id);
            it = stored.pieces.erase(it);
            continue;
        }
        QVariantList kept;
        for (const QVariant& request : before) {
            const auto mine = carried.find(requestIdentity(request.toMap()));
            if (mine == carried.end() || mine->isEmpty()) {
                kept.append(request);
                continue;
            }
            const int at = mine->takeFirst();
            // The track an earlier run staged for it may be on the device: this piece looks
            // for it before sending the file again.
            const QString staged = request.toMap().value(text(kStagedTrackID)).toString();
            QVariantMap taken = written[at].toMap();
            // A staged mark the caller already put on the new request is kept over the earlier
            // one.
            if (!staged.isEmpty() && !taken.contains(text(kStagedTrackID))) {
                taken.insert(text(kStagedTrackID), staged);
                written[at] = taken;
            }
        }
        // Nothing was carried over: the slice and its journal stay as they were.
        if (kept.size() == before.size()) {
            ++it;
            continue;
        }
        // Stored with its journal folded in: the journal goes.
        replaced.append(it->id);
        if (kept.isEmpty()) {
            it = stored.pieces.erase(it);
            continue;
        }
        it->slice = kept;
        ++it;
    }
    // A UUID without braces, so the ID holds no spaces and fits the journal's file name.
    const QString pieceID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stored.insert({pieceID, device, written});
    // The record first: a kill before its journal starts leaves the whole list, which is
    // what is still to do.
    if (!store(stored))
        return false;
    // Journals are deleted only once the store succeeded; on failure each still matches its stored
    // slice.
    for (const QString& old : replaced)
        if (foundation::fileExists(journalOf(old)))
            foundation::removeItem(journalOf(old));
    // If the journal cannot be started, the piece stays stored with every request, and folded
    // returns its slice as it is.
    return own(pieceID, written);
}

QVariantList TransferRecord::written() const {
    Locked lock(*this);
    return requests_;
}

// At first every request sits at its own index in the stored slice, none is done and all are left.
bool TransferRecord::own(const QString& pieceID, const QVariantList& stored) {
    id_ = pieceID;
    setOwned(id_, true);
    requests_ = stored;
    done_.assign(size_t(stored.size()), false);
    stored_.resize(size_t(stored.size()));
    for (int i = 0; i < stored.size(); ++i)
        stored_[size_t(i)] = i;
    left_ = stored.size();
    if (!startJournal(stored)) {
        forget();
        return false;
    }
    return true;
}

// Finds the piece through pieces(), which folds its journal, stores the folded list as its slice
// and starts a new journal, so the old journal's indices are no longer read. False, owning
// nothing, for an empty or unknown ID or a failed store.
bool TransferRecord::adopt(const QString& pieceID) {
    Locked lock(*this);
    forget();
    if (pieceID.isEmpty())
        return false;
    const QVariantList all = pieces();
    for (const QVariant& value : all) {
        const QVariantMap piece = value.toMap();
        if (piece.value(text(kRecordID)).toString() != pieceID)
            continue;
        // The piece as the journal leaves it, stored afresh under this object.
        Stored stored = load();
        const auto it = stored.find(pieceID);
        if (it == stored.pieces.end())
            return false;
        it->slice = piece.value(text(kData)).toList();
        if (!store(stored))
            return false;
        return own(pieceID, it->slice);
    }
    return false;
}

void TransferRecord::detach() {
    // Only this object's mutex, without the plist lock: nothing on disk changes.
    std::lock_guard lock(mutex_);
    forget();
}

int TransferRecord::position(int index) const {
    // Maps an index of the written list to its place in the stored slice. With five requests and 1
    // and 3 done at a compaction, stored_ is [0,-1,1,-1,2], so index 4 gives 2 and index 3 gives
    // -1.
    if (index < 0 || size_t(index) >= stored_.size())
        return -1;
    return stored_[size_t(index)];
}

bool TransferRecord::append(const QByteArray& line, bool sync) {
    if (id_.isEmpty())
        return false;
    // Opened in append mode for each call, so the line lands after whatever the file holds now.
    const int fd =
        ::open(QFile::encodeName(journalOf(id_)).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One write per call: a line is either whole or missing after a kill.
    bool whole = ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
    // With sync the data is flushed to disk before returning; journalSize_ grows only for a line
    // written whole.
    if (whole && sync)
        whole = ::fdatasync(fd) == 0;
    if (!whole)
        foundation::logMessage(QStringLiteral("the transfer journal could not be written"));
    ::close(fd);
    if (whole)
        journalSize_ += line.size();
    return whole;
}

void TransferRecord::markDone(int index) {
    Locked lock(*this);
    // index counts in the written list; the journal line names the stored position.
    const int at = position(index);
    // An unknown, compacted or already-done index writes nothing, so left_ drops once per request.
    if (at < 0 || done_[size_t(index)])
        return;
    if (!append("done " + QByteArray::number(at) + "\n"))
        return forget();
    done_[size_t(index)] = true;
    --left_;
    // The stored list shrinks as the work goes on, at a cost that stays linear overall.
    if (++doneSinceCompact_ >= 64 && left_ > 0 &&
        doneSinceCompact_ * 8 >= qsizetype(requests_.size()))
        compact();
}

void TransferRecord::markTarget(int index, const QString& target) {
    Locked lock(*this);
    const int at = position(index);
    // Not flushed: losing this line only means the request is copied again.
    if (at >= 0)
        append("target " + QByteArray::number(at) + " " + encodedPath(target) + "\n");
}

void TransferRecord::markStaged(const std::vector<std::pair<int, QString>>& tracks) {
    Locked lock(*this);
    QByteArray lines;
    for (const auto& [index, track] : tracks) {
        const int at = position(index);
        // A track ID with a space would split the line into more than three fields, and folded
        // would drop it.
        if (at < 0 || track.isEmpty() || track.contains(QLatin1Char(' ')))
            continue;
        lines += "staged " + QByteArray::number(at) + " " + track.toUtf8() + "\n";
        // Kept with the request itself from the next compaction on, which starts a new journal.
        QVariantMap request = requests_[index].toMap();
        request.insert(text(kStagedTrackID), track);
        requests_[index] = request;
    }
    // All lines go in one write flushed to disk; a failure lets go of the piece as markDone does.
    if (!lines.isEmpty() && !append(lines, true))
        forget();
}

void TransferRecord::compact() {
    Locked lock(*this);
    // Nothing to compact while no piece is owned.
    if (id_.isEmpty())
        return;
    Stored stored = load();
    const auto it = stored.find(id_);
    // Another writer removed the piece: this object lets go of it.
    if (it == stored.pieces.end())
        return forget();
    QVariantList slice;
    for (int i = 0; i < requests_.size(); ++i) {
        // Done requests now map to -1 and the others to their new place; requests_ and done_ keep
        // their full length, so the callers' indices stay valid.
        stored_[size_t(i)] = done_[size_t(i)] ? -1 : int(slice.size());
        if (!done_[size_t(i)])
            slice.append(requests_[i]);
    }
    it->slice = slice;
    // The shorter list first: a kill before the new journal starts leaves that list whole.
    if (!store(stored) || !startJournal(slice))
        forget();
}

void TransferRecord::remove() {
    Locked lock(*this);
    // removePieces also forgets, since the list holds id_.
    if (!id_.isEmpty())
        removePieces({id_});
    forget();
}

// Journals are deleted even for IDs not in the record, and the record is rewritten only when an ID
// was found.
void TransferRecord::removePieces(const QStringList& pieceIDs) {
    Locked lock(*this);
    Stored stored = load();
    bool changed = false;
    for (const QString& pieceID : pieceIDs)
        if (const auto it = stored.find(pieceID); it != stored.pieces.end()) {
            stored.pieces.erase(it);
            changed = true;
        }
    if (changed)
        store(stored);
    for (const QString& pieceID : pieceIDs)
        if (foundation::fileExists(journalOf(pieceID)))
            foundation::removeItem(journalOf(pieceID));
    if (pieceIDs.contains(id_))
        forget();
}

void TransferRecord::removeFinished() {
    Locked lock(*this);
    QStringList finished;
    // A piece counts as finished once its folded list is empty; folding also counts a request done
    // when its target file exists.
    for (const Stored::Piece& piece : load().pieces)
        if (!isOwned(piece.id) && folded(piece.id, piece.slice).isEmpty())
            finished.append(piece.id);
    if (!finished.isEmpty())
        removePieces(finished);
}

void TransferRecord::removeAll() {
    Locked lock(*this);
    // The empty ID also deletes a journal named for a record with no pieces, the name journalOf
    // gives it.
    QStringList all{QString()};
    for (const Stored::Piece& piece : load().pieces)
        all.append(piece.id);
    removePieces(all);
    forget();
}

bool TransferRecord::allDone() {
    Locked lock(*this);
    if (id_.isEmpty() || left_ != 0)
        return false;
    // Another writer removing the piece or restarting its journal: then only a read can tell.
    const int fd = foundation::openRegularFile(journalOf(id_));
    QFile journal;
    if (fd < 0 || !journal.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Both the size this object wrote and its own stamp line must match. readLine reads at most
    // maxSize minus one bytes, here the stamp, "stamp ", and the newline.
    return journal.size() == journalSize_ &&
           journal.readLine(stamp_.size() + 8) == "stamp " + stamp_ + "\n";
}

// A missing or unreadable journal, or one whose first line is not this slice's stamp, leaves the
// slice unchanged.
QVariantList TransferRecord::folded(const QString& pieceID, const QVariantList& slice) {
    const std::optional<QByteArray> journal =
        foundation::readRegularFile(journalOf(pieceID), foundation::kConfigurationFileCap);
    const QList<QByteArray> lines = journal ? journal->split('\n') : QList<QByteArray>();
    if (lines.isEmpty() || lines.first() != "stamp " + stampOf(pieceID, slice))
        return slice;
    QSet<int> done;
    QList<std::pair<int, QString>> targets;
    std::map<int, QString> staged;
    // Lines are "done i", "target i path" and "staged i track" with i inside the slice; any other
    // line, the empty one after the final newline included, is skipped, and a later staged line
    // for an index overrides an earlier one.
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int index = parts.value(1).toInt(&ok);
        if (!ok || index < 0 || index >= slice.size())
            continue;
        if (parts.first() == "done" && parts.size() == 2)
            done.insert(index);
        else if (parts.first() == "target" && parts.size() == 3)
            targets.append({index, QUrl::fromPercentEncoding(parts[2])});
        else if (parts.first() == "staged" && parts.size() == 3)
            staged[index] = QString::fromUtf8(parts[2]);
    }
    // A target that exists counts as done; otherwise any hidden partial copy beside it is deleted.
    for (const auto& [index, target] : targets) {
        if (done.contains(index))
            continue;
        if (foundation::fileExists(target))
            done.insert(index);
        else
            removePartials(target);
    }
    QVariantList remaining;
    // Keeps the slice's order: a slice of three with "done 1" and "staged 2 T" gives request 0 and
    // request 2 marked with track T.
    for (int i = 0; i < slice.size(); ++i) {
        if (done.contains(i))
            continue;
        const auto it = staged.find(i);
        if (it == staged.end()) {
            remaining.append(slice[i]);
            continue;
        }
        QVariantMap request = slice[i].toMap();
        request.insert(text(kStagedTrackID), it->second);
        remaining.append(request);
    }
    return remaining;
}

// Pieces come in stored order, so those of one device are together, and a piece with nothing left
// still appears with an empty "Data".
QVariantList TransferRecord::pieces() {
    Locked lock(*this);
    QVariantList out;
    for (const Stored::Piece& piece : load().pieces) {
        QVariantMap entry = piece.device;
        entry.insert(text(kRecordID), piece.id);
        entry.insert(text(kData), folded(piece.id, piece.slice));
        out.append(entry);
    }
    return out;
}

// Concatenates every piece's folded requests; the top-level device keys are those of the first
// piece with work left, else of the first piece.
QVariantMap TransferRecord::read() {
    Locked lock(*this);
    const QVariantList all = pieces();
    if (all.isEmpty())
        return {};
    QVariantMap record;
    QVariantList data;
    for (const QVariant& value : all) {
        const QVariantMap piece = value.toMap();
        const QVariantList slice = piece.value(text(kData)).toList();
        if (record.isEmpty() && !slice.isEmpty())
            record = deviceKeys(piece);
        data.append(slice);
    }
    if (record.isEmpty())
        record = deviceKeys(all.first().toMap());
    record.insert(text(kData), data);
    return record;
}

namespace {

// The key under which the entries after the first are kept.
const QString kOtherDevices = QStringLiteral("OtherDevices");

// The stored map minus "OtherDevices" is the first entry, followed by the list under that key.
QVariantList entriesOf(const QVariantMap& stored) {
    if (stored.isEmpty())
        return {};
    QVariantMap first = stored;
    first.remove(kOtherDevices);
    QVariantList entries{first};
    entries.append(stored.value(kOtherDevices).toList());
    return entries;
}

bool isFor(const QVariant& entry, const QString& deviceID) {
    return entry.toMap().value(text(kRecordDeviceID)).toString() == deviceID;
}

} // namespace

ConvertRecord::ConvertRecord(foundation::UserDefaults& defaults) : defaults_(defaults) {}

QVariantMap ConvertRecord::read() const {
    // value(0) of an empty list is an invalid variant, which gives an empty map.
    return records().value(0).toMap();
}

QVariantList ConvertRecord::records() const {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    return entriesOf(defaults_.dictionaryForKey(text(kConvertRemainedFiles)));
}

bool ConvertRecord::store(QVariantList entries) {
    // An entry with work left first: a reader of the plain layout finds that work.
    std::stable_partition(entries.begin(), entries.end(), [](const QVariant& entry) {
        return !entry.toMap().value(text(kData)).toList().isEmpty();
    });
    if (entries.isEmpty()) {
        defaults_.removeObjectForKey(text(kConvertRemainedFiles));
        return defaults_.synchronize();
    }
    QVariantMap record = entries.first().toMap();
    if (entries.size() > 1)
        record.insert(kOtherDevices, entries.mid(1));
    return defaults_.setObject(record, text(kConvertRemainedFiles)) && defaults_.synchronize();
}

bool ConvertRecord::write(const QVariantList& data, const QVariantList& converted,
                          const QString& deviceID, const QString& deviceName,
                          const QString& deviceIcon, const QString& convertingOutput) {
    // Returns before taking the lock, so a record without a device leaves the stored entries
    // untouched.
    if (deviceID.isEmpty())
        return false;
    QVariantMap record{{text(kData), data},
                       {text(kConvertedFiles), converted},
                       {text(kRecordDeviceID), deviceID},
                       {text(kRecordDeviceName), deviceName},
                       {text(kRecordDeviceIcon), deviceIcon}};
    if (!convertingOutput.isEmpty())
        record.insert(text(kConvertingOutput), convertingOutput);
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    QVariantList entries = entriesOf(defaults_.dictionaryForKey(text(kConvertRemainedFiles)));
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const QVariant& entry) { return isFor(entry, deviceID); });
    QString volume = pluggedVolume(deviceID);
    // An unplugged device keeps the volume its earlier entry named.
    if (volume.isEmpty() && same != entries.end())
        volume = same->toMap().value(text(kRecordVolumeName)).toString();
    if (!volume.isEmpty())
        record.insert(text(kRecordVolumeName), volume);
    // The device's entry is replaced in place, so its position among the entries is kept until
    // store reorders them.
    if (same != entries.end())
        *same = record;
    else
        entries.append(record);
    return store(entries);
}

void ConvertRecord::remove(const QString& deviceID) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    QVariantList entries = entriesOf(defaults_.dictionaryForKey(text(kConvertRemainedFiles)));
    // The key is rewritten only when an entry of that device was removed.
    const auto before = entries.size();
    entries.removeIf([&](const QVariant& entry) { return isFor(entry, deviceID); });
    if (entries.size() != before)
        store(entries);
}

void ConvertRecord::remove() {
    // Drops the key with every device's entry, under the same lock as the other calls.
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    defaults_.removeObjectForKey(text(kConvertRemainedFiles));
    defaults_.synchronize();
}

} // namespace velmora::transfer
