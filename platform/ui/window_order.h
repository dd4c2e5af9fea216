#pragma once

class QWidget;

namespace platform::ui {

// Shows a window at the top of the window order with the keyboard focus, restored first when it
// was minimised; it does not stay above other windows afterwards. A child widget is only shown and
// raised among its siblings. GUI thread only.
void showInFront(QWidget& widget);

} // namespace platform::ui
