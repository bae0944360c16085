/*
 * Builds the welcome dialog: a read-only text browser showing the page named in the bundle
 * information, a check box tied to the "show at start" user default, and a Close button. The
 * constructor loads the page once. Each show the application asks for re-reads the stored choice
 * into the box. Closing reloads the page, hides the dialog and queues a closed notification for an
 * idle moment. Clicked links never load on their own: followLink keeps same-page anchors and links
 * the policy allows in the browser, and hands the rest to the desktop.
 */
#include "FrontUI/shell/welcome.h"

#include "FrontUI/shell/requests.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QNetworkInformation>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace velmora::shell {

namespace {
// The key is shared by the constructor, showEvent and checkShowStart, so the box and the stored
// choice stay in step.
const QString kShowAtStart = QStringLiteral("isLoadWelcomeWindowAtStart");
}

WelcomeWndCtl::WelcomeWndCtl(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Welcome"));
    setWindowTitle(QStringLiteral("Welcome to Tessaway"));
    resize(640, 480);
    webView_ = new QTextBrowser(this);
    webView_->setObjectName(QStringLiteral("webView_"));
    // With link following off, every anchor click reaches followLink and the link policy instead
    // of loading directly.
    webView_->setOpenLinks(false);
    connect(webView_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { followLink(url); });
    chkShowWelcom_ = new QCheckBox(
        foundation::localizedString(QStringLiteral("Show this window when Tessaway starts")), this);
    chkShowWelcom_->setChecked(
        foundation::UserDefaults::standardUserDefaults().boolForKey(kShowAtStart));
    connect(chkShowWelcom_, &QCheckBox::clicked, this, [this] { checkShowStart(); });
    auto* close = new QPushButton(foundation::localizedString(QStringLiteral("Close")), this);
    connect(close, &QPushButton::clicked, this, [this] { clickClose(); });
    auto* row = new QHBoxLayout;
    row->addWidget(chkShowWelcom_);
    row->addStretch();
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(webView_, 1);
    layout->addLayout(row);
    // Runs after webView_ exists, since loading sets its source.
    loadWelcomePage();
}

void WelcomeWndCtl::showEvent(QShowEvent* event) {
    // Only a show the application asked for re-reads the stored value; a spontaneous one, sent by
    // the window system, keeps what the box shows.
    if (!event->spontaneous())
        chkShowWelcom_->setChecked(
            foundation::UserDefaults::standardUserDefaults().boolForKey(kShowAtStart));
    QDialog::showEvent(event);
}

WelcomeWndCtl::~WelcomeWndCtl() {
    foundation::logMessage(QStringLiteral("Welcome wnd dealloc"));
}

QUrl WelcomeWndCtl::welcomeURL() {
    return bundleURL(QStringLiteral("WelcomeWebURL"));
}

QUrl bundleURL(const QString& key) {
    // Example: a relative value such as "welcome/index.html" becomes a local file under the
    // resources folder; a value with a scheme comes back unchanged.
    const QString address = foundation::infoDictionary().value(key).toString();
    // No address is no page: never the resources folder itself.
    if (address.isEmpty())
        return {};
    const QUrl url(address);
    // A relative address names a page among the resources.
    if (url.isRelative())
        return QUrl::fromLocalFile(QDir(foundation::resourcesFolder()).filePath(address));
    return url;
}

bool WelcomeWndCtl::isConnected() {
    bool connected = false;
    // If no backend offering reachability can be loaded, or there is no instance, the answer stays
    // false; the result is logged as 1 or 0.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        if (const QNetworkInformation* info = QNetworkInformation::instance())
            connected = info->reachability() == QNetworkInformation::Reachability::Online;
    foundation::logMessage(QStringLiteral("connect status: %1").arg(connected ? 1 : 0));
    return connected;
}

void WelcomeWndCtl::loadWelcomePage() {
    isConnected();
    webView_->setSource(welcomeURL());
}

void WelcomeWndCtl::checkShowStart() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The choice is stored on every click and synchronized at once rather than left for later.
    defaults.setObject(chkShowWelcom_->isChecked(), kShowAtStart);
    defaults.synchronize();
}

void WelcomeWndCtl::clickClose() {
    // Reloading before hiding makes the next show start at the welcome page, not wherever the user
    // had navigated.
    loadWelcomePage();
    hide();
    // The notification carries no object and no user info, and goes out once the queue is idle,
    // not inside this click.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {QStringLiteral("WelcomeWndCtlDidClosedNotification"), nullptr, {}},
        foundation::PostingStyle::PostWhenIdle);
}

bool WelcomeWndCtl::followLink(const QUrl& link) {
    // Resolving against the shown page makes a bare "#intro" the shown page plus that fragment;
    // with fragments removed both sides match, so the link counts as the same page.
    const QUrl url = webView_->source().resolved(link);
    // A place on the shown page does not leave it.
    const bool samePage =
        url.adjusted(QUrl::RemoveFragment) == webView_->source().adjusted(QUrl::RemoveFragment);
    if (samePage || welcomeLinkPolicy(url, welcomeURL()) == LinkPolicy::LoadInWindow) {
        webView_->setSource(url);
        return true;
    }
    // Anything else goes to the desktop handler, and the answer is false whether or not that
    // handler opened it.
    QDesktopServices::openUrl(url);
    return false;
}

} // namespace velmora::shell
