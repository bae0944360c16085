#pragma once

// The transfer request: one {"srcDict", "dstDict"} pair per file, made only of property-list
// values so that a list can be stored in the user defaults as it is, and the notification that
// ends a run.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace velmora::transfer {

inline constexpr const char* kTransferDataNotification = "TransferDataNotification";
inline constexpr const char* kTransferOverNotification =
    "TransferAndConvertWndCtl_TransferOver_Notification";
inline constexpr const char* kRefreshData = "refreshData";
inline constexpr const char* kData = "Data";
// The file a failure of either manager names.
inline constexpr const char* kFailedFile = "failedFile";

// Keys of a request.
inline constexpr const char* kSrcDict = "srcDict";
inline constexpr const char* kDstDict = "dstDict";
inline constexpr const char* kConverted = "converted";

// Keys of a source or a destination.
inline constexpr const char* kType = "type";
inline constexpr const char* kPath = "path";
inline constexpr const char* kDeviceID = "deviceID";
inline constexpr const char* kCategoryID = "categoryID";
inline constexpr const char* kFileID = "fileID";
inline constexpr const char* kCategoryKind = "categoryKind";
inline constexpr const char* kFileMsg = "fileMsg";
inline constexpr const char* kViewKind = "viewKind";
inline constexpr const char* kPlaylistName = "playlistName";
// A DVD title's source.
inline constexpr const char* kTitleIndex = "TitleIndex";
inline constexpr const char* kSelectAudio = "selectAudio";
inline constexpr const char* kSelectSubtitle = "selectSubtitle";
inline constexpr const char* kProgramIndex = "programIndex";
inline constexpr const char* kDVDTitleName = "DVDTitleName";

// The values of "type".
inline constexpr const char* kTypeDevice = "Device";
inline constexpr const char* kTypeITunes = "iTunes";
inline constexpr const char* kTypeMac = "Mac";
inline constexpr const char* kTypePhotos = "Photos";

// The keys of "fileMsg".
inline constexpr const char* kFileName = "filename";
inline constexpr const char* kFileArtist = "fileartist";
inline constexpr const char* kFileGenre = "filegenre";
inline constexpr const char* kFileAlbum = "filealbum";
inline constexpr const char* kFileRating = "filerating";
inline constexpr const char* kFilePlayCount = "fileplaycount";
inline constexpr const char* kFileYear = "fileyear";
inline constexpr const char* kFileShow = "fileshow";
inline constexpr const char* kFileDescription = "filedescription";
inline constexpr const char* kFileSeason = "fileseason";

// The text of a key inside a map (a missing key or a non-map gives a null text).
QString textOf(const QVariantMap& map, const char* key);
QVariantMap mapOf(const QVariantMap& map, const char* key);

// What names a request whichever run carries it: its source and its destination, without the
// descriptive properties that a later list may word differently.
QString requestIdentity(const QVariantMap& request);

// The distinct "dstDict" values of a list, in the order they first appear ("refreshData").
QVariantList distinctDestinations(const QVariantList& requests);

} // namespace velmora::transfer
