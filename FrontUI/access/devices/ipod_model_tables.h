#pragma once
// The fixed tables that turn a player's serial number into its model.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::access {

struct IpodModelRow {
    const char* modelNumber;
    double capacityGB;
    std::uint32_t modelCode;
    std::uint32_t generationCode;
    std::uint32_t musicFolders;
};

struct SerialSuffixModel {
    // The last three characters of a serial number.
    const char* suffix;
    const char* modelNumber;
};

inline constexpr std::size_t kIpodInfoTableSize = 200;
inline constexpr std::size_t kSerialToModelMappingSize = 236;

extern const std::array<IpodModelRow, kIpodInfoTableSize> ipod_info_table;
extern const std::array<SerialSuffixModel, kSerialToModelMappingSize> serial_to_model_mapping;

} // namespace velmora::access
