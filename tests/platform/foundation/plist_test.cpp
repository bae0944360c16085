#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/values.h"

#include "support/pipes.h"
#include "support/scoped_env.h"

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::foundation;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

QVariantMap sample() {
    return QVariantMap{
        {"text", QStringLiteral("Grüße \"<&>\" 你好")},
        {"int", 42},
        {"negative", -5},
        {"big", 1ll << 40},
        {"real", 2.5},
        {"yes", true},
        {"no", false},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"when", QDateTime(QDate(2009, 6, 1), QTime(12, 30, 15), QTimeZone::utc())},
        {"list", QVariantList{1, QStringLiteral("two"), QVariantMap{{"deep", QVariantList{}}}}},
        {"empty", QVariantMap{}},
    };
}

} // namespace

TEST(PropertyList, XmlRoundTripKeepsEveryKind) {
    const auto xml = xmlPropertyList(sample());
    ASSERT_TRUE(xml);
    const auto back = propertyListFromData(*xml);
    ASSERT_TRUE(back);
    const QVariantMap m = back->toMap();
    EXPECT_EQ(m.value("text").toString(), QStringLiteral("Grüße \"<&>\" 你好"));
    EXPECT_EQ(m.value("int").toLongLong(), 42);
    EXPECT_EQ(m.value("negative").toLongLong(), -5);
    EXPECT_EQ(m.value("big").toLongLong(), 1ll << 40);
    EXPECT_DOUBLE_EQ(m.value("real").toDouble(), 2.5);
    EXPECT_EQ(m.value("yes").metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(m.value("yes").toBool());
    EXPECT_FALSE(m.value("no").toBool());
    EXPECT_EQ(m.value("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(m.value("when").toDateTime(), sample().value("when").toDateTime());
    const QVariantList list = m.value("list").toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_TRUE(list[2].toMap().contains("deep"));
    EXPECT_TRUE(m.contains("empty"));
}

// The writer is our own: what it writes reads back exactly through the library's reader, keys
// and texts that need escaping, control characters, exact reals and the edges of the integers
// included, at any depth.
TEST(PropertyList, WhatIsWrittenReadsBackExactly) {
    const QVariantMap value{
        {"a<b>&c", QStringLiteral("tab\tnew\nline & <x> \"q\" 'a'")},
        {"Grüße 你好", QStringLiteral("Ünïcode – 東京")},
        {"empty", QString()},
        {"real", 0.1},
        {"tiny", 5e-324},
        {"min", std::numeric_limits<qlonglong>::min()},
        {"max", std::numeric_limits<qlonglong>::max()},
        {"when", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), QTimeZone::utc())},
        {"names", QStringList{"x", "<y>"}},
        {"hash", QVariantHash{{"k&", 1}}},
        {"deep", QVariantList{QVariantMap{{"in", QVariantList{QVariantList{}, QVariantMap{}}}}}}};
    const auto xml = xmlPropertyList(value);
    ASSERT_TRUE(xml);
    const auto back = propertyListFromData(*xml);
    ASSERT_TRUE(back);
    QVariantMap expected = value;
    expected.insert("names", QVariantList{"x", "<y>"});
    expected.insert("hash", QVariantMap{{"k&", 1}});
    EXPECT_EQ(back->toMap(), expected);
    EXPECT_EQ(back->toMap().value("real").toDouble(), 0.1);
    // A dictionary put together from the elements of its values reads as the whole.
    std::vector<std::pair<QString, QByteArray>> elements;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        elements.emplace_back(it.key(), xmlElement(it.value()).value());
    EXPECT_EQ(propertyListFromData(xmlDictionary(elements)).value().toMap(), expected);
}

// A value written again with the XML of the one it replaces reuses the text of the items they
// share, and only those: whatever changed between the two, the text is that of a fresh write.
TEST(PropertyList, ARewriteReusesOnlyTheItemsThatDidNotChange) {
    QVariantList requests;
    for (int i = 0; i < 40; ++i)
        requests.append(QVariantMap{{"path", QStringLiteral("/m/%1 <&>.mp3").arg(i)}, {"n", i}});
    const QVariantMap record{{"Data", requests}, {"Device", "aa"}, {"Done", QVariantList{}}};

    std::vector<std::pair<const char*, std::function<QVariant(QVariant)>>> changes;
    const auto onData = [](std::function<void(QVariantList&)> change) {
        return [change](QVariant v) {
            QVariantMap m = v.toMap();
            QVariantList data = m.value("Data").toList();
            change(data);
            m.insert("Data", data);
            return QVariant(m);
        };
    };
    changes.emplace_back("the first removed", onData([](QVariantList& d) { d.removeFirst(); }));
    changes.emplace_back("many removed at the front",
                         onData([](QVariantList& d) { d.remove(0, 20); }));
    changes.emplace_back("one in the middle removed", onData([](QVariantList& d) { d.remove(7); }));
    changes.emplace_back("one appended", onData([](QVariantList& d) {
                             d.append(QVariantMap{{"path", "/m/new.mp3"}});
                         }));
    changes.emplace_back("one changed where it is", onData([](QVariantList& d) {
                             QVariantMap item = d[3].toMap();
                             item.insert("path", "/m/changed.mp3");
                             d[3] = item;
                         }));
    changes.emplace_back("two swapped", onData([](QVariantList& d) { d.swapItemsAt(1, 2); }));
    changes.emplace_back("the list replaced by a text", [](QVariant v) {
        QVariantMap m = v.toMap();
        m.insert("Data", "none");
        return QVariant(m);
    });
    changes.emplace_back("the whole a list", [](QVariant v) {
        QVariantList data = v.metaType().id() == QMetaType::QVariantList
                                ? v.toList()
                                : v.toMap().value("Data").toList();
        data.removeFirst();
        return QVariant(data);
    });

    for (const auto& [what, change] : changes) {
        const QVariant before = record;
        const auto beforeXml = xmlElementReusing(before, nullptr);
        ASSERT_TRUE(beforeXml);
        const QVariant after = change(before);
        const auto rewritten = xmlElementReusing(after, &*beforeXml);
        ASSERT_TRUE(rewritten) << what;
        EXPECT_EQ(rewritten->xml, xmlElement(after).value()) << what;
        // And once more from that rewrite, as the next file's save starts from it.
        const QVariant again = change(after);
        EXPECT_EQ(xmlElementReusing(again, &*rewritten).value().xml, xmlElement(again).value())
            << what;
    }
}

// Any XML reader, not only ours, reads the texts back as written: a carriage return in a folder
// name used to come back as a line feed.
TEST(PropertyList, AnyXmlReaderGetsTheTextsBack) {
    const QString text = QStringLiteral("cr\rcr & <crlf>\r\n\t\"q\" Ünï");
    const auto xml = xmlPropertyList(QVariantMap{{"a\rb", text}});
    ASSERT_TRUE(xml);
    QXmlStreamReader reader(*xml);
    QStringList texts;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            (reader.name() == QLatin1String("key") || reader.name() == QLatin1String("string")))
            texts.append(reader.readElementText());
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(texts, (QStringList{"a\rb", text}));
    EXPECT_EQ(propertyListFromData(*xml).value().toMap().value("a\rb").toString(), text);
}

