// Conversion items, the profile reader, the shipped profiles and the per-device settings.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/transfer/convert_item.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/encode_formats.h"
#include "support/pipes.h"
#include "support/scoped_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::transfer;
using velmora::testing::TempFolder;

namespace {

// Stores the conversion quality preference in the standard user defaults, where device settings
// read it. In the tests below, 0 is the default, 1 picks the top video rate and the 1280 width,
// and -1 picks the lowest rate, the lowest sample rate and the 640 width.
void setQuality(int quality) {
    foundation::UserDefaults::standardUserDefaults().setObject(
        quality, QString::fromLatin1(access::kPFConvertQulity));
}

// The constructor multiplies the profile's rates by 1000, so 768 becomes 768000 and 128 becomes
// 128000, and it turns resize style 7 into 1. Its own copy is changed, so the caller's profile
// still reads 768. A new item is waiting, with zero stream IDs and no conversion object.
TEST(ConvertItemTest, RatesInBitsResizeFitAndCallerRecordKept) {
    media::EncodeParam profile{};
    profile.video.nBitrate = 768;
    profile.audio.nBitrate = 128;
    profile.video.nResizeStyle = 7;
    ConvertItem item(profile, "/a.avi", "/a.mp4", 3);
    EXPECT_EQ(item.encP_.video.nBitrate, 768000);
    EXPECT_EQ(item.encP_.audio.nBitrate, 128000);
    EXPECT_EQ(item.encP_.video.nResizeStyle, 1);
    EXPECT_EQ(profile.video.nBitrate, 768);
    EXPECT_EQ(item.cvState(), kConvertWaiting);
    EXPECT_EQ(item.programIndex() + item.audioID() + item.subtitleID(), 0);
    EXPECT_EQ(item.convObj(), nullptr);
}

// A three-letter code is padded with a space ("mp4" becomes "mp4 "). A longer one keeps its first
// four characters, and a null string gives 0.
TEST(FourCCTest, TextForms) {
    EXPECT_EQ(stringToFourCC("mp4"), media::fourCC("mp4 "));
    EXPECT_EQ(stringToFourCC("avc1x"), media::fourCC("avc1"));
    EXPECT_EQ(stringToFourCC(QString()), 0u);
    EXPECT_EQ(FourCCToString(media::fourCC("mp3 ")), "mp3 ");
    EXPECT_EQ(stringFromFourCC(media::fourCC("mp4a")), U"mp4a");
}

class ProfileReader : public ::testing::Test {
protected:
    TempFolder folder;
    // Writes the given XML to a profile file in the temporary folder and closes it, so the bytes
    // are on disk before initWithFile opens that path.
    std::shared_ptr<EncFormatMgr> load(const QByteArray& xml) {
        QFile file(folder.file("Format.pro"));
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        file.close();
        return EncFormatMgr::initWithFile(file.fileName());
    }
};

// The Format without an id gets 3, its position counted from one, even though 5 and 6 come before
// it. defaultFormat picks a format by its title. List entries are split on commas but not trimmed,
// and a blank FrameRate gives an empty list.
TEST_F(ProfileReader, IdsListsAndDefaults) {
    const auto mgr = load(R"(<Formats defaultFormat="Third">
  <category id="1" name="Device"/>
  <Format id="5"><Title>First</Title><FourCC>mp4 </FourCC></Format>
  <Format id="6"><Title>Second</Title><FourCC>mp3 </FourCC><DisableVideo>1</DisableVideo>
    <AudioEncoders>mp3 </AudioEncoders><defaultSampleRate>32000</defaultSampleRate></Format>
  <Format><Title>Third</Title><FourCC>mp4</FourCC><Resolution> 320*240,640*480</Resolution>
    <FrameRate>   </FrameRate><VideoEncoders>avc1</VideoEncoders>
    <defaultResolution>320*240</defaultResolution><defaultVideoBitrate>700</defaultVideoBitrate>
    <Limits><Limit VideoEncoder="avc1"><Resolution>320*240</Resolution></Limit></Limits></Format>
  <Format id="9"><Title>Unknown box</Title><FourCC>wxyz</FourCC></Format>
</Formats>)");
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->categotyCount(), 1);
    const auto third = mgr->formatItemAtIndex(2);
    EXPECT_EQ(third->iD(), 3);
    EXPECT_EQ(mgr->defaultFormatItem(), third);
    EXPECT_EQ(third->getResolutionList(), (QStringList{" 320*240", "640*480"}));
    EXPECT_TRUE(third->getFrameRateList().isEmpty());
    EXPECT_EQ(third->limits().size(), 1);
    EXPECT_EQ(third->getVideoEncList().keys(), QStringList{"avc1"});

