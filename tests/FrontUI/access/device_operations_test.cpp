// The device side end to end on a libgpod device volume: dispatching layer, stored handlers,
// script host, service.

#include "operations_fixture.h"

#include "FrontUI/access/device_operations.h"
#include "FrontUI/access/itunes_state.h"
#include "FrontUI/access/stored_handlers.h"

namespace velmora::testing {
namespace {

using namespace velmora::access;

// A missing key gives an empty string, so absent fields compare as empty rather than failing.
QString text(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString();
}

QVariantMap entry(const char* name, const QString& kind, const char* id) {
    return {{QStringLiteral("categoryname"), QString::fromUtf8(name)},
            {QStringLiteral("categorykind"), kind},
            {QStringLiteral("categoryid"), QString::fromLatin1(id)}};
}

// The kinds are kept in list order, so comparing against a QStringList checks the order of
// categories too.
QStringList kinds(const QVariantList& list) {
    QStringList out;
    for (const QVariant& c : list)
        out.append(text(c.toMap(), "categorykind"));
    return out;
}

// The expectations trace the split. Of the four entries, Music and Movies stay categories, and
// Photos is inserted at index 1 with kPhotoCategoryID. The playlist-kind "iTunes U" spelled with a
// no-break space becomes the ITunesU category and keeps its id "3". Only "Mine" is left as a
// playlist.
TEST(DeviceCategoryShape, PlaylistsSplitIntoCategoriesAndUserPlaylists) {
    const QString none = ml::kUserPlaylistKind;
    const QVariantList answer{entry("Music", ml::kMusic, "1"), entry("Mine", none, "2"),
                              entry("iTunes\u00A0U", none, "3"), entry("Movies", ml::kMovies, "4")};
    const QVariantList categories = deviceCategories(answer, false);
    EXPECT_EQ(kinds(categories),
              (QStringList{ml::kMusic, QStringLiteral("Photos"), ml::kITunesU, ml::kMovies}));
    EXPECT_EQ(text(categories[1].toMap(), "categoryid"), QLatin1String(kPhotoCategoryID));
    EXPECT_EQ(text(categories[2].toMap(), "categoryid"), QStringLiteral("3"));
    const QVariantList playlists = devicePlaylists(answer);
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(text(playlists[0].toMap(), "categoryname"), QStringLiteral("Mine"));

    // With an ordinary space the entry stays a playlist.
    const QVariantList plain{entry("Music", ml::kMusic, "1"), entry("iTunes U", none, "3")};
    EXPECT_EQ(kinds(deviceCategories(plain, false)),
              (QStringList{ml::kMusic, QStringLiteral("Photos")}));
    EXPECT_EQ(devicePlaylists(plain).size(), 1);
    // With true as the second argument no Photos entry is added.
    EXPECT_EQ(kinds(deviceCategories(plain, true)), QStringList{ml::kMusic});
    // An empty answer yields no categories at all, not even Photos.
    EXPECT_TRUE(deviceCategories({}, false).isEmpty());
}

// Uses the fixture's mountDevice, mp3, musicFiles and stored handler helpers.
class DeviceOperations : public OperationsTest {};

TEST_F(DeviceOperations, PlaylistsAndItemsAreChangedThroughTheLayer) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Pod"));
    bool flag = true;
    // The flag starts true so the expectation below proves the call cleared it.
    const auto categories = IM_ZUVW_GetCategory_Only(&flag, id);
    EXPECT_FALSE(flag);
    ASSERT_TRUE(categories && categories->size() > 2);
    // The read path puts Photos at index 1, as in the shape test above.
    EXPECT_EQ(text(categories->at(1).toMap(), "categorykind"), QStringLiteral("Photos"));
    const QString music = categoryOfKind(categories, ml::kMusic);
    ASSERT_FALSE(music.isEmpty());

    // A playlist created, renamed and removed.
    const auto added = IM_ZUVW_AddPlayList(nullptr, id, QStringLiteral("Gym"));
    ASSERT_TRUE(added);
    const QString list = text(*added, "categoryid");
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(categoryOfKind(IM_ZUVW_GetPlayList(nullptr, id), ml::kUserPlaylistKind), list);
    EXPECT_TRUE(IM_ZUVW_ModifyCategory(nullptr, id, list, QStringLiteral("Gym 2")));
    EXPECT_EQ(text(IM_ZUVW_GetPlayList(nullptr, id)->first().toMap(), "categoryname"),
              QStringLiteral("Gym 2"));

