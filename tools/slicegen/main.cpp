// slicegen <artwork folder> <output folder>
// Renders each sheet drawing "<sheet>.svg" into "<sheet>.png", lists every slice (a group
// whose id is its name, placed by translate(x,y), sized by its "frame" rectangle) in
// "ImageSlice.xml", and draws the two title-item pictures.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

// The sheet names, each read from "<name>.svg" and rendered to "<name>.png" in this order.
const char* const kSheets[] = {"controll", "alldevice", "hardware_30pin", "hardware_3.5mm",
                               "hardware_non"};

struct Slice {
    QString name;
    QRectF rect;
};

// Only prints the message; each caller chooses its own return value.
void fail(const QString& message) {
    std::fprintf(stderr, "slicegen: %s\n", qPrintable(message));
}

// Accepts a comma or spaces between the numbers; for example, "translate(12.5, -4)" gives (12.5,
// -4). Any other transform, or an empty one, gives nothing.
std::optional<QPointF> translation(const QString& transform) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*translate\(\s*([-\d.]+)\s*[, ]\s*([-\d.]+)\s*\)\s*$)"));
    const auto match = pattern.match(transform);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
}

// The slices of one drawing, in document order; nothing when one is not well formed.
std::optional<std::vector<Slice>> readSlices(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    std::vector<Slice> slices;
    QXmlStreamReader xml(&file);
    std::optional<Slice> open;
    // depth counts the open elements; openDepth records the depth of the slice group still being
    // read, so its own end tag can be told apart from the end tags of its children.
    int depth = 0, openDepth = -1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto attributes = xml.attributes();
            // Any group with an id is a slice, and it must carry a translate transform or the
            // whole drawing is rejected.
            if (xml.name() == u"g" && attributes.hasAttribute(QStringLiteral("id"))) {
                const auto at =
                    translation(attributes.value(QStringLiteral("transform")).toString());
                const QString name = attributes.value(QStringLiteral("id")).toString();
                if (!at) {
                    fail(QStringLiteral("%1: %2 is not placed by translate(x,y)").arg(path, name));
                    return std::nullopt;
                }
                // The slice's corner comes from the translate and its size from the frame found
                // later; the frame's own x and y are not read.
                open = Slice{name, QRectF(*at, QSizeF())};
                openDepth = depth;
            } else if (open && xml.name() == u"rect" &&
                       attributes.value(QStringLiteral("class")) == u"frame") {
                // Only a frame inside an open slice sets its size; a later frame in the same slice
                // overrides an earlier one.
                open->rect.setSize(QSizeF(attributes.value(QStringLiteral("width")).toDouble(),
                                          attributes.value(QStringLiteral("height")).toDouble()));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // For example, a group at depth 2 with a frame at depth 3 is closed only at the end
            // tag read at depth 2, not at the frame's end tag at depth 3.
            if (open && depth == openDepth) {
                // A missing frame, or one with zero width or height, leaves the rectangle empty
                // and rejects the drawing.
                if (open->rect.isEmpty()) {
                    fail(QStringLiteral("%1: %2 has no frame").arg(path, open->name));
                    return std::nullopt;
                }
                slices.push_back(*open);
                open.reset();
            }
            --depth;
        }
    }
    if (xml.hasError()) {
        fail(QStringLiteral("%1: %2").arg(path, xml.errorString()));
        return std::nullopt;
    }
    return slices;
}

bool renderSheet(const QString& svgPath, const QString& pngPath, std::vector<Slice>& slices) {
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        fail(QStringLiteral("%1 is no drawing").arg(svgPath));
        return false;
    }
    bool ok = true;
    for (const Slice& slice : slices) {
        // A drawing that spills out of its frame would show in its neighbour's slice.
        const QRectF drawn =
            renderer.transformForElement(slice.name).mapRect(renderer.boundsOnElement(slice.name));
        // Allows 0.75 units past each edge; for example, a frame at 10,10 sized 20x20 accepts
        // drawings within 9.25 to 30.75 on both axes.
        const QRectF allowed = slice.rect.adjusted(-0.75, -0.75, 0.75, 0.75);
        if (!allowed.contains(drawn)) {
            fail(QStringLiteral("%1: %2 spills out of its frame").arg(svgPath, slice.name));
            // Checking continues and the sheet is still rendered, so one run reports every spill;
            // only the result becomes false.
            ok = false;
        }
    }
    // The image takes the drawing's own size, on a transparent background.
    QImage sheet(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!sheet.save(pngPath, "PNG")) {
        fail(QStringLiteral("cannot write %1").arg(pngPath));
        return false;
    }
    return ok;
}

// Up to 10 significant digits with no trailing zeros; for example, 12.5 is written as "12.5" and
// 20.0 as "20".
QString number(qreal value) {
    return QString::number(value, 'g', 10);
}

