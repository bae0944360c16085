// The converter link's frame reader on hostile bytes: no read past the data, no frame over
// the cap, and a bad stream stays bad.
#include "platform/media/task_link.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::media::FrameReader reader;
    // Fed in uneven pieces, as a socket delivers them.
    std::size_t offset = 0;
    for (std::size_t piece = 1; offset < size; piece = piece * 3 % 17 + 1) {
        const std::size_t n = std::min(piece, size - offset);
        reader.append(data + offset, n);
        offset += n;
        while (auto frame = reader.next()) {
            if (frame->payload.size() > velmora::media::kMaxFramePayload)
                std::abort();
            std::int32_t job = 0;
            std::string name;
            velmora::media::parseHello(*frame, &job, &name);
        }
    }
    return 0;
}
