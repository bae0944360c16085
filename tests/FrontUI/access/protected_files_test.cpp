// Protected files: MPEG-4 files made by ffmpeg with their sample entries patched, hostile box
// layouts, and the byte test of ".MP4" files.

#include "FrontUI/access/protected_files.h"
#include "platform/foundation/process.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using access::IsDMCBBCMP4File;
using access::isDRMFile;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray box(const char* type, const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 8), out.data());
    return out + QByteArray(type, 4) + body;
}

class ProtectedFiles : public ::testing::Test {
protected:
    TempFolder t;

    // A short clip made by ffmpeg, its first sample entry of the given codec renamed.
    QString clip(const QString& name, const QStringList& codec, const QByteArray& entry,
                 const QByteArray& patched) {
        const QString path = t.file(name);
        const auto made = foundation::runProcess(
            QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), codec[0],
                        QStringLiteral("-t"), QStringLiteral("0.2"), QStringLiteral("-c"), codec[1],
                        QStringLiteral("-f"), QStringLiteral("mp4"), path});
        EXPECT_TRUE(made.succeeded()) << made.standardError.toStdString();
        QByteArray bytes = readAll(path);
        const qsizetype at = bytes.indexOf(entry);
        EXPECT_GT(at, 0);
        if (!patched.isEmpty() && at > 0)
            bytes.replace(at, 4, patched);
        writeAll(path, bytes);
        return path;
    }
};

TEST_F(ProtectedFiles, PatchedSampleEntriesAreFoundInMpeg4FilesOnly) {
    const QStringList audio{QStringLiteral("sine=frequency=440"), QStringLiteral("aac")};
    const QStringList video{QStringLiteral("color=size=32x32:rate=5"), QStringLiteral("mpeg4")};
    EXPECT_TRUE(isDRMFile(clip(QStringLiteral("song.M4P"), audio, "mp4a", "drms")));
    EXPECT_TRUE(isDRMFile(clip(QStringLiteral("film.m4v"), video, "mp4v", "drmi")));
    EXPECT_FALSE(isDRMFile(clip(QStringLiteral("plain.m4a"), audio, "mp4a", {})));
    // The same protected bytes under another name are not examined.
    const QString text = t.file(QStringLiteral("song.txt"));
    ASSERT_TRUE(QFile::copy(t.file(QStringLiteral("song.M4P")), text));
    EXPECT_FALSE(isDRMFile(text));
    EXPECT_FALSE(isDRMFile(t.file(QStringLiteral("missing.m4p"))));
}

TEST_F(ProtectedFiles, HostileBoxLayoutsAnswerQuicklyAndSafely) {
    const QByteArray entry = box("drms", QByteArray(8, '\0'));
    const QByteArray stsd = box("stsd", QByteArray(8, '\0') + entry);
    const QByteArray nested = box("moov", box("trak", box("mdia", box("minf", box("stbl", stsd)))));
    const QString good = t.file(QStringLiteral("good.m4a"));
    writeAll(good, nested);
    EXPECT_TRUE(isDRMFile(good));
    // Truncated anywhere: never protected, never out of bounds.
    for (qsizetype cut = 1; cut < nested.size(); cut += 3) {
        const QString path = t.file(QStringLiteral("cut.m4a"));
        writeAll(path, nested.left(cut));
        EXPECT_FALSE(isDRMFile(path)) << cut;
    }
    // A box of size 0 runs to the end; size 1 with a 64-bit size too small or too large; a
    // huge 32-bit size; many empty boxes.
    QByteArray zero = nested;
    qToBigEndian<quint32>(0, zero.data());
    const QString path = t.file(QStringLiteral("odd.m4a"));
    writeAll(path, zero);
    EXPECT_TRUE(isDRMFile(path));
    for (const QByteArray& bad :
         {QByteArray::fromHex("000000016d6f6f760000000000000004") + nested,
          QByteArray::fromHex("000000016d6f6f76ffffffffffffffff") + nested,
          QByteArray::fromHex("ffffffff6d6f6f76") + nested, QByteArray(8 * 200000, '\0')}) {
        writeAll(path, bad);
        EXPECT_FALSE(isDRMFile(path));
    }
}

TEST_F(ProtectedFiles, TheByteTestLooksForKeyThenPsInUpperCaseMp4Files) {
    const auto withBlock = [&](const QString& name, const QByteArray& block, int size = 1000) {
        QByteArray bytes(size, 'x');
        bytes.replace(100, block.size(), block);
        writeAll(t.file(name), bytes.left(size));
        return t.file(name);
    };
    EXPECT_TRUE(IsDMCBBCMP4File(withBlock(QStringLiteral("a.MP4"), "..key....ps..").toUtf8()));
    // No media reader opens those bytes: not a protected film, merely not a film.
    EXPECT_FALSE(isDRMFile(t.file(QStringLiteral("a.MP4"))));
    EXPECT_FALSE(IsDMCBBCMP4File(withBlock(QStringLiteral("b.MP4"), "..ps....key..").toUtf8()));
    EXPECT_FALSE(IsDMCBBCMP4File(withBlock(QStringLiteral("c.MP4"), "key..ps", 999).toUtf8()));
    EXPECT_FALSE(IsDMCBBCMP4File(withBlock(QStringLiteral("d.mp4"), "key..ps").toUtf8()));
    EXPECT_FALSE(isDRMFile(t.file(QStringLiteral("d.mp4"))));
    EXPECT_FALSE(IsDMCBBCMP4File(nullptr));
    EXPECT_FALSE(IsDMCBBCMP4File("noextension"));
}

TEST_F(ProtectedFiles, TheByteTestJudgesOnlyUpperCaseMp4FilesThatReadAsMedia) {
    // A readable clip whose header carries "key" then "ps" (a comment tag near the front).
    const QString path = t.file(QStringLiteral("tagged.MP4"));
    const auto made = foundation::runProcess(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.1"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-metadata"),
                    QStringLiteral("comment=key then ps"), QStringLiteral("-movflags"),
                    QStringLiteral("+faststart"), path});
    ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    const QByteArray block = readAll(path).mid(100, 900);
    ASSERT_GE(block.indexOf("ps", block.indexOf("key")), 0);
    EXPECT_TRUE(isDRMFile(path));
}

} // namespace
} // namespace velmora::testing
