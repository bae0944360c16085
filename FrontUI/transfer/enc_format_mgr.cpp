/*
 * Loads the encoder format catalogue, a configuration file of category and Format elements, into
 * FormatItems, each a flat map of the element's attributes, child texts and Limits entries. A
 * FormatItem turns its strings into media::EncodeParam defaults by matching its four-character
 * code against the media layer's container and encoder catalogue. EncFormatMgr holds the
 * categories and formats and finds them by list position, ID or title. The free functions load the
 * catalogue lazily under a mutex, pick a format by device icon name, apply the quality preference,
 * and fill the shared `enc` parameters, size estimates and video limits.
 */
#include "FrontUI/transfer/enc_format_mgr.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/encode_formats.h"
#include "platform/media/startup.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace velmora::transfer {

// The loaded catalogue, shared by every caller of encodeFormats; read and replaced only under
// catalogueMutex.
std::shared_ptr<EncFormatMgr> g_efm;
// The parameters setEncodeParamWithDeviceIconName leaves for later conversions; all zero after a
// failed lookup.
media::EncodeParam enc{};

// Packs up to four Latin-1 characters with the first character in the low byte, padding short text
// with spaces: "mp4" becomes 'm','p','4',' '. A null string gives 0; characters past the fourth
// are dropped.
std::uint32_t stringToFourCC(const QString& text) {
    if (text.isNull())
        return 0;
    char bytes[4] = {' ', ' ', ' ', ' '};
    const QByteArray latin = text.toLatin1();
    std::memcpy(bytes, latin.constData(), std::min<qsizetype>(4, latin.size()));
    return std::uint32_t(std::uint8_t(bytes[0])) | std::uint32_t(std::uint8_t(bytes[1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[3])) << 24;
}

// The inverse of stringToFourCC, low byte first. Padding spaces stay in the text, so callers that
// compare with configuration text trim it or look it up exactly as stored.
QString FourCCToString(std::uint32_t fourCC) {
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QChar(char16_t(std::uint8_t(fourCC >> (8 * i))));
    return text;
}

// The same decoding as FourCCToString, into a UTF-32 string.
std::u32string stringFromFourCC(std::uint32_t fourCC) {
    std::u32string text;
    for (int i = 0; i < 4; ++i)
        text += char32_t(std::uint8_t(fourCC >> (8 * i)));
    return text;
}

namespace {

// A child element's text and its "default" and "custom" companions.
void readChildren(const QDomElement& parent, QVariantMap& into, bool skipLimits) {
    // Each child's text goes under its tag name. A "default" attribute goes under "default" plus
    // the tag, so <Resolution default="320*240"> also fills "defaultResolution", which width() and
    // height() read. A "custom" attribute becomes a bool from its integer value.
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        // Limits children are read separately by FormatItem::initWith into their own list, not
        // into the flat map.
        if (skipLimits && name == "Limits")
            continue;
        into[name] = child.text();
        if (child.hasAttribute("default"))
            into["default" + name] = child.attribute("default");
        if (child.hasAttribute("custom"))
            into["custom" + name] = child.attribute("custom").toInt() != 0;
    }
}

// Every attribute of the element, with its value kept as a string.
QVariantMap attributesOf(const QDomElement& element) {
    QVariantMap map;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        map[attribute.name()] = attribute.value();
    }
    return map;
}

// Null when the file cannot be read or its text does not parse as XML.
std::optional<QDomDocument> readDocument(const QString& path) {
    const std::optional<QByteArray> text = foundation::readConfigurationFile(path);
    QDomDocument document;
    if (!text || !document.setContent(*text))
        return std::nullopt;
    return document;
}

// Linear search of the media layer's file formats by four-character code; null when no container
// matches.
const media::FileFormatInfo* containerFor(std::uint32_t fourCC) {
    for (const media::FileFormatInfo& format : media::FCGetFileFormatInfos())
        if (format.fourCC == fourCC)
            return &format;
    return nullptr;
}

QString widen(const std::wstring& text) {
    return QString::fromStdWString(text);
}

} // namespace

