/*
 * Builds the dialogs in code with makeOutlet, naming each child after the outlet its controller
 * looks up with findOutlet, so renaming a child means renaming it in the controller as well.
 * Frames read from the dialog's bottom edge, which is why the buttons sit at y 15 and the messages
 * near the top. The caller owns the dialog that is returned. The backup builder returns the first
 * dialog, and the destination dialog is its child.
 */
#include "FrontUI/widgets/dialogs/window_descriptions.h"

#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace velmora::widgets {

using appkit::makeOutlet;
using foundation::localizedString;

namespace {

// Only the size is set; placing the window is left to the caller or the window system.
QDialog* dialogOfSize(QWidget* parent, int width, int height) {
    auto* dialog = new QDialog(parent);
    dialog->resize(width, height);
    return dialog;
}

} // namespace

QDialog* buildLoadingSheetWindow(QWidget* parent) {
    QDialog* window = dialogOfSize(parent, 360, 90);
    window->setObjectName(QStringLiteral("LoadingSheetWindow"));
    auto* message = makeOutlet<QLabel>(window, QStringLiteral("txtMessage_"),
                                       QRectF(20, 50, 320, 24), appkit::ViewWidthSizable);
    message->setWordWrap(true);
    makeOutlet<QProgressBar>(window, QStringLiteral("indicator"), QRectF(20, 20, 320, 16),
                             appkit::ViewWidthSizable);
    return window;
}

QDialog* buildBackupDevicedialogbox(QWidget* parent) {
    QDialog* first = dialogOfSize(parent, 420, 140);
    first->setObjectName(QStringLiteral("BackupDevicedialogbox"));
    first->setWindowTitle(localizedString(QStringLiteral("Backup")));
    auto* message = makeOutlet<QLabel>(
        first, QStringLiteral("messageText"), QRectF(20, 70, 380, 50), appkit::ViewWidthSizable,
        localizedString(QStringLiteral("Back up the contents of the device to your computer?")));
    message->setWordWrap(true);
    // The checkbox and the destination dialog's labels take flag 0 or width flags; the buttons
    // take ViewMinXMargin, as the others here do.
    makeOutlet<QCheckBox>(first, QStringLiteral("checkBtn_"), QRectF(20, 15, 180, 30), 0,
                          localizedString(QStringLiteral("Do not ask again")));
    makeOutlet<QPushButton>(first, QStringLiteral("cancelBtn_"), QRectF(210, 15, 90, 30),
                            appkit::ViewMinXMargin, localizedString(QStringLiteral("Cancel")));
    auto* proceed = makeOutlet<QPushButton>(first, QStringLiteral("continueBtn_"),
                                            QRectF(310, 15, 90, 30), appkit::ViewMinXMargin,
                                            localizedString(QStringLiteral("Continue")));
    proceed->setDefault(true);

    // A QDialog with a parent is still its own window. Parenting it to the first dialog means
    // deleting the first dialog deletes this one too.
    QDialog* destination = dialogOfSize(first, 420, 170);
    destination->setObjectName(QStringLiteral("backupDesWin_"));
    destination->setWindowTitle(localizedString(QStringLiteral("Backup")));
    makeOutlet<QLabel>(destination, QStringLiteral("desMessage"), QRectF(20, 130, 380, 24),
                       appkit::ViewWidthSizable,
                       localizedString(QStringLiteral("Back up the device to:")));
    auto* rows = makeOutlet<QWidget>(destination, QStringLiteral("desButton_"),
                                     QRectF(20, 60, 380, 64), appkit::ViewWidthSizable);
    // The group belongs to the rows widget, and selectedRow finds it there with findChild.
    auto* group = new QButtonGroup(rows);
    const QString titles[] = {localizedString(QStringLiteral("iTunes library")),
                              localizedString(QStringLiteral("A folder on this computer"))};
    for (int row = 0; row < 2; ++row) {
        auto* radio = new QRadioButton(titles[row], rows);
        // These are plain top-left coordinates inside the 64-high rows widget: row 0 spans 0 to 28
        // and row 1 spans 32 to 60.
        radio->setGeometry(0, row * 32, 380, 28);
        // Each id equals its row index, which is the number clickDesOKBtn compares with 0.
        group->addButton(radio, row);
    }
    // Row 0 starts checked, so pressing OK without choosing picks the iTunes library.
    group->button(0)->setChecked(true);
    makeOutlet<QPushButton>(destination, QStringLiteral("desCancelBtn_"), QRectF(210, 15, 90, 30),
                            appkit::ViewMinXMargin, localizedString(QStringLiteral("Cancel")));
    auto* ok =
        makeOutlet<QPushButton>(destination, QStringLiteral("desOKBun_"), QRectF(310, 15, 90, 30),
                                appkit::ViewMinXMargin, localizedString(QStringLiteral("OK")));
    ok->setDefault(true);
    return first;
}

QDialog* buildCustomAlert(QWidget* parent) {
    QDialog* window = dialogOfSize(parent, 530, 220);
    window->setObjectName(QStringLiteral("CustomAlert"));
    // The application's picture beside the text, as on any alert.
    auto* icon = makeOutlet<QLabel>(window, QStringLiteral("iconView_"), QRectF(40, 90, 64, 64), 0);
    // When the application has no window icon, the style's information icon stands in.
    const QIcon picture = QApplication::windowIcon().isNull()
                              ? window->style()->standardIcon(QStyle::SP_MessageBoxInformation)
                              : QApplication::windowIcon();
    icon->setPixmap(picture.pixmap(64, 64));
    // Both labels start empty; firstStartupAlert sets their fonts, texts and frames.
    makeOutlet<QLabel>(window, QStringLiteral("messageTextFieldPS_"), QRectF(130, 130, 410, 50), 0);
    makeOutlet<QLabel>(window, QStringLiteral("messageTextField_"), QRectF(130, 55, 380, 85), 0);
    makeOutlet<QPushButton>(window, QStringLiteral("OKButton_"), QRectF(420, 15, 90, 30), 0,
                            localizedString(QStringLiteral("OK")));
    // This button has no text; firstStartupAlert hides it.
    makeOutlet<QPushButton>(window, QStringLiteral("otherButton_"), QRectF(320, 15, 90, 30), 0);
    return window;
}

int selectedRow(const QWidget* radioRows) {
    // findChild searches all descendants and returns the first group found. A null widget or a
    // widget with no group gives -1, and so does a group with no checked button.
    const auto* group = radioRows ? radioRows->findChild<QButtonGroup*>() : nullptr;
    return group ? group->checkedId() : -1;
}

} // namespace velmora::widgets
