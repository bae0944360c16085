// The service driven from a script through app("itunes"), written so that lower-casing the
// whole text changes nothing, as the stored handlers are.

#include "service_fixture.h"

#include "ipoddb_api/iPodDBControl.h"
#include "platform/medialibrary/script_binding.h"
#include "platform/osa/script.h"

namespace velmora::testing {
namespace {

using osa::Descriptor;

// The fixture layers the script binding over the running service. SetUp registers the script
// applications only after ServiceTest::SetUp has launched the service they drive, and TearDown
// unregisters them again.
class ScriptTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ml::registerScriptApplications(*service);
    }
    void TearDown() override { ml::unregisterScriptApplications(); }

    // Runs a handler of the lower-cased source; the answer, or the error number.
    std::optional<Descriptor> call(const QString& source, const char* handler,
                                   std::initializer_list<Descriptor> parameters,
                                   int* errorNumber = nullptr) {
        // The whole source is lower-cased before it runs, so string literals run lower-case as
        // well. That is why the checks below expect "sung", "singer" and "renamed" where the
        // script wrote capitals.
        osa::Script script(source.toLower());
        Descriptor list = Descriptor::listDescriptor();
        for (const Descriptor& p : parameters)
            list.insertDescriptor(p, 0);
        // The handler is run as a subroutine event: its name goes in as the subroutine name and
        // the parameter list as the direct object.
        Descriptor event = Descriptor::appleEventWithEventClass(
            osa::kScriptSuite, osa::kSubroutineEvent,
            Descriptor(osa::kProcessID, QByteArray(4, '\0')), -1, 0);
        event.setParamDescriptor(Descriptor::descriptorWithString(QString::fromLatin1(handler)),
                                 osa::kSubroutineName);
        event.setParamDescriptor(list, osa::kDirectObject);
        // executeAppleEvent fills this map when the handler fails. When it succeeds, the error
        // number lookup finds nothing and toInt yields 0.
        QVariantMap error;
        std::optional<Descriptor> answer = script.executeAppleEvent(event, &error);
        if (errorNumber)
            *errorNumber = error.value(QString::fromLatin1(osa::kErrorNumberKey)).toInt();
        // A missing answer is tolerated only when the caller asked for the error number. Otherwise
        // the expectation fails and prints the script's error message.
        EXPECT_TRUE(answer || errorNumber)
            << error.value(QString::fromLatin1(osa::kErrorMessageKey)).toString().toStdString();
        return answer;
    }

    // User fields are a flat list of alternating key and value items indexed from 1, so keys sit
    // at 1, 3, 5 and values at 2, 4, 6. The loop stops before a key without a value: with 5 items
    // it tries 1 and 3 but not 5. An absent key or a record with no user fields gives an empty
    // string.
    static QString field(const Descriptor& record, const char* key) {
        const auto user = record.descriptorForKeyword(osa::kUserFields);
        for (int i = 1; user && i + 1 <= user->numberOfItems(); i += 2)
            if (user->descriptorAtIndex(i)->stringValue() == QLatin1String(key))
                return user->descriptorAtIndex(i + 1)->stringValue();
        return {};
    }
};

// exercise drives most operations on one device playlist and then on the library, and returns one
// record of results. tidy takes the track out of the playlist and the music list, then deletes the
// playlist. status only lists sources and is used once the service has quit.
const char* const kExercise = R"lua(
function exercise(device, song)
    local it = app("iTunes")
    local found = false
    for _, s in ipairs(it:sources()) do
        if string.upper(s.persistentid) == string.upper(device) then found = s.writable end
    end
    local list = it:addplaylist(device, "Road Trip")
    local track = it:addfile(device, list, song, {name = "Sung", artist = "Singer", rating = 80})
    local tracks = it:filetracks(device, list)
    it:modifytrack(device, track, {album = "Album Two"})
    it:renameplaylist(device, list, "Renamed")
    local cap = it:capacity(device)
    local refused, message = pcall(function() return it:addfile(device, "", song .. ".missing") end)
    local lib = it:libraryid()
    local copied = it:copyfilestomediafolder()
    it:setcopyfilestomediafolder(false)
    local libtrack = it:addfile(lib, "", song, {kind = "Podcasts"})
    local categories = 0
    for _, p in ipairs(it:userplaylists(lib)) do
        if p.specialkind ~= "none" and p.specialkind ~= "folder" then categories = categories + 1 end
    end
    local events = app("System Events")
    events:setdvdinsertionaction("ignore")
    return {found = found, list = list, track = track, count = #tracks, name = tracks[1].name,
            capacity = #cap, refused = not refused, message = tostring(message), copied = copied,
            libtrack = libtrack, nowcopied = it:copyfilestomediafolder(), categories = categories,
            modal = events:modalwindowcount(), dvd = events:dvdinsertionaction()}