// Null for a null element or one not named Format. Attributes are read first, then "id" is
// overwritten with formatID, then the child texts. Each child of Limits becomes a map whose
// Condition holds its attributes and whose Result holds its children.
std::shared_ptr<FormatItem> FormatItem::initWith(const QDomElement& element, int formatID) {
    if (element.isNull() || element.tagName() != "Format")
        return nullptr;
    auto item = std::make_shared<FormatItem>();
    item->dic_ = attributesOf(element);
    item->dic_["id"] = formatID;
    readChildren(element, item->dic_, true);
    for (QDomElement limit = element.firstChildElement("Limits").firstChildElement();
         !limit.isNull(); limit = limit.nextSiblingElement()) {
        QVariantMap result;
        readChildren(limit, result, false);
        item->limits_.append(QVariantMap{{"Condition", attributesOf(limit)}, {"Result", result}});
    }
    return item;
}

int FormatItem::iD() const {
    return dic_.value("id").toInt();
}
int FormatItem::categoryid() const {
    return dic_.value("categoryid").toInt();
}
QString FormatItem::title() const {
    return dic_.value("Title").toString();
}
QString FormatItem::description() const {
    return dic_.value("Description").toString();
}
QString FormatItem::formatExt() const {
    return dic_.value("Ext").toString();
}
QString FormatItem::fourCC() const {
    return dic_.value("FourCC").toString();
}
QString FormatItem::pixID() const {
    return dic_.value("pixId").toString();
}
bool FormatItem::canToITunes() const {
    return dic_.value("toiTunes").toInt() == 1;
}
bool FormatItem::canHaveChapters() const {
    return dic_.value("keepChapters").toInt() == 1;
}
int FormatItem::width() const {
    // "320*240" gives 320 here and 240 in height(); a value without '*' gives a height of 0.
    return dic_.value("defaultResolution").toString().section('*', 0, 0).toInt();
}
int FormatItem::height() const {
    return dic_.value("defaultResolution").toString().section('*', 1, 1).toInt();
}
double FormatItem::framerate() const {
    return dic_.value("defaultFrameRate").toDouble();
}
int FormatItem::videoBitrate() const {
    return dic_.value("defaultVideoBitrate").toInt();
}
int FormatItem::audioBitrate() const {
    return dic_.value("defaultAudioBitrate").toInt();
}
int FormatItem::samplerate() const {
    return dic_.value("defaultSampleRate").toInt();
}
int FormatItem::channel() const {
    return dic_.value("defaultChannel").toInt();
}

// Comma-separated values, untrimmed; blank or missing text gives an empty list.
QStringList FormatItem::list(const char* key) const {
    const QString value = dic_.value(key).toString();
    if (value.trimmed().isEmpty())
        return {};
    return value.split(',');
}

QStringList FormatItem::getResolutionList() const {
    return list("Resolution");
}
QStringList FormatItem::getFrameRateList() const {
    return list("FrameRate");
}
QStringList FormatItem::getVideoRateList() const {
    return list("VideoBitrate");
}
QStringList FormatItem::getSampleRateList() const {
    return list("SampleRate");
}
QStringList FormatItem::getAudioRateList() const {
    return list("AudioBitrate");
}
QStringList FormatItem::getChannelList() const {
    return list("Channel");
}

// Encoders of the format's container, keyed by their four-character text and valued by encoder
// name. When VideoEncoders or AudioEncoders names any entry, only encoders whose trimmed code
// appears as a substring of that raw text are kept; otherwise every encoder of the container is
// listed. An unknown container gives an empty map.
QVariantMap FormatItem::encList(bool video) const {
    const media::FileFormatInfo* container = containerFor(stringToFourCC(fourCC()));
    if (!container)
        return {};
    const QString wanted = dic_.value(video ? "VideoEncoders" : "AudioEncoders").toString();
    const bool filter = !wanted.isEmpty() && !wanted.split(',', Qt::SkipEmptyParts).isEmpty();
    QVariantMap encoders;
    for (const media::EncoderInfo& encoder : video ? container->video : container->audio) {
        const QString text = FourCCToString(encoder.fourCC);
        if (!filter || wanted.contains(text.trimmed()))
            encoders[text] = widen(encoder.name);
    }
    return encoders;
}

