/*
 * Turns the notepad into the bytes of an .xlsx workbook with libxlsxwriter, which writes to a
 * path, so the result takes a detour through a private temporary folder. Sheet names are settled
 * for all tables first. Then each record becomes a block of rows whose texts pass through a length
 * check and escaping before they reach the library. Library error codes become WorkbookError
 * exceptions. Once the workbook is closed, the file is read back, overwritten and removed, and
 * working copies of the texts are wiped along the way.
 */
#include "core/notepad/workbook_writer.h"

#include "core/notepad/secret_wipe.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <optional>

namespace {

constexpr qsizetype kSheetNameMax = 31;
// Counted in UTF-16 units of the unescaped text, since cellText checks the length before it
// escapes.
constexpr qsizetype kCellTextMax = 32767;
// Must stay one more than the rows writeRecord fills: it writes rows first to first + 3 and the
// fifth is the gap. Records thus start at rows 0, 5, 10 and so on.
constexpr int kRowsPerRecord = 5;

// Cuts `name` to at most `length` UTF-16 units without splitting a pair.
QString cut(const QString& name, qsizetype length) {
    if (name.size() <= length) return name;
    // The last unit kept would be the first half of a pair, so it goes too: with length 31 and a
    // high surrogate at index 30, 30 units remain.
    if (name.at(length - 1).isHighSurrogate()) --length;
    return name.left(length);
}

QString validSheetName(const QString& tableName) {
    QString name = tableName;
    for (QChar& c : name) {
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20) c = u'_';
    }
    if (name.startsWith(u'\'')) name[0] = u'_';
    if (name.endsWith(u'\'')) name[name.size() - 1] = u'_';
    // Tested after the replacements, which keep the length, so only a table name that was empty to
    // begin with gets here.
    if (name.isEmpty()) name = QStringLiteral("Таблица");
    return cut(name, kSheetNameMax);
}

// Compares regardless of case, so "Bank" and "BANK" collide; "History" counts as taken even when
// `names` is empty.
bool taken(const QStringList& names, const QString& name) {
    if (name.compare(QStringLiteral("History"), Qt::CaseInsensitive) == 0) return true;
    for (const QString& other : names) {
        if (other.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// ---- libxlsxwriter ----

struct Styles {
    // The order matters: writeNotepadWorkbook fills this struct by position.
    lxw_format* value;
    lxw_format* title;
    lxw_format* name;
    lxw_format* type;
};

lxw_format* addFormat(lxw_workbook* workbook, const NotepadCellStyle& style) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, style.fontName.toUtf8().constData());
    if (style.wrap) format_set_text_wrap(format);
    if (style.bold) format_set_bold(format);
    if (style.italic) format_set_italic(format);
    if (style.centred) format_set_align(format, LXW_ALIGN_CENTER);
    // A colour of 0 leaves the library's default font colour in place. The mask keeps the low 24
    // bits, the RGB part the library expects.
    if (style.fontColor != 0) format_set_font_color(format, style.fontColor & 0xFFFFFF);
    return format;
}

QString writeFailure(lxw_error error) {
    return QStringLiteral("Не удалось сформировать книгу Excel: %1")
        .arg(QString::fromUtf8(lxw_strerror(error)));
}

// Every library call whose error matters goes through here. It throws, so callers wipe their texts
// before calling it.
void check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw WorkbookError(writeFailure(error));
}

// The workbook writes characters XML cannot carry as _xHHHH_; a text that
// holds such a sequence itself gets its underscore escaped (_x005F_), so
// that it reads back as it was.
QString escapedEscapes(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    if (!text.contains(QStringLiteral("_x"))) return text;
    QString escaped = text;
    // Example: "_x0041_" matches with "x0041_" captured and becomes "_x005F_x0041_". A reader
    // decodes "_x005F_" to "_" and gets the seven original characters back instead of "A".
    escaped.replace(escape, QStringLiteral("_x005F_\\1"));
    return escaped;
}

// Needs a record with at least one field, because the error message names the record by the first
// 40 units of its first value.
QByteArray cellText(const QString& text, const NotepadTable& table, const NotepadRecord& record) {
    if (text.size() > kCellTextMax) {
        throw WorkbookError(
            QStringLiteral("Значение в записи '%1' таблицы '%2' длиннее, чем вмещает ячейка "
                           "Excel (не более %3 символов).")
                .arg(record.fields.front().value.left(40), table.name)
                .arg(kCellTextMax));
    }
    QString escaped = escapedEscapes(text);
    QByteArray bytes = escaped.toUtf8();
    wipe(escaped);
    return bytes;
}

// Takes the text by value so that it has a copy of its own to wipe. The error is kept aside and
// checked last; checking it at once would throw past the wipe.
void writeCell(lxw_worksheet* sheet, int row, int column, QByteArray text, lxw_format* format) {
    const lxw_error error =
        worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                               text.constData(), format);
    wipe(text);
    check(error);
}

