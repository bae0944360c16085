/*
 * Carries failure reasons as text: the "reason:" mark, a code, then each value percent-encoded
 * after a colon. make and parse are inverses; for example, make(kFolderGone, {"a:b"}) gives
 * "reason:folderGone:a%3Ab", which parses back to code folderGone with value a:b. codeOfErrno and
 * ofErrno turn errno values into codes. words looks up the English sentence for a code, which is
 * also its translation key, translates it and fills its placeholders with the values.
 */
#include "platform/foundation/reason.h"

#include "platform/foundation/localization.h"

#include <QRegularExpression>
#include <QUrl>

#include <cerrno>

namespace velmora::foundation::reason {

namespace {

// Constant-initialised: reasons are made by other units' static constants too.
constexpr QLatin1StringView kMark("reason:");

// The English words of each code, which are also the keys of the translation tables.
const char* englishOf(const QString& code) {
    static const std::pair<const char*, const char*> kWords[] = {
        {kNoSpace, "there is no space left on the disk"},
        {kNameTooLong, "the name is too long for the disk"},
        {kNotPlayable, "the device cannot play it"},
        {kDeviceGone, "device disconnected"},
        {kNoPermission, "the disk does not allow writing there"},
        {kReadOnly, "the disk is read-only"},
        {kDiskError, "the disk could not be read or written"},
        {kDatabaseNotSaved, "the device's library could not be saved: %1"},
        {kCannotRead, "\"%1\" cannot be read"},
        {kCutShort, "the file is cut short at %1 of its %2 seconds"},
        {kEndsEarly, "the file is cut short at %1 seconds"},
        {kUnreadablePast, "the source cannot be read past %1 seconds"},
        {kUnreadableFormat, "it is in a format that cannot be converted"},
        {kSoundTrackMissing, "the chosen sound track is not in the source"},
        {kPictureTrackMissing, "the chosen picture track is not in the source"},
        {kConvertFailed, "conversion failed"},
        {kFolderGone, "the folder \"%1\" is not there"},
        {kNoFreeName, "no free name for \"%1\" in the folder"},
        {kNoTempFolder, "there is no folder for temporary files"},
        {kCannotPack, "the book \"%1\" cannot be packed"},
    };
    // A linear search; a code not in the table answers nullptr.
    for (const auto& [known, english] : kWords)
        if (code == QLatin1String(known))
            return english;
    return nullptr;
}

} // namespace

QString make(const char* code, const QStringList& values) {
    QString text = QString(kMark) + QLatin1String(code);
    for (const QString& value : values)
        text += QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return text;
}

std::optional<Reason> parse(const QString& text) {
    if (!text.startsWith(kMark))
        return std::nullopt;
    const QStringList parts = text.mid(kMark.size()).split(QLatin1Char(':'));
    // Text that is only the mark, or that has an empty code such as "reason::x", carries no
    // reason.
    if (parts.first().isEmpty())
        return std::nullopt;
    Reason out{parts.first(), {}};
    for (qsizetype i = 1; i < parts.size(); ++i)
        out.values.append(QUrl::fromPercentEncoding(parts[i].toLatin1()));
    return out;
}

QString codeOfErrno(int error) {
    switch (error) {
    // A quota or file-size limit is shown to the user as a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QLatin1String(kNoSpace);
    case ENAMETOOLONG:
        return QLatin1String(kNameTooLong);
    case EACCES:
    case EPERM:
        return QLatin1String(kNoPermission);
    case EROFS:
        return QLatin1String(kReadOnly);
    case EIO:
        return QLatin1String(kDiskError);
    case ENODEV:
    case ENXIO:
    // A missing path or folder is taken to mean the device went away under it.
    case ENOENT:
    case ENOTDIR:
        return QLatin1String(kDeviceGone);
    default:
        return {};
    }
}

QString ofErrno(int error) {
    const QString code = codeOfErrno(error);
    // An errno with no code of its own is still carried as a disk error, never as an empty code.
    return code.isEmpty() ? make(kDiskError) : make(code.toLatin1().constData());
}

QString words(const QString& text) {
    if (const std::optional<Reason> r = parse(text)) {
        const char* english = englishOf(r->code);
        // A code this table does not know, such as one written by a newer writer, is shown as a
        // generic conversion failure.
        if (!english)
            return localizedString(QLatin1String(kConvertFailed));
        QString out = localizedString(QLatin1String(english));
        // Each arg fills the lowest remaining placeholder: cutShort with values "12" and "60"
        // gives "the file is cut short at 12 of its 60 seconds". A value that is itself reason
        // text is put into words first.
        for (const QString& value : r->values)
            out = out.arg(parse(value) ? words(value) : value);
        return out;
    }
    // An engine's own words: a path in them is cut to its file name, so that the cause after it
    // stays in sight.
    static const QRegularExpression quotedPath(QStringLiteral("\"/(?:[^\"]*/)?([^\"/]*)\""));
    // The text is translated first, and paths are cut in the translated text.
    return localizedString(text).replace(quotedPath, QStringLiteral("\"\\1\""));
}

} // namespace velmora::foundation::reason
