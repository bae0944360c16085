#pragma once
// Rows of the album list: every album is a block of at least ten rows (rows past its tracks
// are fillers), the last block and a lone album reach the bottom of the visible area. Each
// row maps to its album and its track within that album.

#include <vector>

namespace velmora::browsers {

inline constexpr int kFillerTrack = -999;
inline constexpr int kMinimumBlockRows = 10;

class AlbumBlocks {
public:
    // Track counts of the albums in display order.
    void setAlbums(std::vector<int> trackCounts);
    // Rows the visible area holds: floor(height / row height) + 1.
    void setVisibleRows(int rows);
    static int visibleRowsFor(int viewHeight, int rowHeight);

    int albumCount() const { return int(counts_.size()); }
    // Kept with the blocks: the table asks for it at every paint.
    int rowCount() const { return rowCount_; }
    int blockSize(int album) const;
    int startRow(int album) const;
    // The last album starting at or before the row; 0 for an empty list.
    int albumForRow(int row) const;

    struct Address {
        int album = 0;
        int track = kFillerTrack;
    };
    // checked: rows past the album's tracks give kFillerTrack; unchecked: the raw offset in
    // the block (for drawing).
    Address address(int row, bool checked) const;
    bool isFiller(int row) const { return address(row, true).track == kFillerTrack; }
    bool isRowLastSong(int row) const;

private:
    std::vector<int> counts_;
    std::vector<int> starts_;
    int visibleRows_ = 1;
    int rowCount_ = 0;
    void countRows();
};

} // namespace velmora::browsers
