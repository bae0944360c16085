#include "platform/media/media_info.h"

namespace velmora::media {

MediaFileInfo* KYXGetMediaFileInfo(const wchar_t* path, int flags) { return nullptr; }

void KYXReleaseMediaFileInfo(MediaFileInfo* info) { delete info; }

} // namespace velmora::media
