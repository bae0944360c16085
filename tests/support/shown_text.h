#pragma once
// What a label or a tool tip puts on screen: Qt reads a text that looks like markup as rich
// text unless told otherwise, so a name holding "<b>" would be shown bold, without its tags.

#include <QLabel>
#include <QString>
#include <QTextEdit>

#include "support/qt_print.h"

namespace velmora::testing {

inline QString renderedMarkup(const QString& html) {
    QTextEdit reader;
    reader.setHtml(html);
    return reader.toPlainText();
}

inline QString shownText(const QLabel* label) {
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? renderedMarkup(label->text()) : label->text();
}

inline QString shownToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? renderedMarkup(tip) : tip;
}

} // namespace velmora::testing
