#pragma once
// The application-wide dictionary, the file-type predicates (by extension, lower-cased),
// the drag helpers and the play-time and release-date comparisons of the list views.

#include "platform/foundation/values.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// The blackboard the windows share ("CurrentWindowState", "isBackuping",
// "lastMacTabViewMode", "DVDTabViewClickCaused"). Every access is locked, so workers may
// read and write it too.
class GlobalDictionary {
public:
    QVariant objectForKey(const QString& key) const;
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    QVariantMap dictionary() const;

private:
    mutable std::mutex mutex_;
    QVariantMap values_;
};

// The same object on every call; created on first use, never freed.
GlobalDictionary& getGlobalDictionary();

// YES when the path exists and is a folder.
bool isDirectoryType(const QString& path);
// NO at once for an existing folder.
bool isTransferFileType(const QString& path);
bool isAllSupportFileType(const QString& path);
bool isAudioType(const QString& path);
bool isNoLimitType(const QString& path);
bool isVedioType(const QString& path);
bool isPhotoType(const QString& path);
bool isPhotoCategoryVedioType(const QString& path);
bool isPlayType(const QString& path);
bool isPdfType(const QString& path);
bool isEpubType(const QString& path);
bool isBooksType(const QString& path);
bool isNotNeedConvertType(const QString& path);

// Always NO here: it tests for one release of another system.
bool isOSVersionX6();

// The drag type of a list of files dragged from the file manager.
inline const QString FilenamesPboardType = QStringLiteral("text/uri-list");
// YES when the drag's types include FilenamesPboardType.
bool isDraggingFromFinder(const QStringList& dragTypes);

// 0 when the process may write into the folder; otherwise shows the permission alert once
// and answers -1.
int isDraggingDestPermited(const QString& folder);

// Play times such as "3:25" or "1:02:03": at most the last three fields, from the end
// seconds, minutes, hours.
velmora::foundation::ComparisonResult compareTimeString(const QString& receiver,
                                                        const QString& other);
// Release dates: ISO dates, "Month day, year", "day Month year", day/month/year (month/day/
// year when that is the only reading), "Month year" and a bare year. Text that is no date
// sorts after every date, texts among themselves by their characters.
velmora::foundation::ComparisonResult compareRealeseDateString(const QString& receiver,
                                                               const QString& other);
