#include "platform/medialibrary/media_removal.h"

#include "platform/medialibrary/volume_files.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace velmora::medialibrary {

namespace {

// "/iPod_Control/Music/F03/NAME" split at its slashes.
enum Part { kEmptyPart, kControlPart, kMusicPart, kFolderPart, kNamePart, kParts };

} // namespace

bool isMusicFolderName(const QString& name) {
    static const QRegularExpression numbered(QStringLiteral("^F[0-9]+$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return numbered.match(name).hasMatch();
}

MediaRemoval::MediaRemoval(QString volume, QSet<QString> listed)
    : volume_(std::move(volume)), root_(QFileInfo(volume_).canonicalFilePath()),
      listed_(std::move(listed)) {}

// The folder part of a path of the shape a media file has, empty for any other path.
QString MediaRemoval::shapedFolder(const QString& onVolume) {
    const QStringList parts = onVolume.split(QLatin1Char('/'));
    if (parts.size() != kParts || !parts[kEmptyPart].isEmpty() ||
        parts[kControlPart].compare(QLatin1String("iPod_Control"), Qt::CaseInsensitive) != 0 ||
        parts[kMusicPart].compare(QLatin1String("Music"), Qt::CaseInsensitive) != 0 ||
        !isMusicFolderName(parts[kFolderPart]) || parts[kNamePart].isEmpty() ||
        parts[kNamePart] == QLatin1String(".") || parts[kNamePart] == QLatin1String(".."))
        return {};
    return onVolume.left(onVolume.size() - parts[kNamePart].size() - 1);
}

bool MediaRemoval::mayRemove(const QString& path) const {
    return path.startsWith(volume_ + QLatin1Char('/')) &&
           !listed_.contains(path.mid(volume_.size()).toLower()) &&
           !shapedFolder(path.mid(volume_.size())).isEmpty();
}

QString MediaRemoval::folderOf(const QString& onVolume) {
    const QString folder = shapedFolder(onVolume);
    if (folder.isEmpty())
        return {};
    const auto known = folders_.constFind(folder);
    if (known != folders_.cend())
        return *known;
    // A link anywhere on the way (the control folder, the music folder, a numbered folder)
    // makes the real folder another one than the one named: such a folder holds nothing of ours.
    QString real = QFileInfo(volume_ + folder).canonicalFilePath();
    if (root_.isEmpty() || real.compare(root_ + folder, Qt::CaseInsensitive) != 0)
        real.clear();
    if (!real.isEmpty())
        folders_.insert(folder, real);
    return real;
}

MediaRemoval::Result MediaRemoval::remove(const QString& onVolume, FileIo& io) {
    if (listed_.contains(onVolume.toLower()))
        return {};
    const QString folder = folderOf(onVolume);
    if (folder.isEmpty())
        return {};
    const QString path = folder + onVolume.mid(onVolume.lastIndexOf(QLatin1Char('/')));
    switch (entryAt(path)) {
    case Entry::missing:
        return {Outcome::missing, {}};
    case Entry::other: // a link, a folder, a pipe: not a copy of ours
        return {};
    case Entry::regular:
        break;
    }
    if (Status st = io.remove(path); !st)
        return entryAt(path) == Entry::missing ? Result{Outcome::missing, {}}
                                               : Result{Outcome::failed, st.error};
    return {Outcome::removed, {}};
}

MediaRemoval::Result MediaRemoval::removeAt(const QString& path, FileIo& io) {
    if (!path.startsWith(volume_ + QLatin1Char('/')))
        return {};
    return remove(path.mid(volume_.size()), io);
}

} // namespace velmora::medialibrary
