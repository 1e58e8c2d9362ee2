/*
 * Moves the notepad between memory and a workbook file. Export passes a PIN or password check,
 * builds the workbook bytes and writes them to the chosen path; import reads a file, turns each
 * sheet into a table of five-row records and replaces the notepad's tables once everything has
 * parsed. A WorkbookError raised on the way travels up to withProgress, which shows it, and the
 * raw file bytes are wiped before it passes.
 */
#include "core/notepad/notepad_exchange.h"

#include "core/notepad/progress_scope.h"
#include "core/notepad/secret_wipe.h"
#include "core/notepad/workbook_writer.h"
#include "core/passwords/pas_modes.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace {

// Title, names, types and values sit at offsets 0 to 3 of a record and the fifth row is not read,
// so records start at rows 0, 5, 10 and so on.
constexpr int kRowsPerRecord = 5;

using Row = std::map<int, QString>;

// One sheet's cells as the layout asks for them.
class SheetCells {
  public:
    explicit SheetCells(const WorkbookSheet& sheet) : sheet_(sheet) {}

    // Rows up to the last one holding a value; blank rows after it do not count.
    int rowCount() const {
        // Goes from the highest row down. Gaps count: values in rows 0 and 7 alone give 8.
        for (auto row = sheet_.rows.rbegin(); row != sheet_.rows.rend(); ++row) {
            for (const auto& [column, text] : row->second) {
                if (!text.isEmpty()) return row->first + 1;
            }
        }
        return 0;
    }

    // Cells of a row up to its last one; a row beyond the sheet has none.
    int cellCount(int row) const {
        const Row* cells = find(row);
        // The highest column key plus one, so gaps count and, unlike in rowCount, so does a
        // trailing empty cell: keys 0 and 3 give 4.
        return cells && !cells->empty() ? cells->rbegin()->first + 1 : 0;
    }

    // Null means the cell is absent; a cell that exists with no text gives an empty string.
    // recordAt relies on the difference for field names.
    const QString* cell(int row, int column) const {
        const Row* cells = find(row);
        if (!cells) return nullptr;
        const auto found = cells->find(column);
        return found == cells->end() ? nullptr : &found->second;
    }

    bool holdsValue(int row, int column) const {
        const QString* text = cell(row, column);
        return text && !text->isEmpty();
    }

  private:
    const Row* find(int row) const {
        const auto found = sheet_.rows.find(row);
        return found == sheet_.rows.end() ? nullptr : &found->second;
    }

    // Held by reference, so the sheet must outlive this object.
    const WorkbookSheet& sheet_;
};

NotepadRecord recordAt(const SheetCells& cells, int j) {
    // A wholly blank block between two records fails here too, since rowCount drops blank rows
    // just at the end of the sheet.
    if (!cells.holdsValue(j, 0)) throw WorkbookError(QStringLiteral("Ошибка заголовка записи"));
    NotepadRecord record;
    record.fields.emplace_back(QStringLiteral("Название"), *cells.cell(j, 0),
                               NotepadColumnType::TypeText);
    const int names = cells.cellCount(j + 1);
    if (names != cells.cellCount(j + 2)) {
        throw WorkbookError(
            QStringLiteral("Не совпадает количество столбцов в типах и именах полей"));
    }
    // A value beyond the last name and type still belongs to a column, which
    // then lacks its name: it is reported rather than dropped.
    const int columns = std::max(names, cells.cellCount(j + 3));
    // With two names, two types and three values, columns is 3 and k = 2 reaches the missing name
    // error. A column blank in all three rows is skipped.
    for (int k = 0; k < columns; ++k) {
        if (!cells.holdsValue(j + 1, k) && !cells.holdsValue(j + 2, k) &&
            !cells.holdsValue(j + 3, k)) {
            continue;
        }
        const QString* name = cells.cell(j + 1, k);
        // Tests presence, not content: an empty name cell passes, whereas the type must hold text.
        if (!name) throw WorkbookError(QStringLiteral("Не задано название поля"));
        if (!cells.holdsValue(j + 2, k)) throw WorkbookError(QStringLiteral("Не задан тип поля"));
        const auto type = columnTypeFromText(*cells.cell(j + 2, k));
        if (!type) throw WorkbookError(QStringLiteral("Неверный тип поля"));
        const QString* value = cells.cell(j + 3, k);
        record.fields.emplace_back(*name, value ? *value : QString(), *type);
    }
    return record;
}