bool writeDescription(const QString& path,
                      const std::vector<std::pair<QString, std::vector<Slice>>>& sheets) {
    // QSaveFile replaces the file only on commit, so a failed write leaves any earlier description
    // in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("slices"));
    for (const auto& [fileName, slices] : sheets) {
        xml.writeStartElement(QStringLiteral("sheet"));
        xml.writeAttribute(QStringLiteral("filename"), fileName);
        for (const Slice& slice : slices) {
            xml.writeEmptyElement(QStringLiteral("slice"));
            xml.writeAttribute(QStringLiteral("id"), slice.name);
            // Each slice is written as "x,y,width,height" in sheet pixels.
            xml.writeAttribute(QStringLiteral("rect"),
                               QStringLiteral("%1,%2,%3,%4")
                                   .arg(number(slice.rect.x()), number(slice.rect.y()),
                                        number(slice.rect.width()), number(slice.rect.height())));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return file.commit();
}

// A vertical gradient with edge lines, each line a rectangle and its colour.
QImage shadedPicture(QSize size, QColor top, QColor bottom,
                     std::initializer_list<std::pair<QRect, QColor>> edges) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    // The gradient runs from the top row down to the height, and the edge lines are painted over
    // it afterwards.
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillRect(picture.rect(), fill);
    for (const auto& [rect, colour] : edges) {
        painter.fillRect(rect, colour);
    }
    return picture;
}

// The title strip behind the group grid's title items (its top and bottom rows are edges the
// view leaves out) and the title item's unselected picture.
bool drawTitleItems(const QString& folder) {
    // A 16x26 strip with darker lines in row 0 and row 25.
    const QImage strip =
        shadedPicture(QSize(16, 26), QColor(0xf7, 0xf8, 0xfa), QColor(0xdc, 0xe0, 0xe5),
                      {{QRect(0, 0, 16, 1), QColor(0xb8, 0xbc, 0xc2)},
                       {QRect(0, 25, 16, 1), QColor(0xa4, 0xa9, 0xb0)}});
    // An 80x24 picture with a line along its bottom row and a short divider in column 79, covering
    // rows 3 to 20.
    const QImage item =
        shadedPicture(QSize(80, 24), QColor(0xfb, 0xfb, 0xfc), QColor(0xe4, 0xe7, 0xeb),
                      {{QRect(0, 23, 80, 1), QColor(0xc4, 0xc8, 0xce)},
                       {QRect(79, 3, 1, 18), QColor(0xc4, 0xc8, 0xce)}});
    // If the strip fails to save, the picture after it is not written.
    return strip.save(folder + QStringLiteral("/BKG_TitleItem.png"), "PNG") &&
           item.save(folder + QStringLiteral("/BKG_TitleItem_normal.png"), "PNG");
}

// The arrow of the wait-for-device window, from its list of files towards the device.
bool drawLeftArrow(const QString& folder) {
    QImage arrow(QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::transparent);
    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3a, 0x8e, 0xe6));
    // The point is at x 2; the head's back edge is at x 12, and the shaft runs from there to x 22
    // between y 8 and 16.
    const QPointF head[] = {{2, 12}, {12, 3}, {12, 8}, {22, 8}, {22, 16}, {12, 16}, {12, 21}};
    painter.drawPolygon(head, 7);
    painter.end();
    return arrow.save(folder + QStringLiteral("/left.png"), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the tool draw without a display, unless the environment already
    // names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        fail(QStringLiteral("usage: slicegen <artwork folder> <output folder>"));
        return 2;
    }
    const QString artwork = args[1], out = args[2];
    std::vector<std::pair<QString, std::vector<Slice>>> described;
    bool ok = true;
    // A sheet whose slices cannot be read stops the run at once; render failures only turn the
    // final result false, so the remaining sheets are still drawn.
    for (const char* sheet : kSheets) {
        const QString name = QString::fromLatin1(sheet);
        const QString svg = artwork + u'/' + name + QStringLiteral(".svg");
        auto slices = readSlices(svg);
        if (!slices) {
            return 1;
        }
        ok = renderSheet(svg, out + u'/' + name + QStringLiteral(".png"), *slices) && ok;
        described.emplace_back(name + QStringLiteral(".png"), std::move(*slices));
    }
    if (!writeDescription(out + QStringLiteral("/ImageSlice.xml"), described)) {
        fail(QStringLiteral("cannot write the slice description"));
        return 1;
    }
    if (!drawTitleItems(out) || !drawLeftArrow(out)) {
        fail(QStringLiteral("cannot write the title item pictures"));
        return 1;
    }
    // Everything is written even when a slice spilled, but the exit code is then 1.
    return ok ? 0 : 1;
}
