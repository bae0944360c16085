// The welcome window offscreen: its page, the start-up box, Close, and where links go. The
// desktop is replaced by URL handlers, so no browser is ever started.

#include "FrontUI/shell/welcome.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QNetworkInformation>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

const QString kShowAtStart = QStringLiteral("isLoadWelcomeWindowAtStart");
const QStringList kSchemes = {QStringLiteral("file"), QStringLiteral("http"),
                              QStringLiteral("https"), QStringLiteral("mailto")};

// Resources of our own holding the given bundle information and a two-page site.
class WelcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = qgetenv("VELMORA_RESOURCES");
        qputenv("VELMORA_RESOURCES", resources.path().toUtf8());
        QDir(resources.path()).mkpath(QStringLiteral("WelcomeWebPage"));
        for (const char* page : {"welcome.html", "support.html"}) {
            QFile file(resources.filePath(QStringLiteral("WelcomeWebPage/") + page));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("<p id=top>") + page + "</p><a href=\"#top\">up</a>");
        }
        setAddress(QStringLiteral("WelcomeWebPage/welcome.html"));
        // The recorder's own source is the last URL handed to the desktop.
        for (const QString& scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &desktop, "setSource");
    }
    void TearDown() override {
        for (const QString& scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        qputenv("VELMORA_RESOURCES", saved);
    }
    void setAddress(const QString& address) {
        QVariantMap info{{QStringLiteral("CFBundleName"), QStringLiteral("Velmora")}};
        if (!address.isEmpty())
            info.insert(QStringLiteral("WelcomeWebURL"), address);
        ASSERT_TRUE(
            foundation::writePropertyList(resources.filePath(QStringLiteral("Info.plist")), info));
    }
    QUrl local(const char* page) const {
        return QUrl::fromLocalFile(resources.filePath(QStringLiteral("WelcomeWebPage/") + page));
    }

    QTemporaryDir resources;
    QByteArray saved;
    QTextBrowser desktop;
};

TEST_F(WelcomeTest, ShowsThePageNamedByTheBundleAndOnlyThat) {
    WelcomeWndCtl window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Tessaway"));
    EXPECT_EQ(window.webView()->source(), local("welcome.html"));
    EXPECT_TRUE(window.webView()->toPlainText().contains(QLatin1String("welcome.html")));

    setAddress(QStringLiteral("https://example.org/welcome/"));
    EXPECT_EQ(WelcomeWndCtl::welcomeURL(), QUrl(QStringLiteral("https://example.org/welcome/")));
    // Without an address there is no page at all, never the resources folder itself.
    setAddress(QString());
    EXPECT_TRUE(WelcomeWndCtl::welcomeURL().isEmpty());
    WelcomeWndCtl empty;
    EXPECT_TRUE(empty.webView()->toPlainText().isEmpty());
}

TEST_F(WelcomeTest, LinksLeavingThePageGoToTheDesktopAndCloseGoesBackToTheStart) {
    WelcomeWndCtl window;
    // A named place on the page stays in the window.
    EXPECT_TRUE(window.followLink(QUrl(QStringLiteral("#top"))));
    EXPECT_TRUE(desktop.source().isEmpty());
    // Another page, resolved against the shown one, opens on the desktop; the window stays.
    EXPECT_FALSE(window.followLink(QUrl(QStringLiteral("support.html"))));
    EXPECT_EQ(desktop.source(), local("support.html"));
    EXPECT_EQ(window.webView()->source().adjusted(QUrl::RemoveFragment), local("welcome.html"));
    // Folders and videos load in the window.
    EXPECT_TRUE(window.followLink(QUrl(QStringLiteral("https://example.org/news/"))));
    EXPECT_TRUE(window.followLink(QUrl(QStringLiteral("https://example.org/intro.mov"))));
    EXPECT_EQ(window.webView()->source(), QUrl(QStringLiteral("https://example.org/intro.mov")));
    EXPECT_EQ(desktop.source(), local("support.html"));

    int closed = 0;
    auto& centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(this, QStringLiteral("WelcomeWndCtlDidClosedNotification"), nullptr,
                       [&closed](const foundation::Notification&) { ++closed; });
    window.show();
    window.clickClose();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.webView()->source(), local("welcome.html"));
    EXPECT_EQ(closed, 0); // queued for when the loop is idle
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    centre.removeObserver(this);
}

TEST_F(WelcomeTest, TheBoxReadsAndWritesTheStartUpSettingAtOnce) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(false, kShowAtStart);
    {
        WelcomeWndCtl window;
        EXPECT_FALSE(window.showAtStart()->isChecked());
        window.showAtStart()->click();
        EXPECT_TRUE(defaults.boolForKey(kShowAtStart));
        window.showAtStart()->click();
        EXPECT_FALSE(defaults.boolForKey(kShowAtStart));
    }
    defaults.setObject(true, kShowAtStart);
    WelcomeWndCtl window;
    EXPECT_TRUE(window.showAtStart()->isChecked());
}

TEST_F(WelcomeTest, TheNetworkTestNeverWaits) {
    // Work queued before the test must still be waiting after it: no loop ran inside.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    WelcomeWndCtl::isConnected();
    const bool connected = WelcomeWndCtl::isConnected();
    EXPECT_FALSE(ran);
    // Only a network known to be online counts; an unknown state is no connection.
    const QNetworkInformation* info = QNetworkInformation::instance();
    EXPECT_EQ(connected, info && info->reachability() == QNetworkInformation::Reachability::Online);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace velmora::shell
