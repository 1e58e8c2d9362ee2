/*
 * Lays out a heading, an empty form and a row of two buttons, in that order. Subclasses fill the
 * form through form() and decide in okPressed what confirming means; cancelling rejects the dialog
 * directly.
 */
#include "gui/widgets/form_dialog.h"

#include "core/ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FormDialog::FormDialog(const QString& title, Placement placement, QWidget* parent)
    : OurDialog(parent, placement) {
    setWindowTitle(title);
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    heading->setFont(font);
    column->addWidget(heading);
    form_ = new QVBoxLayout;
    form_->setSpacing(12);
    column->addLayout(form_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(texts::kCancel, this);
    ok_ = new QPushButton(texts::kOk, this);
    // Enter belongs to the fields, which decide what it does.
    cancel_->setAutoDefault(false);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one.
    ok_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The virtual call happens at the click, when the subclass is fully built. Nothing here closes
    // the dialog, so okPressed has to accept it once the input is good.
    connect(ok_, &QPushButton::clicked, this, [this] { okPressed(); });
}
