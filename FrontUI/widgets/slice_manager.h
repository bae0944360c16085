#pragma once
// Every interface picture is a named rectangle (a slice) of a sheet among the resources.
// "ImageSlice.xml" names the sheets and their slices; the manager reads it once, keeps the
// sheets (each decoded at its first cut) and cuts a new image for every request.

#include "platform/appkit/geometry.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::widgets {

// Rectangles of the description and of the views are laid out from the bottom-left corner.
using appkit::flippedRect;

// The first four numbers of a rectangle text, whatever separates them ("{{10,20},{30,40}}",
// "10, 20, 30, 40"); nothing when it holds fewer.
std::optional<QRectF> rectFromString(const QString& text);

class IMSliceManager {
public:
    using LogFunction = std::function<void(const QString&)>;

    // The shared manager, created and loaded on first use; never released.
    static IMSliceManager& defaultSliceManager();

    // An empty manager ("init"); its warnings go to the given log (the application's log when
    // none is given).
    explicit IMSliceManager(LogFunction log = {});
    IMSliceManager(const IMSliceManager&) = delete;
    IMSliceManager& operator=(const IMSliceManager&) = delete;

    // Forgets every sheet, reads "ImageSlice.xml" of the resources and finds the sheets.
    void load();
    // The full path of a resource by its file name ("hardware_3.5mm.png"), or empty.
    static QString resourcePath(const QString& fileName);
    // Adds the sheets of one description; a missing or malformed file changes nothing.
    void loadSliceConfigFile(const QString& path);
    // Finds every sheet's picture; a sheet without one keeps its slices, which then cut nil.
    void loadImages();
    // Decodes every sheet now, each on a worker of its own, so that the first windows wait
    // for the sheet they cut from rather than for every sheet in turn.
    void decodeInBackground();
    // A new image of the slice (sharing the sheet's pixels until it is written to), or a null
    // image when the sheet, the slice, its rectangle or the sheet's picture is missing.
    QImage slice(const QString& sliceName, const QString& sheetFileName);

    // The sheet's record: "FileName", "Slices" (slice name -> {"Rect", "SpanHead",
    // "SpanTail"}) and "Image" (the picture's path, once found); empty for an unknown sheet.
    QVariantMap sheetRecord(const QString& sheetFileName) const;
    QStringList sheetFileNames() const;

private:
    struct Slice {
        std::optional<QString> rect;
        std::optional<QString> spanHead, spanTail;
    };
    // A sheet picture found among the resources, decoded when first cut.
    struct SheetImage {
        QString path;
        std::once_flag decoded;
        QImage image;
    };
    struct Sheet {
        QString fileName;
        QHash<QString, Slice> slices;
        std::shared_ptr<SheetImage> image;
    };

    void warn(const QString& line) const;
    std::optional<QHash<QString, Sheet>> parse(const QString& path) const;
    // Static, so a worker decoding a sheet holds the sheet and the log, not the manager.
    static void say(const LogFunction& log, const QString& line);
    static const QImage* decodedImage(SheetImage& image, const LogFunction& log);

    LogFunction log_;
    mutable std::mutex mutex_;
    QHash<QString, Sheet> dictImageMgr_;
};

} // namespace velmora::widgets
