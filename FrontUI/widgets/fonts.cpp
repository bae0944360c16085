/*
 * Builds a font from the desktop's general system font, hinted sans-serif, at a fractional point
 * size and optionally bold.
 */
#include "FrontUI/widgets/fonts.h"

#include <QFontDatabase>

namespace velmora::widgets {

QFont systemSansFont(qreal pointSize, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace velmora::widgets
