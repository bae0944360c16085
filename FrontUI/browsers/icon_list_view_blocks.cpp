/*
 * Lays albums out as consecutive blocks of table rows. setAlbums works out each block's start row,
 * and setVisibleRows and countRows keep the total row count. address, albumForRow and
 * isRowLastSong map a table row back to its album and to its offset in that block. Any change to
 * the counts or to the visible rows recounts the total.
 */
#include "FrontUI/browsers/icon_list_view_blocks.h"

#include <algorithm>

namespace velmora::browsers {

// Each start is the sum of the earlier blocks, each at least kMinimumBlockRows long: counts {3,
// 12, 5} give starts {0, 10, 22}.
void AlbumBlocks::setAlbums(std::vector<int> trackCounts) {
    counts_ = std::move(trackCounts);
    starts_.clear();
    starts_.reserve(counts_.size());
    int start = 0;
    for (int count : counts_) {
        starts_.push_back(counts_.size() == 1 ? 0 : start);
        start += std::max(count, kMinimumBlockRows);
    }
    countRows();
}

void AlbumBlocks::setVisibleRows(int rows) {
    visibleRows_ = rows < 1 ? 1 : rows;
    countRows();
}

int AlbumBlocks::visibleRowsFor(int viewHeight, int rowHeight) {
    if (rowHeight <= 0)
        return 1;
    return std::max(1, viewHeight / rowHeight + 1);
}

int AlbumBlocks::blockSize(int album) const {
    if (album < 0 || album >= albumCount())
        return 0;
    const int count = counts_[std::size_t(album)];
    if (albumCount() == 1)
        return std::max(count, visibleRows_);
    // The last block stretches to the bottom of the view: with starts {0, 10, 22} and 40 visible
    // rows it gets max(18, 5, 10) = 18 rows, 40 in all.
    if (album == albumCount() - 1)
        return std::max({visibleRows_ - starts_[std::size_t(album)], count, kMinimumBlockRows});
    return std::max(count, kMinimumBlockRows);
}

int AlbumBlocks::startRow(int album) const {
    return album >= 0 && album < albumCount() ? starts_[std::size_t(album)] : 0;
}

void AlbumBlocks::countRows() {
    // Only the last block depends on the visible rows.
    const int albums = albumCount();
    rowCount_ = albums == 0 ? 0 : starts_.back() + blockSize(albums - 1);
}

int AlbumBlocks::albumForRow(int row) const {
    if (starts_.empty())
        return 0;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), row);
    // Rows before the first start map to album 0, and rows past the end map to the last album.
    return after == starts_.begin() ? 0 : int(after - starts_.begin()) - 1;
}

AlbumBlocks::Address AlbumBlocks::address(int row, bool checked) const {
    Address out;
    if (starts_.empty() || row < 0)
        return out;
    out.album = albumForRow(row);
    out.track = row - starts_[std::size_t(out.album)];
    if (checked && out.track >= counts_[std::size_t(out.album)])
        out.track = kFillerTrack;
    return out;
}

bool AlbumBlocks::isRowLastSong(int row) const {
    const Address raw = address(row, false);
    return raw.track != kFillerTrack && raw.track + 1 == blockSize(raw.album);
}

} // namespace velmora::browsers
