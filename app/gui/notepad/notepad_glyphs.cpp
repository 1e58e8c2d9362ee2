/*
 * Draws the notepad's icons from strokes and shapes in any colour asked for. notepadIcon() makes
 * one pixmap per size, scales a new painter so that drawGlyph() can keep to its fixed 24-unit
 * coordinates, and gathers the pixmaps in one QIcon. As each pixmap has its own painter,
 * drawGlyph() can leave the pen, brush and composition mode changed.
 */
#include "gui/notepad/notepad_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws a glyph in a 24-unit square.
void drawGlyph(QPainter& p, NotepadGlyph glyph, const QColor& colour) {
    // The width is in glyph units and scales with the icon: 2.0 gives 4 pixels at side 48, where
    // the scale is 2.
    const QPen line(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    switch (glyph) {
        case NotepadGlyph::Save:
            // A diskette: its body with the cut corner, the shutter and the label.
            p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(16.5, 4), QPointF(20, 7.5),
                                     QPointF(20, 20), QPointF(4, 20)}));
            p.drawRect(QRectF(8, 4, 7, 4.5));
            // The brush is set only now, so the body and shutter above stay outlines; the dot is
            // filled and has no outline.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 14.5), 2.6, 2.6);
            break;
        case NotepadGlyph::Delete:
            // A bin: lid, handle, body and two grooves.
            p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            p.drawPolyline(QPolygonF(
                {QPointF(9.5, 6.5), QPointF(9.5, 3.8), QPointF(14.5, 3.8), QPointF(14.5, 6.5)}));
            p.drawPolyline(QPolygonF(
                {QPointF(6, 6.5), QPointF(7.2, 20.5), QPointF(16.8, 20.5), QPointF(18, 6.5)}));
            p.drawLine(QPointF(10.3, 10), QPointF(10.6, 17));
            p.drawLine(QPointF(13.7, 10), QPointF(13.4, 17));
            break;
        case NotepadGlyph::Warning: {
            QPainterPath triangle(QPointF(12, 2.5));
            triangle.lineTo(22.5, 21);
            triangle.lineTo(1.5, 21);
            triangle.closeSubpath();
            // Without a pen the triangle keeps its exact outline, and the whole area is one fill
            // for the mark to be cut from.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(triangle);
            // The mark is cut out of the filled triangle.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            // In Clear mode the colour of pen and brush doesn't matter: what they cover becomes
            // transparent, so the background shows through the mark.
            p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 9), QPointF(12, 14.5));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(12, 17.8), 1.4, 1.4);
            break;
        }
        case NotepadGlyph::Edit:
            // A pencil, point down to the left, over a line.
            p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5),
                                     QPointF(19, 8.5), QPointF(8.5, 19)}));
            p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
            break;
        case NotepadGlyph::Plus:
            p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
            p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
            break;
        case NotepadGlyph::Link:
            // An arrow leaving a box.
            p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(4.5, 4.5), QPointF(4.5, 19.5),
                                      QPointF(19.5, 19.5), QPointF(19.5, 13)}));
            p.drawLine(QPointF(11, 13), QPointF(19.5, 4.5));
            p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
            break;
    }
}

}  // namespace

QIcon notepadIcon(NotepadGlyph glyph, const QColor& colour) {
    QIcon icon;
    // A size between these is made by Qt from one of the pixmaps.
    for (const int side : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        // A new pixmap's content is undefined; the transparent fill clears it and gives it the
        // alpha channel the cut-out mark needs.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit square to the whole pixmap: at side 48, the point (12, 12) lands at
        // (24, 24).
        p.scale(side / 24.0, side / 24.0);
        drawGlyph(p, glyph, colour);
        icon.addPixmap(pixmap);
    }
    return icon;
}
