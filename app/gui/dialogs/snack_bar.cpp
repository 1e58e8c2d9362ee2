/*
 * Floats a notice over a window, follows the window's resizing and lets the user swipe it away.
 * The mouse handlers change dragX_, from which place() shifts the notice and paintEvent fades it.
 * A timer or a long enough swipe deletes it.
 */
#include "gui/dialogs/snack_bar.h"

#include "gui/theme/theme.h"
#include "gui/widgets/display_text.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kSnackBottom = 200;  // the notice's lower edge, from the window's top
constexpr int kSnackMargin = 24;
constexpr int kSwipeDistance = 80;

}  // namespace

SnackBar::SnackBar(const QString& text, int durationMs, QWidget* window)
    : QLabel(displayText(text), window) {
    setObjectName(QStringLiteral("SnackBar"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(14);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // A child gets no event when its parent is resized, so the window's own events are watched.
    window->installEventFilter(this);
    place();
    show();
    raise();
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
}

void SnackBar::place() {
    const QWidget* window = parentWidget();
    const int width = std::max(120, window->width() - 2 * kSnackMargin);
    const int height = heightForWidth(width);
    // A notice 60 high starts at 140; one higher than 200 starts at 0 and reaches below the usual
    // edge.
    setGeometry(kSnackMargin + dragX_, std::max(0, kSnackBottom - height), width, height);
}

void SnackBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A drag of 80 pixels gives half opacity, and 160 or more none.
    const qreal fade = 1.0 - std::min(1.0, std::abs(dragX_) / (2.0 * kSwipeDistance));
    p.setOpacity(fade);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kTeal);
    p.drawRoundedRect(rect(), 10, 10);
    // The label opens its own painter on this widget, so this one must be finished first.
    p.end();
    QLabel::paintEvent(event);
}

void SnackBar::mousePressEvent(QMouseEvent* event) {
    dragging_ = true;
    // Global, because the notice moves under the pointer and local positions would shift with it.
    pressX_ = qRound(event->globalPosition().x());
}

void SnackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    dragX_ = qRound(event->globalPosition().x()) - pressX_;
    place();
    update();
}

void SnackBar::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    if (std::abs(dragX_) >= kSwipeDistance) {
        deleteLater();
        return;
    }
    dragX_ = 0;
    place();
    update();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void showSnackBar(QWidget* window, const QString& text, int durationMs) {
    for (SnackBar* old : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
        // deleteLater waits for the event loop; hiding keeps the old notice from showing together
        // with the new one.
        old->hide();
        old->deleteLater();
    }
    new SnackBar(text, durationMs, window);
}