// Writes the file so that only the user can read it; an existing file is
// replaced only by a complete new one.
void writePrivateFile(const QString& path, const QByteArray& bytes) {
    const auto failure = [&](const QString& reason) {
        return WorkbookError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, reason));
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        throw failure(QStringLiteral("не удаётся создать папку «%1»").arg(info.absolutePath()));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw failure(file.errorString());
    // Set before any bytes go in, because open() has already created the temporary file on disk.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // On a short write commit() is not reached, so QSaveFile drops the temporary file and the
    // target keeps its old contents.
    if (file.write(bytes) != bytes.size() || !file.commit()) throw failure(file.errorString());
}

// Runs an export or import under the progress screen; its failure is shown
// in a message, its success as a short notice.
bool withProgress(ScreenContext& context, const QString& done,
                  const std::function<bool()>& action) {
    ProgressScope progress(context);
    bool finished = false;
    try {
        finished = action();
    } catch (const WorkbookError& error) {
        // Closed first so that the message does not appear while the progress screen is still up.
        progress.close();
        showError(context, error.message());
        return false;
    }
    progress.close();
    // False without an exception means the file chooser was dismissed, which calls for neither a
    // notice nor an error.
    if (finished) context.showSnackBar(done, kSnackBarDurationMs);
    return finished;
}

}  // namespace

std::vector<NotepadTable> tablesFromSheets(const std::vector<WorkbookSheet>& sheets) {
    std::vector<NotepadTable> tables;
    for (const WorkbookSheet& sheet : sheets) {
        const SheetCells cells(sheet);
        NotepadTable table{sheet.name, {}};
        const int rows = cells.rowCount();
        // A last record without its trailing rows is still read: nine rows give j = 0 and 5.
        for (int j = 0; j < rows; j += kRowsPerRecord) table.records.push_back(recordAt(cells, j));
        tables.push_back(std::move(table));
    }
    return tables;
}

bool ExportNote(ScreenContext& context, const Notepad& notepad) {
    // Built before the path is asked for, so a cancelled chooser has to wipe it as well.
    QByteArray bytes = writeNotepadWorkbook(notepad);
    const auto path = context.saveFile(QStringLiteral("Выберите куда сохранить файл"),
                                       QStringLiteral("quorvin_note.xlsx"), std::nullopt);
    if (!path) {
        wipe(bytes);
        return false;
    }
    try {
        writePrivateFile(*path, bytes);
    } catch (const WorkbookError&) {
        // Caught just to wipe the bytes; the rethrow leaves the message to withProgress.
        wipe(bytes);
        throw;
    }
    wipe(bytes);
    return true;
}

bool ImportNote(ScreenContext& context, Notepad& notepad) {
    const auto path = context.openFile(QStringLiteral("Выберите файл для импорта"));
    if (!path) return false;
    QByteArray file = readWorkbookFile(*path);
    std::vector<NotepadTable> tables;
    try {
        tables = tablesFromSheets(readWorkbook(file));
    } catch (const WorkbookError&) {
        wipe(file);
        throw;
    }
    wipe(file);
    // The notepad is first touched here, so a file that fails to parse leaves the old tables in
    // place. The import replaces them and does not merge.
    notepad.tables = std::move(tables);
    notepad.isChanged = true;
    return true;
}

bool callExportNote(ScreenContext& context, AppSession& session, const Notepad& notepad) {
    // The check follows the notepad's own policy: its separate password if it has one, otherwise
    // the PIN.
    const PasMode mode = notepad.policyMode == NotepadPolicyMode::ModePolicyNote
                             ? PasMode::ModePasNote
                             : PasMode::ModePIN;
    // Comes before the progress screen and before any workbook bytes exist, so a refusal leaves
    // nothing to clean up.
    if (!showPinValidate(context, session, mode, true)) return false;
    return withProgress(context, QStringLiteral("Блокнот успешно экспортирован"),
                        [&] { return ExportNote(context, notepad); });
}

bool callImportNote(ScreenContext& context, Notepad& notepad) {
    return withProgress(context, QStringLiteral("Блокнот успешно импортирован"),
                        [&] { return ImportNote(context, notepad); });
}
