/*
 * Path helpers that work on text alone: each path function first runs tidy, then slices at the
 * last "/" or at the dot that extensionDot finds. The file-name helpers replace characters other
 * file systems refuse. They then shorten names to kMaxFileNameBytes of UTF-8, with fittedFileName
 * choosing which parts stay whole and fittedName cutting on grapheme boundaries. Nothing here
 * touches the disk.
 */
#include "platform/foundation/paths.h"

#include <QTextBoundaryFinder>

namespace velmora::foundation {

namespace {

QString tidy(const QString& path) {
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        // Collapses runs of "/": "a//b///c/" becomes "a/b/c" after the trailing slash goes.
        if (c == u'/' && out.endsWith(u'/')) {
            continue;
        }
        out.append(c);
    }
    // The size check keeps the root "/"; an empty path stays empty.
    if (out.size() > 1 && out.endsWith(u'/')) {
        out.chop(1);
    }
    return out;
}

// Index of the extension's dot in the last component of a tidied path, or -1.
qsizetype extensionDot(const QString& tidied) {
    const qsizetype slash = tidied.lastIndexOf(u'/');
    const qsizetype dot = tidied.lastIndexOf(u'.');
    const qsizetype start = slash + 1;
    // dot <= start covers no dot, a dot in a directory component and a leading dot: "/a.b/c" has
    // slash 4, dot 2, start 5, so it gives -1, as does "x." with its trailing dot.
    if (dot <= start || dot == tidied.size() - 1) {
        return -1;
    }
    return dot;
}

} // namespace

QString lastPathComponent(const QString& path) {
    const QString t = tidy(path);
    if (t == QStringLiteral("/")) {
        return t;
    }
    // With no slash, lastIndexOf gives -1 and mid(0) returns the whole name.
    return t.mid(t.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QString& path) {
    const QString t = tidy(path);
    const qsizetype dot = extensionDot(t);
    return dot < 0 ? QString() : t.mid(dot + 1);
}

QString deletingLastPathComponent(const QString& path) {
    const QString t = tidy(path);
    const qsizetype slash = t.lastIndexOf(u'/');
    // A lone relative component has no parent, so the result is empty.
    if (slash < 0) {
        return QString();
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return t.left(slash);
}

QString deletingPathExtension(const QString& path) {
    const QString t = tidy(path);
    const qsizetype dot = extensionDot(t);
    return dot < 0 ? t : t.left(dot);
}

QString appendingPathComponent(const QString& path, const QString& component) {
    const QString base = tidy(path);
    QString tail = tidy(component);
    // Leading slashes are dropped so the component is appended, never taken as an absolute path.
    while (tail.startsWith(u'/')) {
        tail.remove(0, 1);
    }
    if (base.isEmpty()) {
        return tail;
    }
    if (tail.isEmpty()) {
        return base;
    }
    // After tidy, base ends in "/" only when it is the root, giving "/a" rather than "//a".
    return base.endsWith(u'/') ? base + tail : base + u'/' + tail;
}

QString safeFileName(const QString& name, QChar replacement) {
    QString safe = name;
    for (QChar& c : safe)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"/\\:*?\"<>|").contains(c))
            c = replacement;
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString(replacement);
    // ".hidden" becomes "_.hidden".
    if (safe.startsWith(u'.'))
        safe.prepend(replacement);
    return fittedFileName(safe);
}

QString componentFromText(const QString& text) {
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return {};
    QString safe = text;
    safe.replace(u'/', u'_');
    safe.replace(QChar(u'\0'), u'_');
    return fittedName(safe);
}

QString fittedName(const QString& stem, const QString& tail) {
    // The byte room left for the stem once the whole tail is counted in UTF-8.
    const qsizetype budget = kMaxFileNameBytes - tail.toUtf8().size();
    if (stem.toUtf8().size() <= budget)
        return stem + tail;
    if (budget <= 0)
        return fittedName(tail);
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, stem);
    qsizetype kept = 0, bytes = 0;
    // Adds whole grapheme clusters until the next would pass the budget: "日本語" at 3 bytes each
    // with budget 7 keeps "日本"; toNextBoundary returns -1 at the end, which ends the loop.
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        bytes += stem.mid(kept, at - kept).toUtf8().size();
        if (bytes > budget)
            break;
        kept = at;
    }
    return stem.left(kept) + tail;
}

QString fittedFileName(const QString& name, const QString& number) {
    // Beyond this it is no extension but a sentence with a dot in it, and is cut as one.
    constexpr qsizetype kLongestExtensionBytes = 32;
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot, or a dot only at the start (".profile"), leaves no extension to protect.
    if (dot <= 0)
        return fittedName(name, number);
    const QString stem = name.left(dot), extension = name.mid(dot);
    // An over-long name whose part after the last dot passes 32 bytes is cut as a whole with only
    // the number kept, so that part may be lost.
    if ((stem + number + extension).toUtf8().size() > kMaxFileNameBytes &&
        extension.toUtf8().size() > kLongestExtensionBytes)
        return fittedName(name, number);
    // Otherwise the number and extension form the tail that stays whole and only the stem shrinks:
    // "Song.mp3" with "_1" gives "Song_1.mp3".
    return fittedName(stem, number + extension);
}

} // namespace velmora::foundation
