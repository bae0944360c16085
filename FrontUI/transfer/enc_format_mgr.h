#pragma once
// The encoding profiles ("Format.pro"): a catalogue of output formats, each with its
// container, encoders, default settings and lists of allowed values, and the current
// parameter set chosen per device model.

#include "platform/media/encode_param.h"
#include "platform/medialibrary/playable_video.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::transfer {

std::uint32_t stringToFourCC(const QString& text);
QString FourCCToString(std::uint32_t fourCC);
// The four bytes widened to 32-bit characters, NUL-terminated.
std::u32string stringFromFourCC(std::uint32_t fourCC);

class FormatItem {
public:
    // Null unless the element is a "Format".
    static std::shared_ptr<FormatItem> initWith(const QDomElement& element, int formatID);

    int iD() const;
    int categoryid() const;
    QString title() const;
    QString description() const;
    QString formatExt() const;
    QString fourCC() const;
    QString pixID() const;
    bool canToITunes() const;
    bool canHaveChapters() const;
    int width() const;
    int height() const;
    double framerate() const;
    int videoBitrate() const;
    int audioBitrate() const;
    int samplerate() const;
    int channel() const;

    QStringList getResolutionList() const;
    QStringList getFrameRateList() const;
    QStringList getVideoRateList() const;
    QStringList getSampleRateList() const;
    QStringList getAudioRateList() const;
    QStringList getChannelList() const;

    void getDefaultSettings(media::EncodeParam* param) const;
    // FourCC text to display name; empty map (null) without a known container.
    QVariantMap getVideoEncList() const;
    QVariantMap getAudioEncList() const;

    const QVariantMap& dictionary() const { return dic_; }
    const QVariantList& limits() const { return limits_; }

private:
    QStringList list(const char* key) const;
    QVariantMap encList(bool video) const;
    std::uint32_t defaultEncoder(bool video) const;

    QVariantMap dic_;
    QVariantList limits_;
};

class EncFormatMgr {
public:
    EncFormatMgr() = default;
    // Null when the categories or the formats cannot be read.
    static std::shared_ptr<EncFormatMgr> initWithFile(const QString& path);

    std::vector<std::shared_ptr<FormatItem>> formatItems() const { return formats_; }
    QVariantList formatCategorys() const { return categories_; }
    int formatCount() const { return int(formats_.size()); }
    int categotyCount() const { return int(categories_.size()); }
    std::shared_ptr<FormatItem> formatItemAtIndex(int index) const;
    std::shared_ptr<FormatItem> formatItemForID(int id) const;
    std::shared_ptr<FormatItem> formatItemForTitle(const QString& title) const;
    std::shared_ptr<FormatItem> defaultFormatItem() const;
    void addFormatItem(const QDomElement& element, int formatID);
    void deleteFormatForID(int id);
    int getUnUsedFormatIDStartWidth(int start) const;
    static QDomElement getFormatElement(const QString& title, const QDomDocument& document);
    static void deleteFormatElement(int id, QDomDocument& document);

private:
    std::vector<std::shared_ptr<FormatItem>> formats_;
    QVariantList categories_;
    int defaultFormatId_ = -1;
};

// How many profiles the device table needs.
inline constexpr int kRequiredProfiles = 8;

// The catalogue, loaded on first use from the resources' "Format.pro", and the current
// parameter set. Main thread only.
extern std::shared_ptr<EncFormatMgr> g_efm;
extern media::EncodeParam enc;

// Fills `enc` for the device model and the quality preference. NO (and `enc` zeroed)
// when the catalogue is missing or has fewer profiles than the device table needs.
bool setEncodeParamWithDeviceIconName(const QString& iconName);
// Estimated output size in MB of a title of that many seconds for the device model.
int getDVDFileSize(const QString& iconName, int seconds);
// What the device model plays: the largest picture of the profile its conversions aim at, so
// that what is converted for it is what the device takes. Any thread.
medialibrary::VideoLimits videoLimitsForDevice(const QString& iconName);
// Whether the model plays pictures beyond 640x480, by the same profile.
bool playsHighDefinition(const QString& iconName);
// The catalogue, loading it when needed; null when unusable.
std::shared_ptr<EncFormatMgr> encodeFormats();
// Forgets the catalogue so that the next use reads "Format.pro" again (tests).
void resetEncodeFormats();

} // namespace velmora::transfer
