/*
 * Copies paths between UTF-8 and the task record's fixed 32-bit character fields, and resets a
 * record.
 */
#include "platform/media/task_item.h"

#include <QString>

#include <cstring>

namespace velmora::media {

void InitTaskItem(TaskItem* task) {
    std::memset(task, 0, sizeof *task);
    task->nSubtitleID = kNoSubtitle;
}

bool setTaskPath(char32_t* field, int units, const std::string& utf8) {
    // Zeroed first, so a failure leaves the field empty and a success leaves terminator and
    // padding.
    std::memset(field, 0, sizeof(char32_t) * units);
    const QString text = QString::fromUtf8(utf8);
    // QString puts U+FFFD at bad UTF-8, so bytes that do not come back the same were not UTF-8.
    if (text.toUtf8() != QByteArray::fromStdString(utf8))
        return false;
    const std::u32string wide = text.toStdU32String();
    // Filling every unit leaves no terminator, and an embedded NUL would cut the path for
    // taskPath.
    if (int(wide.size()) >= units || wide.find(U'\0') != std::u32string::npos)
        return false;
    std::memcpy(field, wide.data(), wide.size() * sizeof(char32_t));
    return true;
}

std::optional<std::string> taskPath(const char32_t* field, int units) {
    int length = 0;
    while (length < units && field[length] != 0)
        ++length;
    if (length == units)
        return std::nullopt;
    for (int i = 0; i < length; ++i)
        if (field[i] > 0x10FFFF || (field[i] >= 0xD800 && field[i] <= 0xDFFF))
            return std::nullopt;
    return QString::fromUcs4(field, length).toStdString();
}

} // namespace velmora::media
