/*
 * Lists the SCSI services the system reports and probes each attachment not yet asked. For each of
 * its block devices it finds the mounted volume and opens the device for exclusive use. It reads a
 * list page of vital product data, then every page that list names, and joins their UTF-8 text.
 * The serial number found between two property-list keys is written as a file at the volume root.
 * The ProbedAttachments set is pruned to the attachments present, so each is asked once until
 * detached; the parameterless entry point keeps the set in a static and runs one pass at a time.
 */
#include "FrontUI/access/devices/scsi_inquiry.h"

#include "platform/foundation/log.h"
#include "platform/medialibrary/volume_files.h"
#include "platform/volumes/volumes_folder.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <new>

namespace velmora::access {

using volumes::ScsiDeviceInterface;
using volumes::ScsiService;
using volumes::ScsiSystem;

namespace {

// The page requested first; its body bytes are taken as the codes of the pages read next.
constexpr std::uint8_t kPageListCode = 0xC0;
// How many partition suffixes are tried when the whole disk has no mounted volume.
constexpr int kPartitionRetries = 5;
constexpr qsizetype kMaxBsdPath = 127;

struct ScatterGatherRange {
    std::uint8_t* address;
    std::size_t length;
};

// The Linux name of a disk's partition: "sdb" + 1 is "sdb1", "mmcblk0" + 1 is "mmcblk0p1".
QString partitionPath(const QString& diskPath, int number) {
    const bool endsInDigit = !diskPath.isEmpty() && diskPath.back().isDigit();
    return diskPath + (endsInDigit ? QStringLiteral("p") : QString()) + QString::number(number);
}

// The text between the end of the opening marker and the start of the closing one.
std::optional<QString> between(const QString& text, const QString& open, const QString& close) {
    // Example: in "a<k>XY</k>" with markers "<k>" and "</k>" the result is "XY"; the closing
    // marker is searched for only after the opening one, and a missing marker gives nothing.
    const qsizetype start = text.indexOf(open);
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0) {
        return std::nullopt;
    }
    return text.mid(from, end - from);
}

// The bytes a page's length byte claims, within what the buffer holds.
std::pair<std::size_t, std::size_t> pageBody(const InquiryBuffer& buffer) {
    // A page starts with a four-byte header whose byte 3 is the body length: a length of 10 gives
    // bytes 4 to 14, and 255 is cut to the buffer's 255 bytes.
    const std::size_t first = 4;
    const std::size_t end = std::min<std::size_t>(first + buffer[3], buffer.size());
    return {first, end};
}

// The serial file lies at the root of a volume that is input from outside: it is replaced by a
// new file inside that volume, never written through a link.
bool writeSerialFile(const QString& serialFilePath, const QByteArray& serial) {
    const QString volume = QFileInfo(serialFilePath).absolutePath();
    if (QFileInfo(volume).isSymLink()) {
        foundation::logMessage(
            QStringLiteral("Cannot write %1: the volume is a link.").arg(serialFilePath));
        return false;
    }
    medialibrary::FileIo io;
    const medialibrary::Status written =
        medialibrary::writeVolumeFile(volume, serialFilePath, serial, io);
    if (!written) {
        foundation::logMessage(written.error);
    }
    // False on a refused or failed write; both are logged.
    return static_cast<bool>(written);
}

} // namespace

bool ProbedAttachments::contains(const QString& attachment) const {
    std::lock_guard lock(mutex_);
    return probed_.contains(attachment);
}

void ProbedAttachments::insert(const QString& attachment) {
    std::lock_guard lock(mutex_);
    probed_.insert(attachment);
}

void ProbedAttachments::keepOnly(const QSet<QString>& present) {
    std::lock_guard lock(mutex_);
    probed_.intersect(present);
}

void getOldIPodFirewireGUID() {
    // Both statics last for the process: the set remembers asked attachments between calls, and
    // the mutex keeps two passes from both finding an attachment unasked and probing it at once,
    // each probe possibly blocking for the inquiry timeout.
    static ProbedAttachments probed;
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    getOldIPodFirewireGUID(volumes::linuxScsiSystem(), probed);
}

