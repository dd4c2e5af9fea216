#include "platform/ui/window_order.h"

#include <QWidget>

namespace platform::ui {

void showInFront(QWidget& widget)
{
    if (!widget.isWindow()) {
        widget.show();
        widget.raise();
        return;
    }
    if (widget.isMinimized())
        widget.showNormal();
    else
        widget.show();
    widget.raise();
    widget.activateWindow();
}

} // namespace platform::ui