QVariantMap FormatItem::getVideoEncList() const {
    return encList(true);
}
QVariantMap FormatItem::getAudioEncList() const {
    return encList(false);
}

// Returns 0 when no encoder passes encList. The preferred code is matched against the map keys
// exactly, padding included.
std::uint32_t FormatItem::defaultEncoder(bool video) const {
    const QVariantMap encoders = encList(video);
    if (encoders.isEmpty())
        return 0;
    const QString preferred =
        dic_.value(video ? "defaultVideoEncoders" : "defaultAudioEncoders").toString();
    if (encoders.contains(preferred))
        return stringToFourCC(preferred);
    // No preference: the first encoder in the catalogue's order.
    const media::FileFormatInfo* container = containerFor(stringToFourCC(fourCC()));
    for (const media::EncoderInfo& encoder : video ? container->video : container->audio)
        if (encoders.contains(FourCCToString(encoder.fourCC)))
            return encoder.fourCC;
    return 0;
}

// Without a known container both streams are disabled and no other field is set. A stream is also
// disabled when the container has no encoders for it or no encoder passed the filter; video alone
// is disabled by a non-zero DisableVideo. Bit depth 24 and 16 bits per sample are fixed.
void FormatItem::getDefaultSettings(media::EncodeParam* param) const {
    param->dwFourCC = stringToFourCC(fourCC());
    const media::FileFormatInfo* container = containerFor(param->dwFourCC);
    if (!container) {
        param->bVideoDisable = 1;
        param->bAudioDisable = 1;
        return;
    }
    if (container->video.empty() || dic_.value("DisableVideo").toInt() != 0) {
        param->bVideoDisable = 1;
    } else {
        param->video.dwFourCC = defaultEncoder(true);
        param->bVideoDisable = param->video.dwFourCC == 0;
        param->video.nBitrate = videoBitrate();
        param->video.dFrameRate = framerate();
        param->video.nWidth = width();
        param->video.nHeight = height();
        param->video.nBitsDepth = 24;
    }
    if (container->audio.empty()) {
        param->bAudioDisable = 1;
    } else {
        param->audio.dwFourCC = defaultEncoder(false);
        param->bAudioDisable = param->audio.dwFourCC == 0;
        param->audio.nSampleRate = samplerate();
        param->audio.nBitrate = audioBitrate();
        param->audio.nChannels = channel();
        param->audio.nBitsPerSample = 16;
    }
}

// The file is parsed twice: once for the root's category elements, once for its Format elements.
std::shared_ptr<EncFormatMgr> EncFormatMgr::initWithFile(const QString& path) {
    // Categories and formats are read in two passes, each from the file itself.
    const std::optional<QDomDocument> categories = readDocument(path);
    if (!categories)
        return nullptr;
    auto mgr = std::make_shared<EncFormatMgr>();
    for (QDomElement c = categories->documentElement().firstChildElement("category"); !c.isNull();
         c = c.nextSiblingElement("category"))
        mgr->categories_.append(attributesOf(c));
    const std::optional<QDomDocument> formats = readDocument(path);
    if (!formats)
        return nullptr;
    const QDomElement root = formats->documentElement();
    const QString defaultTitle = root.attribute("defaultFormat");
    int position = 0;
    for (QDomElement f = root.firstChildElement("Format"); !f.isNull();
         f = f.nextSiblingElement("Format")) {
        ++position;
        // Without an id attribute a format takes its 1-based position among the Format elements,
        // so the third format without one gets 3.
        const int id = f.hasAttribute("id") ? f.attribute("id").toInt() : position;
        mgr->addFormatItem(f, id);
        // Every element here is a Format, so addFormatItem always appends and back() is the item
        // just added. When several titles match defaultFormat, the last one wins.
        if (mgr->formats_.back()->title() == defaultTitle)
            mgr->defaultFormatId_ = id;
    }
    return mgr;
}

// Position in file order, not ID; out of range gives null.
std::shared_ptr<FormatItem> EncFormatMgr::formatItemAtIndex(int index) const {
    return index >= 0 && index < formatCount() ? formats_[std::size_t(index)] : nullptr;
}

std::shared_ptr<FormatItem> EncFormatMgr::formatItemForID(int id) const {
    for (const auto& item : formats_)
        if (item->iD() == id)
            return item;
    return nullptr;
}

