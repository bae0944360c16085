#include "FrontUI/browsers/itunes_view_ctl.h"

#include "FrontUI/access/operations/dispatch.h"

#include <QVBoxLayout>

namespace velmora::browsers {

iTunesViewCtl::iTunesViewCtl()
    : view_(new QWidget),
      library_(access::DeviceDB::create(QString::fromLatin1(access::kLibraryDeviceID),
                                        QStringLiteral("iTunes"), QStringLiteral("iTunes"))) {
    view_->setObjectName(QStringLiteral("iTunesView"));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new SourceListView(QStringLiteral("iTunesCategoryList"), view_);
    layout->addWidget(list_);
}

iTunesViewCtl::~iTunesViewCtl() {
    if (!view_->parent())
        delete view_;
}

void iTunesViewCtl::iTunesDeviceDBGetCategory() {
    list_->showSource(library_);
}

access::CategoryDBPtr iTunesViewCtl::getCategoryDB() const {
    return list_->selectedCategory();
}

void iTunesViewCtl::refreshCurrentView() {
    list_->viewport()->update();
}

} // namespace velmora::browsers
