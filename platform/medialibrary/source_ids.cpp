/*
 * Hands out an ID per device volume and keeps it while that volume's database ID stays the same
 * and no other present volume holds it. Claims live in a process-wide map, keyed by cleaned
 * absolute path and guarded by a mutex.
 */
#include "platform/medialibrary/source_ids.h"

#include "platform/medialibrary/device_source.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <set>

namespace velmora::medialibrary {

namespace {

struct Claim {
    quint64 databaseID = 0;
    quint64 id = 0;
};

std::mutex claimsMutex;

// By volume path; a volume unplugged gives its ID up at the next claim.
std::map<QString, Claim>& claims() {
    static std::map<QString, Claim> byVolume;
    return byVolume;
}

QString volumeKey(const QString& volume) {
    return QDir::cleanPath(QFileInfo(volume).absoluteFilePath());
}

// Hashes the volume name, the hex database ID and, from round 1 on, "#round", XORing each UTF-8
// byte in and multiplying, modulo 2^64.
quint64 fromVolumeName(const QString& name, quint64 databaseID, int round) {
    QString text = name + QLatin1Char('/') + QString::number(databaseID, 16);
    if (round > 0)
        text += QLatin1Char('#') + QString::number(round);
    quint64 h = 1469598103934665603ull;
    for (const char c : text.toUtf8())
        h = (h ^ static_cast<quint8>(c)) * 1099511628211ull;
    return h;
}

} // namespace

quint64 deviceSourceID(const QString& volume, quint64 databaseID) {
    const QString self = volumeKey(volume);
    std::lock_guard lock(claimsMutex);
    std::map<QString, Claim>& all = claims();
    std::set<quint64> taken;
    for (auto it = all.begin(); it != all.end();) {
        if (it->first == self) {
            ++it;
        } else if (!DeviceSource::isDeviceVolume(it->first)) {
            it = all.erase(it);
        } else {
            taken.insert(it->second.id);
            ++it;
        }
    }
    if (const auto mine = all.find(self);
        mine != all.end() && mine->second.databaseID == databaseID && !taken.count(mine->second.id))
        return mine->second.id;
    quint64 id = databaseID;
    // Starts from the database ID and, while it is 0 or taken, tries rounds 0, 1 and on. Two
    // volumes with database ID 0x1234: the first gets 0x1234, the second the hash of
    // "<name>/1234".
    for (int round = 0; id == 0 || taken.count(id); ++round)
        id = fromVolumeName(QFileInfo(self).fileName(), databaseID, round);
    all[self] = {databaseID, id};
    return id;
}

} // namespace velmora::medialibrary
