// Colours that painted widgets keep in their own palette, so that they follow
// a theme switched at run time.
#pragma once

#include <QPalette>

class QEvent;
class QWidget;

// Sets one role of the widget's palette, unless it holds that colour already
// (a change would trigger another palette change event).
void setRoleIfDifferent(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
// The widget's or the application's palette changed.
bool isPaletteChange(const QEvent* event);
