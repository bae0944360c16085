#pragma once
// Path text helpers. Paths are first tidied: repeated "/" become one and a trailing "/"
// goes (the root stays "/").

#include <QString>

namespace velmora::foundation {

// "/tmp/scratch.tiff" -> "scratch.tiff"; "/tmp/" -> "tmp"; "/" -> "/".
QString lastPathComponent(const QString& path);
// The text after the last "." of the last component; "" when there is none or the
// component only starts with a dot (".profile").
QString pathExtension(const QString& path);
// "/tmp/scratch.tiff" -> "/tmp"; "/tmp" -> "/"; "scratch" -> "".
QString deletingLastPathComponent(const QString& path);
// "/tmp/scratch.tiff" -> "/tmp/scratch"; ".profile" stays.
QString deletingPathExtension(const QString& path);
// "/tmp" + "a/b" -> "/tmp/a/b"; "" + "a" -> "a".
QString appendingPathComponent(const QString& path, const QString& component);
// One component that any drive a user copies to takes (FAT, exFAT and NTFS refuse
// \ : * ? " < > | and control characters): "/" and those become replacement; a name that would
// be empty, "." or ".." becomes the replacement alone, and a leading "." gets one before it, as
// it would hide the file. Fitted as fittedFileName does.
QString safeFileName(const QString& name, QChar replacement = u'_');
// One component named after a text (a tag, a playlist's name) on this system's own disks: "/"
// and NUL become "_", fitted as fittedName does; empty when the text names no component ("",
// ".", "..").
QString componentFromText(const QString& text);

// The most bytes (UTF-8) a file system takes in one name.
inline constexpr qsizetype kMaxFileNameBytes = 255;
// stem + tail within kMaxFileNameBytes: the stem is cut on a character boundary (a letter keeps
// its marks), the tail is kept whole.
QString fittedName(const QString& stem, const QString& tail = {});
// name with `number` put before its extension ("Song.mp3", "_1" -> "Song_1.mp3"), fitted: the
// extension and the number stay, the rest is cut. A name that fits is only numbered.
QString fittedFileName(const QString& name, const QString& number = {});

} // namespace velmora::foundation
