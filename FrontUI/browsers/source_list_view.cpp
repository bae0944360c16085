/*
 * Lists a source's categories and then its playlists, one row each. It keeps the category objects
 * in rows_ in the same order as the widget's rows, so a row number maps straight back to its
 * category. showSource rebuilds both lists together, and selectedCategory reads through that
 * mapping, giving null for no selection or an out-of-range row.
 */
#include "FrontUI/browsers/source_list_view.h"

#include "platform/foundation/localization.h"

namespace velmora::browsers {

SourceListView::SourceListView(const QString& objectName, QWidget* parent) : QListWidget(parent) {
    setObjectName(objectName);
    setAlternatingRowColors(true);
    setFrameShape(QFrame::NoFrame);
}

void SourceListView::showSource(const access::DeviceDBPtr& source) {
    clear();
    rows_.clear();
    if (!source)
        return;
    for (const access::CategoryDBPtr& category : source->arrCategory())
        rows_.push_back(category);
    for (const access::CategoryDBPtr& playlist : source->arrPlayList())
        rows_.push_back(playlist);
    for (const access::CategoryDBPtr& row : rows_)
        addItem(foundation::localizedString(row->categoryName()));
    if (!rows_.empty())
        setCurrentRow(0);
}

access::CategoryDBPtr SourceListView::selectedCategory() const {
    const int row = currentRow();
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)]
                                                            : nullptr;
}

} // namespace velmora::browsers
