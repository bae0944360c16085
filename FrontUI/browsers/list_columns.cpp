#include "FrontUI/browsers/list_columns.h"

#include "FrontUI/access/shared_data.h"
#include "platform/foundation/localization.h"

#include <QDate>
#include <QLocale>

#include <algorithm>

namespace velmora::browsers {

namespace {

using Set = std::vector<ColumnSpec>;

const Set& musicSet() {
    static const Set set{{"Name", 120}, {"Artist", 50}, {"Album", 60},
                         {"Time", 42},  {"Genre", 50},  {"Rating", 65}};
    return set;
}

struct KindSet {
    QString kind;
    Set columns;
};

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

int compareText(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive);
}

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

ItemLess itemLessForColumn(const QString& identifier) {
    const QString key = identifier.toLower();
    if (key == QLatin1String("name"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return QString::compare(a.name(), b.name(), Qt::CaseInsensitive) < 0;
        };
    if (key == QLatin1String("time"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return compareTimeString(a.time(), b.time()) == foundation::OrderedAscending;
        };
    if (key == QLatin1String("release date"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return compareRealeseDateString(a.releaseDate(), b.releaseDate()) ==
                   foundation::OrderedAscending;
        };
    if (key == QLatin1String("rating"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return a.rating() < b.rating();
        };
    if (key == QLatin1String("plays"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return a.plays() < b.plays();
        };
    if (key == QLatin1String("checked_"))
        return [](const access::FileStub& a, const access::FileStub& b) {
            return !a.checked() && b.checked();
        };
    return [identifier](const access::FileStub& a, const access::FileStub& b) {
        return compareText(textOf(a, identifier), textOf(b, identifier)) < 0;
    };
}

void sortItemsByColumn(access::FileStubList& items, const QString& identifier, bool ascending) {
    const QString key = identifier.toLower();
    // Each item's key is read once (reads lock the item); then keys are compared as their
    // column compares them.
    enum class Kind { Folded, Text, Time, Date, Number } kind = Kind::Text;
    if (key == QLatin1String("name"))
        kind = Kind::Folded;
    else if (key == QLatin1String("time"))
        kind = Kind::Time;
    else if (key == QLatin1String("release date"))
        kind = Kind::Date;
    else if (key == QLatin1String("rating") || key == QLatin1String("plays") ||
             key == kCheckedColumn)
        kind = Kind::Number;
    std::vector<QString> texts(kind == Kind::Number ? 0 : items.size());
    std::vector<int> numbers(kind == Kind::Number ? items.size() : 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const access::FileStub& item = *items[i];
        if (kind == Kind::Folded)
            texts[i] = item.name().toCaseFolded();
        else if (kind == Kind::Number)
            numbers[i] = key == QLatin1String("rating")  ? item.rating()
                         : key == QLatin1String("plays") ? item.plays()
                                                         : int(item.checked());
        else
            texts[i] = textOf(item, identifier);
    }
    const auto less = [&](std::size_t a, std::size_t b) {
        switch (kind) {
        case Kind::Number:
            return numbers[a] < numbers[b];
        case Kind::Time:
            return compareTimeString(texts[a], texts[b]) == foundation::OrderedAscending;
        case Kind::Date:
            return compareRealeseDateString(texts[a], texts[b]) == foundation::OrderedAscending;
        default:
            return texts[a] < texts[b];
        }
    };
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ascending ? less(a, b) : less(b, a);
    });
    access::FileStubList sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

QVariant cellValue(const access::FileStub& item, const QString& identifier) {
    if (identifier == kCheckedColumn)
        return item.checked();
    if (identifier == QLatin1String("Rating"))
        return double(item.rating()) / 20.0;
    if (identifier == QLatin1String("Plays"))
        return item.plays();
    if (identifier == QLatin1String("Release Date")) {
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
    if (identifier == kCheckedColumn) {
        item.setChecked(value.toBool());
        return false;
    }
    const QString text = value.toString();
    if (identifier == QLatin1String("Name")) {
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
        item.setRating(int(value.toDouble() * 20.0 + 0.5));
        item.setRatingKind(QStringLiteral("user"));
    }
    // Time, Plays and the rest set nothing but still commit what is pending.
    return true;
}

} // namespace velmora::browsers