// Lays out one block from row `first`: field 0 gives the title, and field k + 1 gives column k of
// the name, type and value rows. `fields` must not be empty; the caller skips such records.
void writeRecord(lxw_worksheet* sheet, int first, const NotepadTable& table,
                 const NotepadRecord& record, const Styles& styles) {
    const auto& fields = record.fields;
    const int n = static_cast<int>(fields.size());
    QByteArray title = cellText(fields.front().value, table, record);
    // The title spans the columns of the other fields: with 4 fields it covers columns 0 to 2.
    // With 2 fields the range would be a single cell, which the library refuses to merge, and with
    // 1 field it would end at column -1, so both are written as a plain cell.
    if (n >= 3) {
        const lxw_error error = worksheet_merge_range(
            sheet, static_cast<lxw_row_t>(first), 0, static_cast<lxw_row_t>(first),
            static_cast<lxw_col_t>(n - 2), title.constData(), styles.title);
        wipe(title);
        check(error);
    } else {
        writeCell(sheet, first, 0, title, styles.title);
    }
    for (int k = 0; k + 1 < n; ++k) {
        const NotepadRecordField& field = fields[static_cast<size_t>(k + 1)];
        writeCell(sheet, first + 1, k, cellText(field.name, table, record), styles.name);
        writeCell(sheet, first + 2, k, toString(field.type).toUtf8(), styles.type);
        writeCell(sheet, first + 3, k, cellText(field.value, table, record), styles.value);
    }
}

// Reads the written file and overwrites it before it goes; nullopt when it
// cannot be read.
std::optional<QByteArray> takeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // Read off before the overwrite, since a failed seek or write could set an error of its own
    // and make good bytes look unread.
    const bool read = file.error() == QFileDevice::NoError;
    file.seek(0);
    file.write(QByteArray(bytes.size(), '\0'));
    file.close();
    file.remove();
    if (!read) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

QStringList sheetNamesFor(const std::vector<NotepadTable>& tables) {
    QStringList names;
    for (const NotepadTable& table : tables) {
        const QString base = validSheetName(table.name);
        QString name = base;
        for (int copy = 2; taken(names, name); ++copy) {
            const QString suffix = QStringLiteral(" (%1)").arg(copy);
            // The base is cut afresh for each number, so suffixes don't pile up. A 31-unit base
            // keeps 27 units before " (2)" and 26 before " (10)", for a total of 31 either way.
            name = cut(base, kSheetNameMax - suffix.size());
            while (name.endsWith(u' ')) name.chop(1);
            name += suffix;
        }
        names << name;
    }
    return names;
}

QByteArray writeNotepadWorkbook(const Notepad& notepad) {
    // libxlsxwriter writes to a file: the workbook and its intermediate files
    // stay in a folder only the user can enter and are removed at once.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw WorkbookError(
            QStringLiteral("Не удалось создать временную папку: %1").arg(folder.errorString()));
    }
    const QString path = folder.filePath(QStringLiteral("notepad.xlsx"));
    // A named array, because the options hold a bare pointer into it that must still be valid when
    // workbook_new_opt reads it.
    QByteArray tmpdir = QFile::encodeName(folder.path());
    lxw_workbook_options options{.constant_memory = 0, .tmpdir = tmpdir.data(), .use_zip64 = 0};
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook) throw WorkbookError(writeFailure(LXW_ERROR_MEMORY_MALLOC_FAILED));
    try {
        // The formats belong to the workbook and are released with it by workbook_close, so
        // nothing here frees them.
        const Styles styles{
            addFormat(workbook, notepad.valueStyle), addFormat(workbook, notepad.titleStyle),
            addFormat(workbook, notepad.nameStyle), addFormat(workbook, notepad.typeStyle)};
        const QStringList names = sheetNamesFor(notepad.tables);
        for (size_t t = 0; t < notepad.tables.size(); ++t) {
            const NotepadTable& table = notepad.tables[t];
            lxw_worksheet* sheet = workbook_add_worksheet(
                workbook, names[static_cast<qsizetype>(t)].toUtf8().constData());
            if (!sheet) throw WorkbookError(writeFailure(LXW_ERROR_PARAMETER_VALIDATION));
            // A record without fields has no title to show: it is left out
            // rather than leaving a gap that would not read back.
            int row = 0;
            for (const NotepadRecord& record : table.records) {
                if (record.fields.empty()) continue;
                writeRecord(sheet, row, table, record, styles);
                row += kRowsPerRecord;
            }
        }
        if (notepad.tables.empty()) workbook_add_worksheet(workbook, "Sheet1");
    } catch (...) {
        // Closing is also what frees the workbook, so it is needed on failure too. It may write
        // out the records added so far; that file is then overwritten, removed and its bytes wiped
        // before the exception goes on.
        workbook_close(workbook);
        if (auto partial = takeFile(path)) wipe(*partial);
        throw;
    }
    // Stands outside the try block: a throw from here inside it would reach the handler, which
    // would close a workbook already freed.
    check(workbook_close(workbook));
    auto bytes = takeFile(path);
    if (!bytes) {
        throw WorkbookError(QStringLiteral("Не удалось прочитать сформированную книгу Excel"));
    }
    return std::move(*bytes);
}