    // The container "mp4" is padded to "mp4 " and the codec comes from VideoEncoders. The width
    // 320 comes from defaultResolution "320*240". The bitrate stays 700, with no scaling by 1000
    // here, and the audio codec defaults to mp4a.
    media::EncodeParam param{};
    third->getDefaultSettings(&param);
    EXPECT_EQ(param.dwFourCC, media::fourCC("mp4 "));
    EXPECT_EQ(param.video.dwFourCC, media::fourCC("avc1"));
    EXPECT_EQ(param.video.nWidth, 320);
    EXPECT_EQ(param.video.nBitrate, 700);
    EXPECT_EQ(param.audio.dwFourCC, media::fourCC("mp4a"));

    // DisableVideo sets the flag but leaves the video fields as they were, so the width stays 99.
    media::EncodeParam sound{};
    sound.video.nWidth = 99;
    mgr->formatItemForID(6)->getDefaultSettings(&sound);
    EXPECT_EQ(sound.bVideoDisable, 1);
    EXPECT_EQ(sound.video.nWidth, 99);
    EXPECT_EQ(sound.audio.dwFourCC, media::fourCC("mp3 "));
    EXPECT_EQ(sound.audio.nSampleRate, 32000);

    // A container the reader does not know (wxyz) disables both video and audio.
    media::EncodeParam unknown{};
    mgr->formatItemForID(9)->getDefaultSettings(&unknown);
    EXPECT_EQ(unknown.bVideoDisable + unknown.bAudioDisable, 2);

    // IDs 5 and 6 are taken, so the search from 5 answers 7. Deleting IDs 3 and 9 does not change
    // that answer, and the deleted title can no longer be found. Truncated XML and a missing file
    // both give no manager.
    EXPECT_EQ(mgr->getUnUsedFormatIDStartWidth(5), 7);
    mgr->deleteFormatForID(3);
    mgr->deleteFormatForID(9);
    EXPECT_EQ(mgr->getUnUsedFormatIDStartWidth(5), 7);
    EXPECT_FALSE(mgr->formatItemForTitle("Third"));
    EXPECT_FALSE(load("<Formats><Format>"));
    EXPECT_FALSE(EncFormatMgr::initWithFile(folder.file("missing.pro")));
}

// A FIFO at the profile path would block a plain open until something writes to it. initWithFile
// must return no manager instead, and the call is made under promptly.
TEST_F(ProfileReader, AProfileFileThatIsAPipeIsRefusedWithoutWaiting) {
    const QString pipe = folder.file("Pipe.pro");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    velmora::testing::promptly([&] { EXPECT_FALSE(EncFormatMgr::initWithFile(pipe)); }, {pipe},
                               "reading the profiles");
}

TEST(ShippedProfiles, MatchTheEncoderCatalogue) {
    // Resets first, so the files are loaded anew rather than reused from a manager another test
    // left behind.
    resetEncodeFormats();
    const auto formats = encodeFormats();
    ASSERT_TRUE(formats);
    ASSERT_GE(formats->formatCount(), kRequiredProfiles);
    for (int i = 0; i < formats->formatCount(); ++i) {
        const auto item = formats->formatItemAtIndex(i);
        EXPECT_EQ(item->iD(), i + 1); // ID by position
        media::EncodeParam p{};
        item->getDefaultSettings(&p);
        if (i == 0) {
            EXPECT_EQ(p.dwFourCC, media::fourCC("mp3 "));
            EXPECT_EQ(p.bVideoDisable, 1);
            EXPECT_EQ(p.audio.dwFourCC, media::fourCC("mp3 "));
        } else {
            EXPECT_EQ(p.dwFourCC, media::fourCC("mp4 "));
            EXPECT_EQ(p.video.dwFourCC, media::fourCC("avc1"));
            EXPECT_EQ(p.audio.dwFourCC, media::fourCC("mp4a"));
            EXPECT_EQ(p.audio.nSampleRate, 44100);
            EXPECT_EQ(p.audio.nChannels, 2);
            EXPECT_LE(p.video.nWidth, i == 7 ? 1280 : 640);
        }
        // Each rate list must be strictly ascending, because the quality preference takes the
        // first entry or the last one.
        for (const QStringList& list : {item->getVideoRateList(), item->getAudioRateList()})
            for (int k = 1; k < list.size(); ++k)
                EXPECT_LT(list[k - 1].toInt(), list[k].toInt()) << item->title().toStdString();
    }
    EXPECT_EQ(formats->defaultFormatItem(), formats->formatItemAtIndex(1));
}

