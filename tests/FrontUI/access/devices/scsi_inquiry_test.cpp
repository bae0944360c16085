#include "FrontUI/access/devices/scsi_inquiry.h"

#include "fake_scsi.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora::access;
using velmora::testing::FakePlayer;
using velmora::testing::FakeScsiSystem;
using velmora::testing::pageList;
using velmora::testing::vpdPage;

namespace {

// The serial's <string> follows its key after a line end and a tab; the UpdaterFamilyID key is
// needed too, since without it nothing is written.
const QByteArray kXml = "<?xml version=\"1.0\"?><plist><dict><key>FireWireGUID</key>"
                        "<string>000A27001234</string><key>SerialNumber</key>\n"
                        "\t<string>4H7021YX7</string>\n<key>UpdaterFamilyID</key>"
                        "<integer>10</integer></dict></plist>";

class OldiPodInquiryTest : public ::testing::Test {
protected:
    // volumes_ is declared before env_, and members initialise in declaration order, so its path
    // exists when the environment setting takes it.
    OldiPodInquiryTest() : env_("VELMORA_VOLUMES", volumes_.path()) {
        QDir().mkpath(volumes_.file("Player"));
    }

    QString serialFile() const { return volumes_.file("Player/serial_number.txt"); }
    QByteArray serial() const { return velmora::testing::readFile(serialFile(), "<none>"); }
    // Runs the inquiry and answers what it wrote to the standard error.
    std::string run() {
        ::testing::internal::CaptureStderr();
        // probed_ persists across calls within a test; that is what stops a second run from asking
        // an attachment already asked.
        getOldIPodFirewireGUID(system_, probed_);
        return ::testing::internal::GetCapturedStderr();
    }
    // The XML cut into pages of the given size, listed in the page list.
    FakePlayer& playerWithXml(const QByteArray& xml, int pageSize) {
        FakePlayer& player = system_.attach("/dev/sg3", "sdb", "host6|sg3");
        system_.volumeNames.insert("/dev/sdb", "Player");
        QByteArray codes;
        // The XML is cut into ceil(size / pageSize) pages coded upward from 0xC2; with kXml and a
        // page size of 40 the test expects five, 0xC2 to 0xC6.
        for (int i = 0; i * pageSize < xml.size(); ++i) {
            codes.append(static_cast<char>(0xC2 + i));
            player.pages[0xC2 + i] = vpdPage(0xC2 + i, xml.mid(i * pageSize, pageSize));
        }
        // The page list is read first, and names each XML page as one code byte.
        player.pages[0xC0] = pageList(codes);
        return player;
    }

    velmora::testing::TempFolder volumes_;
    velmora::testing::ScopedEnv env_;
    FakeScsiSystem system_;
    ProbedAttachments probed_;
};

} // namespace

