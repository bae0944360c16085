#pragma once
// Localised texts by key. The tables are property-list dictionaries from key to text in
// the resources, "l10n/<language>.plist" (for example "l10n/zh_CN.plist", "l10n/en.plist"),
// tried in the order of the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), then
// English.

#include <QString>

namespace velmora::foundation {

// The text of the key in the first table that has it; the key itself when none has.
QString localizedString(const QString& key);

} // namespace velmora::foundation
