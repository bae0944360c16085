/*
 * Keeps known_, a map from each subfolder name in the volumes folder to the id of the mount on it,
 * or -1 for a plain folder. It emits mounted, unmounted and changed signals when that map or a
 * plain folder's contents change. Two sources start rescans. One is an inotify watch on the
 * folder, and on each plain-folder volume, read through a QSocketNotifier. The other is a timer
 * that rescans when the mountinfo text differs from the last copy, which catches mounts that add
 * or remove no folder entry. rescan settles known_ and the content watches before it emits
 * anything.
 */
#include "platform/volumes/watcher.h"

#include "platform/volumes/mounts.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora::volumes {

namespace {

QByteArray readMountInfoText() {
    QFile file(QString::fromLatin1(kMountInfoPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Joins with exactly one slash: "/media/u/" and "X" give "/media/u/X".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

VolumeWatcher::VolumeWatcher(const QString& folder, QObject* parent, int pollIntervalMs)
    : QObject(parent), folder_(folder) {
    // If inotify is unavailable the descriptor is negative, and the watcher relies on the poll
    // alone: each tick then rescans.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0) {
        notifier_ = new QSocketNotifier(inotifyFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &VolumeWatcher::readInotify);
    }
    watchFolder();
    // The starting table and volume set are recorded without emitting signals, so volumes already
    // present are never reported as mounted.
    lastMountTable_ = readMountInfoText();
    known_ = currentVolumes();
    watchContents();
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &VolumeWatcher::pollMountTable);
    pollTimer_->start(pollIntervalMs);
}

VolumeWatcher::~VolumeWatcher() {
    if (inotifyFd_ >= 0) {
        // The notifier is removed before its descriptor is closed.
        delete notifier_;
        ::close(inotifyFd_);
    }
}

QStringList VolumeWatcher::volumes() const {
    QStringList paths;
    for (auto it = known_.cbegin(); it != known_.cend(); ++it) {
        paths.append(joined(folder_, it.key()));
    }
    paths.sort();
    return paths;
}

void VolumeWatcher::watchFolder() {
    // Nothing to do without inotify or while the folder is already watched. watchDescriptor_ goes
    // back to -1 when the kernel drops the watch, and the next read or poll adds it again.
    if (inotifyFd_ < 0 || watchDescriptor_ >= 0) {
        return;
    }
    // The folder may not exist yet ("/media/$USER" appears with the first mount); the poll
    // tries again.
    watchDescriptor_ = ::inotify_add_watch(inotifyFd_, QFile::encodeName(folder_).constData(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

void VolumeWatcher::watchContents() {
    if (inotifyFd_ < 0) {
        return;
    }
    QSet<QString> followed;
    // Drops watches whose volume is gone or now carries a mount, and notes the names that stay
    // followed. Only plain-folder volumes have their contents watched.
    for (auto it = contentWatches_.begin(); it != contentWatches_.end();) {
        const auto volume = known_.constFind(it.value());
        if (volume == known_.cend() || volume.value() != -1) {
            ::inotify_rm_watch(inotifyFd_, it.key());
            it = contentWatches_.erase(it);
        } else {
            followed.insert(it.value());
            ++it;
        }
    }
    for (auto it = known_.cbegin(); it != known_.cend(); ++it) {
        if (it.value() != -1 || followed.contains(it.key())) {
            continue;
        }
        const int wd = ::inotify_add_watch(
            inotifyFd_, QFile::encodeName(joined(folder_, it.key())).constData(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
        // A descriptor equal to the folder's own watch would send events down the wrong branch in
        // readInotify, so it is not recorded.
        if (wd >= 0 && wd != watchDescriptor_) {
            contentWatches_.insert(wd, it.key());
        }
    }
}

void VolumeWatcher::readInotify() {
    alignas(inotify_event) char buffer[4096];
    QSet<QString> removed;
    QSet<QString> changed;
    for (;;) {
        // The descriptor is non-blocking, so the loop stops when the queue is empty.
        const ssize_t got = ::read(inotifyFd_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        // Each record is a fixed header followed by len bytes of name, and the offset steps over
        // both.
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd != watchDescriptor_) {
                const auto volume = contentWatches_.constFind(event->wd);
                if (volume == contentWatches_.cend()) {
                    continue;
                }
                // The kernel removed this content watch; watchContents adds it again at the next
                // rescan if the volume is still a plain folder.
                if (event->mask & IN_IGNORED) {
                    contentWatches_.remove(event->wd);
                } else if (event->len > 0) {
                    changed.insert(volume.value());
                }
                continue;
            }
            // The folder's own watch was dropped; watchFolder below adds it back if the folder
            // exists again.
            if (event->mask & IN_IGNORED) {
                watchDescriptor_ = -1;
            }
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len > 0) {
                // Deleted or moved-away names go to rescan, which reports them as unmounted even
                // when known_ never held them.
                removed.insert(QFile::decodeName(event->name));
            }
        }
    }
    watchFolder();
    // A copy from before the rescan, so that content changes can be told apart from volumes that
    // came or went.
    const QHash<QString, int> before = known_;
    rescan(removed);
    QStringList report;
    for (const QString& name : changed) {
        // A volume that came or went in this look was reported as such already.
        if (before.value(name, -2) == -1 && known_.value(name, -2) == -1) {
            report.append(name);
        }
    }
    report.sort();
    for (const QString& name : report) {
        emit volumeChanged(joined(folder_, name));
    }
}

void VolumeWatcher::pollMountTable() {
    // With no folder watch, for example while the folder does not exist yet, each tick tries to
    // add it and rescans, since no event would report the folder's contents.
    if (watchDescriptor_ < 0) {
        watchFolder();
        rescan();
    }
    QByteArray table = readMountInfoText();
    // Any change anywhere in the table triggers a rescan, but only names in the folder produce
    // signals.
    if (table != lastMountTable_) {
        lastMountTable_ = std::move(table);
        rescan();
    }
}

QHash<QString, int> VolumeWatcher::currentVolumes() const {
    QHash<QString, int> found;
    const QDir dir(folder_);
    // Hidden folders count, but a link in the folder is never treated as a volume.
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    // An empty or missing folder skips reading the mount table.
    if (names.isEmpty()) {
        return found;
    }
    const std::vector<MountEntry> table = readMountTable();
    for (const QString& name : names) {
        const MountEntry* mount = mountAt(table, joined(folder_, name));
        found.insert(name, mount ? mount->mountId : -1);
    }
    return found;
}

void VolumeWatcher::rescan(const QSet<QString>& removed) {
    const QHash<QString, int> now = currentVolumes();
    QStringList gone;
    QStringList came;
    for (auto it = known_.cbegin(); it != known_.cend(); ++it) {
        // With known_ {A:-1, B:42} and now {B:57, C:-1}, gone is A and B and came is B and C: B is
        // reported off and on because its mount id changed.
        const auto current = now.constFind(it.key());
        if (current == now.cend()) {
            gone.append(it.key());
        } else if (current.value() != it.value()) {
            // Something was mounted on the folder or taken off it: a different volume.
            gone.append(it.key());
            came.append(it.key());
        }
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!known_.contains(it.key())) {
            came.append(it.key());
        }
    }
    // Names the events reported removed are added even if the listing never saw them.
    for (const QString& name : removed) {
        if (!now.contains(name) && !gone.contains(name)) {
            gone.append(name);
        }
    }
    gone.sort();
    came.sort();
    // Settled before reporting: a handler may look at volumes() or rescan again. A folder is
    // followed before it is reported, so that nothing put into it afterwards goes unseen.
    known_ = now;
    watchContents();
    for (const QString& name : gone) {
        emit volumeUnmounted(joined(folder_, name));
    }
    for (const QString& name : came) {
        emit volumeMounted(joined(folder_, name));
    }
}

} // namespace velmora::volumes
