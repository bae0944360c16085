/*
 * Reads the slice description into a table of sheets keyed by picture file name. In the XML,
 * second-level elements name a sheet and third-level elements give each slice's id, rect and span.
 * load clears the table, parses the description outside the lock, then checks only each picture's
 * header. A sheet's pixels are decoded once, either by a detached worker or by the first slice
 * call, whichever reaches its once_flag first. slice copies the rectangle text and the picture
 * handle under the mutex, then decodes and cuts outside it, so the mutex guards only the table.
 */
#include "FrontUI/widgets/slice_manager.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/threads.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>
#include <utility>

namespace velmora::widgets {

namespace {

const QString kDescription = QStringLiteral("ImageSlice.xml");

// Comma and blank each separate, so ", " between two numbers leaves an empty part.
QStringList separatedParts(const QString& text) {
    // Built once and reused. Splitting on each single character means "10 20 30 40" and
    // "10,20,30,40" give four parts, but "10, 20, 30, 40" gives seven.
    static const QRegularExpression separators(QStringLiteral("[, ]"));
    return text.split(separators);
}

} // namespace

std::optional<QRectF> rectFromString(const QString& text) {
    // Accepts a sign, a decimal part and an exponent, so "{{10,20},{30,40}}" yields 10, 20, 30 and
    // 40, and the braces and commas are skipped.
    static const QRegularExpression number(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[4];
    int found = 0;
    // Stops at the fourth number, so any further numbers are ignored.
    for (auto it = number.globalMatch(text); it.hasNext() && found < 4;) {
        values[found++] = it.next().captured().toDouble();
    }
    if (found < 4) {
        return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

IMSliceManager& IMSliceManager::defaultSliceManager() {
    // The static is initialised once even when several threads ask at the same time. load must run
    // before decodeInBackground, because only sheets that loadImages gave a picture get a worker.
    static IMSliceManager* shared = [] {
        auto* manager = new IMSliceManager;
        manager->load();
        manager->decodeInBackground();
        return manager;
    }();
    return *shared;
}

IMSliceManager::IMSliceManager(LogFunction log) : log_(std::move(log)) {}

// Falls back to the application log when the manager was built without a log function.
void IMSliceManager::say(const LogFunction& log, const QString& line) {
    if (log) {
        log(line);
    } else {
        foundation::logMessage(line);
    }
}

void IMSliceManager::warn(const QString& line) const {
    say(log_, line);
}

void IMSliceManager::load() {
    {
        // Only the clearing holds the lock. While the file is parsed, slice calls find no sheets
        // and return null images until loadSliceConfigFile and loadImages have run again.
        std::lock_guard lock(mutex_);
        dictImageMgr_.clear();
    }
    loadSliceConfigFile(resourcePath(kDescription));
    loadImages();
}

QString IMSliceManager::resourcePath(const QString& fileName) {
    // Splits at the last dot, so "hardware_3.5mm.png" is looked up as "hardware_3.5mm" of type
    // "png". A name without a dot is looked up with an empty type.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) {
        return foundation::pathForResource(fileName, QString());
    }
    return foundation::pathForResource(fileName.left(dot), fileName.mid(dot + 1));
}

std::optional<QHash<QString, IMSliceManager::Sheet>>
IMSliceManager::parse(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QHash<QString, Sheet> sheets;
    QStringList warnings;
    std::optional<Sheet> sheet;
    // The root element is depth 1, a sheet is depth 2 and a slice is depth 3. Deeper elements are
    // only counted.
    int depth = 0;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (depth == 2) {
                if (attributes.hasAttribute(QStringLiteral("filename"))) {
                    // A sheet element without a file name leaves sheet empty, so its slices at
                    // depth 3 are skipped along with it.
                    sheet = Sheet{attributes.value(QStringLiteral("filename")).toString(), {}, {}};
                } else {
                    warnings << QStringLiteral("warning: unexpected sheet file name is nil");
                }
            } else if (depth == 3 && sheet) {
                if (!attributes.hasAttribute(QStringLiteral("id"))) {
                    warnings << QStringLiteral("warning: unexpected slice name is nil");
                    // Skips only the rest of this element's handling. Depth was already raised,
                    // and the matching end element lowers it again.
                    continue;
                }
                const QString name = attributes.value(QStringLiteral("id")).toString();
                Slice slice;
                if (attributes.hasAttribute(QStringLiteral("rect"))) {
                    const QString text = attributes.value(QStringLiteral("rect")).toString();
                    const QStringList parts = separatedParts(text);
                    if (parts.size() == 4) {
                        // Normalises the four parts to the brace form, so "10 20 30 40" is stored
                        // as "{{10,20},{30,40}}".
                        slice.rect = QStringLiteral("{{%1,%2},{%3,%4}}")
                                         .arg(parts[0], parts[1], parts[2], parts[3]);
                    } else {
                        warnings << QStringLiteral("warning: unexpected rect format: %1: %2")
                                        .arg(name, text);
                        // The raw text is kept. rectFromString can still find four numbers in it,
                        // so "10, 20, 30, 40" warns here but still cuts correctly.
                        slice.rect = text;
                    }
                } else {
                    // The slice is stored with no rectangle, and slice returns a null image for
                    // it.
                    warnings << QStringLiteral("warning: unexpected rect format: %1: %2")
                                    .arg(name, QStringLiteral("(null)"));
                }
                if (attributes.hasAttribute(QStringLiteral("span"))) {
                    const QString text = attributes.value(QStringLiteral("span")).toString();
                    const QStringList parts = separatedParts(text);
                    // Head and tail are set together or not at all; sheetRecord relies on this
                    // when it reads the tail whenever a head exists.
                    if (parts.size() == 2) {
                        slice.spanHead = parts[0];
                        slice.spanTail = parts[1];
                    } else {
                        warnings << QStringLiteral("warning: unexpected span format: %1: %2")
                                        .arg(name, text);
                    }
                }
                // A repeated id within a sheet replaces the earlier slice.
                sheet->slices.insert(name, slice);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && sheet) {
                // A sheet is stored only when its element closes. A repeated file name replaces
                // the earlier sheet.
                sheets.insert(sheet->fileName, *sheet);
                sheet.reset();
            }
            --depth;
        }
    }
    // On malformed XML, every sheet read so far is dropped and the collected warnings are never
    // logged.
    if (xml.hasError()) {
        return std::nullopt;
    }
    for (const QString& line : warnings) {
        warn(line);
    }
    return sheets;
}

void IMSliceManager::loadSliceConfigFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return;
    }
    auto sheets = parse(path);
    if (!sheets) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Merges into the table, replacing sheets that share a file name and keeping all the others,
    // so several descriptions can be layered.
    for (auto it = sheets->begin(); it != sheets->end(); ++it) {
        dictImageMgr_.insert(it.key(), std::move(it.value()));
    }
}

