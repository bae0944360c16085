// Title-set reading and title analysis on arbitrary disc information files. The input is
// split in two: the disc's VIDEO_TS.IFO and the title set's VTS_01_0.IFO.
#include "platform/media/media_info.h"
#include "platform/media/vts_analysis.h"
#include "platform/media/wide_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& folder() {
    static const std::string made = [] {
        char pattern[] = "/tmp/fuzz_ifo.XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir)
            std::abort();
        return std::string(dir) + "/";
    }();
    return made;
}

void write(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen((folder() + name).c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

} // namespace

// libdvdread loses a few bytes of its own on some damaged tables; ours are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdvdread.so\n";
}
// It also asks for absurd sizes and copes with being refused, as calloc does outside ASan.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t split = std::min<size_t>(size - 2, (size_t(data[0]) << 8 | data[1]) * 8);
    write("VIDEO_TS.IFO", data + 2, split);
    write("VTS_01_0.IFO", data + 2 + split, size - 2 - split);

    using namespace velmora::media;
    const std::wstring ifo = *utf8ToWidePath(folder() + "VTS_01_0.IFO");
    IfoFile* file = IFOOpen(ifo.c_str());
    MediaFileInfo* info = IFOGetFileInfo(file);
    if (info)
        for (const ProgramInfo& program : info->programs)
            if (program.audio.size() > 8 || program.subtitles.size() > 32)
                __builtin_trap(); // more streams than a title set can describe
    KYXReleaseMediaFileInfo(info);
    IFOClose(file);

    VTSAnalysis* analysis = CreateVTSAnalysis();
    const std::wstring disc = *utf8ToWidePath(folder());
    SetAnalysisFold(analysis, disc.c_str());
    std::int32_t list[kAnalysisListCapacity];
    std::int32_t count = 0;
    GetValiableVTSList(analysis, list, &count);
    for (int i = 0; i < count; ++i) {
        std::int32_t titles[kAnalysisListCapacity];
        std::int32_t titleCount = 0;
        GetValiableTitleListInVTS(analysis, list[i], titles, &titleCount);
        if (titleCount < 0 || titleCount > kAnalysisListCapacity)
            __builtin_trap();
    }
    DestroyVTSAnalysis(analysis);
    return 0;
}
