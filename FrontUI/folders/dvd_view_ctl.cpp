#include "FrontUI/folders/dvd_view_ctl.h"

#include "platform/foundation/localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora::folders {

DVDViewCtl::DVDViewCtl() : view_(new QWidget) {
    view_->setObjectName(QStringLiteral("DVDView"));
    auto* layout = new QVBoxLayout(view_);
    message_ = new QLabel(foundation::localizedString(QStringLiteral("No video DVD")), view_);
    message_->setObjectName(QStringLiteral("dvdMessage"));
    message_->setAlignment(Qt::AlignCenter);
    layout->addWidget(message_);
}

DVDViewCtl::~DVDViewCtl() {
    if (!view_->parent())
        delete view_;
}

void DVDViewCtl::adjustItemView() {
    message_->adjustSize();
}

} // namespace velmora::folders
