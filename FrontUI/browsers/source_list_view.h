#pragma once

// The panes' content until their own views come: the source's categories, then its
// playlists, one plain row each.

#include "FrontUI/access/catalogue/device_db.h"

#include <QListWidget>

namespace velmora::browsers {

class SourceListView : public QListWidget {
public:
    explicit SourceListView(const QString& objectName, QWidget* parent = nullptr);
    // Shows the source's lists (nothing for none); selects the first category.
    void showSource(const access::DeviceDBPtr& source);
    // The category of the selected row, or null.
    access::CategoryDBPtr selectedCategory() const;

private:
    access::CategoryList rows_;
};

} // namespace velmora::browsers
