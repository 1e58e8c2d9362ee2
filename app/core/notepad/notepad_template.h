// The record template: the fields a new record starts with, kept in the
// preferences store under "defNoteRecord" as one JSON text per field.
#pragma once

#include "core/notepad/notepad.h"

#include <optional>

inline constexpr char kDefNoteRecordKey[] = "defNoteRecord";

// The stored template, or the built-in one ("Название", "Комментарий",
// "Ссылка", "Скрытая информация") when nothing is stored. nullopt when a
// stored entry is not a valid field: the action that wanted it stops.
std::optional<NotepadRecord> getDefaultRecord();

// "Название", "Комментарий", "Ссылка" and "Скрытая информация".
NotepadRecord builtInRecordTemplate();

// Stores the template's fields, in order, replacing the previous list.
void setDefaultRecord(const NotepadRecord& record);
