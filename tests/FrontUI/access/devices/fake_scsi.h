/*
 * Stands in for the platform SCSI layer so the inquiry code can be driven without hardware.
 * FakeScsiSystem hands out services and, for each, a FakeDevice on the FakePlayer kept under its
 * generic node; the device makes FakeTask objects that answer commands from that player's pages by
 * the page code in the command block. Tasks and devices write what they were given back into the
 * same FakePlayer, so after a run a test reads the command blocks, lengths, timeouts and
 * exclusive-access counts there. Devices and tasks hold only references to the player, so it must
 * outlive them.
 */
#pragma once
// A scripted player behind the SCSI interfaces: pages by code, volumes by device node, and a
// record of what was asked.

#include "platform/volumes/scsi.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

namespace velmora::testing {

struct FakePlayer {
    // Answers by page code; a missing page fails its task.
    std::map<int, QByteArray> pages;
    // Codes listed here fail even when a page is present, letting a test cut a read sequence short
    // in the middle.
    std::set<int> failingPages;
    // Returned by obtainExclusiveAccess; a non-zero value makes that call fail, while the obtain
    // count still rises.
    int exclusiveError = 0;
    bool noTask = false;

    // What the tasks were given.
    std::vector<int> askedPages;
    std::vector<QByteArray> cdbs;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> timeouts;
    int exclusiveObtained = 0;
    int exclusiveReleased = 0;
};

// A page answer: the page code at byte 1 and the body's length at byte 3.
inline QByteArray vpdPage(int code, const QByteArray& body) {
    // Worked example: vpdPage(0xC2, 40 bytes) gives 44 bytes, with 0xC2 at byte 1 and 40 at byte
    // 3. A body over 255 bytes still records 255, since the length field is one byte, yet the
    // whole body is appended.
    QByteArray page(4, '\0');
    page[1] = static_cast<char>(code);
    page[3] = static_cast<char>(std::min<qsizetype>(body.size(), 255));
    return page + body;
}

inline QByteArray pageList(const QByteArray& codes) {
    // The page list is itself page 0xC0, its body one code byte per page to ask.
    return vpdPage(0xC0, codes);
}

class FakeTask : public volumes::ScsiTask {
public:
    explicit FakeTask(FakePlayer& player) : player_(player) {}
    int setCommandDescriptorBlock(const std::uint8_t* cdb, std::size_t length) override {
        cdb_ = QByteArray(reinterpret_cast<const char*>(cdb), static_cast<qsizetype>(length));
        return 0;
    }
    int setScatterGatherEntries(std::uint8_t* buffer, std::size_t length,
                                volumes::TransferDirection direction) override {
        buffer_ = buffer;
        // Only transfers from the target record a length; any other direction leaves zero, so
        // executeTaskSync then copies nothing.
        length_ = direction == volumes::TransferDirection::FromTarget ? length : 0;
        return 0;
    }
    int setTimeoutDuration(unsigned ms) override {
        player_.timeouts.push_back(ms);
        return 0;
    }
    int executeTaskSync(QByteArray*, int* status, std::uint64_t* count) override {
        player_.cdbs.push_back(cdb_);
        player_.lengths.push_back(length_);
        // The page code is byte 2 of the command block; a block of two bytes or fewer asks as page
        // -1, which is normally absent from the map and so fails.
        const int code = cdb_.size() > 2 ? static_cast<unsigned char>(cdb_[2]) : -1;
        player_.askedPages.push_back(code);
        const auto page = player_.pages.find(code);
        if (page == player_.pages.end() || player_.failingPages.count(code)) {
            *status = 2; // CHECK CONDITION
            return 0;
        }
        // The copy is cut to the length the caller gave, so a page longer than the buffer stops at
        // its end; count reports the bytes actually copied.
        const std::size_t n = std::min<std::size_t>(page->second.size(), length_);
        std::copy(page->second.begin(), page->second.begin() + static_cast<qsizetype>(n), buffer_);
        *count = n;
        *status = volumes::kScsiStatusGood;
        return 0;
    }

private:
    FakePlayer& player_;
    QByteArray cdb_;
    std::uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0;
};

class FakeDevice : public volumes::ScsiDeviceInterface {
public:
    explicit FakeDevice(FakePlayer& player) : player_(player) {}
    std::unique_ptr<volumes::ScsiTask> createSCSITask() override {
        if (player_.noTask) {
            return nullptr;
        }
        return std::make_unique<FakeTask>(player_);
    }
    int obtainExclusiveAccess() override {
        ++player_.exclusiveObtained;
        return player_.exclusiveError;
    }
    int releaseExclusiveAccess() override {
        ++player_.exclusiveReleased;
        return 0;
    }

private:
    FakePlayer& player_;
};

class FakeScsiSystem : public volumes::ScsiSystem {
public:
    std::vector<volumes::ScsiService> services;
    // std::map keeps each FakePlayer at a stable address while others are added, so references
    // returned by attach stay valid.
    std::map<QString, FakePlayer> players; // by generic node
    QHash<QString, QString> volumeNames;   // device node -> volume name
    QStringList lookedUp;
    int pluginError = 0;
    long interfaceError = 0;

    // One player on its generic node, with one disk.
    FakePlayer& attach(const QString& node, const QString& disk, const QString& attachment) {
        services.push_back({node, {disk}, attachment});
        // operator[] makes the player on first use; attaching the same node again reuses that
        // player while adding another service entry.
        return players[node];
    }

    std::optional<std::vector<volumes::ScsiService>> matchingServices() override {
        return services;
    }
    std::unique_ptr<volumes::ScsiDeviceInterface>
    createDeviceInterface(const volumes::ScsiService& service, int* plugin,
                          long* interface) override {
        // Either error makes the call fail with both values written out, including the one left at
        // zero.
        if (pluginError || interfaceError) {
            *plugin = pluginError;
            *interface = interfaceError;
            return nullptr;
        }
        // players[...] creates an empty player for a node never attached, so such a device has no
        // pages and every read fails.
        return std::make_unique<FakeDevice>(players[service.genericNode]);
    }
    QString volumeNameWithBSDPath(const QString& path) override {
        lookedUp.append(path);
        // Every path asked is recorded in order first; QHash::value answers an empty QString for a
        // path with no entry.
        return volumeNames.value(path);
    }
};

} // namespace velmora::testing
