/*
 * Shows modal message boxes, progress screens and short floating notices. A message box runs its
 * own event loop and records an answer that the caller reads once the loop ends, whereas a
 * progress screen is fed from outside and merely notes that a cancel was asked for. A notice is a
 * child of its window: it follows the window's size through an event filter and deletes itself
 * after a timeout or a wide enough swipe. Showing a new notice first clears away the earlier one.
 */
#include "message_dialog.h"

#include "my_app.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The bar has this fixed range, so totals larger than an int still fit.
constexpr int kProgressSteps = 1000;
constexpr int kSnackBottom = 200;  // the notice's lower edge, from the window's top
constexpr int kSnackMargin = 24;
constexpr int kSwipeDistance = 80;

QLabel* headline(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Only the pair "\r\n" is replaced; a lone "\r" passes through. The caller's string is left
// unchanged.
QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// ---- MessageDialog ----

MessageDialog::MessageDialog(const MessageRequest& message, QWidget* parent)
    : OurDialog(parent, Placement::TopCentre) {
    setWindowTitle(message.title);
    setMinimumWidth(400);
    setMaximumWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    column->addWidget(headline(message.title, 20, this));
    if (message.text) {
        auto* text = new QLabel(displayText(*message.text), this);
        text->setObjectName(QStringLiteral("MessageText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        // Error texts are worth copying into a support request.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wide enough for the longest line, so short texts are not broken up.
        int longest = 0;
        for (const QString& line : text->text().split('\n')) {
            longest = std::max(longest, text->fontMetrics().horizontalAdvance(line));
        }
        // The 4 extra pixels keep the longest line from wrapping, and the cap leaves room inside
        // the 640-pixel dialog. A longest line of 300 pixels gives a minimum of 304; one of 900
        // gives 560 and wraps.
        text->setMinimumWidth(std::min(560, longest + 4));
        column->addWidget(text);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (message.cancelText) {
        cancel_ = new QPushButton(*message.cancelText, this);
        connect(cancel_, &QPushButton::clicked, this, [this] { finish(kAnswerCancel); });
        buttons->addWidget(cancel_);
    }
    ok_ = new QPushButton(message.okText, this);
    ok_->setObjectName(QStringLiteral("OKMesBut"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { finish(kAnswerOk); });
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    ok_->setFocus();
}

// exec() blocks until finish() has run, so the answer is already stored when it is read here.
QString MessageDialog::ask(const MessageRequest& message, QWidget* parent) {
    MessageDialog dialog(message, parent);
    dialog.exec();
    return dialog.answer();
}

// Escape arrives here and not at a button. Without a cancel button it counts as OK, so a caller
// that offered no choice cannot get kAnswerCancel back.
void MessageDialog::reject() {
    finish(cancel_ ? kAnswerCancel : kAnswerOk);
}

void MessageDialog::finish(const QString& answer) {
    // Stored before done(), which ends the event loop that ask() is waiting in.
    answer_ = answer;
    done(answer == kAnswerOk ? Accepted : Rejected);
}

// ---- ProgressScreen ----

ProgressScreen::ProgressScreen(const ProgressOptions& options, QWidget* parent)
    : OurDialog(parent, Placement::TopCentre) {
    setMinimumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(16);
    auto* text = new QLabel(options.text, this);
    text->setObjectName(QStringLiteral("ProgressText"));
    QFont font = text->font();
    font.setPixelSize(20);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    if (options.determinate) {
        bar_ = new QProgressBar(this);
        bar_->setRange(0, kProgressSteps);
        bar_->setValue(0);
        column->addWidget(bar_);
    }
    if (options.cancellable) {
        cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
        connect(cancel_, &QPushButton::clicked, this, &ProgressScreen::requestCancel);
        column->addWidget(cancel_, 0, Qt::AlignRight);
    }
}

void ProgressScreen::setProgress(qint64 done, qint64 total) {
    // An indeterminate screen has no bar, and a total of zero would divide by zero below; both
    // calls are ignored.
    if (!bar_ || total <= 0) return;
    // Multiplying first in 64 bits keeps the fraction: 3 of 8 gives 3000 / 8 = 375 steps. The
    // clamp turns 9 of 8 into a full bar and a negative count into an empty one.
    bar_->setValue(static_cast<int>(std::clamp(done, qint64{0}, total) * kProgressSteps / total));
}

void ProgressScreen::reject() {
    // The operation closes this screen; Escape can only ask it to stop.
    if (cancel_) requestCancel();
}

// Sets a flag for the running operation to poll and leaves the screen open. The disabled button
// shows that the request was taken. Both ways in require cancel_ to exist.
void ProgressScreen::requestCancel() {
    cancelRequested_ = true;
    cancel_->setEnabled(false);
}

// ---- SnackBar ----

SnackBar::SnackBar(const QString& text, int durationMs, QWidget* window)
    : QLabel(displayText(text), window) {
    setObjectName(QStringLiteral("SnackBar"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(14);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // Lets eventFilter see the window's resizes, which a child widget is not told about itself.
    window->installEventFilter(this);
    place();
    show();
    raise();
    // With this as the context, the timer is dropped if a swipe or a newer notice deletes the
    // label first.
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
}

// Anchors the lower edge, so longer texts grow upwards. In a window 800 wide the label is 752
// wide; at a height of 48 it starts at y = 152, and one taller than 200 starts at 0. A window too
// narrow for the margins still gets a 120-pixel label.
void SnackBar::place() {
    const QWidget* window = parentWidget();
    const int width = std::max(120, window->width() - 2 * kSnackMargin);
    const int height = heightForWidth(width);
    setGeometry(kSnackMargin + dragX_, std::max(0, kSnackBottom - height), width, height);
}

void SnackBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The background fades with the distance dragged: half opaque at 80 pixels, the point where a
    // release dismisses the notice, and gone at 160.
    const qreal fade = 1.0 - std::min(1.0, std::abs(dragX_) / (2.0 * kSwipeDistance));
    p.setOpacity(fade);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kTeal);
    p.drawRoundedRect(rect(), 10, 10);
    // The base class opens its own painter on this widget, so this one must end first. The text is
    // therefore drawn without the fade.
    p.end();
    QLabel::paintEvent(event);
}

void SnackBar::mousePressEvent(QMouseEvent* event) {
    dragging_ = true;
    // Screen coordinates are used because the label moves under the pointer; positions relative to
    // the label would shift with every step of the drag.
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
    // A drag of 80 pixels or more to either side dismisses the notice; a shorter one lets it jump
    // back to its place.
    if (std::abs(dragX_) >= kSwipeDistance) {
        deleteLater();
        return;
    }
    dragX_ = 0;
    place();
    update();
}

// Observes the resize without consuming it, so the window still handles the event.
bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void showSnackBar(QWidget* window, const QString& text, int durationMs) {
    for (SnackBar* old : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
        // Hidden at once, because deleteLater() takes effect after control returns to the event
        // loop and the old text would show beside the new one until then.
        old->hide();
        old->deleteLater();
    }
    // No pointer is kept: the window owns the label as its child, and the label's own timer
    // deletes it.
    new SnackBar(text, durationMs, window);
}
