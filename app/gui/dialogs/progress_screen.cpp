/*
 * Shows a text with an optional bar and cancel button while an operation runs. The operation
 * pushes its progress in through setProgress and has to poll cancelRequested(), since cancelling
 * sets a flag and stops nothing by itself.
 */
#include "gui/dialogs/progress_screen.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// QProgressBar counts in int, which a qint64 total may not fit, so progress is scaled to this
// range.
constexpr int kProgressSteps = 1000;
}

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
    if (!bar_ || total <= 0) return;
    // Multiplying before dividing keeps the fraction: 1500 of 6000 gives 1500 * 1000 / 6000 = 250,
    // where dividing first would give 0.
    bar_->setValue(static_cast<int>(std::clamp(done, qint64{0}, total) * kProgressSteps / total));
}

void ProgressScreen::reject() {
    // The operation closes this screen; Escape can only ask it to stop.
    if (cancel_) requestCancel();
}

// Needs cancel_ to exist, which both callers ensure.
void ProgressScreen::requestCancel() {
    cancelRequested_ = true;
    cancel_->setEnabled(false);
}
