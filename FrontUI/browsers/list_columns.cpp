/*
 * Describes the track list's columns: a fixed set per kind with Music as the fallback, the shown
 * value of each cell, what an edit writes back, and multi-key sorting. SortKeys keeps the clicked
 * columns with the newest first. Its sort builds one ColumnKeys per key, which reads every item's
 * value once into a vector. It then stable-sorts an array of indices key by key and moves the
 * items into that order. Cell values, sort keys and edits all map identifiers to fields the same
 * way, with Author read as the artist and Provider as the composer.
 */
#include "FrontUI/browsers/list_columns.h"

#include "FrontUI/access/shared_data.h"
#include "platform/foundation/localization.h"

#include <QDate>
#include <QLocale>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace velmora::browsers {

namespace {

using Set = std::vector<ColumnSpec>;

// A function-local static built on first use; the same set is also returned for any kind that is
// not listed.
const Set& musicSet() {
    static const Set set{{"Name", 120}, {"Artist", 50}, {"Album", 60},
                         {"Time", 42},  {"Genre", 50},  {"Rating", 65}};
    return set;
}

struct KindSet {
    QString kind;
    Set columns;
};

// Order matters: allColumnIdentifiers collects columns in this order, and a kind missing here
// falls back to Music.
const std::vector<KindSet>& kindSets() {
    static const std::vector<KindSet> sets{
        {"Music", musicSet()},
        {"Movies", {{"Name", 120}, {"Time", 42}, {"Year", 60}, {"Rating", 65}}},
        {"TV Shows", {{"Name", 120}, {"Time", 42}, {"Show", 110}, {"Season", 60}}},
        {"Books", {{"Name", 120}, {"Time", 42}, {"Author", 70}, {"Rating", 65}}},
        {"Podcasts", {{"Name", 120}, {"Time", 42}, {"Release Date", 95}, {"Description", 170}}},
        {"Photos", {{"Name", 120}, {"Date", 95}, {"Resolution", 95}, {"Size", 50}}},
        {"iTunes U",
         {{"Name", 120}, {"Time", 42}, {"Release Date", 95}, {"Author", 80}, {"Provider", 80}}},
    };
    return sets;
}

// Identifiers not handled here give an empty text, including Rating, Plays, Date, Resolution and
// Size.
QString textOf(const access::FileStub& item, const QString& identifier) {
    if (identifier == QLatin1String("Name"))
        return item.name();
    if (identifier == QLatin1String("Time"))
        return item.time();
    if (identifier == QLatin1String("Artist") || identifier == QLatin1String("Author"))
        return item.artist();
    if (identifier == QLatin1String("Album"))
        return item.album();
    if (identifier == QLatin1String("Genre"))
        return item.genre();
    if (identifier == QLatin1String("Show"))
        return item.show();
    if (identifier == QLatin1String("Season"))
        return item.season();
    if (identifier == QLatin1String("Description"))
        return item.descriptions();
    if (identifier == QLatin1String("Year"))
        return item.year();
    if (identifier == QLatin1String("Provider"))
        return item.composer();
    if (identifier == QLatin1String("Release Date"))
        return item.releaseDate();
    return {};
}

} // namespace

// Only Time is widened. For example, if "00:00:00" measures 48 pixels and the margin is 3, the
// minimum is 48 + 6 + 2 = 56, so a stored width of 42 shows as 56.
int shownColumnWidth(const QString& identifier, int width, const QWidget* view) {
    if (identifier != QLatin1String("Time"))
        return width;
    // The style keeps this much either side of a cell's text before it cuts it.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return std::max(width, view->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) +
                               2 * margin + 2);
}

// A linear match on the exact kind name; layoutKind, when given, receives the matched name or
// "Music".
const std::vector<ColumnSpec>& columnSetForKind(const QString& kind, QString* layoutKind) {
    for (const KindSet& set : kindSets())
        if (set.kind == kind) {
            if (layoutKind)
                *layoutKind = set.kind;
            return set.columns;
        }
    if (layoutKind)
        *layoutKind = QStringLiteral("Music");
    return musicSet();
}

