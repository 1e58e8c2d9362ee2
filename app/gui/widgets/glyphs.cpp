/*
 * Draws the icons as vector shapes in a 24-unit square, in a colour looked up at the time of
 * drawing. glyphIcon wraps an engine in a QIcon; whichever way Qt asks the engine for a picture,
 * the request ends in scaledPixmap, which prepares a transparent pixmap, scales the painter and
 * calls drawGlyph. Some glyphs erase parts of what they have drawn, so they need a pixmap of their
 * own rather than the target's surface.
 */
#include "gui/widgets/glyphs.h"

#include "gui/theme/theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

// Reads the application's palette on each call and keeps nothing. Disabled icons take the same
// colour at 40% opacity, which suits both light and dark backgrounds.
QColor toneColour(IconTone tone, QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    QColor colour = tone == IconTone::AppBar   ? theme::appBarForeground(palette)
                    : tone == IconTone::Button ? palette.color(QPalette::ButtonText)
                                               : palette.color(QPalette::WindowText);
    if (mode == QIcon::Disabled) colour.setAlphaF(0.4f);
    return colour;
}

// A standing figure whose box starts at `top`, `size` high.
void drawPerson(QPainter& p, qreal centreX, qreal top, qreal size) {
    // The head ends at 0.42 of the size and the body starts at 0.52, which leaves a neck gap. For
    // top 2 and size 21 the head is centred at y = 6.62 with radius 4.2, and the shoulders run
    // from 12.92 to a flat base at 20.9.
    p.drawEllipse(QPointF(centreX, top + 0.22 * size), 0.2 * size, 0.2 * size);
    const QRectF body(centreX - 0.38 * size, top + 0.52 * size, 0.76 * size, 0.76 * size);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so this is the
    // upper half of the ellipse.
    p.drawPie(body, 0, 180 * 16);
}

// Clears a margin around a figure drawn next, so overlapping figures stay apart.
void clearAround(QPainter& p, qreal centreX, qreal top, qreal size) {
    p.save();
    // Clear makes the covered pixels transparent whatever the colour, so black is arbitrary and
    // only the pen's width counts: 2.4 reaches 1.2 beyond the figure. The inside is cleared by the
    // caller's brush, which must therefore be set before the call.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 2.4));
    drawPerson(p, centreX, top, size);
    p.restore();
}

