/*
 * Shows the first-start hint once. firstStartupAlert returns at once when the user defaults hold
 * alertDisplayState. Otherwise it lays out the window built by buildCustomAlert, runs it modally,
 * and stores whether "dontShowAgain" was ticked. The OK button ends exec() through OK().
 */
#include "FrontUI/widgets/dialogs/custom_alert.h"

#include "FrontUI/widgets/dialogs/window_descriptions.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/outlets.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/user_defaults.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

namespace velmora::widgets {

using appkit::findOutlet;
using foundation::localizedString;

namespace {

QFont sansSerif(int points, bool bold) {
    // Starting from the system font means only size and weight differ from the rest of the
    // interface.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

// The argument is ignored; the window always comes from buildCustomAlert.
CustomAlert::CustomAlert(const QString&) {
    window_ = buildCustomAlert(nullptr);
    QObject::connect(findOutlet<QPushButton>(window_.data(), QStringLiteral("OKButton_")),
                     &QPushButton::clicked, window_, [this] { OK(); });
}

CustomAlert::~CustomAlert() {
    delete window_.data();
}

void CustomAlert::OK() {
    // done(1) ends the modal exec() with 1, and close() then takes the window off screen.
    window_->done(1);
    window_->close();
}

void CustomAlert::firstStartupAlert() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(alertDisplayState)) {
        return;
    }
    // The frames are given from the bottom-left corner of a 220-high window, and toTopLeft turns
    // them into Qt's top-left coordinates.
    window_->setGeometry(appkit::toTopLeft(QRectF(0, 0, 530, 220), 220));
    // A modal window comes up in the middle of the screen, not at its corner.
    appkit::centreOnScreen(window_.data());
    auto* body = findOutlet<QLabel>(window_.data(), QStringLiteral("messageTextField_"));
    auto* title = findOutlet<QLabel>(window_.data(), QStringLiteral("messageTextFieldPS_"));
    auto* ok = findOutlet<QPushButton>(window_.data(), QStringLiteral("OKButton_"));
    // Hiding the second button leaves OK as the only way out besides closing.
    findOutlet<QPushButton>(window_.data(), QStringLiteral("otherButton_"))->hide();
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setWordWrap(true);
    ok->setDefault(true);

    title->setFont(sansSerif(13, true));
    title->setText(localizedString(QStringLiteral("首次启动提示(大字体)")));
    title->setGeometry(appkit::toTopLeft(QRectF(130, 130, 410, 50), 220));
    title->setWordWrap(true);
    body->setFont(sansSerif(11, false));
    appkit::setShownText(body, localizedString(QStringLiteral("首次启动提示(小字体)")));
    body->setGeometry(appkit::toTopLeft(QRectF(130, 55, 380, 85), 220));

    // The box is created on the first call and found on any later call on the same window, so a
    // repeat does not add a second one.
    auto* check = findOutlet<QCheckBox>(window_.data(), QStringLiteral("dontShowAgain"));
    if (check == nullptr) {
        check = appkit::makeOutlet<QCheckBox>(window_.data(), QStringLiteral("dontShowAgain"),
                                              QRectF(20, 15, 200, 30), 0,
                                              localizedString(QStringLiteral("下次不再提示")));
    }
    window_->setWindowModality(Qt::ApplicationModal);
    window_->exec();

    // The state is stored however the window ended; an unticked box stores false, so the hint
    // shows again at the next start.
    defaults.setObject(check->isChecked(), alertDisplayState);
    defaults.synchronize();
}

} // namespace velmora::widgets
