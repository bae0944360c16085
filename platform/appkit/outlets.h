#pragma once
// Windows built in code: each child carries its outlet's name as objectName and is found by
// it; frames are given as the descriptions give them, from the parent's bottom-left.

#include "platform/appkit/geometry.h"

#include <QRectF>
#include <QString>
#include <QWidget>

namespace velmora::appkit {

// The descendant of that class and name, or null.
template <class T> T* findOutlet(const QObject* root, const QString& name) {
    return root == nullptr ? nullptr : root->findChild<T*>(name);
}

// Makes a child of the parent named after its outlet, placed at the bottom-left frame (the
// parent already has its size) and resized with the parent by the mask.
template <class T, class... Args>
T* makeOutlet(QWidget* parent, const QString& name, const QRectF& bottomLeftFrame, int mask,
              Args&&... args) {
    auto* child = new T(std::forward<Args>(args)..., parent);
    child->setObjectName(name);
    child->setGeometry(toTopLeft(bottomLeftFrame, parent->height()));
    setAutoresizingMask(child, mask);
    return child;
}

} // namespace velmora::appkit