void IMSliceManager::loadImages() {
    std::lock_guard lock(mutex_);
    for (Sheet& sheet : dictImageMgr_) {
        // Dropping the handle leaves any worker or caller that still holds the old picture with
        // its own copy of it.
        sheet.image.reset();
        const QString path = resourcePath(sheet.fileName);
        if (path.isEmpty()) {
            warn(QStringLiteral("image file not exist.(%1)").arg(sheet.fileName));
            continue;
        }
        // Only the header now: the pixels are read at the first cut.
        if (QImageReader(path).format().isEmpty()) {
            warn(QStringLiteral("warning load image Failed![%1]").arg(path));
            continue;
        }
        // Each load gets a fresh SheetImage, so its once_flag starts unset and the picture is
        // decoded again.
        sheet.image = std::make_shared<SheetImage>();
        sheet.image->path = path;
    }
}

void IMSliceManager::decodeInBackground() {
    std::lock_guard lock(mutex_);
    for (const Sheet& sheet : std::as_const(dictImageMgr_)) {
        if (!sheet.image) {
            continue;
        }
        // The worker captures copies of the picture handle and of the log, not the manager, so it
        // never touches the table or the mutex.
        foundation::Thread::detach(
            [image = sheet.image, log = log_](foundation::Thread&) { decodedImage(*image, log); });
    }
}

