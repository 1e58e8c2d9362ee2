// Writing the notepad as an Office Open XML workbook (.xlsx): one sheet per
// table, five rows per record (title, field names, field types, values, a
// gap), in the notepad's four cell styles.
#pragma once

#include "core/notepad/notepad.h"
#include "core/notepad/workbook_reader.h"

#include <QByteArray>
#include <QStringList>

// The sheet name of each table, in table order. A spreadsheet refuses some
// names, so a table's name is mapped:
//  1. each of [ ] : * ? / \ and every control character becomes "_";
//  2. an apostrophe at the start or the end becomes "_";
//  3. an empty name becomes "Таблица";
//  4. the name is cut to 31 characters (never inside a surrogate pair);
//  5. a name an earlier sheet already has (compared regardless of case, as
//     the spreadsheet compares them) or the reserved "History" gets " (2)",
//     " (3)", ... with the name cut so that the whole stays within 31 (and
//     no space left before the number).
// A name that needs none of this is kept as it is.
QStringList sheetNamesFor(const std::vector<NotepadTable>& tables);

// The workbook bytes. An empty notepad gives one empty sheet "Sheet1".
// Throws WorkbookError when a value is longer than a cell can hold (32,767
// characters) or the workbook cannot be written.
QByteArray writeNotepadWorkbook(const Notepad& notepad);
