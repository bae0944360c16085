#include "FrontUI/browsers/device_view_ctl.h"

#include <QVBoxLayout>

namespace velmora::browsers {

DeviceViewCtl::DeviceViewCtl() : view_(new QWidget) {
    view_->setObjectName(QStringLiteral("DeviceView"));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new SourceListView(QStringLiteral("deviceCategoryList"), view_);
    layout->addWidget(list_);
}

DeviceViewCtl::~DeviceViewCtl() {
    if (!view_->parent())
        delete view_;
}

void DeviceViewCtl::deviceChanged(const access::DeviceDBPtr& device) {
    device_ = device;
    list_->showSource(device);
}

void DeviceViewCtl::nilLoading() {
    deviceChanged(nullptr);
}

access::CategoryDBPtr DeviceViewCtl::getCategoryDB() const {
    return list_->selectedCategory();
}

void DeviceViewCtl::changeBackToCategory(const access::CategoryDBPtr& category) {
    for (int row = 0; row < list_->count(); ++row) {
        list_->setCurrentRow(row);
        if (list_->selectedCategory() == category)
            return;
    }
}

void DeviceViewCtl::refreshCurrentView() {
    list_->viewport()->update();
}

} // namespace velmora::browsers
