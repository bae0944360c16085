// Common base of the device database records: the two lengths every record starts with.
#pragma once

#include <cstdint>

class iPodObj {
public:
    iPodObj() = default;
    virtual ~iPodObj() = default;
    iPodObj(const iPodObj&) = delete;
    iPodObj& operator=(const iPodObj&) = delete;

    uint32_t header_len = 0;
    uint32_t total_len = 0;
};
