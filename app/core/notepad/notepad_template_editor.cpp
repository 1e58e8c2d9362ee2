/*
 * Holds the editable state of the record template: names, types and a message per field, plus a
 * changed flag that decides whether closing has to ask or store. Edits set the flag, and closing
 * with "ОК" checks the names before handing the template to setDefaultRecord. Focus and scroll
 * wishes are left in members for the next drawing, which takes each of them once.
 */
#include "core/notepad/notepad_template_editor.h"

#include "core/notepad/notepad_questions.h"
#include "core/notepad/notepad_template.h"

#include <utility>

NotepadTemplateEditor::NotepadTemplateEditor(const NotepadRecord& record, bool changed)
    : isChanged_(changed) {
    for (const NotepadRecordField& field : record.fields)
        entries_.push_back({field.name, field.type, {}});
}

std::optional<int> NotepadTemplateEditor::takeFocusRequest() {
    return std::exchange(focus_, std::nullopt);
}

bool NotepadTemplateEditor::takeScrollToEnd() {
    return std::exchange(scrollToEnd_, false);
}

void NotepadTemplateEditor::setName(int index, const QString& name) {
    Entry& field = entry(index);
    // Setting the same text again must not count as an edit, or closing would ask about changes
    // nobody made.
    if (field.name == name) return;
    field.name = name;
    if (!name.isEmpty()) field.error.clear();
    isChanged_ = true;
}

void NotepadTemplateEditor::setType(int index, NotepadColumnType type) {
    if (!canChangeType(index) || entry(index).type == type) return;
    entry(index).type = type;
    isChanged_ = true;
}

void NotepadTemplateEditor::callAddNotepadColumn() {
    entries_.push_back({QString(), NotepadColumnType::TypeText, {}});
    isChanged_ = true;
    // Taken after the push, so it is the new field's index: with four fields before, the focus
    // goes to 4.
    focus_ = fieldCount() - 1;
    scrollToEnd_ = true;
}

void NotepadTemplateEditor::callDeleteField(int index) {
    if (!canDeleteField(index) || index >= fieldCount()) return;
    entries_.erase(entries_.begin() + index);
    isChanged_ = true;
}

bool NotepadTemplateEditor::callReturn(ScreenContext& context) {
    return !isChanged_ ||
           askNotepadQuestion(context, QStringLiteral("Удалить внесённые изменения в шаблон?"));
}

bool NotepadTemplateEditor::returnRecord() {
    if (!isChanged_) return true;
    std::optional<int> firstError;
    // The loop runs through all fields even after a failure, so that every empty name gets its
    // message and old messages go away; the focus goes to the first failing field.
    for (int i = 0; i < fieldCount(); ++i) {
        Entry& field = entry(i);
        field.error =
            field.name.isEmpty() ? QStringLiteral("Поле не может быть пустым") : QString();
        if (!field.error.isEmpty() && !firstError) firstError = i;
    }
    if (firstError) {
        focus_ = firstError;
        return false;
    }
    setDefaultRecord(getEditRecord());
    return true;
}

NotepadRecord NotepadTemplateEditor::getEditRecord() const {
    NotepadRecord record;
    for (const Entry& field : entries_)
        record.fields.emplace_back(field.name, QString(), field.type);
    return record;
}