const std::vector<QString>& allColumnIdentifiers() {
    // Built once. The check box column comes first, then each identifier where it first appears,
    // so Name and Time are listed once although many sets share them.
    static const std::vector<QString> all = [] {
        std::vector<QString> ids{kCheckedColumn};
        for (const KindSet& set : kindSets())
            for (const ColumnSpec& column : set.columns)
                if (std::find(ids.begin(), ids.end(), column.identifier) == ids.end())
                    ids.push_back(column.identifier);
        return ids;
    }();
    return all;
}

namespace {

// One column's keys, each item's read once (reads lock the item), compared as the column
// compares them; texts in one Unicode form, so that a tag written decomposed ties with its
// composed twin.
class ColumnKeys {
public:
    ColumnKeys(const access::FileStubList& items, const SortKey& key)
        : identifier_(key.identifier), ascending_(key.ascending) {
        // The identifier is lower-cased before matching; kCheckedColumn is compared as it is since
        // it is already lower case, and any other column stays Text.
        const QString name = identifier_.toLower();
        if (name == QLatin1String("name"))
            kind_ = Kind::Folded;
        else if (name == QLatin1String("time"))
            kind_ = Kind::Time;
        else if (name == QLatin1String("release date"))
            kind_ = Kind::Date;
        else if (name == QLatin1String("rating") || name == QLatin1String("plays") ||
                 name == kCheckedColumn)
            kind_ = Kind::Number;
        // Only one of the two vectors is filled, and compareAscending reads the one that matches
        // kind_.
        if (kind_ == Kind::Number)
            numbers_.reserve(items.size());
        else
            texts_.reserve(items.size());
        for (const access::FileStubPtr& item : items) {
            // Name is composed and case-folded, so "abc" and "ABC" tie and the next key decides.
            // Other text columns are composed but keep case, while Time and Release Date stay raw
            // for their own compare functions.
            if (kind_ == Kind::Folded)
                texts_.push_back(access::composedText(item->name()).toCaseFolded());
            else if (kind_ == Kind::Number)
                numbers_.push_back(name == QLatin1String("rating")  ? item->rating()
                                   : name == QLatin1String("plays") ? item->plays()
                                                                    : int(item->checked()));
            else if (kind_ == Kind::Text)
                texts_.push_back(access::composedText(textOf(*item, identifier_)));
            else
                texts_.push_back(textOf(*item, identifier_));
        }
    }
    // Below zero when item a goes before item b in this column's order.
    int compare(std::size_t a, std::size_t b) const {
        const int ascending = compareAscending(a, b);
        // Negating keeps a tie at zero, so in either direction a tie passes to the next key.
        return ascending_ ? ascending : -ascending;
    }

private:
    int compareAscending(std::size_t a, std::size_t b) const {
        switch (kind_) {
        case Kind::Number:
            return numbers_[a] < numbers_[b] ? -1 : numbers_[a] > numbers_[b] ? 1 : 0;
        case Kind::Time:
            return compareTimeString(texts_[a], texts_[b]);
        case Kind::Date:
            return compareRealeseDateString(texts_[a], texts_[b]);
        default:
            // One pass over both texts, in the order operator< gives.
            return texts_[a].compare(texts_[b]);
        }
    }
    enum class Kind { Folded, Text, Time, Date, Number };
    QString identifier_;
    bool ascending_;
    Kind kind_ = Kind::Text;
    std::vector<QString> texts_;
    std::vector<int> numbers_;
};

} // namespace

void SortKeys::push(const QString& identifier, bool ascending) {
    // Removing the old entry first keeps each column once. For example, keys [Artist, Name] become
    // [Name descending, Artist] after push("Name", false).
    std::erase_if(keys_, [&](const SortKey& key) { return key.identifier == identifier; });
    keys_.insert(keys_.begin(), SortKey{identifier, ascending});
}

void SortKeys::retainColumns(const QStringList& identifiers) {
    std::erase_if(keys_, [&](const SortKey& key) { return !identifiers.contains(key.identifier); });
}