std::shared_ptr<FormatItem> EncFormatMgr::formatItemForTitle(const QString& title) const {
    for (const auto& item : formats_)
        if (item->title() == title)
            return item;
    return nullptr;
}

// Falls back to the first format when no format has the default ID; null on an empty catalogue.
std::shared_ptr<FormatItem> EncFormatMgr::defaultFormatItem() const {
    if (auto item = formatItemForID(defaultFormatId_))
        return item;
    return formatItemAtIndex(0);
}

void EncFormatMgr::addFormatItem(const QDomElement& element, int formatID) {
    if (auto item = FormatItem::initWith(element, formatID))
        formats_.push_back(std::move(item));
}

// Removes only the first format with this ID.
void EncFormatMgr::deleteFormatForID(int id) {
    for (auto it = formats_.begin(); it != formats_.end(); ++it)
        if ((*it)->iD() == id) {
            formats_.erase(it);
            return;
        }
}

// Tries IDs from start up to 2*start - 1, so start 100 tries 100 to 199; returns start itself when
// all of them are taken.
int EncFormatMgr::getUnUsedFormatIDStartWidth(int start) const {
    for (int id = start; id < 2 * start; ++id)
        if (!formatItemForID(id))
            return id;
    return start;
}

// Matches on the Title child's text; a null element when no Format has it.
QDomElement EncFormatMgr::getFormatElement(const QString& title, const QDomDocument& document) {
    for (QDomElement f = document.documentElement().firstChildElement("Format"); !f.isNull();
         f = f.nextSiblingElement("Format"))
        if (f.firstChildElement("Title").text() == title)
            return f;
    return {};
}

// Removes only the first Format whose ID attribute equals id.
void EncFormatMgr::deleteFormatElement(int id, QDomDocument& document) {
    QDomElement root = document.documentElement();
    for (QDomElement f = root.firstChildElement("Format"); !f.isNull();
         f = f.nextSiblingElement("Format"))
        if (f.hasAttribute("ID") && f.attribute("ID").toInt() == id) {
            root.removeChild(f);
            return;
        }
}

namespace {
// The transfer worker asks what a model plays while the main thread may load the catalogue.
std::mutex& catalogueMutex() {
    // A function-local static, created once even with concurrent first calls.
    static std::mutex mutex;
    return mutex;
}
} // namespace

// Loads on first use. A failed load leaves g_efm null and is retried on the next call. A catalogue
// with too few profiles stays loaded but yields null until resetEncodeFormats.
std::shared_ptr<EncFormatMgr> encodeFormats() {
    std::lock_guard lock(catalogueMutex());
    if (!g_efm) {
        // The encoder catalogue needs the media layer started; repeating it is harmless.
        media::SetAppPath(foundation::executableFolder().toStdWString().c_str());
        media::FCInitPlugins();
        g_efm = EncFormatMgr::initWithFile(foundation::pathForResource("Format", "pro"));
        if (!g_efm || g_efm->formatCount() < kRequiredProfiles)
            foundation::logMessage("Format.pro is missing or has too few profiles");
    }
    return g_efm && g_efm->formatCount() >= kRequiredProfiles ? g_efm : nullptr;
}

void resetEncodeFormats() {
    std::lock_guard lock(catalogueMutex());
    // The next encodeFormats call reloads; catalogues already handed out stay valid through their
    // shared pointers.
    g_efm.reset();
}

namespace {

// Maps known icon names to a position in the format list, not to an ID. Any other name gets
// position 1.
int profileForIcon(const QString& icon) {
    if (icon == "DNC_iPod_Touch_2")
        return 2;
    if (icon == "DNC_iPod_Touch_3")
        return 3;
    if (icon == "DNC_iPod_Touch_4")
        return 4;
    if (icon == "DNC_iPod_iPhone_1" || icon == "DNC_iPod_iPhone_2_Black")
        return 5;
    if (icon == "DNC_iPod_iPhone_3_Black")
        return 6;
    if (icon == "DNC_iPod_iPad_1" || icon == "DNC_iPod_iPhone_4" ||
        icon == "DNC_iPod_iPad_2_Black" || icon == "DNC_iPod_iPad_2_White")
        return 7;
    return 1;
}

} // namespace

