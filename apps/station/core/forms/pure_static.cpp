/*
 * Builds a label that paints no background of its own, so its parent shows through.
 */
#include "apps/station/core/forms/pure_static.h"

CPureStatic::CPureStatic(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
}