// Values far from the reference date, above the signed range, and texts no UTF-8 holds as
// they are: each reads back as written, and none stops the rest of the document.
TEST(PropertyList, ValuesAtTheEdgesOfTheFormatReadBack) {
    const auto utc = [](int y, int m, int d, int h = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, 0, 7), QTimeZone::utc());
    };
    const QVariantMap value{
        {"1900", utc(1900, 1, 1)},
        {"1600", utc(1600, 2, 29, 12)},
        {"2100", utc(2100, 7, 4, 23)},
        {"9999", utc(9999, 12, 31)},
        {"before 1970", utc(1931, 5, 5)},
        {"unsigned", QVariant::fromValue(std::numeric_limits<qulonglong>::max())},
        {"2^63", QVariant::fromValue(qulonglong(1) << 63)},
        {"plain", QStringLiteral("kept")}};
    const auto xml = xmlPropertyList(value);
    ASSERT_TRUE(xml);
    const auto back = propertyListFromData(*xml);
    ASSERT_TRUE(back);
    const QVariantMap m = back->toMap();
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        EXPECT_EQ(m.value(it.key()), it.value())
            << it.key().toStdString() << " read as " << m.value(it.key()).toString().toStdString();
    EXPECT_EQ(m.size(), value.size());
    for (const char* key : {"unsigned", "2^63"})
        EXPECT_EQ(m.value(key).metaType().id(), QMetaType::ULongLong) << key;
    EXPECT_EQ(m.value("2100").toDateTime(), utc(2100, 7, 4, 23));
}

// What another reader makes of a document: python's plistlib, the values as JSON with every
// character outside ASCII escaped (lone surrogates included); empty when it refuses it.
QByteArray readByPlistlib(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, plistlib, sys\n"
                                 "with open(sys.argv[1], 'rb') as f:\n"
                                 "    print(json.dumps(plistlib.load(f), sort_keys=True))\n"),
                  path});
    EXPECT_TRUE(python.waitForFinished(20000));
    return python.exitCode() == 0 ? python.readAllStandardOutput().trimmed() : QByteArray();
}

