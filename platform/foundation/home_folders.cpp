#include "platform/foundation/home_folders.h"

#include "platform/foundation/files.h"

#include <QDir>

namespace velmora::foundation {

namespace {

// The file names a few folders; anything larger is not it.
constexpr qint64 kUserDirsCap = 64 * 1024;

QString configHome() {
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
}

// The value of one line, its quotes and escapes undone and "$HOME" put in; empty when unusable.
QString folderOf(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size())
            ++i;
        plain += value[i];
    }
    if (plain == QLatin1String("$HOME") || plain.startsWith(QLatin1String("$HOME/")))
        plain = QDir::homePath() + plain.mid(5);
    return QDir::isAbsolutePath(plain) ? QDir::cleanPath(plain) : QString();
}

} // namespace

QString homeFolder(HomeFolder which) {
    const char* key = which == HomeFolder::music      ? "XDG_MUSIC_DIR"
                      : which == HomeFolder::pictures ? "XDG_PICTURES_DIR"
                                                      : "XDG_VIDEOS_DIR";
    const char* usual = which == HomeFolder::music      ? "Music"
                        : which == HomeFolder::pictures ? "Pictures"
                                                        : "Videos";
    const std::optional<QByteArray> text =
        readRegularFile(configHome() + QStringLiteral("/user-dirs.dirs"), kUserDirsCap);
    QString found;
    if (text) {
        // The last line naming the folder counts, as the desktop's own reader takes it.
        for (const QByteArray& raw : text->split('\n')) {
            const QByteArray line = raw.trimmed();
            const qsizetype equals = line.indexOf('=');
            if (line.startsWith('#') || equals <= 0 || line.left(equals).trimmed() != key)
                continue;
            const QString folder = folderOf(QString::fromUtf8(line.mid(equals + 1)));
            if (!folder.isEmpty())
                found = folder;
        }
    }
    return found.isEmpty() ? QDir::homePath() + QLatin1Char('/') + QLatin1String(usual) : found;
}

} // namespace velmora::foundation
