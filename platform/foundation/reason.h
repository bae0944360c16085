#pragma once
// Why something failed, as a code with its values. It travels as text in the fields that carry
// a reason (the converter's message, a notification's "failureReason") and is put into words,
// in the user's language, only where it is shown. It names the cause, never a temporary file.

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::foundation::reason {

inline constexpr const char* kNoSpace = "noSpace";           // the disk is full
inline constexpr const char* kNameTooLong = "nameTooLong";   // a name or path is too long
inline constexpr const char* kNotPlayable = "notPlayable";   // nothing the device plays
inline constexpr const char* kDeviceGone = "deviceGone";     // the device went away
inline constexpr const char* kNoPermission = "noPermission"; // the disk refused the write
inline constexpr const char* kReadOnly = "readOnly";         // the disk is read-only
inline constexpr const char* kDiskError = "diskError";       // the disk failed to read or write
inline constexpr const char* kDatabaseNotSaved = "databaseNotSaved"; // value: the cause's code
inline constexpr const char* kCannotRead = "cannotRead";             // value: a file name
inline constexpr const char* kCutShort = "cutShort";   // values: seconds read, declared
inline constexpr const char* kEndsEarly = "endsEarly"; // value: seconds read (none declared)
inline constexpr const char* kUnreadablePast = "unreadablePast";       // value: seconds read
inline constexpr const char* kUnreadableFormat = "unreadableFormat";   // value: "picture"/"sound"
inline constexpr const char* kSoundTrackMissing = "soundTrackMissing"; // chosen, not there
inline constexpr const char* kPictureTrackMissing = "pictureTrackMissing"; // chosen, not there
inline constexpr const char* kConvertFailed = "convertFailed"; // what went wrong is in the log
inline constexpr const char* kFolderGone = "folderGone";       // value: the folder's name
inline constexpr const char* kNoFreeName = "noFreeName";       // value: the file name
inline constexpr const char* kNoTempFolder = "noTempFolder";   // none for temporary files
inline constexpr const char* kCannotPack = "cannotPack";       // value: the book's name

struct Reason {
    QString code;
    QStringList values;
};

// The text that carries a code and its values.
QString make(const char* code, const QStringList& values = {});
// A carried reason; nullopt for any other text (an older engine's sentence).
std::optional<Reason> parse(const QString& text);
// The code of a failed system call's errno, or empty when it names no cause a user can act on.
QString codeOfErrno(int error);
// The carried reason of a failed system call: its cause, or a disk error where errno names none.
QString ofErrno(int error);
// The reason in words in the user's language; text that carries none is shown as it is, a path
// in quotes cut to its last component.
QString words(const QString& text);

} // namespace velmora::foundation::reason