namespace {

// The parameters for the device model and the quality preference, leaving `enc` as it is.
std::optional<media::EncodeParam> encodeParamFor(const QString& iconName) {
    const std::shared_ptr<EncFormatMgr> formats = encodeFormats();
    if (!formats)
        return std::nullopt;
    media::EncodeParam param{};
    const std::shared_ptr<FormatItem> item = formats->formatItemAtIndex(profileForIcon(iconName));
    item->getDefaultSettings(&param);
    foundation::logMessage(QString("convert format titil = %1").arg(item->title()));
    const long long quality = foundation::UserDefaults::standardUserDefaults().integerForKey(
        QString::fromLatin1(access::kPFConvertQulity));
    // Quality -1 takes the first entry of each list and 1 the last; any other value keeps the
    // format's defaults. A list left empty keeps its default too.
    if (quality == -1 || quality == 1) {
        auto pick = [quality](const QStringList& list) {
            return quality == -1 ? list.first() : list.last();
        };
        if (const QStringList l = item->getSampleRateList(); !l.isEmpty())
            param.audio.nSampleRate = pick(l).toInt();
        if (const QStringList l = item->getFrameRateList(); !l.isEmpty())
            param.video.dFrameRate = pick(l).toDouble();
        if (const QStringList l = item->getVideoRateList(); !l.isEmpty())
            param.video.nBitrate = pick(l).toInt();
        if (const QStringList l = item->getAudioRateList(); !l.isEmpty())
            param.audio.nBitrate = pick(l).toInt();
        if (const QStringList l = item->getResolutionList(); !l.isEmpty()) {
            param.video.nWidth = pick(l).section('*', 0, 0).toInt();
            param.video.nHeight = pick(l).section('*', 1, 1).toInt();
        }
    }
    foundation::logMessage("set Convert Quality!!");
    return param;
}

} // namespace

bool setEncodeParamWithDeviceIconName(const QString& iconName) {
    const std::optional<media::EncodeParam> param = encodeParamFor(iconName);
    // A failed lookup zeroes `enc` instead of keeping earlier parameters.
    enc = param.value_or(media::EncodeParam{});
    return param.has_value();
}

int getDVDFileSize(const QString& iconName, int seconds) {
    // A size query: the parameters later conversions copy stay as they are.
    const media::EncodeParam param = encodeParamFor(iconName).value_or(media::EncodeParam{});
    // Treats bitrates as thousands of bits per second and returns whole mebibytes. For video 1000
    // and audio 128 over 60 seconds: 1128000 * 0.125 = 141000 bytes per second, 8460000 bytes in
    // all, which is about 8.07 and truncates to 8. Without a catalogue the bitrates are zero and
    // the result is 0.
    return int(double(param.video.nBitrate + param.audio.nBitrate) * 1000 * 0.125 * seconds / 1024 /
               1024);
}

medialibrary::VideoLimits videoLimitsForDevice(const QString& iconName) {
    const std::shared_ptr<EncFormatMgr> formats = encodeFormats();
    if (!formats)
        return {};
    const std::shared_ptr<FormatItem> item = formats->formatItemAtIndex(profileForIcon(iconName));
    media::EncodeParam param{};
    item->getDefaultSettings(&param);
    int width = param.video.nWidth, height = param.video.nHeight;
    // Any quality preference may pick any size of the list.
    for (const QString& size : item->getResolutionList()) {
        const int w = size.section('*', 0, 0).trimmed().toInt();
        const int h = size.section('*', 1, 1).trimmed().toInt();
        // Keeps the largest area, and an earlier size on a tie: with default 320*240 and list
        // "320*240,640*480" the limits come from 640*480.
        if (qint64(w) * h > qint64(width) * height) {
            width = w;
            height = h;
        }
    }
    return medialibrary::videoLimitsFor(width, height);
}

bool playsHighDefinition(const QString& iconName) {
    // True only when the device's limits are wider than default-constructed VideoLimits.
    return videoLimitsForDevice(iconName).width > medialibrary::VideoLimits{}.width;
}

} // namespace velmora::transfer
