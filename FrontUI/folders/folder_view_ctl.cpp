#include "FrontUI/folders/folder_view_ctl.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace velmora::folders {

FolderViewCtl::FolderViewCtl() : view_(new QWidget) {
    view_->setObjectName(QStringLiteral("FolderView"));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    path_ = new QLabel(view_);
    path_->setObjectName(QStringLiteral("pathControl"));
    path_->setContentsMargins(6, 4, 6, 4);
    list_ = new QListWidget(view_);
    list_->setObjectName(QStringLiteral("folderList"));
    list_->setAlternatingRowColors(true);
    list_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(path_);
    layout->addWidget(list_);
}

FolderViewCtl::~FolderViewCtl() {
    if (!view_->parent())
        delete view_;
}

void FolderViewCtl::setDisplay(int mode) {
    viewMode_ = mode == 0 ? QStringLiteral("ListView") : QStringLiteral("IconView");
}

void FolderViewCtl::folderLoadNewPath(const QString& path) {
    curDirectory_ = path;
    reloadCurrentDirectory();
}

void FolderViewCtl::reloadCurrentDirectory() {
    path_->setText(QDir::toNativeSeparators(curDirectory_));
    list_->clear();
    const QDir folder(curDirectory_);
    list_->addItems(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                     QDir::DirsFirst | QDir::Name | QDir::IgnoreCase));
}

void FolderViewCtl::selectRowByName(const QString& name) {
    const auto found = list_->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        list_->setCurrentItem(found.front());
}

} // namespace velmora::folders
