/*
 * Exposes the media library service to the script host as two applications of named commands,
 * converting between service types and script descriptors. Commands that need the service go
 * through a handler table. Each call builds a Call, which refuses at once when the service is not
 * running, reads positional arguments and turns failed results into script errors carrying the
 * service's message. Replies are built with Record and listOf, and fields() reads records back.
 * Every command holds the service by reference, so it has to outlive the registration.
 */
#include "platform/medialibrary/script_binding.h"

#include "platform/foundation/files.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/track_fields.h"
#include "platform/osa/application.h"

#include <utility>

namespace velmora::medialibrary {

namespace {

using osa::Arguments;
using osa::Descriptor;

// The platform's numbers for a failed command and for an application that is not running.
constexpr int kCommandFailed = -10000;
constexpr int kNotRunning = -600;

// Fields are kept as one flat list alternating key and value, each added with index 0; fields()
// reads such records back as pairs from index 1.
class Record {
public:
    // Returns itself so calls chain; setting a key twice stores both pairs.
    Record& set(const char* key, const Descriptor& value) {
        fields_.insertDescriptor(Descriptor::descriptorWithString(QString::fromLatin1(key)), 0);
        fields_.insertDescriptor(value, 0);
        return *this;
    }
    Record& set(const char* key, const QString& value) {
        return set(key, Descriptor::descriptorWithString(value));
    }
    Record& set(const char* key, int value) {
        return set(key, Descriptor::descriptorWithInt32(value));
    }
    Descriptor descriptor() const {
        Descriptor record = Descriptor::recordDescriptor();
        record.setDescriptor(fields_, osa::kUserFields);
        return record;
    }

private:
    Descriptor fields_ = Descriptor::listDescriptor();
};

// Converts every item and inserts the results, in the order of items, into one list descriptor.
template <class T, class F> Descriptor listOf(const QList<T>& items, F&& convert) {
    Descriptor list = Descriptor::listDescriptor();
    for (const T& item : items)
        list.insertDescriptor(convert(item), 0);
    return list;
}

Descriptor source(const SourceInfo& s) {
    return Record()
        .set("persistentid", s.persistentID)
        .set("kind", s.kind)
        .set("name", s.name)
        .set("writable", Descriptor::descriptorWithBoolean(s.writable))
        .descriptor();
}

// A playlist without a parent gets a null value, not an empty string.
Descriptor playlist(const PlaylistInfo& p) {
    return Record()
        .set("persistentid", p.persistentID)
        .set("name", p.name)
        .set("specialkind", p.specialKind)
        .set("parentid", p.parentID.isEmpty() ? Descriptor::nullDescriptor()
                                              : Descriptor::descriptorWithString(p.parentID))
        .descriptor();
}

// Walks the track field table, skipping fields without a script key, and sets each by its member's
// type. An invalid date goes as an empty string, a valid one in ISO form. The artworks follow as a
// list of raw data descriptors.
Descriptor track(const TrackInfo& t) {
    Record record;
    for (const TrackField& field : trackFields()) {
        if (!field.scriptKey)
            continue;
        const char* key = field.scriptKey;
        std::visit(Overloaded{
                       [&](QString TrackInfo::*m) { record.set(key, t.*m); },
                       [&](int TrackInfo::*m) { record.set(key, t.*m); },
                       // Sizes pass 32 bits, so they go as real numbers.
                       [&](qint64 TrackInfo::*m) {
                           record.set(key, Descriptor::descriptorWithFloat64(double(t.*m)));
                       },
                       [&](QDateTime TrackInfo::*m) {
                           const QDateTime& date = t.*m;
                           record.set(key, date.isValid() ? date.toString(Qt::ISODate) : QString());
                       },
                   },
                   field.member);
    }
    return record
        .set("artworks", listOf(t.artworks,
                                [](const QByteArray& data) {
                                    return Descriptor(osa::fourCharCode("tdta"), data);
                                }))
        .descriptor();
}

// A lower-cased script names a category in lower case.
QString categoryKind(const QString& text) {
    // Gives back the known category in the spelling categoryKinds holds; text that matches none is
    // returned as it is.
    for (const QString& kind : categoryKinds())
        if (kind.compare(text, Qt::CaseInsensitive) == 0)
            return kind;
    return text;
}

// Lives for one command only: it keeps a reference to that command's arguments, which must outlive
// it.
class Call {
public:
    Call(MediaLibrary& service, const char* name, const Arguments& args)
        : service_(service), name_(name), args_(args) {
        // The check sits in the constructor, so every command in the handler table fails with
        // kNotRunning before reading a parameter. isrunning, launch, quit and hidewindows are
        // added without Call and answer whatever the state.
        if (!service_.isRunning())
            throw osa::ScriptError(QStringLiteral("The media library is not running."),
                                   kNotRunning);
    }