// The icon name DNC_iPod_Touch_4 maps to the profile at index 4, and at quality 0 the result
// equals that profile's defaults byte for byte. An empty name leaves enc exactly as the iPhone 3
// call set it.
TEST(DeviceSettings, IconTableQualityAndDvdSize) {
    resetEncodeFormats();
    setQuality(0);
    ASSERT_TRUE(setEncodeParamWithDeviceIconName("DNC_iPod_Touch_4"));
    media::EncodeParam expected{};
    g_efm->formatItemAtIndex(4)->getDefaultSettings(&expected);
    EXPECT_EQ(std::memcmp(&enc, &expected, sizeof enc), 0);

    setEncodeParamWithDeviceIconName("DNC_iPod_iPhone_3");
    const media::EncodeParam fallback = enc;
    setEncodeParamWithDeviceIconName(QString());
    EXPECT_EQ(std::memcmp(&enc, &fallback, sizeof enc), 0);

    const auto pad = g_efm->formatItemAtIndex(7);
    setQuality(1);
    setEncodeParamWithDeviceIconName("DNC_iPod_iPad_2_White");
    EXPECT_EQ(enc.video.nBitrate, pad->getVideoRateList().last().toInt());
    EXPECT_EQ(enc.video.nWidth, 1280);
    setQuality(-1);
    setEncodeParamWithDeviceIconName("DNC_iPod_iPhone_4");
    EXPECT_EQ(enc.video.nBitrate, pad->getVideoRateList().first().toInt());
    EXPECT_EQ(enc.audio.nSampleRate, pad->getSampleRateList().first().toInt());
    EXPECT_EQ(enc.video.nWidth, 640);
    setQuality(0);

    // 3600 s at 1000 + 128 kbit/s.
    EXPECT_EQ(int(double(1000 + 128) * 1000 * 0.125 * 3600 / 1024 / 1024), 484);
    setEncodeParamWithDeviceIconName("DNC_iPod_Touch_1");
    // 450000 is 1000 bits per kbit × 0.125 bytes per bit × 3600 s, and 1048576 is 1024². A sum of
    // 1128 kbit/s therefore gives 484, as checked above.
    const int perHour = int(double(enc.video.nBitrate + enc.audio.nBitrate) * 450000 / 1048576);
    EXPECT_EQ(getDVDFileSize("DNC_iPod_Touch_1", 3600), perHour);
}

// The DVD pane's size estimates for another model leave the next conversion's settings alone.
TEST(DeviceSettings, ASizeEstimateLeavesTheCurrentSettings) {
    setQuality(0);
    ASSERT_TRUE(setEncodeParamWithDeviceIconName("DNC_iPod_iPad_1"));
    const media::EncodeParam before = enc;
    ASSERT_EQ(before.video.nWidth, 1280);
    const int touch = getDVDFileSize("DNC_iPod_Touch_1", 3600);
    EXPECT_EQ(std::memcmp(&enc, &before, sizeof enc), 0);
    // The expected size is computed from the Touch_1 settings set after the estimate. So the
    // estimate equals what a real switch to that model gives.
    ASSERT_TRUE(setEncodeParamWithDeviceIconName("DNC_iPod_Touch_1"));
    EXPECT_EQ(touch, int(double(enc.video.nBitrate + enc.audio.nBitrate) * 450000 / 1048576));
}

TEST(DeviceSettings, MissingProfilesFailInsteadOfZeroedSettings) {
    // With the resources variable pointing at a missing folder, the profiles cannot load. The call
    // then returns false and the container code stays 0.
    velmora::testing::ScopedEnv resources("VELMORA_RESOURCES", "/nonexistent");
    resetEncodeFormats();
    EXPECT_FALSE(setEncodeParamWithDeviceIconName("DNC_iPod_Touch_1"));
    EXPECT_EQ(enc.dwFourCC, 0u);
    // Resets again so that later use loads the profiles anew rather than keeping this failed
    // state.
    resetEncodeFormats();
}

} // namespace