void SortKeys::sort(access::FileStubList& items) const {
    if (keys_.empty() || items.size() < 2)
        return;
    std::vector<ColumnKeys> columns;
    columns.reserve(keys_.size());
    // Every key's values are read before sorting, so the comparator never touches an item.
    for (const SortKey& key : keys_)
        columns.emplace_back(items, key);
    // Indices are sorted instead of the items, so each ColumnKeys vector keeps lining up with the
    // original positions.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable: items equal in every key keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Keys are tried in order, newest first, and the first one that is not a tie decides.
        for (const ColumnKeys& column : columns)
            if (const int c = column.compare(a, b); c != 0)
                return c < 0;
        return false;
    });
    // Each index appears once in order, so every item is moved exactly once into the new list.
    access::FileStubList sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// The check box value comes back as a bool for the check box column.
QVariant cellValue(const access::FileStub& item, const QString& identifier) {
    if (identifier == kCheckedColumn)
        return item.checked();
    if (identifier == QLatin1String("Rating"))
        return double(item.rating()) / 20.0;
    if (identifier == QLatin1String("Plays"))
        return item.plays();
    if (identifier == QLatin1String("Release Date")) {
        // Tries ISO first, then the "MMMM d, yyyy" form. A date either one parses is shown in the
        // locale's short format; any other text is shown as it is.
        const QString text = item.releaseDate();
        QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            date = QDate::fromString(text, QStringLiteral("MMMM d, yyyy"));
        return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : text;
    }
    return textOf(item, identifier);
}

bool isReadOnlyColumn(const QString& identifier) {
    return identifier == QLatin1String("Time") || identifier == QLatin1String("Plays") ||
           identifier == QLatin1String("Release Date") ||
           identifier == QLatin1String("Description");
}

// Only Year is checked. Blank or whole-number text passes: " 1999 " trims to 1999 and passes,
// while "19x9" is refused.
QString editRefusal(const QString& identifier, const QVariant& value) {
    if (identifier != QLatin1String("Year"))
        return {};
    const QString text = value.toString().trimmed();
    bool whole = false;
    text.toInt(&whole);
    if (text.isEmpty() || whole)
        return {};
    return foundation::localizedString(QStringLiteral("The year must be a whole number."));
}

bool applyEdit(access::FileStub& item, const QString& identifier, const QVariant& value) {
    // The check box is set on the item but reported as nothing to write back.
    if (identifier == kCheckedColumn) {
        item.setChecked(value.toBool());
        return false;
    }
    const QString text = value.toString();
    if (identifier == QLatin1String("Name")) {
        // An empty name is ignored, and nothing is written back.
        if (text.isEmpty())
            return false;
        item.setName(text);
        return true;
    }
    if (identifier == QLatin1String("Artist") || identifier == QLatin1String("Author"))
        item.setArtist(text);
    else if (identifier == QLatin1String("Album"))
        item.setAlbum(text);
    else if (identifier == QLatin1String("Genre"))
        item.setGenre(text);
    else if (identifier == QLatin1String("Description"))
        item.setDescriptions(text);
    else if (identifier == QLatin1String("Year"))
        item.setYear(text.trimmed()); // cleared: the source stores no year
    else if (identifier == QLatin1String("Show"))
        item.setShow(text);
    else if (identifier == QLatin1String("Season"))
        item.setSeason(text);
    else if (identifier == QLatin1String("Release Date"))
        item.setReleaseDate(text);
    else if (identifier == QLatin1String("Provider"))
        item.setComposer(text);
    else if (identifier == QLatin1String("Rating")) {
        // Turns stars back into the 0 to 100 scale with rounding: 3.5 stars gives int(70.5) = 70,
        // and 2.99 gives int(60.3) = 60. The rating is then marked as user-set.
        item.setRating(int(value.toDouble() * 20.0 + 0.5));
        item.setRatingKind(QStringLiteral("user"));
    }
    // Time, Plays and the rest set nothing but still commit what is pending.
    return true;
}

} // namespace velmora::browsers
