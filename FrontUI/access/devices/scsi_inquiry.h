#pragma once
// Older players carry no serial file of their own: their serial number is asked by SCSI
// INQUIRY with vital product data pages and written to "serial_number.txt" at the root of
// their volume, where the device identification reads it.

#include "platform/volumes/scsi.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::access {

inline constexpr std::size_t kInquiryBufferSize = 255;
inline constexpr unsigned kInquiryTimeoutMs = 10000;
using InquiryBuffer = std::array<std::uint8_t, kInquiryBufferSize>;

// The attachments whose serial number was asked already: each INQUIRY may block for ten
// seconds, so a player is asked once per attachment, not at every device-list read.
class ProbedAttachments {
public:
    bool contains(const QString& attachment) const;
    void insert(const QString& attachment);
    // Forgets the attachments that are not among the present ones.
    void keepOnly(const QSet<QString>& present);

private:
    mutable std::mutex mutex_;
    QSet<QString> probed_;
};

// The whole inquiry on the system's devices.
void getOldIPodFirewireGUID();
void getOldIPodFirewireGUID(volumes::ScsiSystem& system, ProbedAttachments& probed);

// YES when at least one player was found; the players go into iterator.
bool FindiPodsUsingSTUC(volumes::ScsiSystem& system, std::vector<volumes::ScsiService>* iterator);
void TestiPodsUsingSTUC(volumes::ScsiSystem& system,
                        const std::vector<volumes::ScsiService>& iterator,
                        ProbedAttachments& probed);
std::unique_ptr<volumes::ScsiDeviceInterface>
CreateDeviceInterfaceUsingSTUC(volumes::ScsiSystem& system, const volumes::ScsiService& service);
// One INQUIRY of the page into the buffer; YES when the task completed with status GOOD.
bool ExecuteVPDInquiryUsingSTUC(volumes::ScsiDeviceInterface& interface, std::uint8_t pageCode,
                                InquiryBuffer& buffer);
void GetiPodXML(volumes::ScsiSystem& system, const volumes::ScsiService& service,
                const QString& serialFilePath);
// Empty when no volume is mounted from the node.
QString volumeNameWithBSDPath(volumes::ScsiSystem& system, const QString& bsdPath);

} // namespace velmora::access