    QString text(int i) const {
        // A missing required parameter throws: text(2) on two arguments of addfile gives "addfile
        // needs 3 parameters".
        need(i);
        return args_[i].stringValue();
    }
    QString optionalText(int i) const {
        // An absent or null argument gives an empty string; optionalFlag likewise gives false for
        // an absent one.
        return i < args_.size() && args_[i].descriptorType() != osa::kNull ? args_[i].stringValue()
                                                                           : QString();
    }
    bool flag(int i) const {
        need(i);
        return args_[i].booleanValue();
    }
    bool optionalFlag(int i) const { return i < args_.size() && args_[i].booleanValue(); }

    // A record of fields by lower-case name; fields it does not hold stay absent.
    TrackFields fields(int i) const {
        TrackFields f;
        // Anything other than a record leaves every field absent.
        if (i >= args_.size() || !args_[i].isRecord())
            return f;
        const std::optional<Descriptor> user = args_[i].descriptorForKeyword(osa::kUserFields);
        // Keys sit at odd indexes with their values next, so j steps by 2 and stops when no value
        // follows a key. Unknown keys and fields whose edit is monostate are ignored; a repeated
        // key keeps its last value.
        for (int j = 1; user && j + 1 <= user->numberOfItems(); j += 2) {
            const QString key = user->descriptorAtIndex(j)->stringValue().toLower();
            const Descriptor value = *user->descriptorAtIndex(j + 1);
            for (const TrackField& field : trackFields())
                if (field.scriptKey && key == QLatin1String(field.scriptKey))
                    std::visit(
                        Overloaded{
                            [](std::monostate) {},
                            [&](std::optional<QString> TrackFields::*e) {
                                f.*e = value.stringValue();
                            },
                            [&](std::optional<int> TrackFields::*e) { f.*e = value.int32Value(); },
                        },
                        field.edit);
        }
        // The kind is matched to a known category's spelling so that a lower-cased script still
        // names it.
        if (f.kind)
            f.kind = categoryKind(*f.kind);
        return f;
    }

    // A failed Result throws its error as a script error; otherwise its value is moved out.
    template <class T> T value(Result<T> result) const {
        if (!result)
            fail(result.error);
        return std::move(*result.value);
    }
    // Gives a null reply for a command whose only result is success or failure.
    Descriptor done(const Status& status) const {
        if (!status)
            fail(status.error);
        return Descriptor::nullDescriptor();
    }

    MediaLibrary& service() const { return service_; }

private:
    void need(int i) const {
        if (i >= args_.size())
            fail(QStringLiteral("%1 needs %2 parameters")
                     .arg(QString::fromLatin1(name_))
                     .arg(i + 1));
    }
    [[noreturn]] void fail(const QString& message) const {
        throw osa::ScriptError(message, kCommandFailed);
    }

