#include "platform/appkit/tooltip_style.h"

#include <QApplication>
#include <QStyleFactory>

namespace velmora::appkit {

int ToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) {
        return kToolTipDelayMs;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void installToolTipDelay(QApplication& application) {
    if (dynamic_cast<ToolTipDelayStyle*>(QApplication::style()) != nullptr) {
        return;
    }
    // The proxy owns its base, so it cannot take the style the application owns.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    application.setStyle(new ToolTipDelayStyle(base));
}

} // namespace velmora::appkit
