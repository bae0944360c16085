/*
 * Holds the application-wide key-value store guarded by one mutex, file-type tests by extension,
 * the check of a drop-target folder and two sort comparisons for list columns. The extension tests
 * go through hasExtensionIn against word lists built once on first use. Matching is therefore
 * case-insensitive on the extension, and a path without one matches nothing. The comparisons parse
 * each text, as fields of a play time or several date layouts, and order the results with one
 * template that uses only operator<.
 */
#include "FrontUI/access/shared_data.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/paths.h"

#include <QDate>
#include <QRegularExpression>

#include <optional>

using namespace velmora::foundation;

QVariant GlobalDictionary::objectForKey(const QString& key) const {
    std::lock_guard lock(mutex_);
    // A missing key gives an invalid QVariant.
    return values_.value(key);
}

void GlobalDictionary::setObject(const QVariant& value, const QString& key) {
    std::lock_guard lock(mutex_);
    // An invalid QVariant works as a removal, so setObject(QVariant(), key) has the same effect as
    // removeObjectForKey(key).
    if (value.isValid()) {
        values_.insert(key, value);
    } else {
        values_.remove(key);
    }
}

void GlobalDictionary::removeObjectForKey(const QString& key) {
    std::lock_guard lock(mutex_);
    values_.remove(key);
}

QVariantMap GlobalDictionary::dictionary() const {
    std::lock_guard lock(mutex_);
    // Returned by value as a snapshot taken under the lock; later writes do not show in it.
    return values_;
}

GlobalDictionary& getGlobalDictionary() {
    static auto* dictionary = new GlobalDictionary;
    return *dictionary;
}