TEST_F(OldiPodInquiryTest, SerialIsTakenFromTheXmlOfAllListedPages) {
    FakePlayer& player = playerWithXml(kXml, 40);
    ::testing::internal::CaptureStdout();
    run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Progress lines go to standard output, while errors go to standard error.
    EXPECT_NE(out.find("Found old iPods\n"), std::string::npos);
    EXPECT_NE(out.find("BSD path: /dev/sdb\n"), std::string::npos);

    // Exactly the text inside <string>, no line end of its own.
    EXPECT_EQ(serial(), QByteArray("4H7021YX7"));
    const std::vector<int> expected{0xC0, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
    EXPECT_EQ(player.askedPages, expected);
    for (const QByteArray& cdb : player.cdbs) {
        // Each command is a six-byte INQUIRY (0x12) with the EVPD bit set, the page code in byte 2
        // and an allocation length of 255 in bytes 3 and 4, which matches the 255-byte buffer and
        // the 10000 ms timeout checked below.
        EXPECT_EQ(cdb.toHex(), QByteArray("1201") + cdb.mid(2, 1).toHex() + "00ff00");
    }
    for (std::size_t length : player.lengths) {
        EXPECT_EQ(length, 255u);
    }
    for (unsigned timeout : player.timeouts) {
        EXPECT_EQ(timeout, 10000u);
    }
    // Exclusive access is obtained and released once for the whole sequence of six reads.
    EXPECT_EQ(player.exclusiveObtained, 1);
    EXPECT_EQ(player.exclusiveReleased, 1);
}

TEST_F(OldiPodInquiryTest, VolumeOfTheFirstPartitionAfterOneRetry) {
    playerWithXml(kXml, 200);
    system_.volumeNames.clear();
    system_.volumeNames.insert("/dev/sdb1", "Player");
    run();
    // With no volume on the whole-disk node, the next look-up is the first partition, sdb1, which
    // succeeds.
    EXPECT_EQ(system_.lookedUp, (QStringList{"/dev/sdb", "/dev/sdb1"}));
    EXPECT_EQ(serial(), QByteArray("4H7021YX7"));
}

TEST_F(OldiPodInquiryTest, NoVolumeMeansNoInquiryAndNoFile) {
    FakePlayer& player = playerWithXml(kXml, 200);
    system_.volumeNames.clear();
    run();
    // The whole disk and then partitions 1 to 5 are tried, six look-ups in all, before the player
    // is given up without any command sent.
    EXPECT_EQ(system_.lookedUp, (QStringList{"/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb3",
                                             "/dev/sdb4", "/dev/sdb5"}));
    EXPECT_TRUE(player.askedPages.empty());
    QDirIterator everything(volumes_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
    QStringList found;
    while (everything.hasNext()) {
        found.append(everything.next());
    }
    // The iterator includes hidden entries, and the only one is the empty Player folder, so
    // nothing at all was written.
    EXPECT_EQ(found, QStringList{volumes_.file("Player")});

    // Once the volume is there the player is asked.
    system_.volumeNames.insert("/dev/sdb2", "Player");
    // The earlier run sent no command, so this attachment is not yet counted as probed and is
    // asked now.
    run();
    EXPECT_EQ(serial(), QByteArray("4H7021YX7"));
}

TEST_F(OldiPodInquiryTest, AskedOncePerAttachment) {
    FakePlayer& player = playerWithXml(kXml, 200);
    run();
    // One page-list read and one XML page, since a page size of 200 fits all of kXml.
    ASSERT_EQ(player.askedPages.size(), 2u);
    QFile::remove(serialFile());
    // The attachment is already probed, so no page is asked and the removed file is not written
    // again.
    run();
    EXPECT_EQ(player.askedPages.size(), 2u);
    EXPECT_EQ(serial(), QByteArray("<none>"));

    // Detached, then attached again: a new attachment is asked again.
    const auto services = system_.services;
    system_.services.clear();
    EXPECT_NE(run().find("No old iPod devices found.\n"), std::string::npos);
    system_.services = services;
    run();
    // Two more reads, the page list and one XML page, and the file is back.
    EXPECT_EQ(player.askedPages.size(), 4u);
    EXPECT_EQ(serial(), QByteArray("4H7021YX7"));
}

TEST_F(OldiPodInquiryTest, PagesThatGiveNoSerial) {
    FakePlayer& player = playerWithXml(kXml, 40);

    // A page list of no pages gives no XML at all.
    player.pages[0xC0] = pageList("");
    run();
    EXPECT_EQ(serial(), QByteArray("<none>"));

    // An answer that is no page list stops before any page is asked.
    probed_.keepOnly({});
    player.askedPages.clear();
    // Byte 1 holds 0x80 rather than 0xC0, which is what marks this answer as no page list.
    player.pages[0xC0] = vpdPage(0x80, "\xC2\xC3");
    run();
    EXPECT_EQ(player.askedPages, std::vector<int>{0xC0});
    EXPECT_EQ(serial(), QByteArray("<none>"));

    // The first failing page ends the loop: the serial lies behind it.
    probed_.keepOnly({});
    player.askedPages.clear();
    player.pages[0xC0] = pageList("\xC2\xC3\xC4\xC5\xC6");
    player.failingPages = {0xC3};
    run();
    // 0xC2 is read, 0xC3 fails with CHECK CONDITION, and 0xC4 onward are not asked.
    EXPECT_EQ(player.askedPages, (std::vector<int>{0xC0, 0xC2, 0xC3}));
    EXPECT_EQ(serial(), QByteArray("<none>"));
}

TEST_F(OldiPodInquiryTest, MissingMarkerWritesNothing) {
    QByteArray xml = kXml;
    xml.replace("<key>UpdaterFamilyID</key>", "<key>Other</key>");
    playerWithXml(xml, 60);
    // The serial text is still present, but with the UpdaterFamilyID key renamed no file is
    // written.
    run();
    EXPECT_EQ(serial(), QByteArray("<none>"));
}

TEST_F(OldiPodInquiryTest, PageThatIsNoUtf8AddsNothing) {
    FakePlayer& player = playerWithXml(kXml, 200);
    // Ahead of the real pages, a page of bytes that are no UTF-8 text.
    player.pages[0xC1] = vpdPage(0xC1, "<key>SerialNumber</key><string>\xff\xfe</string>");
    player.pages[0xC0] = pageList("\xC1\xC2");
    run();
    // The list puts 0xC1 first, and with a page size of 200 all of kXml sits in 0xC2; the serial
    // read shows the bad page added no text of its own.
    EXPECT_EQ(serial(), QByteArray("4H7021YX7"));
}

TEST_F(OldiPodInquiryTest, LengthBytesBeyondTheBufferStayInside) {
    FakePlayer& player = system_.attach("/dev/sg3", "sdb", "host6|sg3");
    system_.volumeNames.insert("/dev/sdb", "Player");
    // A list claiming 255 pages, and a page claiming 255 bytes: both end at the buffer's end.
    QByteArray list(255, '\0');
    list[1] = static_cast<char>(0xC0);
    // Byte 3 claims 255 codes, but only 251 fit after the four-byte header in a 255-byte read.
    list[3] = static_cast<char>(0xFF);
    for (int i = 4; i < 255; ++i) {
        list[i] = static_cast<char>(0xC2);
    }
    player.pages[0xC0] = list;
    QByteArray page = vpdPage(0xC2, kXml.left(251));
    page[3] = static_cast<char>(0xFF);
    player.pages[0xC2] = page;
    run();
    // One list read plus one read for each of the 251 codes that fit, all 0xC2; that page's own
    // claim of 255 bytes likewise stops at the buffer.
    EXPECT_EQ(player.askedPages.size(), 1u + 251u);
}

TEST_F(OldiPodInquiryTest, DeviceFailuresAreReportedAndWriteNothing) {
    FakePlayer& player = playerWithXml(kXml, 200);
    player.exclusiveError = 0x2c5;
    EXPECT_NE(run().find("xxxxxxxx ObtainExclusiveAccess failed. (0x000002c5)\n"),
              std::string::npos);
    EXPECT_TRUE(player.askedPages.empty());
    // A failed obtain still leads to one release, and no page is read.
    EXPECT_EQ(player.exclusiveReleased, 1);

    probed_.keepOnly({});
    player.exclusiveError = 0;
    player.noTask = true;
    // A null task is reported and nothing is read from that player.
    EXPECT_NE(run().find("xxxxxxxx CreateSCSITask returned NULL.\n"), std::string::npos);

    probed_.keepOnly({});
    system_.pluginError = 0x10;
    EXPECT_NE(run().find("xxxxxxxx Couldn't create a plugin interface for the io_service_t. "
                         "(0x00000010)\n"),
              std::string::npos);
    probed_.keepOnly({});
    system_.pluginError = 0;
    system_.interfaceError = 13;
    // The interface error prints in decimal, while the plugin error above prints as zero-padded
    // hex.
    EXPECT_NE(run().find("xxxxxxxx Couldn't create SCSI device interface. (13)\n"),
              std::string::npos);
    EXPECT_EQ(serial(), QByteArray("<none>"));
}

// No player is attached to this machine (or none this process may open).
TEST_F(OldiPodInquiryTest, SystemWithoutPlayers) {
    ::testing::internal::CaptureStderr();
    // The no-argument form does not use the fixture's fake system; the check is that nothing lands
    // in the temporary volume.
    getOldIPodFirewireGUID();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("No old iPod devices found.\n"),
              std::string::npos);
    EXPECT_EQ(serial(), QByteArray("<none>"));
}

TEST_F(OldiPodInquiryTest, SerialIsNeverWrittenThroughALink) {
    playerWithXml(kXml, 200);
    velmora::testing::TempFolder elsewhere;
    const QString outside = elsewhere.file("notes.txt");
    velmora::testing::writeFile(outside, "the user's own words");
    // A link sits where the serial file goes: afterwards the outside file keeps its text and the
    // link still points to it.
    ASSERT_TRUE(QFile::link(outside, serialFile()));
    run();
    EXPECT_EQ(velmora::testing::readFile(outside, "<none>"), QByteArray("the user's own words"));
    EXPECT_EQ(QFileInfo(serialFile()).symLinkTarget(), outside);
}
