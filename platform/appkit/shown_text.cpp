#include "platform/appkit/shown_text.h"

#include "platform/appkit/fitted_text.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace velmora::appkit {

void setShownText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString toolTipText(const QString& text) {
    // A tip that does not look like markup is shown as it is, line breaks included.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString actionText(const QString& text) {
    QString doubled = oneLine(text);
    return doubled.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString shownTitle(const QString& title) {
    QString shown;
    shown.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == QLatin1Char('&') && i + 1 < title.size())
            ++i; // a marker, or the first of "&&"
        shown.append(title.at(i));
    }
    return shown;
}

void setShownTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (informative.isEmpty()) {
        box.setInformativeText({});
        return;
    }
    // The informative text has a label of its own that does not follow the box's format: it
    // is made with a blank first and set to plain text before the real text reaches it.
    box.setInformativeText(QStringLiteral(" "));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
}

} // namespace velmora::appkit
