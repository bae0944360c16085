/*
 * Checks the stored-script store end to end. It covers the per-byte scrambling, decryptURL's
 * decoding of base64 text, and the table mapping keys to handler names. It also covers reading the
 * resource plist found through VELMORA_RESOURCES, single creation of script_dir under concurrent
 * initScriptDir calls, and the packing tool that writes that plist. The helper stored() builds the
 * same text the store holds, so the decoding tests can start from plain source.
 */
#include "FrontUI/access/scripting/script_store.h"

#include "platform/foundation/plist.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QProcess>

#include "support/qt_print.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::access;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

namespace {

// Scrambles every byte, then base64-encodes; the base64 output is pure ASCII, so Latin-1
// conversion loses nothing.
QString stored(const QByteArray& source) {
    return QString::fromLatin1(scrambleScriptBytes(source).toBase64());
}

} // namespace

TEST(ScriptStore, EveryByteSurvivesStoringAndReading) {
    // Covering all 256 values shows that scrambling is one-to-one, so no byte value is lost in
    // storage.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(unscrambleScriptByte(scrambleScriptByte(std::uint8_t(b))), b) << b;
    }
    // Storing is the inverse of the reading step: ((b + 1) mod 256) XOR 0x3D.
    EXPECT_EQ(unscrambleScriptByte(0xFF), 0x00 ^ 0x3D);
    // A worked case: reading 0xFF adds 1, which wraps to 0x00, and XOR then gives 0x3D, so storing
    // 0x3D must yield 0xFF.
    EXPECT_EQ(scrambleScriptByte(0x3D), 0xFF);
}

TEST(ScriptStore, DecryptsStoredTexts) {
    const QByteArray source = "on run\n\treturn \"Grüße\" -- ünïcode\nend\n";
    EXPECT_EQ(iTunesScriptDir::decryptURL(stored(source)), QString::fromUtf8(source));
    // Null, empty, non-base64 and undecodable input all give an empty but non-null string. Only
    // the invalid UTF-8 case below gives a null one, so the two outcomes stay distinct.
    for (const QString& text : QStringList{QString(), QLatin1String(""),
                                           QStringLiteral("not base64!"), QStringLiteral("@@@@")}) {
        const QString decrypted = iTunesScriptDir::decryptURL(text);
        EXPECT_TRUE(decrypted.isEmpty()) << qPrintable(text);
        EXPECT_FALSE(decrypted.isNull()) << qPrintable(text);
    }
    // A zero byte ends the text; bytes that are not UTF-8 give no text at all.
    EXPECT_EQ(iTunesScriptDir::decryptURL(stored(QByteArray("abc\0def", 7))),
              QStringLiteral("abc"));
    EXPECT_TRUE(iTunesScriptDir::decryptURL(stored("ok \xff\xfe")).isNull());
}

TEST(ScriptStore, KeysNameTheirHandlers) {
    // Lookup is by exact key: "devicecapacity" finds nothing. Each entry carries its handler, an
    // optional second handler and whether its text is compiled lower-cased.
    const StoredScript* capacity = storedScript(QStringLiteral("DeviceCapacity"));
    ASSERT_NE(capacity, nullptr);
    EXPECT_STREQ(capacity->handler, "getdevicecapacity");
    EXPECT_FALSE(capacity->lowerCased);
    const StoredScript* sync = storedScript(QStringLiteral("SyncDevice"));
    ASSERT_NE(sync, nullptr);
    EXPECT_STREQ(sync->handler, "syncdevice");
    EXPECT_STREQ(sync->secondHandler, "syncdelete");
    EXPECT_TRUE(sync->lowerCased);
    EXPECT_FALSE(storedScript(QStringLiteral("PlaylistMsg"))->lowerCased);
    EXPECT_EQ(storedScript(QStringLiteral("devicecapacity")), nullptr);
    // The table size is pinned at 22, so adding or removing a stored script means updating this
    // count.
    EXPECT_EQ(storedScripts().size(), 22u);
}

TEST(ScriptStore, ReadsItsResourceAndSurvivesBadOnes) {
    TempFolder resources;
    ScopedEnv env("VELMORA_RESOURCES", resources.path());
    const QString path = resources.file(QStringLiteral("IM_ZUV_AppleScript.plist"));

    // With no plist in the resources folder, every key reads as empty.
    EXPECT_TRUE(iTunesScriptDir().getScriptString(QStringLiteral("AddFile")).isEmpty());

    ASSERT_TRUE(foundation::writePropertyList(
        path, QVariantMap{{QStringLiteral("AddFile"), stored("function addfile() end")},
                          {QStringLiteral("Number"), 5}}));
    // A new store is built after each rewrite of the file, so each check sees the file as it is at
    // construction. A non-string value reads as empty, just like a missing key.
    const iTunesScriptDir store;
    EXPECT_EQ(store.getScriptString(QStringLiteral("AddFile")),
              QStringLiteral("function addfile() end"));
    EXPECT_TRUE(store.getScriptString(QStringLiteral("Number")).isEmpty());
    EXPECT_TRUE(store.getScriptString(QStringLiteral("Missing")).isEmpty());

    // A top-level list instead of a dictionary, and a truncated plist, both yield empty text
    // rather than an error.
    ASSERT_TRUE(foundation::writePropertyList(path, QVariantList{stored("x")}));
    EXPECT_TRUE(iTunesScriptDir().getScriptString(QStringLiteral("0")).isEmpty());
    ASSERT_TRUE(writeFile(path, "<plist><dict><key>AddFile"));
    EXPECT_TRUE(iTunesScriptDir().getScriptString(QStringLiteral("AddFile")).isEmpty());
}

// Eight threads race through initScriptDir; every one must see the same non-null script_dir.
TEST(ScriptStore, IsCreatedOnceAcrossThreads) {
    std::vector<iTunesScriptDir*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            initScriptDir();
            seen[i] = script_dir;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (iTunesScriptDir* store : seen) {
        EXPECT_EQ(store, seen[0]);
    }
}

TEST(ScriptPacking, RefusesScriptsTheStoreWouldBreak) {
    TempFolder scripts;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        writeFile(scripts.file(QString::fromLatin1(name)), bytes);
    };
    // The packer (VELMORA_SCRIPTPACK) writes into a subfolder of the scripts folder that does not
    // exist yet.
    const QString output = scripts.file(QStringLiteral("out/IM_ZUV_AppleScript.plist"));
    const auto pack = [&] {
        return QProcess::execute(QStringLiteral(VELMORA_SCRIPTPACK), {scripts.path(), output});
    };
    write("Good.lua", "return 1\n");
    write("notes.txt", "ignored");
    ASSERT_EQ(pack(), 0);
    const auto packed = foundation::readPropertyList(output);
    ASSERT_TRUE(packed);
    // Only .lua files are packed, each under its base name; notes.txt is skipped.
    EXPECT_EQ(packed->toMap().keys(), QStringList{QStringLiteral("Good")});
    EXPECT_EQ(iTunesScriptDir::decryptURL(packed->toMap().value(QStringLiteral("Good")).toString()),
              QStringLiteral("return 1\n"));

    // A zero byte would cut the text short when decoded, and invalid UTF-8 decodes to null text,
    // as DecryptsStoredTexts shows. Either one must make the packer exit non-zero instead of
    // writing a broken entry.
    write("Bad.lua", QByteArray("a\0b", 3));
    EXPECT_NE(pack(), 0);
    write("Bad.lua", "\xc3(");
    EXPECT_NE(pack(), 0);
}