end

function tidy(device, list, track)
    local it = app("itunes")
    local music
    for _, p in ipairs(it:userplaylists(device)) do
        if string.lower(p.specialkind) == "music" then music = p.persistentid end
    end
    it:removetrack(device, list, track)
    local left = #it:filetracks(device, list)
    it:removetrack(device, music, track)
    it:removeplaylist(device, list)
    return left
end

function status() return app("itunes"):sources() end
)lua";

TEST_F(ScriptTest, TheOperationsWorkFromALowerCasedScript) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Tag Title"));
    // The device ID is passed lower-cased, so the service must match source IDs in any case. The
    // script itself compares them upper-cased.
    const auto answer = call(
        QString::fromLatin1(kExercise), "exercise",
        {Descriptor::descriptorWithString(id.toLower()), Descriptor::descriptorWithString(song)});
    ASSERT_TRUE(answer);
    EXPECT_EQ(field(*answer, "found"), QStringLiteral("true"));
    const QString list = field(*answer, "list"), track = field(*answer, "track");
    EXPECT_EQ(field(*answer, "count"), QStringLiteral("1"));
    EXPECT_EQ(field(*answer, "name"), QStringLiteral("sung")); // the text was lower-cased too
    // capacity is the length of the table the capacity call returns, not a size in bytes.
    EXPECT_EQ(field(*answer, "capacity"), QStringLiteral("4"));
    EXPECT_EQ(field(*answer, "refused"), QStringLiteral("true"));
    EXPECT_TRUE(field(*answer, "message").contains(QStringLiteral("cannot read")))
        << field(*answer, "message").toStdString();
    EXPECT_EQ(field(*answer, "copied"), QStringLiteral("true"));
    EXPECT_EQ(field(*answer, "nowcopied"), QStringLiteral("false"));
    // categories counts the library's user playlists whose special kind is neither "none" nor
    // "folder".
    EXPECT_EQ(field(*answer, "categories"), QStringLiteral("6"));
    EXPECT_EQ(field(*answer, "modal"), QStringLiteral("0"));
    EXPECT_EQ(field(*answer, "dvd"), QStringLiteral("ignore"));

    // What the script did is on the device and in the library.
    CiPodDBControl reader;
    // The database is read with the device database reader rather than the service, so the check
    // shows the track really reached the device's database.
    ASSERT_GT(
        reader.Read(QFile::encodeName(volume + QStringLiteral("/iPod_Control/iTunes")).constData()),
        0);
    EXPECT_FALSE(reader.GetLocationByID(*ml::parsePersistentID(track)).empty());
    const ml::TrackInfo onDevice = *service->track(id, track).value;
    EXPECT_EQ(onDevice.name, QStringLiteral("sung"));
    EXPECT_EQ(onDevice.artist, QStringLiteral("singer"));
    EXPECT_EQ(onDevice.album, QStringLiteral("album two"));
    EXPECT_EQ(onDevice.rating, 80);
    EXPECT_EQ(service->playlist(id, list).value->name, QStringLiteral("renamed"));
    const auto libTrack = service->track(service->libraryID(), field(*answer, "libtrack"));
    ASSERT_TRUE(libTrack);
    EXPECT_EQ(libTrack.value->kind, ml::kPodcasts);
    EXPECT_EQ(libTrack.value->location, song);

    // The second call compiles the same source again and runs tidy with IDs in their reported
    // case.
    const auto left =
        call(QString::fromLatin1(kExercise), "tidy",
             {Descriptor::descriptorWithString(id), Descriptor::descriptorWithString(list),
              Descriptor::descriptorWithString(track)});
    ASSERT_TRUE(left);
    // Zero, because the track left the playlist before tidy counted it.
    EXPECT_EQ(left->int32Value(), 0);
    EXPECT_FALSE(service->track(id, track));
    EXPECT_FALSE(service->playlist(id, list));
    // Once the track is also removed from the music list, its file is gone from every music folder
    // on the device.
    EXPECT_TRUE(musicFiles(volume).isEmpty()) << musicFiles(volume).join(' ').toStdString();
}

TEST_F(ScriptTest, ScriptsFailWhileTheServiceIsNotRunning) {
    // With the service quit, the script call gives no answer and error number -600. Passing
    // &number lets call accept the missing answer.
    service->quit();
    int number = 0;
    EXPECT_FALSE(call(QString::fromLatin1(kExercise), "status", {}, &number));
    EXPECT_EQ(number, -600);
    // A script can start the service itself; after launch, isrunning answers true.
    const auto running = call(
        QStringLiteral("function f() app('itunes'):launch() return app('itunes'):isrunning() end"),
        "f", {});
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->booleanValue());
}

} // namespace
} // namespace velmora::testing
