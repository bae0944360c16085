#pragma once
// Ctrl+W closes the window in front when it has a close box, as on every Linux desktop. The
// main window's File menu holds the key itself; the other windows have no menu to hold it.

#include <QObject>

class QApplication;

namespace velmora::shell {

class CloseKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

void installCloseKey(QApplication& application);

} // namespace velmora::shell
