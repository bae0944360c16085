#pragma once

// The track list's columns: the set each kind shows, how each column sorts, what a cell
// shows and what an edit of it writes. Identifiers are also the header texts.

#include "FrontUI/access/catalogue/file_stub.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

#include <vector>

namespace velmora::browsers {

inline const QString kCheckedColumn = QStringLiteral("checked_");

struct ColumnSpec {
    QString identifier;
    double width;
};

// The set of the kind ("Music" for any kind not listed, playlists included) and the kind
// name its layout is stored under.
const std::vector<ColumnSpec>& columnSetForKind(const QString& kind, QString* layoutKind = nullptr);
// The width a column of `view` is shown at: its own, but a Time column never narrower than a
// time of ten hours or more needs, so that an hour-long item's time shows whole.
int shownColumnWidth(const QString& identifier, int width, const QWidget* view);
// The columns of every set in the order they are first added, the check box first.
const std::vector<QString>& allColumnIdentifiers();

struct SortKey {
    QString identifier;
    bool ascending = true;
};

// The keys a table sorts by: the column clicked last first, the earlier ones behind it as
// further keys, each column once.
class SortKeys {
public:
    void push(const QString& identifier, bool ascending);
    const std::vector<SortKey>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }
    // Drops the keys of columns not in the list.
    void retainColumns(const QStringList& identifiers);
    // Sorts the items by every key (stable), each item's key of each column read once.
    void sort(access::FileStubList& items) const;

private:
    std::vector<SortKey> keys_;
};

// The displayed value; ratings are stars 0 to 5.
QVariant cellValue(const access::FileStub& item, const QString& identifier);
// Applies an edit to the item's record; false when nothing is to be written back (an empty
// name, the check box, read-only columns).
bool applyEdit(access::FileStub& item, const QString& identifier, const QVariant& value);
// Why an edit cannot be taken (a year that is no whole number); empty when it can.
QString editRefusal(const QString& identifier, const QVariant& value);
// Columns never edited in place.
bool isReadOnlyColumn(const QString& identifier);

} // namespace velmora::browsers