// Draws a glyph in a 24-unit square.
void drawGlyph(QPainter& p, Glyph glyph, const QColor& colour) {
    QPen line(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
        case Glyph::Back:
            p.setPen(line);
            p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
            p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
            break;
        case Glyph::Menu:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const qreal y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2.1, 2.1);
            break;
        case Glyph::Copy:
            // Two sheets, the front one hiding the corner of the one behind.
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5, 15.5), QPointF(4, 15.5), QPointF(4, 4),
                                      QPointF(15.5, 4), QPointF(15.5, 5)}));
            p.drawRoundedRect(QRectF(8.5, 8.5, 11.5, 11.5), 1.5, 1.5);
            break;
        case Glyph::Eye:
        case Glyph::EyeOff: {
            // Two curves mirrored about y = 12 form the lids. Control points at y = 5 and 19 pull
            // them to 6.75 and 17.25 in the middle. The path is drawn before a brush is set, so it
            // stays an outline.
            QPainterPath almond(QPointF(1.5, 12));
            almond.cubicTo(5, 5, 19, 5, 22.5, 12);
            almond.cubicTo(19, 19, 5, 19, 1.5, 12);
            p.setPen(QPen(colour, 1.8));
            p.drawPath(almond);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
            if (glyph == Glyph::EyeOff) {
                p.save();
                p.setCompositionMode(QPainter::CompositionMode_Clear);
                p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
                p.restore();
                p.setPen(line);
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
            }
            break;
        }
        case Glyph::Folder:
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolygon(QPolygonF({QPointF(2.5, 6), QPointF(9, 6), QPointF(11, 8.5),
                                     QPointF(21.5, 8.5), QPointF(21.5, 19), QPointF(2.5, 19)}));
            p.drawLine(QPointF(2.5, 11.5), QPointF(21.5, 11.5));
            break;
        case Glyph::Clear:
            // A broom: the handle and a fan of bristles.
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(19.5, 3), QPointF(12.5, 12));
            p.drawPolygon(
                QPolygonF({QPointF(10, 10), QPointF(15, 14), QPointF(11, 21), QPointF(3, 15)}));
            p.drawLine(QPointF(7, 18), QPointF(11, 13));
            break;
        case Glyph::Preview:
            p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawEllipse(QPointF(10, 10), 6, 6);
            p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
            break;
        case Glyph::ArrowDown:
        case Glyph::ArrowUp: {
            p.save();
            // The up arrow is the down arrow turned about the square's centre: (x, y) becomes (24
            // - x, 24 - y), so the tip at (12, 17) lands at (12, 7).
            if (glyph == Glyph::ArrowUp) {
                p.translate(24, 24);
                p.rotate(180);
            }
            p.setPen(QPen(colour, 1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.setPen(line);
            p.drawLine(QPointF(12, 6.5), QPointF(12, 17));
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(12, 17), QPointF(16.5, 12.5)}));
            p.restore();
            break;
        }
        case Glyph::ChevronUp:
        case Glyph::ChevronDown: {
            // The y axis points down, so the smaller value is the higher point. The two chevrons
            // mirror each other about y = 12.
            const qreal tip = glyph == Glyph::ChevronUp ? 8 : 16;
            const qreal ends = glyph == Glyph::ChevronUp ? 15 : 9;
            p.setPen(line);
            p.drawPolyline(QPolygonF({QPointF(6, ends), QPointF(12, tip), QPointF(18, ends)}));
            break;
        }
        case Glyph::Person:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            drawPerson(p, 12, 2, 21);
            break;
        case Glyph::TwoPersons:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // The order matters: the figure behind, then the cleared margin, then the one in
            // front. Clearing later would erase the front figure.
            drawPerson(p, 7.5, 3.5, 17);
            clearAround(p, 16.5, 5.5, 17);
            p.setBrush(colour);
            drawPerson(p, 16.5, 5.5, 17);
            break;
        case Glyph::Crowd:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // Both figures behind are drawn before the single clearing, so the front one cuts its
            // margin out of both.
            drawPerson(p, 5.5, 3, 13);
            drawPerson(p, 18.5, 3, 13);
            clearAround(p, 12, 6.5, 16);
            p.setBrush(colour);
            drawPerson(p, 12, 6.5, 16);
            break;
    }
}

// Paints at the size asked for with the theme's colour of the moment, so the
// icon follows a theme switch without being rebuilt.
class GlyphIconEngine : public QIconEngine {
  public:
    GlyphIconEngine(Glyph glyph, IconTone tone) : glyph_(glyph), tone_(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Goes through a pixmap because the clearing steps, painted straight onto the target,
        // would punch holes in the background.
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The size is taken as logical units and multiplied by the scale: 22 by 22 at scale 2
        // gives 44 by 44 pixels. With the ratio set before the painter opens, the drawing below
        // goes on in logical units.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined, so it has to be filled before drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(size.width(), size.height());
        // Keeps the glyph square and centred in an oblong area: for 30 by 22 the side is 22 and
        // the shift 4 to the right. The scale then maps the 24 units to that side, pen widths
        // included.
        p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
        p.scale(side / 24.0, side / 24.0);
        drawGlyph(p, glyph_, toneColour(tone_, mode));
        return pixmap;
    }

    // QIcon clones its engine when a shared icon is about to be changed; the two enum values are
    // the whole state to carry over.
    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_, tone_); }
    QString key() const override { return QStringLiteral("GlyphIconEngine"); }

  private:
    Glyph glyph_;
    IconTone tone_;
};

}  // namespace

QIcon glyphIcon(Glyph glyph, IconTone tone) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new GlyphIconEngine(glyph, tone));
}
