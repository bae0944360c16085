// The grouped views of a category, the album lists behind a group, and the threads that
// fetch the groups' pictures.

#include "FrontUI/access/catalogue/category_db.h"

#include "FrontUI/access/notification_posting.h"
#include "platform/foundation/log.h"

#include <QFileInfo>
#include <QHash>

#include <functional>

namespace velmora::access {

namespace {

using TextField = QString (FileStub::*)() const;

struct KeyRule {
    TextField field;
    const char* unknownKey;
    void (AlbumCollectionStub::*store)(const QString&);
};

KeyRule keyRule(int key) {
    static const KeyRule rules[] = {
        {&FileStub::artist, kUnkownArtist, &AlbumCollectionStub::setArtist},
        {&FileStub::album, kUnkownAlbum, &AlbumCollectionStub::setAlbum},
        {&FileStub::genre, kUnkownGenre, &AlbumCollectionStub::setGenre},
        {&FileStub::composer, kUnkownComposer, &AlbumCollectionStub::setComposer},
        {&FileStub::show, kUnkownShow, &AlbumCollectionStub::setShow},
    };
    return rules[key];
}

// An absent text and an empty one are the same title.
QString titleKey(const QString& text) {
    return text.isNull() ? QStringLiteral("") : composedText(text);
}

// The artist of a group that gains an item: the first artist given stays unless another one
// (not only in case) joins, which makes the group a compilation.
void applyAlbumRule(QString& groupArtist, const QString& itemArtist) {
    if (groupArtist.isEmpty() && !itemArtist.isEmpty())
        groupArtist = itemArtist;
    if (groupArtist == itemArtist)
        return;
    if (!groupArtist.isEmpty() && groupArtist != QLatin1String(kVariousArtists) &&
        composedText(groupArtist).compare(composedText(itemArtist), Qt::CaseInsensitive) != 0)
        groupArtist = QString::fromLatin1(kVariousArtists);
}

// Albums of the items that pass the filter, in order of first appearance, keyed by the text
// that groupBy reads. With a fixed artist every album takes it; else the album rule decides.
AlbumStubList buildAlbums(const FileStubList& items, TextField filterBy, const QString* filterValue,
                          TextField groupBy, bool titleFromKey, const QString* fixedArtist) {
    AlbumStubList albums;
    std::vector<QString> artists;
    QHash<QString, std::size_t> byTitle;
    const QString wanted = filterValue ? titleKey(*filterValue) : QString();
    for (const FileStubPtr& item : items) {
        if (filterValue && titleKey(((*item).*filterBy)()) != wanted)
            continue;
        const QString title = ((*item).*groupBy)();
        const auto found = byTitle.constFind(titleKey(title));
        const bool fresh = found == byTitle.cend();
        const std::size_t index = fresh ? albums.size() : *found;
        if (fresh) {
            auto album = std::make_shared<AlbumStub>();
            album->setAlbumRating(0, false);
            album->setRatingKind(QStringLiteral("compute"));
            if (titleFromKey)
                album->setShow(title);
            QString artist;
            if (fixedArtist)
                artist =
                    fixedArtist->isEmpty() ? QString::fromLatin1(kUnknownArtist) : *fixedArtist;
            byTitle.insert(titleKey(title), index);
            albums.push_back(std::move(album));
            artists.push_back(std::move(artist));
        }
        albums[index]->addFileStub(item);
        if (!fixedArtist)
            applyAlbumRule(artists[index], item->artist());
    }
    for (std::size_t i = 0; i < albums.size(); ++i)
        if (!artists[i].isNull())
            albums[i]->setArtist(artists[i]);
    return albums;
}

void postPicturesChanged(const std::shared_ptr<CategoryDB>& category) {
    postNotificationOnMainThreadWithName(
        foundation::NotificationCenter::defaultCenter(),
        QString::fromLatin1(kAlbumCollectionStubID3ChangedNotification),
        foundation::NotificationObject(category));
}

// Counts the groups that got a picture and tells the views after every tenth.
class PictureCounter {
public:
    explicit PictureCounter(std::shared_ptr<CategoryDB> category)
        : category_(std::move(category)) {}
    void gotPicture() {
        if (++count_ == 10) {
            postPicturesChanged(category_);
            count_ = 0;
        }
    }
    void finish(bool cancelled) const {
        if (count_ > 0 && !cancelled)
            postPicturesChanged(category_);
    }

private:
    std::shared_ptr<CategoryDB> category_;
    int count_ = 0;
};

// The group's picture, fetched when it has none; YES when it got one so.
bool fetchPicture(AlbumCollectionStub& group, const foundation::Thread& thread) {
    if (!group.artwork().isEmpty())
        return false;
    group.loadArtwork(true, &thread);
    return !group.artwork().isEmpty();
}

// The body of a picture thread: the groups in order until cancelled, each with its own step
// first. The lock is held for that step only, not while a group's members are asked for a
// picture (one lookup each until one has it), so a load or a view never waits for an album's
// worth of lookups; a cancel is seen between members.
void fetchPictures(const GroupList& groups, foundation::RecursiveLock& lock,
                   const foundation::Thread& thread, std::shared_ptr<CategoryDB> category,
                   const std::function<void(AlbumCollectionStub&)>& eachFirst) {
    foundation::logMessage(QStringLiteral("start thread.............................."));
    PictureCounter counter(std::move(category));
    for (const AlbumCollectionStubPtr& group : groups.groups) {
        {
            foundation::Synchronized guard(lock);
            if (thread.isCancelled())
                break;
            if (eachFirst)
                eachFirst(*group);
        }
        if (fetchPicture(*group, thread))
            counter.gotPicture();
    }
    if (thread.isCancelled())
        foundation::logMessage(
            QStringLiteral("loadArtwork_ACS_Array_thread cancel*****************"));
    counter.finish(thread.isCancelled());
}

} // namespace

GroupListPtr& CategoryDB::cachedView(GroupKey key) {
    switch (key) {
    case GroupKey::Artist:
        return artistViewDB_;
    case GroupKey::Album:
        return albumViewDB_;
    case GroupKey::Genre:
        return genreViewDB_;
    case GroupKey::Composer:
        return composerViewDB_;
    case GroupKey::Show:
        break;
    }
    return showViewDB_;
}

// Called with the lock held. Loads first when the category is marked for it; a rebuild
// after a load or an edit drops every cached view, since one stale mark stands for all of
// them, and cancels the old view's pictures, which would only slow the grouping.
bool CategoryDB::viewMustBeBuilt(const GroupListPtr& cached, bool force) {
    const bool loaded = needReload();
    if (loaded)
        reload();
    bool stale = false;
    {
        std::lock_guard fields(fieldsMutex_);
        stale = bNeedRefreshViewDB_;
        bNeedRefreshViewDB_ = false;
    }
    if (!loaded && !force && !stale && cached)
        return false;
    if (loaded || stale)
        dropGroupedViews();
    stopACSThread();
    return true;
}

GroupListPtr CategoryDB::groupedView(GroupKey key, bool force) {
    foundation::Synchronized guard(lock_);
    GroupListPtr& cached = cachedView(key);
    if (!viewMustBeBuilt(cached, force))
        return cached;

    const KeyRule rule = keyRule(static_cast<int>(key));
    const QString unknownKey = QString::fromLatin1(rule.unknownKey);
    const bool albumView = key == GroupKey::Album;

    struct Building {
        AlbumCollectionStubPtr group;
        unsigned count = 0;
        bool hasArtwork = false;
        bool hasAlbumName = false;
        QString artist;
    };
    std::vector<Building> building;
    QHash<QString, std::size_t> byKey;
    const FileStubSnapshot shown = shownItems();
    byKey.reserve(qsizetype(shown->size() / 4 + 16));
    for (const FileStubPtr& item : *shown) {
        const QString value = ((*item).*rule.field)();
        const QString mapKey = value.isNull() ? unknownKey : composedText(value);
        auto found = byKey.constFind(mapKey);
        std::size_t index = 0;
        if (found == byKey.cend()) {
            index = building.size();
            byKey.insert(mapKey, index);
            Building fresh;
            fresh.group = std::make_shared<AlbumCollectionStub>();
            ((*fresh.group).*rule.store)(value);
            building.push_back(std::move(fresh));
        } else {
            index = *found;
        }
        Building& b = building[index];
        if (!b.hasArtwork) {
            const QByteArray picture = item->artwork();
            if (!picture.isEmpty()) {
                b.group->setArtwork(picture);
                b.hasArtwork = true;
            }
        }
        // Every item of an album group has the group's album: one name is enough.
        if (!albumView) {
            const QString album = item->album();
            if (!album.isNull())
                b.group->addAlbumName(composedText(album));
        } else if (!b.hasAlbumName && !value.isNull()) {
            b.group->addAlbumName(value);
            b.hasAlbumName = true;
        }
        ++b.count;
        b.group->addFileStub(item);
        if (albumView)
            applyAlbumRule(b.artist, item->artist());
    }

    auto view = std::make_shared<GroupList>();
    view->groups.reserve(building.size());
    for (Building& b : building) {
        b.group->setMusicCount(b.count);
        b.group->setAlbumCount(unsigned(b.group->dic().size()));
        if (albumView && !b.artist.isNull())
            b.group->setArtist(b.artist);
        view->groups.push_back(std::move(b.group));
    }
    cached = view;
    startACSThread(view);
    return view;
}

GroupListPtr CategoryDB::artistViewDB(bool force) {
    return groupedView(GroupKey::Artist, force);
}

GroupListPtr CategoryDB::albumViewDB(bool force) {
    return groupedView(GroupKey::Album, force);
}

GroupListPtr CategoryDB::genreViewDB(bool force) {
    return groupedView(GroupKey::Genre, force);
}

GroupListPtr CategoryDB::composerViewDB(bool force) {
    return groupedView(GroupKey::Composer, force);
}

GroupListPtr CategoryDB::showViewDB(bool force) {
    return groupedView(GroupKey::Show, force);
}

GroupListPtr CategoryDB::fileIDViewDB(bool force) {
    foundation::Synchronized guard(lock_);
    if (!viewMustBeBuilt(fileIDViewDB_, force))
        return fileIDViewDB_;

    auto view = std::make_shared<GroupList>();
    const FileStubSnapshot shown = shownItems();
    view->groups.reserve(shown->size());
    for (const FileStubPtr& item : *shown) {
        auto group = std::make_shared<AlbumCollectionStub>();
        group->setFileID(item->fileID());
        group->addFileStub(item);
        group->setMusicCount(1);
        const QByteArray picture = item->artwork();
        if (!picture.isEmpty())
            group->setArtwork(picture);
        group->setMovieFile(item->cachedFilePath(), subtitleOf(*item));
        view->groups.push_back(std::move(group));
    }
    fileIDViewDB_ = view;
    startACSThread(view);
    return view;
}

AlbumStubList CategoryDB::specialAlbum(const QString& album) {
    foundation::Synchronized guard(lock_);
    return buildAlbums(*shownItems(), &FileStub::album, album.isNull() ? nullptr : &album,
                       &FileStub::album, false, nullptr);
}

AlbumStubList CategoryDB::albumForSpecialArtist(const QString& artist) {
    foundation::Synchronized guard(lock_);
    return buildAlbums(*shownItems(), &FileStub::artist, &artist, &FileStub::album, false, &artist);
}

AlbumStubList CategoryDB::albumForSpecialGenre(const QString& genre) {
    foundation::Synchronized guard(lock_);
    return buildAlbums(*shownItems(), &FileStub::genre, &genre, &FileStub::album, false, nullptr);
}

AlbumStubList CategoryDB::albumForSpecialComposor(const QString& composer) {
    foundation::Synchronized guard(lock_);
    return buildAlbums(*shownItems(), &FileStub::composer, &composer, &FileStub::album, false,
                       nullptr);
}

AlbumStubList CategoryDB::albumForSpecialShow(const QString& show) {
    foundation::Synchronized guard(lock_);
    return buildAlbums(*shownItems(), &FileStub::show, show.isNull() ? nullptr : &show,
                       &FileStub::show, true, nullptr);
}

void CategoryDB::startACSThread(const GroupListPtr& groups) {
    if (!groups)
        return;
    bool movies = false;
    {
        foundation::Synchronized guard(lock_);
        movies = groups == fileIDViewDB_;
    }
    stopACSThread();
    std::shared_ptr<CategoryDB> self = shared_from_this();
    // Listed before anyone can cancel: a stop from another thread must not miss it.
    std::lock_guard threads(threadsMutex_);
    arrLoadACSThread_.push_back(
        foundation::Thread::detach([self, groups, movies](foundation::Thread& t) {
            if (movies)
                self->loadMovieArtworkThread(groups, t);
            else
                self->loadArtworkThread(groups, t);
        }));
    if (!timerForCheckFinishedThread_) {
        // The timer must not keep the category: a category going away ends the timer.
        std::weak_ptr<CategoryDB> weak = weak_from_this();
        timerForCheckFinishedThread_ =
            foundation::Timer::scheduledTimer(3.0, true, [weak](foundation::Timer& timer) {
                if (auto category = weak.lock())
                    category->releaseFinishedThread();
                else
                    timer.invalidate();
            });
    }
}

void CategoryDB::stopACSThread() {
    std::lock_guard threads(threadsMutex_);
    for (const auto& thread : arrLoadACSThread_)
        if (!thread->isFinished())
            thread->cancel();
}

void CategoryDB::releaseFinishedThread() {
    foundation::Synchronized clean(QString::fromLatin1(kLockForCleanThread));
    std::shared_ptr<foundation::Timer> done;
    {
        std::lock_guard threads(threadsMutex_);
        std::erase_if(arrLoadACSThread_, [](const auto& thread) { return thread->isFinished(); });
        if (arrLoadACSThread_.empty())
            done = std::move(timerForCheckFinishedThread_);
    }
    if (done)
        done->invalidate();
}

// The threads started and not yet reaped by the clean-up timer.
std::size_t CategoryDB::runningACSThreadCount() const {
    std::lock_guard threads(threadsMutex_);
    return arrLoadACSThread_.size();
}

void CategoryDB::loadArtworkThread(const GroupListPtr& groups, foundation::Thread& thread) {
    fetchPictures(*groups, groups->lock, thread, shared_from_this(), nullptr);
}

void CategoryDB::loadMovieArtworkThread(const GroupListPtr& groups, foundation::Thread& thread) {
    std::shared_ptr<CategoryDB> self = shared_from_this();
    fetchPictures(*groups, lock_, thread, self, [&self](AlbumCollectionStub& group) {
        const FileStubList members = group.arrFileStub();
        if (members.empty())
            return;
        const bool hadPath = !group.movieFilePath().isEmpty();
        // The path first: the subtitle's size reads the file it finds.
        const QString path = members.front()->filePath(false);
        group.setMovieFile(path, subtitleOf(*members.front()));
        if (!hadPath) {
            foundation::logMessage(QStringLiteral("IMPORTANT2: fireEvent"));
            postPicturesChanged(self);
        }
    });
}

QString CategoryDB::subtitleOf(const FileStub& item) {
    QString time = item.time();
    if (time.isEmpty())
        time = QStringLiteral("--:--");
    QString size = QStringLiteral("--MB");
    const QString path = item.cachedFilePath();
    if (!path.isEmpty()) {
        // A path whose file is gone has no size to show either.
        const QFileInfo info(path);
        if (info.exists())
            size = transformFileSizeFromNSNumberToStringValue(info.size());
    }
    return time + kSubtitleGap + size;
}

QString CategoryDB::transformFileSizeFromNSNumberToStringValue(qint64 bytes) {
    const double value = static_cast<double>(bytes);
    if (bytes >= 1000000000)
        return QString::asprintf("%.2f GB", value / 1000000000.0);
    if (bytes >= 1000000)
        return QString::asprintf("%.1f MB", value / 1000000.0);
    if (bytes < 1000)
        return QStringLiteral("Zero KB");
    return QString::asprintf("%.0f KB", value / 1000.0);
}

} // namespace velmora::access
