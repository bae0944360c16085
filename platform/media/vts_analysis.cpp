/*
 * Tells, through a handle, which title sets and titles of a DVD folder are usable. SetAnalysisFold
 * opens the disc, filters each title set's titles and keeps the sets that have any; the Get
 * functions copy the kept numbers into the caller's arrays.
 */
#include "platform/media/vts_analysis.h"

#include "platform/media/dvd_disc.h"
#include "platform/media/wide_path.h"

#include <map>
#include <set>
#include <utility>

namespace velmora::media {

struct VTSAnalysis {
    std::map<int, std::vector<int>> usableTitles; // title set -> disc title numbers
};

namespace {

std::vector<int> usableTitles(const std::vector<DvdTitle>& titles) {
    std::vector<int> usable;
    std::set<std::pair<std::uint32_t, std::uint32_t>> played;
    for (const DvdTitle& title : titles) {
        bool fresh = false;
        for (const SectorRange& cell : title.cells)
            fresh = played.insert({cell.first, cell.last}).second || fresh;
        if (!title.cells.empty() && title.seconds > 0 && fresh)
            usable.push_back(title.number);
    }
    return usable;
}

int copyOut(const std::vector<int>& numbers, std::int32_t* list, std::int32_t* count) {
    if (!list || !count)
        return -1;
    // The caller's list must hold kAnalysisListCapacity entries; longer lists are cut there.
    const int n = std::min<int>(static_cast<int>(numbers.size()), kAnalysisListCapacity);
    for (int i = 0; i < n; ++i)
        list[i] = numbers[i];
    *count = n;
    return 0;
}

} // namespace

VTSAnalysis* CreateVTSAnalysis() { return new VTSAnalysis; }

int SetAnalysisFold(VTSAnalysis* analysis, const wchar_t* folder) {
    if (!analysis)
        return -1;
    // Cleared first, so a failed read leaves no results from an earlier folder.
    analysis->usableTitles.clear();
    const std::optional<std::string> utf8 = widePathToUtf8(folder);
    const std::unique_ptr<DvdDisc> disc = utf8 ? DvdDisc::open(*utf8) : nullptr;
    if (!disc)
        return -1;
    // Title sets are numbered from 1 and at most 99 are read; a set that will not open is skipped.
    for (int set = 1; set <= std::min(disc->titleSetCount(), 99); ++set) {
        const IfoHandle vts = disc->openTitleSet(set);
        if (!vts)
            continue;
        std::vector<int> usable = usableTitles(disc->titlesOf(set, vts.get()));
        if (!usable.empty())
            analysis->usableTitles[set] = std::move(usable);
    }
    return 0;
}

int GetValiableVTSList(VTSAnalysis* analysis, std::int32_t* list, std::int32_t* count) {
    if (!analysis)
        return -1;
    std::vector<int> sets;
    // The map keeps its keys ordered, so the sets come out ascending.
    for (const auto& entry : analysis->usableTitles)
        sets.push_back(entry.first);
    return copyOut(sets, list, count);
}

int GetValiableTitleListInVTS(VTSAnalysis* analysis, int titleSet, std::int32_t* list,
                              std::int32_t* count) {
    if (!analysis)
        return -1;
    const auto found = analysis->usableTitles.find(titleSet);
    // A set with no usable title gives a count of 0 and still returns 0.
    return copyOut(found == analysis->usableTitles.end() ? std::vector<int>{} : found->second,
                   list, count);
}

void DestroyVTSAnalysis(VTSAnalysis* analysis) { delete analysis; }

} // namespace velmora::media