const QImage* IMSliceManager::decodedImage(SheetImage& sheet, const LogFunction& log) {
    // Callers arriving together wait for the first one to finish. A failed read still completes
    // the call, so it is never retried and every later cut of that sheet is null.
    std::call_once(sheet.decoded, [&] {
        QImageReader reader(sheet.path);
        QImage image = reader.read();
        if (image.isNull()) {
            say(log, QStringLiteral("warning load image Failed![%1]").arg(sheet.path));
        } else if (!image.hasAlphaChannel() || image.colorCount() > 0) {
            // A cut reaching past the sheet's edge must leave transparent pixels there, and a
            // cut over the sheet's pixels carries no colour table: a palette sheet becomes
            // plain pixels once, here.
            sheet.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else {
            sheet.image = std::move(image);
        }
    });
    // The pointer stays valid only while the caller holds the SheetImage's shared_ptr, as slice
    // does through picture.
    return sheet.image.isNull() ? nullptr : &sheet.image;
}

QImage IMSliceManager::slice(const QString& sliceName, const QString& sheetFileName) {
    std::shared_ptr<SheetImage> picture;
    std::optional<QRectF> rect;
    {
        std::lock_guard lock(mutex_);
        const auto sheet = dictImageMgr_.constFind(sheetFileName);
        if (sheet == dictImageMgr_.cend()) {
            return {};
        }
        const auto slice = sheet->slices.constFind(sliceName);
        if (slice == sheet->slices.cend() || !slice->rect) {
            return {};
        }
        rect = rectFromString(*slice->rect);
        picture = sheet->image;
    }
    if (!rect || !picture) {
        return {};
    }
    // Decoded outside the manager's lock: a cut from another sheet need not wait for this one.
    const QImage* image = decodedImage(*picture, log_);
    if (!image) {
        return {};
    }
    // Sizes are rounded first, so a width of 0.4 rounds to 0 and is rejected. Both sides must be 1
    // to 32767 pixels.
    const qreal width = std::round(rect->width());
    const qreal height = std::round(rect->height());
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(width >= 1 && height >= 1 && width <= 32767 && height <= 32767)) {
        return {};
    }
    // The description counts y from the sheet's top, as QImage does, so the platform's
    // bottom-left source (x, H - h - y, w, h) is this very rectangle.
    const QRect source(qRound(rect->x()), qRound(rect->y()), int(width), int(height));
    // A cut that reaches past the edge is copied, and QImage::copy fills the outside with zero,
    // which is transparent in the decoded formats. Pixels narrower than a byte cannot be addressed
    // by byte offset, so they are copied too.
    if (!image->rect().contains(source) || image->depth() < 8) {
        return image->copy(source);
    }
    // A new image over the sheet's pixels, copied the first time its owner writes to it: a
    // cut costs no copy, and no caller can change the sheet or another caller's slice.
    const uchar* first = image->constScanLine(source.y()) + source.x() * (image->depth() / 8);
    // The heap copy shares the sheet's buffer and keeps it alive until the cleanup function runs,
    // when the last copy of the returned image is destroyed. An image made over const data makes a
    // deep copy before any write.
    auto* keeper = new QImage(*image);
    return QImage(
        first, source.width(), source.height(), image->bytesPerLine(), image->format(),
        [](void* sheet) { delete static_cast<QImage*>(sheet); }, keeper);
}

QVariantMap IMSliceManager::sheetRecord(const QString& sheetFileName) const {
    std::lock_guard lock(mutex_);
    const auto sheet = dictImageMgr_.constFind(sheetFileName);
    if (sheet == dictImageMgr_.cend()) {
        return {};
    }
    QVariantMap slices;
    for (auto it = sheet->slices.cbegin(); it != sheet->slices.cend(); ++it) {
        QVariantMap record;
        if (it->rect) {
            record.insert(QStringLiteral("Rect"), *it->rect);
        }
        // spanTail is always present when spanHead is, because parse sets them together.
        if (it->spanHead) {
            record.insert(QStringLiteral("SpanHead"), *it->spanHead);
            record.insert(QStringLiteral("SpanTail"), *it->spanTail);
        }
        slices.insert(it.key(), record);
    }
    QVariantMap out{{QStringLiteral("FileName"), sheet->fileName},
                    {QStringLiteral("Slices"), slices}};
    if (sheet->image) {
        out.insert(QStringLiteral("Image"), sheet->image->path);
    }
    return out;
}

QStringList IMSliceManager::sheetFileNames() const {
    std::lock_guard lock(mutex_);
    // QHash keys come in no particular order.
    return dictImageMgr_.keys();
}

} // namespace velmora::widgets
