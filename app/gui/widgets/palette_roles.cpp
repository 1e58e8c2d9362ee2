/*
 * Lets a widget recompute its colours inside its own palette-change handler: once they match,
 * nothing is set and the chain of change events ends.
 */
#include "gui/widgets/palette_roles.h"

#include <QEvent>
#include <QWidget>

void setRoleIfDifferent(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (widget->palette().color(role) == colour) return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

bool isPaletteChange(const QEvent* event) {
    return event->type() == QEvent::PaletteChange ||
           event->type() == QEvent::ApplicationPaletteChange;
}