    MediaLibrary& service_;
    const char* name_;
    const Arguments& args_;
};

using Handler = Descriptor (*)(const Call&);

std::shared_ptr<osa::Application> mediaLibraryApplication(MediaLibrary& service) {
    auto app = std::make_shared<osa::Application>();
    // The running state answers whether or not the service runs.
    app->addCommand(QStringLiteral("isrunning"), [&service](const Arguments&) {
        return Descriptor::descriptorWithBoolean(service.isRunning());
    });
    app->addCommand(QStringLiteral("launch"), [&service](const Arguments&) {
        service.launch();
        return Descriptor::nullDescriptor();
    });
    app->addCommand(QStringLiteral("quit"), [&service](const Arguments&) {
        service.quit();
        return Descriptor::nullDescriptor();
    });
    // The service shows no windows, so there are none to hide.
    app->addCommand(QStringLiteral("hidewindows"),
                    [](const Arguments&) { return Descriptor::nullDescriptor(); });

    // The handlers capture nothing, so each lambda converts to a plain function pointer.
    const std::pair<const char*, Handler> commands[] = {
        {"pause",
         [](const Call& c) {
             c.service().pause();
             return Descriptor::nullDescriptor();
         }},
        {"libraryid",
         [](const Call& c) { return Descriptor::descriptorWithString(c.service().libraryID()); }},
        {"sources", [](const Call& c) { return listOf(c.service().sources(), source); }},
        {"libraryplaylists",
         [](const Call& c) {
             return listOf(c.value(c.service().libraryPlaylists(c.text(0))), playlist);
         }},
        {"userplaylists",
         [](const Call& c) {
             return listOf(c.value(c.service().userPlaylists(c.text(0))), playlist);
         }},
        {"filetracks",
         [](const Call& c) {
             return listOf(c.value(c.service().playlist(c.text(0), c.text(1))).fileTracks, track);
         }},
        {"track",
         [](const Call& c) { return track(c.value(c.service().track(c.text(0), c.text(1)))); }},
        {"addfile",
         [](const Call& c) {
             return Descriptor::descriptorWithString(c.value(
                 c.service().addFile(c.text(0), c.optionalText(1), c.text(2), c.fields(3))));
         }},
        {"modifytrack",
         [](const Call& c) {
             return c.done(c.service().modifyTrack(c.text(0), c.text(1), c.fields(2)));
         }},
        {"removetrack",
         [](const Call& c) {
             return c.done(c.service().removeTrack(c.text(0), c.text(1), c.text(2)));
         }},
        {"addplaylist",
         [](const Call& c) {
             return Descriptor::descriptorWithString(c.value(c.service().addPlaylist(
                 c.text(0), c.text(1), c.optionalText(2), c.optionalFlag(3))));
         }},
        {"renameplaylist",
         [](const Call& c) {
             return c.done(c.service().renamePlaylist(c.text(0), c.text(1), c.text(2)));
         }},
        {"removeplaylist",
         [](const Call& c) { return c.done(c.service().removePlaylist(c.text(0), c.text(1))); }},
        {"capacity",
         [](const Call& c) {
             // Capacity goes as a list of four reals, in the order total, free, audio, video.
             const Capacity cap = c.value(c.service().capacity(c.text(0)));
             return listOf(QList<double>{cap.totalGB, cap.freeGB, cap.audioGB, cap.videoGB},
                           Descriptor::descriptorWithFloat64);
         }},
        {"managedbyhand",
         [](const Call& c) {
             return Descriptor::descriptorWithBoolean(
                 c.value(c.service().managedByHand(c.text(0))));
         }},
        {"flush", [](const Call& c) { return c.done(c.service().flush(c.text(0))); }},
        {"eject", [](const Call& c) { return c.done(c.service().eject(c.text(0))); }},
        {"copyfilestomediafolder",
         [](const Call& c) {
             return Descriptor::descriptorWithBoolean(
                 c.value(c.service().copyFilesToMediaFolder()));
         }},
        {"setcopyfilestomediafolder",
         [](const Call& c) { return c.done(c.service().setCopyFilesToMediaFolder(c.flag(0))); }},
    };
    // Each registered command keeps its name and handler by value and makes a fresh Call per
    // invocation, whose name appears in missing-parameter messages.
    for (const auto& [name, handler] : commands)
        app->addCommand(QString::fromLatin1(name),
                        [&service, name, handler](const Arguments& args) {
                            return handler(Call(service, name, args));
                        });
    return app;
}

std::shared_ptr<osa::Application> systemEventsApplication(MediaLibrary& service) {
    auto app = std::make_shared<osa::Application>();
    app->addCommand(QStringLiteral("modalwindowcount"), [&service](const Arguments&) {
        return Descriptor::descriptorWithInt32(service.modalWindowCount());
    });
    // There is no dock to click on this desktop; the library needs no bringing forward.
    app->addCommand(QStringLiteral("clickdockitem"),
                    [](const Arguments&) { return Descriptor::nullDescriptor(); });
    app->addCommand(QStringLiteral("dvdinsertionaction"), [&service](const Arguments&) {
        return Descriptor::descriptorWithString(service.dvdInsertionAction());
    });
    app->addCommand(QStringLiteral("setdvdinsertionaction"), [&service](const Arguments& args) {
        // An empty argument list throws instead of reading a front that is not there.
        if (args.isEmpty())
            throw osa::ScriptError(QStringLiteral("setdvdinsertionaction needs an action"),
                                   kCommandFailed);
        service.setDvdInsertionAction(args.front().stringValue());
        return Descriptor::nullDescriptor();
    });
    // Files the library forgot go to the trash, as the desktop's file manager would put them.
    app->addCommand(QStringLiteral("movetotrash"), [](const Arguments& args) {
        // A missing path and a failed move throw the same error.
        if (args.isEmpty() || !foundation::moveToTrash(args.front().stringValue()))
            throw osa::ScriptError(QStringLiteral("cannot move the file to the trash"),
                                   kCommandFailed);
        return Descriptor::nullDescriptor();
    });
    return app;
}

} // namespace

void registerScriptApplications(MediaLibrary& service) {
    // Both applications are registered under lower-case names, and unregisterScriptApplications
    // removes them by the same names.
    osa::registerApplication(QStringLiteral("itunes"), mediaLibraryApplication(service));
    osa::registerApplication(QStringLiteral("system events"), systemEventsApplication(service));
}

void unregisterScriptApplications() {
    osa::unregisterApplication(QStringLiteral("itunes"));
    osa::unregisterApplication(QStringLiteral("system events"));
}

} // namespace velmora::medialibrary
