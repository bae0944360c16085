#pragma once

// The welcome window: the local welcome page, and a box deciding whether it shows at start.
// Links that leave the page open in the user's browser.

#include <QDialog>
#include <QUrl>

class QCheckBox;
class QTextBrowser;

namespace velmora::shell {

// The address under key in the bundle information: a relative one names a file among the
// resources; none is an empty URL.
QUrl bundleURL(const QString& key);

class WelcomeWndCtl : public QDialog {
public:
    explicit WelcomeWndCtl(QWidget* parent = nullptr);
    ~WelcomeWndCtl() override;

    static QUrl welcomeURL();
    // Logs the network state; never waits for it.
    static bool isConnected();
    void loadWelcomePage();
    void checkShowStart();
    void clickClose();
    // Follows a link by the link policy; YES when it loaded in the window.
    bool followLink(const QUrl& url);

    QCheckBox* showAtStart() const { return chkShowWelcom_; }
    QTextBrowser* webView() const { return webView_; }

protected:
    // The box shows the stored choice, which Preferences may have reset meanwhile.
    void showEvent(QShowEvent* event) override;

private:
    QTextBrowser* webView_;
    QCheckBox* chkShowWelcom_;
};

} // namespace velmora::shell
