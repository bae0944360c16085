// Packs the stored scripts for the build: every <key>.lua of a folder becomes the entry <key> of
// a property-list dictionary, its bytes scrambled and Base64-encoded as the store reads them.
//
//     scriptpack <scripts folder> <output .plist>

#include "FrontUI/access/scripting/script_store.h"
#include "FrontUI/access/scripting/text_conversion.h"
#include "platform/foundation/plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>
#include <optional>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "scriptpack: %s\n", qPrintable(message));
    return 1;
}

// A line "--#include name.lua" stands for the text of shared/name.lua: shared texts that several
// stored scripts need, each script still compiled on its own.
std::optional<QByteArray> expandIncludes(const QDir& folder, const QByteArray& source) {
    static const QByteArray directive = "--#include ";
    QByteArray out;
    for (const QByteArray& line : source.split('\n')) {
        if (!line.startsWith(directive)) {
            out += line + '\n';
            continue;
        }
        const QString name = QString::fromUtf8(line.mid(directive.size()).trimmed());
        QFile fragment(folder.filePath(QStringLiteral("shared/") + name));
        if (name.contains(QLatin1Char('/')) || !fragment.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        out += fragment.readAll();
    }
    out.chop(1);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail(QStringLiteral("usage: scriptpack <scripts folder> <output .plist>"));
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (!folder.exists()) {
        return fail(QStringLiteral("no folder %1").arg(folder.path()));
    }
    QVariantMap store;
    const auto files = folder.entryInfoList({QStringLiteral("*.lua")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("cannot read %1").arg(file.filePath()));
        }
        const std::optional<QByteArray> expanded = expandIncludes(folder, in.readAll());
        if (!expanded) {
            return fail(QStringLiteral("%1 includes a missing shared text").arg(file.filePath()));
        }
        const QByteArray& source = *expanded;
        // The store cuts a text at a zero byte and rejects text that is not UTF-8, so such a
        // script would reach the handlers broken; stop the build instead.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(source);
        if (source.contains('\0') || utf8.hasError()) {
            return fail(QStringLiteral("%1 is not plain UTF-8 text").arg(file.filePath()));
        }
        const QString key = file.fileName().chopped(4);
        store.insert(key, base64Encoding(velmora::access::scrambleScriptBytes(source)));
    }
    QDir().mkpath(QFileInfo(output).path());
    if (!velmora::foundation::writePropertyList(output, store)) {
        return fail(QStringLiteral("cannot write %1").arg(output));
    }
    return 0;
}
