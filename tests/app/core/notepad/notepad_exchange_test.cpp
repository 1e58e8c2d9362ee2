// The notepad's workbook exchange: export then import gives the tables back;
// what another program (openpyxl) reads in an exported workbook; workbooks
// another program wrote; hand-made archives for the reader's corners; and
// every bad file turned into a message with the notepad left as it was.
#include "core/notepad/notepad_exchange.h"
#include "core/notepad/workbook_writer.h"
#include "notepad_test_support.h"
#include "scripted_screen_context.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using notepad_test::sampleNotepad;

// ---- Helpers ----

QJsonObject runPython(const QStringList& arguments) {
    // The script gets up to 60 seconds, and its error output goes into the failure message if it
    // exits with another code than 0. Output that is not JSON gives an empty object;
    // openpyxlWorkbook() ignores the result, as it runs its script for the file it writes.
    QProcess python;
    python.start(QStringLiteral(TALUN_TEST_PYTHON), arguments);
    python.waitForFinished(60000);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

QString script(const char* name) {
    return QStringLiteral(NOTEPAD_TEST_DIR "/") + QString::fromLatin1(name);
}

// A Python that cannot be started or does not finish in 30 seconds counts as openpyxl being
// absent, so the tests that ask here are skipped, not failed.
bool openpyxlAvailable() {
    QProcess python;
    python.start(QStringLiteral(TALUN_TEST_PYTHON), {"-c", "import openpyxl"});
    return python.waitForFinished(30000) && python.exitCode() == 0;
}

// An archive with the given entries, made here so each part can be as odd
// as a test needs.
QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>>& entries) {
    // The folder and the archive in it are deleted when the function returns, which is why the
    // result is the bytes and not a path.
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("archive.zip"));
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        // Zeroed, so the entry carries no date or attributes of its own.
        zip_fileinfo info{};
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr,
                                        0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    // zipClose writes the central directory, without which the archive cannot be read, so the file
    // is opened for reading after this call and not before.
    zipClose(zip, nullptr);
    QFile file(folder.filePath("archive.zip"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The first link of the chain to a sheet: this part names xl/workbook.xml, the workbook gives its
// sheet the id rId1, and kWorkbookRels turns rId1 into the path of the sheet.
const QByteArray kRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// Targets are relative to xl/, so rId1 means xl/worksheets/sheet1.xml. The external hyperlink is
// one more relationship the reader has to pass over without taking it for a part of the archive.
const QByteArray kWorkbookRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://example.test/" TargetMode="External"/>
</Relationships>)";

// The r:id must stay equal to the id of the worksheet in kWorkbookRels, and the sheet name is what
// the imported table is called. `extra` goes in ahead of the sheets element.
QByteArray workbookXml(const char* extra = "") {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
           extra + R"(<sheets><sheet name="Ручной" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

// A one-sheet workbook whose sheetData is `rows`.
QByteArray handMade(const QByteArray& rows, const char* workbookExtra = "") {
    // The archive has no shared strings and no styles part. Text therefore has to be written as
    // inline strings, a t="s" cell has nothing to refer to, and an s="1" attribute merely makes a
    // cell that is present but blank.
    const QByteArray sheet =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        rows + "</sheetData></worksheet>";
    return zipOf({{"_rels/.rels", kRels},
                  {"xl/workbook.xml", workbookXml(workbookExtra)},
                  {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                  {"xl/worksheets/sheet1.xml", sheet}});
}

// Tables as import gives them back: every title field is "Название", Text.
std::vector<NotepadTable> asImported(std::vector<NotepadTable> tables) {
    // The sheet layout has a place for the value of a title but none for its name or type, so
    // those two are lost on the way. For example {"Сервис", "mail.example", TypeURL} comes back as
    // {"Название", "mail.example", TypeText}. Each record must have at least one field, as front()
    // of an empty vector is undefined.
    for (NotepadTable& table : tables) {
        for (NotepadRecord& record : table.records) {
            record.fields.front().name = QStringLiteral("Название");
            record.fields.front().type = NotepadColumnType::TypeText;
        }
    }
    return tables;
}

// The first field in the list is the title of the record; the others become the columns of the
// sheet.
NotepadRecord recordOf(std::initializer_list<NotepadRecordField> fields) {
    return NotepadRecord{std::vector<NotepadRecordField>(fields)};
}

// The screen is scripted from both sides: a test puts the answers to dialogs into it before the
// call, and afterwards reads from it what was shown. The files live in a folder of the fixture's
// own, so no test sees those of another.
class app_notepad_exchange : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The file is closed when `out` goes out of scope, so its bytes are on disk before the caller
    // imports it. A failed ASSERT leaves this helper alone; the calling test goes on.
    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Exports through the save dialog's answer and imports the file back.
    std::vector<NotepadTable> roundTrip(const Notepad& notepad) {
        // Two answers, since export and import each ask for a file; both name the same one.
        screen.fileAnswers = {path("round.xlsx"), path("round.xlsx")};
        EXPECT_TRUE(ExportNote(screen, notepad));
        Notepad back;
        EXPECT_TRUE(ImportNote(screen, back));
        // Imported tables exist in memory alone until they are saved, so the import has to mark
        // the notepad as changed.
        EXPECT_TRUE(back.isChanged);
        return back.tables;
    }

    // The message an import of `bytes` fails with; the notepad keeps its tables.
    QString importFailure(const QByteArray& bytes) {
        // The notepad starts with a table of its own, so tables that were replaced, emptied or
        // added to by a failed import would show in the comparison.
        writeFile(path("bad.xlsx"), bytes);
        Notepad notepad = sampleNotepad(1, 2);
        const auto before = notepad.tables;
        screen.fileAnswers = {path("bad.xlsx")};
        screen.messageAnswers = {kAnswerOk};
        // Callers loop over many bad files with one screen. Without clearing, the message of the
        // previous file could be returned for one that gave none.
        screen.messages.clear();
        // callImportNote turns an error into a message and returns false, while ImportNote, used
        // in importOf(), lets WorkbookError through.
        EXPECT_FALSE(callImportNote(screen, notepad));
        EXPECT_EQ(notepad.tables, before);
        EXPECT_FALSE(notepad.isChanged);
        EXPECT_FALSE(screen.progressOpen);
        // No message gives an empty string, which then fails the caller's comparison with the
        // expected text.
        return screen.messages.empty() ? QString() : screen.messages.back().text.value_or("");
    }

    // A WorkbookError is caught so that its reason appears in the failure; the tables returned are
    // then whatever the new notepad holds.
    std::vector<NotepadTable> importOf(const QByteArray& bytes) {
        writeFile(path("in.xlsx"), bytes);
        Notepad notepad;
        screen.fileAnswers = {path("in.xlsx")};
        try {
            EXPECT_TRUE(ImportNote(screen, notepad));
        } catch (const WorkbookError& error) {
            ADD_FAILURE() << error.what();
        }
        return notepad.tables;
    }

    // A workbook written by openpyxl from a JSON description.
    QByteArray openpyxlWorkbook(const QJsonObject& layout) {
        // The layout goes to the script through a file, and the workbook comes back as bytes, so
        // the result fits importOf() and importFailure() alike. Callers check openpyxlAvailable()
        // first.
        writeFile(path("layout.json"), QJsonDocument(layout).toJson());
        runPython({script("make_workbook.py"), path("layout.json"), path("made.xlsx")});
        QFile file(path("made.xlsx"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir;
    ScriptedScreenContext screen;
};

// ---- Round trips ----

TEST_F(app_notepad_exchange, ExportThenImportGivesTheTablesBack) {
    // The values are picked to be hard to carry: line breaks and a tab, a field with neither name
    // nor value between two others, a record that is a title alone, a table without records.
    // "_x0041_" is the escaped form of "A" in a workbook, so unless the writer escapes the
    // underscore, the reader would give "A" back in place of the seven characters.
    Notepad notepad;
    notepad.tables = {
        {"Почта",
         {recordOf({{"Сервис", "mail.example", NotepadColumnType::TypeURL},
                    {"Логин", "user", NotepadColumnType::TypeText},
                    {"Пароль", "s3cr3t\r\nвторая строка\t", NotepadColumnType::TypeSecret},
                    {"", "", NotepadColumnType::TypeText},
                    {"Заметка", "_x0041_ и _x000D_ как есть", NotepadColumnType::TypeText}}),
          recordOf({{"Название", "только заголовок", NotepadColumnType::TypeText}}),
          recordOf({{"Название", "два поля", NotepadColumnType::TypeText},
                    {"Ссылка", "https://пример.рф", NotepadColumnType::TypeURL}})}},
        {"Пустая", {}},
        {"Банк", sampleNotepad(1, 3, 20).tables[0].records},
    };
    EXPECT_EQ(roundTrip(notepad), asImported(notepad.tables));
}

// A workbook needs at least one sheet, so export adds "Sheet1" for a notepad without tables.
// Import cannot tell it from a real table, and the round trip gives one empty table instead of
// none.
TEST_F(app_notepad_exchange, AnEmptyNotepadIsOneEmptySheet) {
    EXPECT_EQ(roundTrip(Notepad()), (std::vector<NotepadTable>{{"Sheet1", {}}}));
}

TEST_F(app_notepad_exchange, ExportedFileIsTheUsersAloneAndReplacesAnOldOne) {
    const QString target = dir.filePath("new/folder/note.xlsx");
    // Opening a file for writing does not create its folders, so they are made before the old file
    // is written.
    QDir().mkpath(dir.filePath("new/folder"));
    writeFile(target, "old content");
    // The old file is readable by group and others, so the 0600 below shows that its permissions
    // are not carried over to the new content.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadOther | QFileDevice::ReadGroup);
    screen.fileAnswers = {target};
    ASSERT_TRUE(ExportNote(screen, sampleNotepad(1, 1)));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readWorkbook(readWorkbookFile(target)).size(), 1u);
    // The last thing shown is the save dialog itself: a successful export shows nothing after it.
    EXPECT_EQ(screen.shown.back().title, "Выберите куда сохранить файл");
    EXPECT_EQ(screen.shown.back().text, "|quorvin_note.xlsx");

    // These folders do not exist, and the export has to make them.
    const QString fresh = dir.filePath("missing/folders/x.xlsx");
    screen.fileAnswers = {fresh};
    ASSERT_TRUE(ExportNote(screen, sampleNotepad(1, 1)));
    ASSERT_EQ(stat(QFile::encodeName(fresh).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// std::nullopt is the answer of a dialog closed without a choice. Both calls then return false,
// the same value a failed import gives, so the absence of messages is what tells a cancelled
// import from a failed one.
TEST_F(app_notepad_exchange, CancelledDialogsWriteAndChangeNothing) {
    screen.fileAnswers = {std::nullopt};
    EXPECT_FALSE(ExportNote(screen, sampleNotepad(1, 1)));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    Notepad notepad = sampleNotepad(2, 1);
    const auto before = notepad.tables;
    screen.fileAnswers = {std::nullopt};
    screen.shown.clear();
    EXPECT_FALSE(callImportNote(screen, notepad));
    EXPECT_EQ(notepad.tables, before);
    EXPECT_FALSE(notepad.isChanged);
    // Dialogs are listed in `shown` as well, so the check looks for a snack bar instead of
    // expecting an empty list.
    for (const Shown& item : screen.shown) EXPECT_NE(item.kind, ShownKind::SnackBar);
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(app_notepad_exchange, ImportShowsItsNotice) {
    screen.fileAnswers = {path("ok.xlsx")};
    ASSERT_TRUE(ExportNote(screen, sampleNotepad(2, 2)));
    Notepad notepad;
    screen.fileAnswers = {path("ok.xlsx")};
    screen.shown.clear();
    EXPECT_TRUE(callImportNote(screen, notepad));
    EXPECT_TRUE(notepad.isChanged);
    EXPECT_EQ(notepad.tables, asImported(sampleNotepad(2, 2).tables));
    ASSERT_FALSE(screen.shown.empty());
    EXPECT_EQ(screen.shown.back().kind, ShownKind::SnackBar);
    EXPECT_EQ(screen.shown.back().text, "Блокнот успешно импортирован");
    EXPECT_FALSE(screen.progressOpen);
    // The count is not reset after the export above, so the single opening covers both calls on
    // this screen.
    EXPECT_EQ(screen.progressOpenCount, 1);
}

// An Excel cell holds at most 32767 characters. The value is one longer at first and exactly at
// the limit at the end, so both sides of the boundary are tried.
TEST_F(app_notepad_exchange, AValueLongerThanACellHoldsIsRefused) {
    Notepad notepad;
    notepad.tables = {
        {"Т",
         {recordOf({{"Название", "запись", NotepadColumnType::TypeText},
                    {"Длинное", QString(32768, 'x'), NotepadColumnType::TypeText}})}}};
    screen.fileAnswers = {path("long.xlsx")};
    // The error has to name the record by its title and the table, since the user has to find the
    // value by them. ADD_FAILURE is reached when nothing is thrown.
    try {
        ExportNote(screen, notepad);
        ADD_FAILURE() << "no error";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.message(),
                  "Значение в записи 'запись' таблицы 'Т' длиннее, чем вмещает ячейка Excel (не "
                  "более 32767 символов).");
    }
    // A refused export must not leave a partly written workbook behind.
    EXPECT_FALSE(QFile::exists(path("long.xlsx")));
    notepad.tables[0].records[0].fields[1].value = QString(32767, 'x');
    EXPECT_EQ(roundTrip(notepad), asImported(notepad.tables));
}

// ---- Sheet names ----

TEST(app_notepad_sheet_names, RefusedNamesBecomeDistinctValidOnes) {
    // The names break the rules of Excel one by one: equal but for case, forbidden characters,
    // empty, an apostrophe at the ends, the reserved "History", more than 31 characters, a control
    // character. sheetNamesFor() answers in the order of the tables, and the earlier of two
    // clashing names keeps its form.
    std::vector<NotepadTable> tables;
    for (const char* name : {"Почта", "почта", "a/b:c*d?e[f]g\\h", "", "", "'цитата'", "History",
                             "Очень длинное имя таблицы, длиннее тридцати одного знака",
                             "Очень длинное имя "
                             "таблицы, длиннее "
                             "тридцати одного",
                             "tab\there", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"}) {
        tables.push_back({QString::fromUtf8(name), {}});
    }
    // The limit of 31 counts UTF-16 units and includes the suffix. Two long names share their
    // first 31 characters, so the second is cut further to 26, and " (2)" makes it 30. Sixteen
    // emoji are 32 units; a cut at 31 would split a surrogate pair, so fifteen remain, which is 30
    // units.
    const QStringList expected{"Почта",
                               "почта (2)",
                               "a_b_c_d_e_f_g_h",
                               "Таблица",
                               "Таблица (2)",
                               "_цитата_",
                               "History (2)",
                               "Очень длинное имя таблицы, длин",
                               "Очень длинное имя таблицы, (2)",
                               "tab_here",
                               "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"};
    EXPECT_EQ(sheetNamesFor(tables), expected);
    // A name that needs nothing is kept, whatever its script.
    EXPECT_EQ(sheetNamesFor({{"Банк 2024 (основной)", {}}}), QStringList{"Банк 2024 (основной)"});
}

// ---- What another program reads ----

TEST_F(app_notepad_exchange, OpenpyxlReadsTheLayout) {
    if (!openpyxlAvailable()) GTEST_SKIP() << "needs python3-openpyxl";
    // The second table differs from the first in case alone, so once the slash is replaced the two
    // names clash and the second gets a number.
    Notepad notepad;
    notepad.tables = {
        {"Почта/Личная",
         {recordOf({{"Название", "ящик", NotepadColumnType::TypeText},
                    {"Логин", "user", NotepadColumnType::TypeText},
                    {"Сайт", "https://mail.test", NotepadColumnType::TypeURL},
                    {"Пароль", "pw", NotepadColumnType::TypeSecret}}),
          recordOf({{"Название", "одно поле", NotepadColumnType::TypeText}}),
          recordOf({{"Название", "два", NotepadColumnType::TypeText},
                    {"Код", "12", NotepadColumnType::TypeSecret}})}},
        {"почта/личная", {}},
    };
    screen.fileAnswers = {path("out.xlsx")};
    ASSERT_TRUE(ExportNote(screen, notepad));
    const QJsonObject book = runPython({script("read_workbook.py"), path("out.xlsx")});
    const QJsonArray sheets = book.value("sheets").toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].toObject().value("name").toString(), "Почта_Личная");
    EXPECT_EQ(sheets[1].toObject().value("name").toString(), "почта_личная (2)");
    EXPECT_TRUE(sheets[1].toObject().value("cells").toArray().isEmpty());

    const QJsonObject first = sheets[0].toObject();
    // One merge for three titles: the first spans its three fields, while a record with one field
    // or none has a title of a single cell and nothing to merge.
    EXPECT_EQ(first.value("merges").toArray(), QJsonArray{"A1:C1"});
    QMap<QString, QJsonObject> cells;
    for (const QJsonValue cell : first.value("cells").toArray())
        cells[cell.toObject().value("ref").toString()] = cell.toObject();
    // QMap sorts its keys as strings, which puts A11 ahead of A2. The rows show that a record
    // takes five rows even when it is a title alone: the titles are at 1, 6 and 11.
    const QStringList refs = cells.keys();
    EXPECT_EQ(refs, (QStringList{"A1", "A11", "A12", "A13", "A14", "A2", "A3", "A4", "A6", "B2",
                                 "B3", "B4", "C2", "C3", "C4"}));
    // A cell that is missing from the map gives an empty object, and its colour and alignment are
    // then Undefined, which is not equal to the Null expected of an unformatted cell.
    const auto expectCell = [&](const char* ref, const char* value, bool bold, bool italic,
                                const QJsonValue& color, const QJsonValue& align) {
        SCOPED_TRACE(ref);
        const QJsonObject cell = cells.value(ref);
        EXPECT_EQ(cell.value("value").toString(), QString::fromUtf8(value));
        EXPECT_EQ(cell.value("kind").toString(), "s");  // written as text
        EXPECT_EQ(cell.value("font").toString(), "Calibri");
        EXPECT_EQ(cell.value("bold").toBool(), bold);
        EXPECT_EQ(cell.value("italic").toBool(), italic);
        EXPECT_EQ(cell.value("color"), color);
        EXPECT_EQ(cell.value("align"), align);
        EXPECT_TRUE(cell.value("wrap").toBool());
    };
    const QJsonValue none = QJsonValue::Null;
    // The title is not a column: it stands in A1, and the first real field, "Логин", takes column
    // A with its name in row 2, type in row 3 and value in row 4.
    expectCell("A1", "ящик", true, false, "FF0000FF", "center");
    expectCell("A2", "Логин", true, false, none, none);
    expectCell("B2", "Сайт", true, false, none, none);
    expectCell("C2", "Пароль", true, false, none, none);
    expectCell("A3", "Текст", false, true, none, none);
    expectCell("B3", "Ссылка", false, true, none, none);
    expectCell("C3", "Скрытое", false, true, none, none);
    expectCell("A4", "user", false, false, none, none);
    expectCell("B4", "https://mail.test", false, false, none, none);
    expectCell("C4", "pw", false, false, none, none);
    expectCell("A6", "одно поле", true, false, "FF0000FF", "center");
    expectCell("A11", "два", true, false, "FF0000FF", "center");
    expectCell("A12", "Код", true, false, none, none);
    expectCell("A13", "Скрытое", false, true, none, none);
    expectCell("A14", "12", false, false, none, none);
}

// ---- Workbooks written by another program ----

TEST_F(app_notepad_exchange, ImportsWhatOpenpyxlWrote) {
    if (!openpyxlAvailable()) GTEST_SKIP() << "needs python3-openpyxl";
    // The cells are of the kinds a person's own workbook has: numbers, a boolean, dates, a skipped
    // column and a record that is a number as a title alone. Titles stand at rows 0, 5 and 10,
    // five apart as in an export.
    const QJsonObject layout = QJsonDocument::fromJson(R"({"sheets": [
      {"name": "Банк", "merges": ["A1:D1"], "cells": [
        [0, 0, "Карта"],
        [1, 0, "Номер"], [1, 1, "ПИН"], [1, 3, "Срок"],
        [2, 0, "Текст"], [2, 1, "Скрытое"], [2, 3, "Текст"],
        [3, 0, 4276123412341234], [3, 1, 1234], [3, 3, {"date": "2027-03-31"}],
        [5, 0, 2024],
        [10, 0, "Дробь"], [11, 0, "Pi"], [11, 1, "Флаг"], [11, 2, "Время"],
        [12, 0, "Ссылка"], [12, 1, "Текст"], [12, 2, "Текст"],
        [13, 0, 3.14], [13, 1, true], [13, 2, {"datetime": "2024-05-06T07:08:09"}]
      ]},
      {"name": "Пустой"}
    ]})")
                                   .object();
    const auto tables = importOf(openpyxlWorkbook(layout));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1], (NotepadTable{"Пустой", {}}));
    // Column C of the first record is blank in all its rows, so "Срок" follows "ПИН" directly. The
    // sixteen digits must come back without an exponent or rounding, true becomes "TRUE", and a
    // date with a time gets a space between the two. The type is taken as written, so 3.14 is a
    // URL here.
    const std::vector<NotepadRecord> expected{
        recordOf({{"Название", "Карта", NotepadColumnType::TypeText},
                  {"Номер", "4276123412341234", NotepadColumnType::TypeText},
                  {"ПИН", "1234", NotepadColumnType::TypeSecret},
                  {"Срок", "2027-03-31", NotepadColumnType::TypeText}}),
        recordOf({{"Название", "2024", NotepadColumnType::TypeText}}),
        recordOf({{"Название", "Дробь", NotepadColumnType::TypeText},
                  {"Pi", "3.14", NotepadColumnType::TypeURL},
                  {"Флаг", "TRUE", NotepadColumnType::TypeText},
                  {"Время", "2024-05-06 07:08:09", NotepadColumnType::TypeText}}),
    };
    EXPECT_EQ(tables[0].name, "Банк");
    EXPECT_EQ(tables[0].records, expected);
}

TEST_F(app_notepad_exchange, ImportsTheReadersCorners) {
    // Inline and rich strings, rows and cells without references, phonetic
    // hints left out, escaped characters, a shared string table reached
    // through the workbook's relationships.
    const QByteArray rows =
        R"(<row><c t="inlineStr"><is><t>Запись</t></is></c></row>)"
        R"(<row><c t="inlineStr"><is><r><t>Им</t></r><r><rPr><b/></rPr><t>я</t></r><rPh><t>x</t></rPh></is></c>)"
        R"(<c r="C2" t="inlineStr"><is><t>Код</t></is></c></row>)"
        R"(<row r="3"><c t="inlineStr"><is><t>Текст</t></is></c><c/><c t="inlineStr"><is><t>Скрытое</t></is></c></row>)"
        R"(<row><c t="inlineStr"><is><t>a_x000D__x000A_b</t></is></c><c r="C4" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="6"><c r="A6" t="str"><f>1+1</f><v>2</v></c></row>)"
        R"(<row r="11" spans="1:1"><c r="A11" s="0"/></row>)";  // blank, after the end
    // Row 11, where a third record would start, has a styled cell without a value. It must neither
    // add a record nor count as one with a missing title.
    const auto tables = importOf(handMade(rows));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, "Ручной");
    // Rows and cells without a reference take the next free place. In row 2 "Им" and "я" join into
    // "Имя" and the phonetic "x" is dropped; the empty cell of row 3 keeps "Скрытое" in column C,
    // under "Код". The escapes of row 4 turn into a carriage return and a line feed, the error
    // cell gives its text, and A6 gives the stored result 2 and not the formula.
    const std::vector<NotepadRecord> expected{
        recordOf({{"Название", "Запись", NotepadColumnType::TypeText},
                  {"Имя", "a\r\nb", NotepadColumnType::TypeText},
                  {"Код", "#N/A", NotepadColumnType::TypeSecret}}),
        recordOf({{"Название", "2", NotepadColumnType::TypeText}}),
    };
    EXPECT_EQ(tables[0].records, expected);
}

// ---- Bad files ----

TEST_F(app_notepad_exchange, BadFilesEndInMessagesAndChangeNothing) {
    const QString notWorkbook = "Выбранный файл не является книгой Excel (.xlsx)";
    const QString tooLarge =
        "Файл слишком велик для импорта в Блокнот или содержит слишком много данных";
    // Twenty megabytes of spaces pack into a very small archive, so the size of the file on disk
    // says nothing here; the limit has to apply to the unpacked data.
    const QByteArray bomb =
        "<worksheet><sheetData>" + QByteArray(20 * 1024 * 1024, ' ') + "</sheetData></worksheet>";
    // The entity would expand to ten letters, which is harmless in size, so it is the declaration
    // itself that has to be enough for a refusal.
    const QByteArray sheetWithDtd =
        R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">]><worksheet><sheetData><row><c t="inlineStr"><is><t>&a;</t></is></c></row></sheetData></worksheet>)";
    struct Case {
        const char* what;
        QByteArray file;
        QString message;
    };
    // Three messages cover all cases: the file is no workbook at all, it is too large, or one of
    // its parts cannot be read. The last one names the part, also when that part is absent from
    // the archive. The row <row><c> is broken because the closing tags that handMade() adds do not
    // match it.
    const Case cases[] = {
        {"not a zip", "plain text, not an archive", notWorkbook},
        {"empty file", {}, notWorkbook},
        {"a zip without a workbook", zipOf({{"readme.txt", "hello"}}), notWorkbook},
        {"a zip bomb",
         zipOf({{"_rels/.rels", kRels},
                {"xl/workbook.xml", workbookXml()},
                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                {"xl/worksheets/sheet1.xml", bomb}}),
         tooLarge},
        {"entity declarations",
         zipOf({{"_rels/.rels", kRels},
                {"xl/workbook.xml", workbookXml()},
                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                {"xl/worksheets/sheet1.xml", sheetWithDtd}}),
         "Книга Excel повреждена: не удаётся прочитать её часть «xl/worksheets/sheet1.xml»"},
        {"broken XML", handMade("<row><c>"),
         "Книга Excel повреждена: не удаётся прочитать её часть «xl/worksheets/sheet1.xml»"},
        {"a sheet that is missing",
         zipOf({{"_rels/.rels", kRels},
                {"xl/workbook.xml", workbookXml()},
                {"xl/_rels/workbook.xml.rels", kWorkbookRels}}),
         "Книга Excel повреждена: не удаётся прочитать её часть «xl/worksheets/sheet1.xml»"},
        {"a shared string that is not there", handMade(R"(<row><c t="s"><v>7</v></c></row>)"),
         "Книга Excel повреждена: не удаётся прочитать её часть «xl/worksheets/sheet1.xml»"},
        {"a cell reference of another row", handMade(R"(<row r="1"><c r="A2"/></row>)"),
         "Книга Excel повреждена: не удаётся прочитать её часть «xl/worksheets/sheet1.xml»"},
    };
    for (const Case& c : cases) EXPECT_EQ(importFailure(c.file), c.message) << c.what;
}

TEST_F(app_notepad_exchange, LayoutErrorsHaveTheirMessages) {
    // Finishes a cell that the caller has opened: the caller writes the tag with its reference and
    // a trailing space, and this adds the type, the text and the closing tags.
    auto is = [](const char* text) {
        return QByteArray(R"(t="inlineStr"><is><t>)") + text + "</t></is></c>";
    };
    struct Case {
        const char* what;
        QByteArray rows;
        QString message;
    };
    // The later cases are each right up to the step they test. Two names over one type fail on the
    // count, as does a type without a name. With one name, one type and a value in B4 the counts
    // agree, so the missing name is reported. A blank but present A3 also keeps the counts equal,
    // so the error is the missing type. In the gap case a title is due at row 6, and the data at
    // row 11 shows that the sheet has not ended.
    const Case cases[] = {
        {"no title", R"(<row r="2"><c r="A2" )" + is("Имя") + "</row>", "Ошибка заголовка записи"},
        {"blank title", R"(<row r="1"><c r="A1" s="1"/><c r="B1" )" + is("x") + "</row>",
         "Ошибка заголовка записи"},
        {"a gap of five rows",
         R"(<row r="1"><c r="A1" )" + is("Первая") + R"(</row><row r="11"><c r="A11" )" +
             is("Третья") + "</row>",
         "Ошибка заголовка записи"},
        {"names and types differ in length",
         R"(<row r="1"><c r="A1" )" + is("З") + R"(</row><row r="2"><c r="A2" )" + is("a") +
             R"(<c r="B2" )" + is("b") + R"(</row><row r="3"><c r="A3" )" + is("Текст") + "</row>",
         "Не совпадает количество столбцов в типах и именах полей"},
        {"a used column without a name",
         R"(<row r="1"><c r="A1" )" + is("З") + R"(</row><row r="3"><c r="A3" )" + is("Текст") +
             R"(</row><row r="4"><c r="A4" )" + is("v") + "</row>",
         "Не совпадает количество столбцов в типах и именах полей"},
        {"a value beyond the named columns",
         R"(<row r="1"><c r="A1" )" + is("З") + R"(</row><row r="2"><c r="A2" )" + is("n") +
             R"(</row><row r="3"><c r="A3" )" + is("Текст") + R"(</row><row r="4"><c r="B4" )" +
             is("v") + "</row>",
         "Не задано название поля"},
        {"a used column without a type",
         R"(<row r="1"><c r="A1" )" + is("З") + R"(</row><row r="2"><c r="A2" )" + is("n") +
             R"(</row><row r="3"><c r="A3" s="1"/></row><row r="4"><c r="A4" )" + is("v") +
             "</row>",
         "Не задан тип поля"},
        {"lower-case type",
         R"(<row r="1"><c r="A1" )" + is("З") + R"(</row><row r="2"><c r="A2" )" + is("n") +
             R"(</row><row r="3"><c r="A3" )" + is("текст") + "</row>",
         "Неверный тип поля"},
    };
    // importFailure() also checks for each case that the notepad keeps its tables and the progress
    // window is closed.
    for (const Case& c : cases) EXPECT_EQ(importFailure(handMade(c.rows)), c.message) << c.what;
}

// openpyxl keeps text in the shared string table, while the hand-made cells above are inline
// strings, so the type word reaches the same check by the other route.
TEST_F(app_notepad_exchange, LowerCaseTypeFromOpenpyxlIsRefused) {
    if (!openpyxlAvailable()) GTEST_SKIP() << "needs python3-openpyxl";
    const QJsonObject layout = QJsonDocument::fromJson(R"({"sheets": [{"name": "Л", "cells": [
        [0, 0, "Запись"], [1, 0, "Имя"], [2, 0, "текст"], [3, 0, "знач"]]}]})")
                                   .object();
    EXPECT_EQ(importFailure(openpyxlWorkbook(layout)), "Неверный тип поля");
}

}  // namespace
