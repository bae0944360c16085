#pragma once
// Which title sets of a VIDEO_TS folder, and which of their titles, are worth showing: a
// usable title has cells, a positive length, and cells that no earlier title plays.

#include <cstdint>

namespace velmora::media {

struct VTSAnalysis;

// The lists hold at most this many numbers.
inline constexpr int kAnalysisListCapacity = 100;

VTSAnalysis* CreateVTSAnalysis();
// Reads the folder's disc; 0 on success, -1 when it holds no readable disc.
int SetAnalysisFold(VTSAnalysis* analysis, const wchar_t* folder);
// The numbers of the title sets with a usable title, ascending; 0 on success.
int GetValiableVTSList(VTSAnalysis* analysis, std::int32_t* list, std::int32_t* count);
// The disc title numbers of the set's usable titles; 0 on success.
int GetValiableTitleListInVTS(VTSAnalysis* analysis, int titleSet, std::int32_t* list,
                              std::int32_t* count);
// Null is accepted.
void DestroyVTSAnalysis(VTSAnalysis* analysis);

} // namespace velmora::media
