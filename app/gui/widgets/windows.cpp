/*
 * Positions dialogs and pages against the main window, found by climbing parentWidget() past any
 * dialogs in between. A dialog sizes itself on show, then is placed, and an event filter on the
 * main window places it again while it is visible. A page takes the main window's geometry on each
 * show and does not follow later moves.
 */
#include "gui/widgets/windows.h"

#include "gui/widgets/app_bar.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// ---- Windows ----

OurDialog::OurDialog(QWidget* parent, Placement placement)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), placement_(placement) {
    setModal(true);
}

namespace {

// The application's main window, when `widget` is one of its windows.
QWidget* rootWindow(QWidget* widget) {
    while (widget && widget->parentWidget()) widget = widget->parentWidget();
    return widget;
}

}  // namespace

void OurDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Must come before place(), which centres by the dialog's final width and height.
    adjustSize();
    // Placed on the main window even when another dialog opened it.
    QWidget* root = rootWindow(parentWidget());
    // A dialog shown again under the same main window keeps its existing filter.
    if (root && root != root_) {
        root_ = root;
        root->installEventFilter(this);
    }
    place();
}

bool OurDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        place();
    }
    return QDialog::eventFilter(watched, event);
}

void OurDialog::place() {
    QWidget* root = root_;
    QRect area = root ? root->geometry() : QRect();
    // Without a main window, or after it was destroyed (root_ is then null), the screen's free
    // area serves instead.
    if (area.isEmpty() && screen()) area = screen()->availableGeometry();
    const int x = area.x() + (area.width() - width()) / 2;
    const int y = placement_ == Placement::TopCentre ? area.y() + 24
                                                     : area.y() + (area.height() - height()) / 2;
    // For an area at (100, 50) of 1000 by 700, a centred 400 by 200 dialog goes to (400, 300). One
    // 800 high would get y = 0, above the area, so y is held at 50.
    move(x, std::max(area.y(), y));
}

void OurDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    // A one-pixel outline reaches one pixel past the given width and height; the shrunken
    // rectangle keeps its right and bottom edges inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

OurPage::OurPage(const QString& title, QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(kWindowTitle);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    appBar_ = new AppBar(title, true, this);
    column->addWidget(appBar_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(24, 20, 24, 20);
    body_->setSpacing(12);
    column->addLayout(body_, 1);
    connect(appBar_, &AppBar::backPressed, this, &QDialog::reject);
}

void OurPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Pages cover the application's main window, even when a dialog opened them.
    if (QWidget* root = rootWindow(parentWidget())) setGeometry(root->geometry());
}

QWidget* topWindowFor(QWidget* fallback) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return fallback ? fallback->window() : nullptr;
}
