/*
 * Paints the buttons and size hints by hand, taking accent colours from the theme namespace and
 * the rest from the widget's palette. State is not stored here: the paint code asks Qt whether the
 * widget is down, checked, focused or enabled, so a repaint is enough to show a change. The
 * gradient button and the switch draw themselves whole, while the centred-lines button and the
 * check box let the style draw one part and lay out the remainder over it. Clicking, toggling and
 * signals stay with the Qt base classes, apart from Enter on the gradient button.
 */
#include "gui/widgets/buttons.h"

#include "gui/theme/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

// ---- Buttons ----

OurGradientButton::OurGradientButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    QFont font = this->font();
    font.setPixelSize(20);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves; paintEvent reads underMouse() and would
    // otherwise show a stale hover tint.
    setAttribute(Qt::WA_Hover);
}

QSize OurGradientButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 56, metrics.height() + 28};
}

void OurGradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width falls outside. The widest border, 3 with
    // focus, reaches 1.5 outwards and ends exactly at the widget's edge instead of being cut off.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (isDown() || underMouse()) {
        QColor fill = theme::kTeal;
        // A pressed button is usually under the mouse as well, so the press tint is tested first
        // and wins over the hover tint.
        fill.setAlphaF(isDown() ? 0.28f : 0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(frame, 8, 8);
    }
    QLinearGradient edge(frame.topLeft(), frame.topRight());
    edge.setColorAt(0, theme::kSecondary);
    edge.setColorAt(1, theme::kTeal);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), hasFocus() ? 3.0 : 2.0));
    p.drawRoundedRect(frame, 8, 8);
    if (hasFocus()) {
        // A second, inner line shows the keyboard focus without a new colour.
        p.setPen(QPen(QBrush(edge), 1.0, Qt::DotLine));
        p.drawRoundedRect(frame.adjusted(5, 5, -5, -5), 5, 5);
    }
    // The link colour is replaced for a disabled button, because the border looks the same in both
    // states and the text has to show the difference.
    QColor textColour = palette().color(QPalette::Link);
    if (!isEnabled()) textColour = palette().color(QPalette::Disabled, QPalette::WindowText);
    p.setPen(textColour);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void OurGradientButton::keyPressEvent(QKeyEvent* event) {
    // Return is the main key and Enter the one on the keypad. The base class presses on them only
    // for default or auto-default buttons, so they are handled here and not passed on; Space still
    // goes to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    // QAbstractButton is not checkable by itself; without this a click would leave isChecked()
    // false and the thumb would never move.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The thumb's focus ring (radius 14) stays inside the widget at both ends of
// the track, so a focused switch is never clipped.
QSize ToggleSwitch::sizeHint() const {
    // The thumb's centre lies at x = 15 when off and x = 43 when on, at y = 15. With the ring's
    // radius of 14 that covers 1 to 57 across and 1 to 29 down, so a change to the track or the
    // radius needs a new size here.
    return {58, 30};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(11, 8, 36, 14);
    const qreal radius = 10;
    const QPointF thumb(isChecked() ? track.right() - 4 : track.left() + 4, track.center().y());
    QColor trackColour = isChecked() ? theme::kSecondary : palette().color(QPalette::Mid);
    trackColour.setAlphaF(isChecked() ? 0.5f : 1.0f);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, 7, 7);
    // Drawn after the track and before the thumb, so the thumb covers the ring's middle and leaves
    // a halo.
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.35f);
        p.setBrush(ring);
        p.drawEllipse(thumb, radius + 4, radius + 4);
    }
    p.setBrush(isChecked() ? theme::kSecondary : QColor(0xF5, 0xF5, 0xF5));
    p.setPen(QPen(QColor(0, 0, 0, 50), 1));
    p.drawEllipse(thumb, radius - 1, radius - 1);
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setUnderline(true);
    setFont(font);
}

void CentredLinesButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the bevel comes from the style; asking for the whole button would also draw its own
    // label under ours.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // With no flags the line breaks count, so the width is that of the widest line and the height
    // that of all lines.
    const QSize textSize = fontMetrics().size(0, text());
    const bool withIcon = !icon().isNull();
    constexpr int kGap = 6;
    const int blockWidth = textSize.width() + (withIcon ? iconSize().width() + kGap : 0);
    // QRect::center() rounds down for an even width, hence the 1. In a content 200 wide starting
    // at 0, an 80 wide text with a 20 wide icon makes a block of 106: x = 99 + 1 - 53 = 47, the
    // text runs from 73 to 153, and 47 is left free on both sides.
    int x = content.center().x() + 1 - blockWidth / 2;
    if (withIcon) {
        const QRect place(QPoint(x, content.center().y() + 1 - iconSize().height() / 2),
                          iconSize());
        icon().paint(&painter, place, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconSize().width() + kGap;
    }
    painter.setPen(option.palette.color(QPalette::ButtonText));
    // The rectangle is as wide as the widest line, so centring in it places shorter lines around
    // the same axis without moving the block.
    painter.drawText(QRect(x, content.top(), textSize.width(), content.height()), Qt::AlignCenter,
                     text());
}

void OurCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The label control fills the rectangle it is given, so a copy gets the contents' part; the
    // untouched option is still needed to locate the indicator below.
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawControl(QStyle::CE_CheckBoxLabel, label);

    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const QColor ink = option.palette.color(QPalette::WindowText);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(
        QPen(hasFocus() ? ink : ink.lighter(isEnabled() ? 100 : 60), hasFocus() ? 2 : 1.5));
    painter.setBrush(isChecked() ? QBrush(theme::kTeal) : option.palette.base());
    painter.drawRoundedRect(square, 3, 3);
    if (isChecked()) {
        // The tick's points are fractions of the square, so it grows with the style's indicator.
        // For a 16 pixel box at 0 the square runs from 1.5 to 14.5, and the tick goes from (4.36,
        // 8) down to (6.96, 11.25) and up to (11.9, 4.75).
        QPainterPath tick;
        tick.moveTo(square.left() + square.width() * 0.22, square.center().y());
        tick.lineTo(square.left() + square.width() * 0.42,
                    square.bottom() - square.height() * 0.25);
        tick.lineTo(square.right() - square.width() * 0.2, square.top() + square.height() * 0.25);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
}
