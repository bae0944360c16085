#pragma once
// Text from outside (device, track, album, playlist and file names, paths, tool output) is
// shown as written: never read as markup, never given a mnemonic. Qt reads a label's or a tool
// tip's text as rich text when it looks like markup (an <img> tag loads the file it names) and
// takes an '&' in an action's or button's title for a mnemonic; every view shows such text
// through these.

#include <QString>

class QLabel;
class QMessageBox;

namespace velmora::appkit {

// The label shows the text literally.
void setShownText(QLabel* label, const QString& text);

// A tool tip that reads as the text.
QString toolTipText(const QString& text);

// A menu item's title showing the text on one line with every '&' kept.
QString actionText(const QString& text);

// What a menu or button shows for a title: single '&' markers gone, "&&" read as '&'.
QString shownTitle(const QString& title);

// The box shows its message and informative text (none when empty) literally.
void setShownTexts(QMessageBox& box, const QString& text, const QString& informative = {});

} // namespace velmora::appkit
