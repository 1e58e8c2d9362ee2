/*
 * Builds one form for three backup runs, with the mode deciding which of four fields exist. A
 * field the mode leaves out stays null in fields_, and the accessors and okPressed test for that.
 * Once the visible fields are filled, okPressed hands their text to processDubl and closes the
 * dialog if it returns true; otherwise the input stays for another try.
 */
#include "gui/duplication/dubl_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

struct FieldInfo {
    const char* label;
    int maxLength;
    bool hidden;
    const char* emptyError;
};

// Indexed by DublDialog::Field, so the rows must keep the enum's order: Pin, Puk, PasPhr, Request.
const FieldInfo kFields[] = {
    {"ПИН", 255, true, "Необходимо ввести ПИН"},
    {"PUK", 255, true, "Необходимо ввести PUK"},
    {"Парольная фраза резервной копии", 30, true, "Необходимо ввести парольную фразу"},
    {"Запрос на резервирование", 255, false, "Необходимо ввести запрос на резервирование"},
};

// createRequest shows Pin and PasPhr, acceptDubl adds Puk, and acceptRequest shows all four.
bool shownIn(DublMode mode, DublDialog::Field field) {
    switch (field) {
        case DublDialog::Puk:
            return mode != DublMode::createRequest;
        case DublDialog::Request:
            return mode == DublMode::acceptRequest;
        case DublDialog::Pin:
        case DublDialog::PasPhr:
            break;
    }
    return true;
}

QString titleOf(DublMode mode) {
    switch (mode) {
        case DublMode::createRequest:
            return QStringLiteral("Создать запрос");
        case DublMode::acceptRequest:
            return QStringLiteral("Получить данные");
        case DublMode::acceptDubl:
            break;
    }
    return QStringLiteral("Записать данные");
}

}  // namespace

DublDialog::DublDialog(DublMode mode, ScreenContext& context, AppSession& session, QWidget* parent)
    : GroupFormDialog(titleOf(mode), parent), mode_(mode), context_(context), session_(session) {
    GroupTextField* previous = nullptr;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!shownIn(mode, static_cast<Field>(i))) continue;
        const FieldInfo& entry = kFields[i];
        const QString label = QString::fromUtf8(entry.label);
        auto* field = new GroupTextField(label, label, entry.maxLength, this);
        if (entry.hidden) field->edit()->setEchoMode(QLineEdit::Password);
        form()->addWidget(field);
        fields_[i] = field;
        // Enter moves on to the next field; in the last one it sends the form.
        if (previous) {
            // Links the last field shown to this one, skipping those left out: in createRequest,
            // Enter goes from Pin straight to PasPhr.
            connect(previous->edit(), &QLineEdit::returnPressed, field,
                    [field] { field->setFocus(); });
        }
        previous = field;
    }
    // Pin and PasPhr appear in every mode, so previous is set here and the focus call below has
    // its field.
    connect(previous->edit(), &QLineEdit::returnPressed, this, &DublDialog::okPressed);
    fields_[Pin]->setFocus();
}

QLineEdit* DublDialog::edit(Field which) const {
    return fields_[which] ? fields_[which]->edit() : nullptr;
}

QString DublDialog::error(Field which) const {
    return fields_[which] ? fields_[which]->error() : QString();
}

QString DublDialog::text(Field which) const {
    return fields_[which] ? fields_[which]->text() : QString();
}

void DublDialog::okPressed() {
    bool valid = true;
    // Fields left out are skipped, not counted as empty; otherwise createRequest could never pass
    // without a PUK.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i]) continue;
        const bool empty = fields_[i]->text().isEmpty();
        fields_[i]->showError(empty ? QString::fromUtf8(kFields[i].emptyError) : QString());
        valid = valid && !empty;
    }
    if (!valid) return;
    // text() gives a null string for a field the mode leaves out, so processDubl gets all four
    // members in every mode.
    const DublDialogInput input{text(Pin), text(Puk), text(PasPhr), text(Request)};
    if (processDubl(context_, session_, mode_, input)) accept();
}

bool showDublDialog(ScreenContext& context, AppSession& session, DublMode mode, QWidget* parent) {
    DublDialog dialog(mode, context, session, topWindowFor(parent));
    return dialog.exec() == QDialog::Accepted;
}
