#include "platform/media/dvd_title_input.h"

namespace velmora::media {

struct DvdTitleInput::Impl {
    AVFormatContext* format = nullptr;
    double seconds = 0.0;
};

DvdTitleInput::DvdTitleInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DvdTitleInput::~DvdTitleInput() = default;

std::unique_ptr<DvdTitleInput> DvdTitleInput::open(const std::string& ifoPath, int titleNumber,
                                                   std::string* error) {
    if (error)
        *error = "not available yet";
    return nullptr;
}

AVFormatContext* DvdTitleInput::format() const { return impl_->format; }
double DvdTitleInput::seconds() const { return impl_->seconds; }

} // namespace velmora::media
