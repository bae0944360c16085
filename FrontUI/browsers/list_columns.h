#pragma once

// The track list's columns: the set each kind shows, how each column sorts, what a cell
// shows and what an edit of it writes. Identifiers are also the header texts.

#include "FrontUI/access/catalogue/file_stub.h"

#include <QString>
#include <QVariant>

#include <functional>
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
// The columns of every set in the order they are first added, the check box first.
const std::vector<QString>& allColumnIdentifiers();

// Less-than of two items by the column (ascending), as its sort key compares them.
using ItemLess = std::function<bool(const access::FileStub&, const access::FileStub&)>;
ItemLess itemLessForColumn(const QString& identifier);

// Sorts the items by the column, stable, each item's key read once.
void sortItemsByColumn(access::FileStubList& items, const QString& identifier, bool ascending);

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
