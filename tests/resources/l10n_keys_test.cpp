// Every text the code hands to the localisation call, read from the sources, must be a key of
// each shipped table: a missing one shows the developer's key (often Chinese) to the user.

#include "platform/foundation/plist.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString kRoot = QStringLiteral(VELMORA_SOURCE_ROOT);

// The localisation call and the helpers that pass their text arguments on to it.
const QStringList kCalls{"localizedString", "tr",           "localizedFormat",
                         "showSheet",       "countCaption", "captionOr"};

// A C++ string literal starting at `pos` (on its quote), adjacent literals joined; the index
// after it. Nothing when no literal starts there.
std::optional<std::pair<QString, qsizetype>> literalAt(const QString& text, qsizetype pos) {
    QByteArray bytes;
    bool any = false;
    while (pos < text.size() && text[pos] == u'"') {
        any = true;
        ++pos;
        while (pos < text.size() && text[pos] != u'"') {
            if (text[pos] == u'\\' && pos + 1 < text.size()) {
                const QChar next = text[pos + 1];
                bytes += next == u'n' ? "\n" : next == u't' ? "\t" : QString(next).toUtf8();
                pos += 2;
                continue;
            }
            bytes += QString(text[pos]).toUtf8();
            ++pos;
        }
        ++pos; // the closing quote
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
    }
    if (!any)
        return std::nullopt;
    return std::pair{QString::fromUtf8(bytes), pos};
}

// The literal of one argument: bare, or in one of Qt's string wrappers.
std::optional<QString> argumentLiteral(const QString& text, qsizetype pos, qsizetype end) {
    static const QStringList wrappers{"QStringLiteral(", "QString::fromUtf8(",
                                      "QString::fromLatin1(", "QLatin1String("};
    while (pos < end && text[pos].isSpace())
        ++pos;
    for (const QString& wrapper : wrappers) {
        if (text.mid(pos, wrapper.size()) == wrapper) {
            pos += wrapper.size();
            break;
        }
    }
    const auto literal = literalAt(text, pos);
    if (!literal || literal->second > end)
        return std::nullopt;
    return literal->first;
}

// The keys of the calls in one source text.
QSet<QString> keysIn(const QString& text) {
    QSet<QString> keys;
    static const QRegularExpression call(
        QStringLiteral("(?<![A-Za-z0-9_])(%1)\\(").arg(kCalls.join(u'|')));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // The top-level arguments, up to the call's closing parenthesis.
        qsizetype pos = match.capturedEnd();
        qsizetype start = pos;
        int depth = 0;
        bool inString = false;
        for (; pos < text.size(); ++pos) {
            const QChar c = text[pos];
            if (inString) {
                if (c == u'\\')
                    ++pos;
                else if (c == u'"')
                    inString = false;
                continue;
            }
            if (c == u'"') {
                inString = true;
            } else if (c == u'(' || c == u'{' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u'}' || c == u']') && depth > 0) {
                --depth;
            } else if ((c == u',' && depth == 0) || c == u')') {
                if (const auto key = argumentLiteral(text, start, pos))
                    keys.insert(*key);
                start = pos + 1;
                if (c == u')')
                    break;
            }
        }
    }
    return keys;
}

QSet<QString> keysOfTheCode() {
    QSet<QString> keys;
    for (const QString& folder : {QStringLiteral("FrontUI"), QStringLiteral("platform")}) {
        QDirIterator files(kRoot + u'/' + folder, {"*.cpp", "*.h"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                keys.unite(keysIn(QString::fromUtf8(file.readAll())));
        }
    }
    return keys;
}

TEST(L10nKeys, TheScannerReadsCallsAsTheCodeWritesThem) {
    const QSet<QString> keys = keysIn(
        QStringLiteral("a = localizedString(QStringLiteral(\"OK\"));\n"
                       "b = foundation::localizedString(QStringLiteral(\"It seems \"\n"
                       "        \"long.\"));\n"
                       "c = tr(\"正在分析\"); d = attr(\"not a key\");\n"
                       "e = countCaption(n, QStringLiteral(\"song\"), QStringLiteral(\"songs\"));\n"
                       "f = localizedFormat(\"有%d个 \\\"x\\\"\", {QString::number(n)});\n"
                       "QString localizedString(const QString& key) {}\n"));
    EXPECT_EQ(keys,
              (QSet<QString>{"OK", "It seems long.", "正在分析", "song", "songs", "有%d个 \"x\""}));
}

TEST(L10nKeys, EveryKeyOfTheCodeIsInEveryTable) {
    const QSet<QString> keys = keysOfTheCode();
    // The scan itself works: the code asks for many texts.
    ASSERT_GT(keys.size(), 100);
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        const auto table =
            velmora::foundation::readPropertyList(kRoot + "/resources/l10n/" + language + ".plist");
        ASSERT_TRUE(table) << language.toStdString();
        const QVariantMap entries = table->toMap();
        QStringList missing;
        for (const QString& key : keys)
            if (!entries.contains(key))
                missing << key;
        missing.sort();
        EXPECT_TRUE(missing.isEmpty()) << language.toStdString() << " lacks:\n"
                                       << missing.join(u'\n').toStdString();
    }
}

} // namespace
