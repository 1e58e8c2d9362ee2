/*
 * Stacks tool buttons in a scroll area with hidden scroll bars, between two arrow buttons that
 * move it in short animated steps. Buttons join through addButton(); each resize and show then
 * compares the height they need with the height there is, and shows or hides both arrows together.
 */
#include "gui/workspace/tool_column.h"

#include "gui/widgets/glyphs.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kToolScrollStep = 40;
constexpr int kToolScrollMs = 100;

}  // namespace

ToolColumn::ToolColumn(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto arrow = [this](Glyph glyph, int delta) {
        auto* button = new QToolButton(this);
        button->setIcon(glyphIcon(glyph));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        // Clicking an arrow leaves the keyboard focus where it was, for instance in the form.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(18);
        connect(button, &QToolButton::clicked, this, [this, delta] { scrollBy(delta); });
        return button;
    };
    up_ = arrow(Glyph::ChevronUp, -kToolScrollStep);
    down_ = arrow(Glyph::ChevronDown, kToolScrollStep);
    area_ = new QScrollArea(this);
    // A frame to scroll, not a control: no Tab stop of its own.
    area_->setFocusPolicy(Qt::NoFocus);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidgetResizable(true);
    auto* inner = new QWidget;
    buttons_ = new QVBoxLayout(inner);
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->setSpacing(4);
    buttons_->addStretch();
    area_->setWidget(inner);
    column->addWidget(up_);
    column->addWidget(area_, 1);
    column->addWidget(down_);
    setFixedWidth(44);
}

QToolButton* ToolColumn::addButton(const QIcon& icon, const QString& toolTip) {
    auto* button = new QToolButton;
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // The layout's last item is the stretch that pushes the buttons to the top. Inserting at
    // count() - 1 keeps it last: the first button goes to index 0, the second to 1.
    buttons_->insertWidget(buttons_->count() - 1, button);
    return button;
}

void ToolColumn::scrollBy(int delta) {
    QScrollBar* bar = area_->verticalScrollBar();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kToolScrollMs);
    // No start value is set, so the animation begins at the current position. The target is held
    // in the bar's range: from 20, a step of -40 ends at 0.
    animation->setEndValue(std::clamp(bar->value() + delta, bar->minimum(), bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolColumn::updateArrows() {
    // Visible arrows take 2 * 18 = 36 pixels from the viewport; adding them back gives the same
    // answer in both states. With buttons needing 120 in a column of 130, hidden arrows give 130
    // and shown ones 94 + 36 = 130, so they do not flicker.
    const bool tooShort = area_->widget()->minimumSizeHint().height() >
                          area_->viewport()->height() + (up_->isVisible() ? 36 : 0);
    up_->setVisible(tooShort);
    down_->setVisible(tooShort);
}

void ToolColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateArrows();
}

void ToolColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is false for the arrows until the column is on screen, so the check is repeated
    // here.
    updateArrows();
}
