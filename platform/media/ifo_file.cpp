/*
 * Opens one title set of a DVD folder from the path of its IFO file and describes its titles in
 * the shape media files use. IFOOpen fills an IfoFile with the disc, the opened title set and its
 * number; IFOGetFileInfo reads titles through all three, and IFOClose frees them.
 */
#include "platform/media/dvd_disc.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

namespace velmora::media {

struct IfoFile {
    std::unique_ptr<DvdDisc> disc;
    IfoHandle titleSet;
    int titleSetNumber = 0;
};

IfoFile* IFOOpen(const wchar_t* path) {
    const std::optional<std::string> utf8 = widePathToUtf8(path);
    const std::optional<IfoPath> ifoPath = utf8 ? parseIfoPath(*utf8) : std::nullopt;
    if (!ifoPath)
        return nullptr;
    auto file = std::make_unique<IfoFile>();
    file->disc = DvdDisc::open(ifoPath->folder);
    // On this or any later failure the unique_ptr frees what was built, so the caller gets null
    // and nothing to close.
    if (!file->disc)
        return nullptr;
    file->titleSet = file->disc->openTitleSet(ifoPath->titleSet);
    if (!file->titleSet)
        return nullptr;
    file->titleSetNumber = ifoPath->titleSet;
    return file.release();
}

MediaFileInfo* IFOGetFileInfo(IfoFile* ifo) {
    if (!ifo)
        return nullptr;
    auto info = std::make_unique<MediaFileInfo>();
    const std::vector<DvdTitle> titles =
        ifo->disc->titlesOf(ifo->titleSetNumber, ifo->titleSet.get());
    std::vector<SectorRange> cells;
    for (const DvdTitle& title : titles) {
        cells.insert(cells.end(), title.cells.begin(), title.cells.end());
        info->programs.push_back(
            ifo->disc->describeTitle(ifo->titleSetNumber, title, ifo->titleSet.get()));
    }
    // Scrambling is judged over the cells of all titles together; when found, the programs are
    // dropped but the info still comes back, carrying only the message.
    if (ifo->disc->isScrambled(ifo->titleSetNumber, cells)) {
        info->programs.clear();
        info->message = kEncryptedDiscMessage;
    }
    return info.release();
}

void IFOClose(IfoFile* ifo) {
    delete ifo;
}

} // namespace velmora::media