void getOldIPodFirewireGUID(ScsiSystem& system, ProbedAttachments& probed) {
    std::vector<ScsiService> iterator;
    const bool found = FindiPodsUsingSTUC(system, &iterator);
    QSet<QString> present;
    for (const ScsiService& service : iterator) {
        present.insert(service.attachment);
    }
    // A player detached since the last look is asked again when it comes back.
    probed.keepOnly(present);
    // Pruning happens before this test, so when the match fails or finds nothing, every remembered
    // attachment is forgotten.
    if (found) {
        std::fprintf(stdout, "Found old iPods\n");
        std::fflush(stdout);
        TestiPodsUsingSTUC(system, iterator, probed);
    } else {
        std::fprintf(stderr, "No old iPod devices found.\n");
    }
}

bool FindiPodsUsingSTUC(ScsiSystem& system, std::vector<ScsiService>* iterator) {
    std::optional<std::vector<ScsiService>> services = system.matchingServices();
    // A failed match leaves the output list untouched; an empty match also returns false.
    if (!services) {
        std::fprintf(stderr, "xxxxxxxx Couldn't create a matching dictionary.\n");
        return false;
    }
    *iterator = std::move(*services);
    return !iterator->empty();
}

void TestiPodsUsingSTUC(ScsiSystem& system, const std::vector<ScsiService>& iterator,
                        ProbedAttachments& probed) {
    for (const ScsiService& service : iterator) {
        // Checked once per service, so every block device of a service is still tried in the pass
        // that first marks it.
        if (probed.contains(service.attachment)) {
            continue;
        }
        for (const QString& blockDevice : service.blockDevices) {
            const QString bsdPath = (QStringLiteral("/dev/") + blockDevice).left(kMaxBsdPath);
            std::fprintf(stdout, "BSD path: %s\n", bsdPath.toUtf8().constData());
            std::fflush(stdout);
            QString volumeName = volumeNameWithBSDPath(system, bsdPath);
            // The whole disk is tried first, then partitions 1 to 5: "/dev/sdb" becomes
            // "/dev/sdb1" up to "/dev/sdb5", stopping at the first that has a mounted volume.
            for (int partition = 1; volumeName.isEmpty() && partition <= kPartitionRetries;
                 ++partition) {
                volumeName = volumeNameWithBSDPath(system, partitionPath(bsdPath, partition));
            }
            // Without a volume there is nowhere to put the serial file: the player is asked
            // once one is mounted.
            if (volumeName.isEmpty()) {
                foundation::logMessage(
                    QStringLiteral("No volume is mounted from %1.").arg(bsdPath));
                continue;
            }
            const QString serialFilePath =
                volumes::volumePath(volumeName) + QStringLiteral("/serial_number.txt");
            foundation::logMessage(serialFilePath);
            GetiPodXML(system, service, serialFilePath);
            // Marked after the inquiry whatever its outcome, so an inquiry that yields no serial
            // is not repeated until the player is attached again.
            probed.insert(service.attachment);
        }
    }
}

std::unique_ptr<ScsiDeviceInterface> CreateDeviceInterfaceUsingSTUC(ScsiSystem& system,
                                                                    const ScsiService& service) {
    int pluginError = 0;
    long interfaceError = 0;
    std::unique_ptr<ScsiDeviceInterface> interface =
        system.createDeviceInterface(service, &pluginError, &interfaceError);
    if (!interface) {
        // A nonzero plugin error selects the first message; otherwise the interface error is
        // reported, and the null interface is returned either way.
        if (pluginError != 0) {
            std::fprintf(stderr,
                         "xxxxxxxx Couldn't create a plugin interface for the io_service_t. "
                         "(0x%08x)\n",
                         static_cast<unsigned>(pluginError));
        } else {
            std::fprintf(stderr, "xxxxxxxx Couldn't create SCSI device interface. (%ld)\n",
                         interfaceError);
        }
    }
    return interface;
}