    // An item added into the playlist, found, edited and removed.
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Title", "Artist"));
    const auto item = IM_ZUVW_AddItemInCategory(
        nullptr, id, list, song, {{QStringLiteral("filealbum"), QStringLiteral("Given Album")}});
    ASSERT_TRUE(item);
    const QString fileID = text(*item, "fileid");
    // The playlist id is lowered, so the lookup must match it regardless of case.
    const auto record = IM_ZUVW_GetIDItemInCategory(nullptr, id, list.toLower(), fileID);
    ASSERT_TRUE(record);
    EXPECT_TRUE(text(*record, "filepath").startsWith(volume));
    EXPECT_TRUE(QFileInfo::exists(text(*record, "filepath")));
    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks && tracks->size() == 1);
    EXPECT_EQ(tracks->first().album, QStringLiteral("Given Album"));

    // The item is edited through the Music category. The artist, which is not in the change map,
    // must keep its tagged value.
    EXPECT_TRUE(
        IM_ZUVW_ModifyItemInCategory(nullptr, id, music, fileID,
                                     {{QStringLiteral("filename"), QStringLiteral("Renamed")},
                                      {QStringLiteral("fileyear"), 1999}}));
    const auto edited = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(edited && edited->size() == 1);
    EXPECT_EQ(edited->first().name, QStringLiteral("Renamed"));
    EXPECT_EQ(edited->first().year, 1999);
    EXPECT_EQ(edited->first().artist, QStringLiteral("Artist"));

    // Removing from the playlist only unlinks the item, so it still exists on the device.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, list, fileID));
    EXPECT_TRUE(IM_ZUVW_ItemExist(nullptr, id, list, fileID));
    // Removing from Music takes the item off the device and deletes its file from the volume,
    // which the next lines check.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, music, fileID));
    EXPECT_FALSE(IM_ZUVW_ItemExist(nullptr, id, music, fileID));
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_TRUE(IM_ZUVW_RemovePlayList(nullptr, id, list));
    EXPECT_TRUE(IM_ZUVW_GetPlayList(nullptr, id)->isEmpty());
}

// A device mounted with false as the second argument refuses writes. Each call must return an
// empty result and clear the flag instead of throwing.
TEST_F(DeviceOperations, AWriteRefusedByTheDeviceIsAFailureNotAnException) {
    const QString id = mountDevice(QStringLiteral("Auto"), false);
    bool flag = true;
    EXPECT_FALSE(IM_ZUVW_AddPlayList(&flag, id, QStringLiteral("X")));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(IM_ZUVW_AddItemInCategory(&flag, id, QString(), probeFilePath(), {}));
    EXPECT_FALSE(flag);
    // An ID with no mounted device fails the same way.
    EXPECT_FALSE(
        IM_ZUVW_GetItemInCategory(&flag, QStringLiteral("00000000000000ff"), QStringLiteral("1")));
    EXPECT_FALSE(flag);
}

TEST_F(DeviceOperations, TheProbeAndCapacityHandlersAnswerAsReadBack) {
    const QString manual = mountDevice(QStringLiteral("Manual"));
    const QString automatic = mountDevice(QStringLiteral("Automatic"), false);
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Manual"));
    const QString key = QStringLiteral("SyncDevice");
    // The probe file is copied through the stored handler, and additionRecord reads back the added
    // record. Exactly one music file appears on the volume.
    const auto probe = additionRecord(
        runStoredHandler(key, QStringLiteral("syncdevice"), {manual, probeFilePath()}));
    ASSERT_TRUE(probe);
    EXPECT_EQ(musicFiles(volume).size(), 1);
    // syncdelete with the returned fileid removes that file again.
    EXPECT_TRUE(isChangeDone(
        runStoredHandler(key, QStringLiteral("syncdelete"), {manual, text(*probe, "fileid")})));
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    // The device that refuses writes yields no addition record.
    EXPECT_FALSE(additionRecord(
        runStoredHandler(key, QStringLiteral("syncdevice"), {automatic, probeFilePath()})));

    const QVariantList capacity = runStoredHandler(QStringLiteral("DeviceCapacity"),
                                                   QStringLiteral("getdevicecapacity"), {manual})
                                      .toList();
    // Four values come back. The first must be positive and the second no larger than the first.
    ASSERT_EQ(capacity.size(), 4);
    EXPECT_GT(capacity[0].toDouble(), 0.0);
    EXPECT_LE(capacity[1].toDouble(), capacity[0].toDouble());
}

} // namespace
} // namespace velmora::testing
