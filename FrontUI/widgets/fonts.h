#pragma once
// The artwork's "Lucida Grande" and "Helvetica" are the desktop's own sans-serif here.

#include <QFont>

namespace velmora::widgets {

QFont systemSansFont(qreal pointSize, bool bold = false);

} // namespace velmora::widgets
