#pragma once
// A plain-text map of what the application's windows show, for driving it from outside
// (xdotool journeys under a virtual screen): windows, named widgets, buttons, tabs and the
// visible rows of item views, each with its rectangle in screen coordinates. Written only when
// VELMORA_UI_MAP names a file.

#include <QString>

class QApplication;
class QWidget;

namespace velmora::appkit {

// One line per element, fields separated by tabs; titles as shown (no mnemonic markers):
//   window  <title> x y w h
//   widget  <objectName> <class> x y w h
//   button  <objectName> <text> <checked 0/1> x y w h
//   label   <objectName> <text> x y w h
//   menu    <menu bar's objectName> <title> x y w h
//   menuitem <menu's title> <text> x y w h      (open menus only)
//   tab     <tab bar's objectName> <index> <text> x y w h
//   item    <view's objectName> <row> <column> <depth> <text> x y w h
QString describeWindows();

// Rewrites the file every 300 ms while its content changes; does nothing without the variable.
void installUiMapFromEnvironment(QApplication& application);

} // namespace velmora::appkit
