/*
 * Collects four secrets and hands them to DublCardButPress, closing as accepted once that call
 * returns true. Both the button and Enter in the last field lead to okPressed, which stops while a
 * field is empty. Alongside the form, eventFilter reports mouse presses on the title and in the
 * fields to taps_; when taps_ answers a title press with true, the backup page opens over this
 * one.
 */
#include "gui/duplication/dubl_card_page.h"

#include "core/duplication/dubl_actions.h"
#include "gui/duplication/dubl_card_page_new.h"
#include "gui/duplication/tile_column.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/fields.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxFieldLength = 255;

// Paired by position with the Field enum and fields_: index 2 is DublPuk in all three, so a
// reordering must be made in each.
const char* const kLabels[] = {"PUK основного ТАЛУН", "ПИН основного ТАЛУН", "PUK дубля ТАЛУН",
                               "ПИН дубля ТАЛУН"};

}  // namespace

DublCardPage::DublCardPage(ScreenContext& context, AppSession& session, QWidget* parent)
    : OurPage(QStringLiteral("Сделать дубликат"), parent), context_(context), session_(session) {
    auto* form = new TileColumn(this);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const QString label = QString::fromUtf8(kLabels[i]);
        fields_[i] = new PasswordField(label, label, kMaxFieldLength, this);
        // The press arrives at the inner line edit, not at the PasswordField around it, so the
        // filter sits there and eventFilter compares with the same edit().
        fields_[i]->edit()->installEventFilter(this);
        form->column()->addWidget(fields_[i]);
    }
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // An auto-default button in a dialog is pressed by Enter in a line edit, which would send the
    // form from the first field.
    ok_->setAutoDefault(false);
    ok_->setMinimumSize(120, 36);
    form->column()->addWidget(ok_, 0, Qt::AlignLeft);
    body()->addWidget(form);
    body()->addStretch();

    // The first label found under the app bar serves as the title, so the bar must already hold
    // one here.
    title_ = appBar()->findChild<QLabel*>();
    title_->installEventFilter(this);

    // Enter moves on to the next field; in the last one it sends the form.
    for (size_t i = 0; i + 1 < fields_.size(); ++i) {
        PasswordField* next = fields_[i + 1];
        connect(fields_[i], &PasswordField::returnPressed, next, [next] { next->setFocus(); });
    }
    connect(fields_.back(), &PasswordField::returnPressed, this, &DublCardPage::okPressed);
    connect(ok_, &QPushButton::clicked, this, &DublCardPage::okPressed);
    fields_[MainPuk]->setFocus();
}

// Only listens: returning false lets the press go on to its widget, so a field still takes the
// cursor. A field other than the main PIN counts as an ordinary tap.
bool DublCardPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return OurPage::eventFilter(watched, event);
    if (watched == title_) {
        // Opened once the press is handled, not inside it.
        if (taps_.titleTap()) {
            QMetaObject::invokeMethod(this, &DublCardPage::openBackupPage, Qt::QueuedConnection);
        }
    } else if (watched == fields_[MainPin]->edit()) {
        taps_.pinFieldTap();
    } else {
        taps_.otherTap();
    }
    return false;
}

void DublCardPage::openBackupPage() {
    // exec() blocks until the backup page closes; its result is not used, and this page stays
    // open.
    DublCardPageNew page(context_, session_, this);
    page.exec();
}

void DublCardPage::okPressed() {
    taps_.otherTap();
    bool valid = true;
    // Runs through all fields without stopping at the first empty one, so that each missing entry
    // gets its message at once and a filled one loses its old message.
    for (size_t i = 0; i < fields_.size(); ++i) {
        const bool empty = fields_[i]->text().isEmpty();
        fields_[i]->showError(empty ? QStringLiteral("Необходимо ввести ") +
                                          QString::fromUtf8(kLabels[i])
                                    : QString());
        valid = valid && !empty;
    }
    if (!valid) return;
    const DublCardInput input{fields_[MainPuk]->text(), fields_[MainPin]->text(),
                              fields_[DublPuk]->text(), fields_[DublPin]->text()};
    if (DublCardButPress(context_, session_, input)) accept();
}
