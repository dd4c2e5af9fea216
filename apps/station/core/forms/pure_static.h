#pragma once

#include <QLabel>

// A static text drawn without a background of its own, over whatever its parent paints below it
// (a picture background). Qt repaints the parent under the text first, so a new text leaves no
// trace of the previous one, and the background may change or the text move at any time.
class CPureStatic : public QLabel {
public:
    explicit CPureStatic(QWidget* parent);
};