// XML holds no NUL, no other control character but tab, line feed and carriage return, no
// lone surrogate and no U+FFFE or U+FFFF: any reader still takes the document, and ours reads
// every such text back whole, a stand-in that was in the text itself included.
TEST(PropertyList, TextsXmlCannotHoldReadBackWholeAndLeaveTheDocumentReadableByAnyReader) {
    TempFolder folder;
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const QString lone = QStringLiteral("high ") + QChar(0xD83D) + QStringLiteral(" low ") +
                         QChar(0xDE00) + QStringLiteral(" pair 😀 end") + QChar(0xDBFF);
    const QString controls = QStringLiteral("bell\a tab\t cr\r vt\v esc\x1B ") + QChar(0xFFFF);
    const char32_t mark = 0x10FFFD, standIn = 0xF0000;
    const QString lookalike = QString::fromUcs4(&mark, 1) + QString::fromUcs4(&standIn, 1) +
                              QString::fromUcs4(&mark, 1) + QStringLiteral("x");
    const QString badKey = QStringLiteral("key ") + QChar(0xDC01);
    const QVariantMap doc{{"nul", nul},
                          {"lone", lone},
                          {"controls", controls},
                          {badKey, QVariantList{nul, 1}},
                          {"lookalike", lookalike},
                          {"plain", "kept"},
                          {"count", 7}};
    const QString path = folder.file(QStringLiteral("doc.plist"));
    ASSERT_TRUE(writePropertyList(path, doc));

    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    ASSERT_TRUE(lint.waitForFinished(20000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    const QByteArray other = readByPlistlib(path);
    EXPECT_TRUE(other.contains(R"("count": 7)")) << other.toStdString();
    EXPECT_TRUE(other.contains(R"("plain": "kept")")) << other.toStdString();

    const auto back = readPropertyList(path);
    ASSERT_TRUE(back);
    const QVariantMap m = back->toMap();
    EXPECT_EQ(m.value("nul").toString(), nul);
    EXPECT_EQ(m.value("lone").toString(), lone);
    EXPECT_EQ(m.value("controls").toString(), controls);
    EXPECT_EQ(m.value("lookalike").toString(), lookalike);
    EXPECT_EQ(m.value(badKey).toList().value(0).toString(), nul);
    EXPECT_EQ(m.value("count").toInt(), 7);
}

// Files an earlier writer of ours left hold a NUL as the bytes C0 80 and a lone surrogate as a
// character reference: they read back as they were written.
TEST(PropertyList, TextsStoredByTheEarlierWriterStillReadBack) {
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                           "<dict>\n<key>nul</key>\n<string>a\xC0\x80"
                           "b</string>\n<key>lone</key>\n<string>x&#xD83D;y</string>\n"
                           "<key>plain</key>\n<string>kept</string>\n</dict>\n</plist>\n";
    const auto back = propertyListFromData(xml);
    ASSERT_TRUE(back);
    const QVariantMap m = back->toMap();
    EXPECT_EQ(m.value("nul").toString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    EXPECT_EQ(m.value("lone").toString(),
              QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y"));
    EXPECT_EQ(m.value("plain").toString(), "kept");
}

TEST(PropertyList, ReadsBinaryLists) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "name", plist_new_string("iPod"));
    plist_dict_set_item(dict, "count", plist_new_uint(7));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    plist_free(dict);
    const QByteArray data(bin, length);
    plist_to_bin_free(bin);

    const auto value = propertyListFromData(data);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toMap().value("name").toString(), "iPod");
    EXPECT_EQ(value->toMap().value("count").toInt(), 7);
}

TEST(PropertyList, RefusesWhatItCannotHold) {
    EXPECT_FALSE(xmlPropertyList(null()));
    EXPECT_FALSE(xmlPropertyList(QVariantMap{{"a", QVariantList{QVariant()}}}));
    EXPECT_TRUE(isPropertyListValue(QStringList{"a", "b"}));

    EXPECT_FALSE(propertyListFromData(""));
    EXPECT_FALSE(propertyListFromData("<plist><dict><key>a</key>"));
    EXPECT_FALSE(propertyListFromData("bplist00garbage"));
}

TEST(PropertyList, FilesAndTheBundleInformation) {
    TempFolder t;
    ScopedEnv resources("VELMORA_RESOURCES", t.path());
    EXPECT_TRUE(infoDictionary().isEmpty());
    ASSERT_TRUE(writePropertyList(
        t.file("Info.plist"), QVariantMap{{"SupportURL", QStringLiteral("https://example.org")}}));
    EXPECT_EQ(infoDictionary().value("SupportURL").toString(), "https://example.org");
    EXPECT_FALSE(writePropertyList(t.file("bad.plist"), null()));
    EXPECT_FALSE(fileExists(t.file("bad.plist")));
}

TEST(PropertyList, SettingsThatAreNoBoundedRegularFileAreRefusedAtOnce) {
    TempFolder t;
    const QString pipe = t.file("pipe.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    velmora::testing::promptly([&] { EXPECT_FALSE(readPropertyList(pipe)); }, {pipe}, "pipe");
    ASSERT_TRUE(QFile::link("/dev/zero", t.file("zero.plist")));
    velmora::testing::promptly([&] { EXPECT_FALSE(readPropertyList(t.file("zero.plist"))); }, {},
                               "device");
    // Sparse: larger than any settings file, yet costs nothing to make.
    ASSERT_TRUE(writePropertyList(t.file("huge.plist"), QVariantMap{{"a", 1}}));
    ASSERT_EQ(
        ::truncate(QFile::encodeName(t.file("huge.plist")).constData(), kConfigurationFileCap + 1),
        0);
    EXPECT_FALSE(readPropertyList(t.file("huge.plist")));
    ASSERT_TRUE(writePropertyList(t.file("fine.plist"), QVariantMap{{"a", 1}}));
    EXPECT_EQ(readPropertyList(t.file("fine.plist"))->toMap().value("a").toInt(), 1);
}

TEST(Bundle, FoldersAndResources) {
    TempFolder t;
    {
        ScopedEnv bin("VELMORA_BIN", t.file("bin"));
        EXPECT_EQ(executableFolder(), t.file("bin"));
        qunsetenv("VELMORA_RESOURCES");
        EXPECT_EQ(resourcesFolder(), t.file("share/velmora"));
    }
    {
        ScopedEnv resources("VELMORA_RESOURCES", t.path());
        ASSERT_TRUE(writeFileAtomically(t.file("IM_ZUV_AppleScript.plist"), "x"));
        EXPECT_EQ(pathForResource("IM_ZUV_AppleScript", "plist"),
                  t.file("IM_ZUV_AppleScript.plist"));
        EXPECT_EQ(pathForResource("IM_ZUV_AppleScript.plist", ""),
                  t.file("IM_ZUV_AppleScript.plist"));
        EXPECT_EQ(pathForResource("IM_ZUV_AppleScript", "xml"), "");
        EXPECT_EQ(pathForResource("../etc/passwd", ""), "");
    }
}
// What the reader takes from a file the writer writes back: a record holding one such real is
// not refused whole at its next save.
TEST(PropertyList, RealsThatAreNotFiniteAreWrittenBackAsRead) {
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                           "<key>a</key><real>nan</real><key>b</key><real>-inf</real>"
                           "<key>plain</key><string>kept</string></dict></plist>";
    const auto read = propertyListFromData(doc);
    ASSERT_TRUE(read);
    const auto xml = xmlPropertyList(*read);
    ASSERT_TRUE(xml);
    const auto back = propertyListFromData(*xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::isnan(back->toMap().value("a").toDouble()));
    EXPECT_EQ(back->toMap().value("b").toDouble(), -INFINITY);
}

// A date the format cannot hold costs only itself: one beyond its years is kept as the nearest
// it can hold, one that is no date is left out, and everything else is saved.
TEST(PropertyList, ADateTheFormatCannotHoldDoesNotStopTheSave) {
    const QDateTime early(QDate(-40, 3, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime late(QDate(12000, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QVariantMap doc{{"early", early},
                          {"late", late},
                          {"none", QDateTime()},
                          {"list", QVariantList{QDateTime(), "kept", +INFINITY}},
                          {"plain", "kept"}};
    const auto xml = xmlPropertyList(doc);
    ASSERT_TRUE(xml);
    const auto back = propertyListFromData(*xml);
    ASSERT_TRUE(back) << xml->toStdString();
    const QVariantMap m = back->toMap();
    EXPECT_EQ(m.value("early").toDateTime(),
              QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(m.value("late").toDateTime(),
              QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
    EXPECT_FALSE(m.contains("none"));
    EXPECT_EQ(m.value("list").toList(), (QVariantList{"kept", +INFINITY}));
    EXPECT_EQ(m.value("plain").toString(), "kept");
}