bool ExecuteVPDInquiryUsingSTUC(ScsiDeviceInterface& interface, std::uint8_t pageCode,
                                InquiryBuffer& buffer) {
    std::unique_ptr<volumes::ScsiTask> task = interface.createSCSITask();
    if (!task) {
        std::fprintf(stderr, "xxxxxxxx CreateSCSITask returned NULL.\n");
        return false;
    }
    // Zeroed first so that a short transfer cannot leave bytes of an earlier page behind; the same
    // buffer serves every page.
    buffer.fill(0);
    // A six-byte INQUIRY: opcode 0x12, the EVPD bit set in byte 1, the page code in byte 2, and an
    // allocation length of 255 in bytes 3 and 4, matching the buffer.
    const std::uint8_t cdb[6] = {0x12, 0x01, pageCode, 0x00, 0xFF, 0x00};
    // Failures while setting the command, the data range or the timeout are only logged; the task
    // is executed anyway.
    if (const int error = task->setCommandDescriptorBlock(cdb, sizeof cdb); error != 0) {
        std::fprintf(stderr, "xxxxxxxx Error setting CDB. (0x%08x)\n",
                     static_cast<unsigned>(error));
    }
    std::unique_ptr<ScatterGatherRange> range(new (std::nothrow)
                                                  ScatterGatherRange{buffer.data(), buffer.size()});
    if (!range) {
        std::fprintf(stderr, "xxxxxxxx Could not malloc an IOVirtualRange\n");
        return false;
    }
    if (const int error = task->setScatterGatherEntries(range->address, range->length,
                                                        volumes::TransferDirection::FromTarget);
        error != 0) {
        std::fprintf(stderr, "xxxxxxxx Error setting scatter-gather entries. (0x%08x)\n",
                     static_cast<unsigned>(error));
    }
    if (const int error = task->setTimeoutDuration(kInquiryTimeoutMs); error != 0) {
        std::fprintf(stderr, "xxxxxxxx Error setting timeout. (0x%08x)\n",
                     static_cast<unsigned>(error));
    }
    QByteArray sense;
    int taskStatus = -1;
    std::uint64_t transferCount = 0;
    if (const int error = task->executeTaskSync(&sense, &taskStatus, &transferCount); error != 0) {
        std::fprintf(stderr, "xxxxxxxx Error executing task. (0x%08x)\n",
                     static_cast<unsigned>(error));
        return false;
    }
    // A task that ran but ended in any status other than GOOD also counts as failure; sense data
    // and transfer count are not examined.
    return taskStatus == volumes::kScsiStatusGood;
}

void GetiPodXML(ScsiSystem& system, const ScsiService& service, const QString& serialFilePath) {
    std::unique_ptr<ScsiDeviceInterface> interface =
        CreateDeviceInterfaceUsingSTUC(system, service);
    if (!interface) {
        return;
    }
    if (const int error = interface->obtainExclusiveAccess(); error != 0) {
        std::fprintf(stderr, "xxxxxxxx ObtainExclusiveAccess failed. (0x%08x)\n",
                     static_cast<unsigned>(error));
    } else {
        InquiryBuffer buffer{};
        // The reply must carry the list page's code in byte 1; otherwise no further page is read.
        if (ExecuteVPDInquiryUsingSTUC(*interface, kPageListCode, buffer) &&
            buffer[1] == kPageListCode) {
            const auto [first, end] = pageBody(buffer);
            // The page codes are copied out because each following inquiry overwrites the buffer
            // they sit in.
            const std::vector<std::uint8_t> pages(buffer.begin() + first, buffer.begin() + end);
            QString xml;
            for (const std::uint8_t page : pages) {
                // A failed inquiry stops the loop, but the text joined so far is still searched.
                if (!ExecuteVPDInquiryUsingSTUC(*interface, page, buffer)) {
                    break;
                }
                const auto [from, to] = pageBody(buffer);
                QStringDecoder decoder(QStringDecoder::Utf8);
                const QString text = decoder(QByteArrayView(buffer.data() + from, to - from));
                // A page that is not valid UTF-8 is left out whole rather than joined with
                // replacement characters.
                if (!decoder.hasError()) {
                    xml.append(text);
                }
            }
            // The serial is the first string element between the SerialNumber and UpdaterFamilyID
            // keys; if either key or the string tags are missing, no file is written.
            const std::optional<QString> section =
                between(xml, QStringLiteral("<key>SerialNumber</key>"),
                        QStringLiteral("<key>UpdaterFamilyID</key>"));
            if (section) {
                foundation::logMessage(*section);
                const std::optional<QString> serial =
                    between(*section, QStringLiteral("<string>"), QStringLiteral("</string>"));
                if (serial) {
                    foundation::logMessage(*serial);
                    writeSerialFile(serialFilePath, serial->toUtf8());
                }
            }
        }
    }
    if (const int error = interface->releaseExclusiveAccess(); error != 0) {
        std::fprintf(stderr, "xxxxxxxx ReleaseExclusiveAccess failed. (0x%08x)\n",
                     static_cast<unsigned>(error));
    }
}

QString volumeNameWithBSDPath(ScsiSystem& system, const QString& bsdPath) {
    return system.volumeNameWithBSDPath(bsdPath);
}

} // namespace velmora::access