namespace {

QStringList words(const char* list) {
    // Empty parts are skipped, so the trailing space that AUDIO_EXTENSIONS ends with leaves no
    // empty word.
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

#define AUDIO_EXTENSIONS "mp3 aac ac3 wma mka wav flac ogg ape mp2 amr aiff aif au mka "

const QStringList& transferable() {
    // Video, audio, epub and pdf; the photo extensions are added only in allSupported.
    static const QStringList list = words("ifo wmv m4b m4v m4r m4p m4a mp4 flv avi vob 3gp 3g2 "
                                          "3gpp mov f4v mpg mpeg ts trp m2ts mts tp dat mkv asf dv "
                                          "mod nsv tod " AUDIO_EXTENSIONS "epub pdf");
    return list;
}

const QStringList& allSupported() {
    static const QStringList list = transferable() + words("jpg jpeg bmp png gif");
    return list;
}

const QStringList& audio() {
    static const QStringList list = words("m4b m4a " AUDIO_EXTENSIONS);
    return list;
}

const QStringList& video() {
    static const QStringList list =
        words("ifo wmv m4v m4r m4p mp4 flv avi vob 3gp 3g2 3gpp mov f4v "
              "mpg mpeg ts trp m2ts mts tp dat mkv asf dv mod nsv tod");
    return list;
}

const QStringList& playable() {
    static const QStringList list =
        words("ifo m4b m4v m4r m4p m4a mp4 flv avi vob 3gp 3g2 3gpp mov f4v mpg mpeg ts trp m2ts "
              "mts tp dat wmv mkv asf dv mod nsv tod " AUDIO_EXTENSIONS);
    return list;
}

bool hasExtensionIn(const QString& path, const QStringList& list) {
    const QString extension = pathExtension(path).toLower();
    // Lower-cased first, so "Song.MP3" matches "mp3".
    return !extension.isEmpty() && list.contains(extension);
}

} // namespace

bool isDirectoryType(const QString& path) {
    return isDirectory(path);
}

bool isTransferFileType(const QString& path) {
    return !isDirectoryType(path) && hasExtensionIn(path, transferable());
}

bool isAllSupportFileType(const QString& path) {
    return hasExtensionIn(path, allSupported());
}

bool isAudioType(const QString& path) {
    return hasExtensionIn(path, audio());
}

bool isNoLimitType(const QString& path) {
    static const QStringList list = words("mp3 aif aiff wav m4a");
    return hasExtensionIn(path, list);
}

bool isVedioType(const QString& path) {
    return hasExtensionIn(path, video());
}

bool isPhotoType(const QString& path) {
    static const QStringList list = words("jpg jpeg bmp png gif");
    return hasExtensionIn(path, list);
}

bool isPhotoCategoryVedioType(const QString& path) {
    static const QStringList list = words("mov mp4 m4v");
    return hasExtensionIn(path, list);
}

bool isPlayType(const QString& path) {
    return hasExtensionIn(path, playable());
}

bool isPdfType(const QString& path) {
    return hasExtensionIn(path, {QStringLiteral("pdf")});
}

bool isEpubType(const QString& path) {
    return hasExtensionIn(path, {QStringLiteral("epub")});
}

bool isBooksType(const QString& path) {
    static const QStringList list = words("epub pdf m4b");
    return hasExtensionIn(path, list);
}

bool isNotNeedConvertType(const QString& path) {
    static const QStringList list = words("mp4 m4a m4r m4v mp3 aif aiff wav epub pdf m4b");
    return hasExtensionIn(path, list);
}

bool isOSVersionX6() {
    return false;
}

bool isDraggingFromFinder(const QStringList& dragTypes) {
    return dragTypes.contains(FilenamesPboardType);
}

int isDraggingDestPermited(const QString& folder) {
    // A writable folder answers 0 without any alert.
    if (isWritable(folder)) {
        return 0;
    }
    Alert alert;
    if (!isDirectory(folder)) {
        // A shortcut to a stick that is not plugged in: say so rather than blame permissions.
        alert.messageText =
            localizedString(QStringLiteral("The folder \"%@\" cannot be found. Choose a folder "
                                           "that exists."))
                .replace(QStringLiteral("%@"), folder);
        alert.defaultButton = localizedString(QStringLiteral("OK"));
        runModalAlert(alert);
        return -1;
    }
    // An existing folder that is not writable gets the permission message instead of the not-found
    // one.
    alert.messageText = localizedString(QStringLiteral(
        "It seems that you do not have enough privilege to output files here, please select "
        "another one."));
    alert.defaultButton = localizedString(QStringLiteral("OK"));
    runModalAlert(alert);
    return -1;
}

namespace {

// Only operator< is used, so the same template serves long long, QDate and QString; when neither
// is less, the answer is OrderedSame.
template <class T> ComparisonResult order(const T& a, const T& b) {
    if (a < b) {
        return OrderedAscending;
    }
    return b < a ? OrderedDescending : OrderedSame;
}

long long playSeconds(const QString& text) {
    const QStringList parts = text.split(u':');
    long long total = 0;
    long long weight = 1;
    // Fields are read from the last one backwards with weights 1, 60 and 3600. "1:02:03" gives 3 +
    // 2·60 + 1·3600 = 3723, and a fourth field in front, as in "2:1:02:03", is ignored and gives
    // the same.
    for (qsizetype i = parts.size() - 1, used = 0; i >= 0 && used < 3; --i, ++used) {
        total += intValue(parts[i]) * weight;
        weight *= 60;
    }
    return total;
}

std::optional<int> monthNumber(const QString& name) {
    static const QStringList months = words(
        "january february march april may june july august september october november december");
    const QString lower = name.toLower();
    // A name shorter than three letters gives nothing. Otherwise the first month in calendar order
    // that starts with it wins: "jun" gives 6 and "Sep" gives 9.
    if (lower.size() < 3) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < months.size(); ++i) {
        if (months[i].startsWith(lower) || (lower == QStringLiteral("sept") && i == 8)) {
            return int(i) + 1;
        }
    }
    return std::nullopt;
}

std::optional<QDate> validDate(int year, int month, int day) {
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QDate> releaseDate(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The stamp is converted to UTC before its date is taken, so the day can differ from the one
    // written.
    const QDateTime stamp = QDateTime::fromString(text, Qt::ISODate);
    if (stamp.isValid()) {
        return stamp.toUTC().date();
    }
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})$"));
    static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4})$"));
    static const QRegularExpression mdy(
        QStringLiteral("^([A-Za-z]+)\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})$"));
    static const QRegularExpression dMy(
        QStringLiteral("^(\\d{1,2})(?:st|nd|rd|th)?\\.?\\s+([A-Za-z]+)\\.?,?\\s+(\\d{4})$"));
    static const QRegularExpression my(QStringLiteral("^([A-Za-z]+)\\.?,?\\s+(\\d{4})$"));
    static const QRegularExpression ym(QStringLiteral("^(\\d{4})[-/](\\d{1,2})$"));
    static const QRegularExpression y(QStringLiteral("^(\\d{4})$"));
    QRegularExpressionMatch m;
    auto number = [&m](int group) { return m.captured(group).toInt(); };
    // The patterns are tried in this order, each anchored to the whole text, and the first match
    // decides. If the matched numbers make no valid date, the answer is nothing, and later
    // patterns are not tried.
    if ((m = ymd.match(text)).hasMatch()) {
        return validDate(number(1), number(2), number(3));
    }
    if ((m = dmy.match(text)).hasMatch()) {
        // Day first, then month first. "03/04/2020" gives 3 April 2020; "12/25/2020" has no month
        // 25, so it gives 25 December 2020.
        if (auto date = validDate(number(3), number(2), number(1))) {
            return date;
        }
        return validDate(number(3), number(1), number(2));
    }
    if ((m = mdy.match(text)).hasMatch()) {
        const auto month = monthNumber(m.captured(1));
        // "Jan 5th, 2020" gives 2020-01-05; a word that names no month gives nothing.
        return month ? validDate(number(3), *month, number(2)) : std::nullopt;
    }
    if ((m = dMy.match(text)).hasMatch()) {
        const auto month = monthNumber(m.captured(2));
        return month ? validDate(number(3), *month, number(1)) : std::nullopt;
    }
    if ((m = my.match(text)).hasMatch()) {
        const auto month = monthNumber(m.captured(1));
        // The day defaults to 1, so "March 2020" gives 2020-03-01. The year-month and bare-year
        // forms likewise take day 1, and January for a bare year.
        return month ? validDate(number(2), *month, 1) : std::nullopt;
    }
    if ((m = ym.match(text)).hasMatch()) {
        return validDate(number(1), number(2), 1);
    }
    if ((m = y.match(text)).hasMatch()) {
        return validDate(number(1), 1, 1);
    }
    return std::nullopt;
}

} // namespace

ComparisonResult compareTimeString(const QString& receiver, const QString& other) {
    return order(playSeconds(receiver), playSeconds(other));
}

ComparisonResult compareRealeseDateString(const QString& receiver, const QString& other) {
    const auto a = releaseDate(receiver);
    const auto b = releaseDate(other);
    // Two dates compare by date. With exactly one date, the date sorts first. With neither, the
    // raw texts compare by QString's operator<.
    if (a && b) {
        return order(*a, *b);
    }
    if (a || b) {
        return a ? OrderedAscending : OrderedDescending;
    }
    return order(receiver, other);
}
