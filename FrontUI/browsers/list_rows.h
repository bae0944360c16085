#pragma once

// What the track list's table asks of the rows it shows, whoever holds them: the track
// list's own data source, or the album list, whose rows are blocks of albums with fillers.

#include "FrontUI/access/catalogue/category_db.h"

#include <QString>

namespace velmora::browsers {

class ListRows {
public:
    virtual ~ListRows() = default;

    virtual access::CategoryDBPtr categoryDB() const = 0;
    // The row's track; null where the row holds none.
    virtual access::FileStubPtr rowItemData(int row) const = 0;
    // The row of the track whose cached path is the path, or -1.
    virtual int getPlayingItemIndex(const QString& path) const = 0;
    // -1 for a column the table does not have.
    virtual int columnOf(const QString& identifier) const = 0;
    virtual QString identifierAt(int column) const = 0;
    // The row's rating takes clicks of the star editor.
    virtual bool isRatingEnabled(int row) const = 0;
};

} // namespace velmora::browsers
