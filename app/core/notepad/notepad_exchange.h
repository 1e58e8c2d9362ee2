// The notepad's exchange with a spreadsheet workbook: export asks where to
// save and writes every value in the clear (the file is the user's alone,
// mode 0600); import replaces the notepad's tables as a whole, or leaves
// them as they were when anything in the file does not fit.
//
// Layout of a sheet, record j in rows 5j to 5j + 4 (n fields):
//   5j      column 0: the title (field 1's value), merged over 0..n-2 when n >= 3
//   5j + 1  columns 0..n-2: names of fields 2..n
//   5j + 2  columns 0..n-2: their types, "Текст", "Ссылка" or "Скрытое"
//   5j + 3  columns 0..n-2: their values
//   5j + 4  empty
// On import a name cell may be blank (it gives an empty name, as a field
// with an empty name exports), but it must be there when its column is used.
#pragma once

#include "core/notepad/notepad.h"
#include "core/notepad/workbook_reader.h"

class AppSession;
class ScreenContext;

// The tables a workbook's sheets hold; throws WorkbookError with one of the
// layout's messages ("Ошибка заголовка записи", ...) when a sheet does not fit.
std::vector<NotepadTable> tablesFromSheets(const std::vector<WorkbookSheet>& sheets);

// Builds the workbook, asks where to save it and writes it there (missing
// folders created, an existing file replaced only once the new one is
// complete). False when the user chose no file. Throws WorkbookError.
bool ExportNote(ScreenContext& context, const Notepad& notepad);

// Asks for a workbook and replaces the notepad's tables with its content,
// marking the notepad changed. False when the user chose no file. Throws
// WorkbookError; the notepad is then untouched.
bool ImportNote(ScreenContext& context, Notepad& notepad);

// "Экспорт Блокнота": the PIN or the notepad password first, then
// ExportNote, with the outcome shown. True when a file was written.
bool callExportNote(ScreenContext& context, AppSession& session, const Notepad& notepad);

// "Импорт Блокнота": ImportNote with the outcome shown. True when the
// notepad was replaced.
bool callImportNote(ScreenContext& context, Notepad& notepad);
