#pragma once
// The application's tool tips wait three seconds before they show.

#include <QProxyStyle>

class QApplication;

namespace velmora::appkit {

constexpr int kToolTipDelayMs = 3000;

class ToolTipDelayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Wraps the application's style (a fresh copy of it, which the proxy owns); widgets with a
// style of their own keep it.
void installToolTipDelay(QApplication& application);

} // namespace velmora::appkit
