// The notepad commands of taluncipher-cli through the whole chain (plug-in,
// pcscd, a virtual token), checked from outside: workbooks are made and read
// by openpyxl, and the token's storage is read with plain READ BINARY
// commands and decoded by its formats alone (decode_storage.py), so no code
// of the application judges its own output.
#include <command_run.h>
#include <harness_client.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

using Outcome = talun_test::CommandOutcome;
using talun_test::quoted;
using talun_test::readText;

// The PIN and password lines of a test travel in `input`, so the empty default runs a command that
// is given none.
Outcome run(const std::string& command, const std::string& input = "") {
    return talun_test::runCommand(command, input);
}

// Bad JSON is recorded as a failure together with its text, but the test goes on: the object is
// then empty and later lookups give 0, false or an empty string.
QJsonObject json(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// GoogleTest builds a new fixture for each test, so every test has its own HarnessTokens and plugs
// slot 0 itself before it calls cli() or storage().
class app_notepad_cli : public testing::Test {
  protected:
    // A skip in SetUp also keeps the test body from running, so no test tries to plug a token
    // without the harness.
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
    }

    // The arguments are pasted into the command line as they are, so a path has to go through
    // quoted() first. The tests expect status 0 for success, 1 for a refused operation and 2 for a
    // command line that is not understood.
    Outcome cli(const std::string& arguments, const std::string& input = "") {
        return run(std::string(CLI_PATH) + " notepad " + arguments, input);
    }

    Outcome python(const std::string& script, const std::string& arguments) {
        return run(std::string(TALUN_TEST_PYTHON) + " " + NOTEPAD_TEST_DIR "/" + script + " " +
                   arguments);
    }

    // A workbook made by openpyxl from the JSON description `layout`.
    std::string workbook(const std::string& name, const std::string& layout) {
        // Both files are named after `name` in the shared temporary folder, so two workbooks that
        // a test needs side by side must have different names.
        const std::string layoutPath = testing::TempDir() + name + ".json";
        const std::string path = testing::TempDir() + name + ".xlsx";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script reads it.
        std::ofstream(layoutPath) << layout;
        const Outcome made = python("make_workbook.py", quoted(layoutPath) + " " + quoted(path));
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed script is noted
        // here and the path is returned all the same.
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // The storage of the token in slot 0, read and decoded from outside.
    QJsonObject storage() {
        // The PIN is fixed at 1234, the one the importing tests type for a token plugged without
        // options.
        const Outcome read = python("decode_storage.py", quoted(tokens.readerName(0)) + " 1234");
        EXPECT_EQ(read.status, 0) << read.err;
        return json(read.out);
    }

    talun_test::HarnessTokens tokens;
};

// Cells are [row, column, value] counted from 0, so [3, 0] is A4. A record takes four rows (title,
// names, types, values) and a blank one, which puts the second title at row 5. That record leaves
// column 1 empty and holds its values as numbers, and the second sheet has no cells.
const char* kFirstWorkbook = R"({"sheets": [
  {"name": "Почта", "merges": ["A1:C1"], "cells": [
    [0, 0, "Личная"],
    [1, 0, "Логин"], [1, 1, "Пароль"], [1, 2, "Сайт"],
    [2, 0, "Текст"], [2, 1, "Скрытое"], [2, 2, "Ссылка"],
    [3, 0, "user@mail.test"], [3, 1, "p@ss w0rd"], [3, 2, "https://mail.test"],
    [5, 0, "Рабочая"], [6, 0, "ПИН"], [6, 2, "Код"],
    [7, 0, "Скрытое"], [7, 2, "Текст"], [8, 0, 4321], [8, 2, 17]
  ]},
  {"name": "Пусто"}
]})";

// What the first workbook holds, as the storage must show it: field 1 of
// each record is "Название" of type 1, empty columns give no field.
QJsonArray firstTables() {
    // The type words of row 2 appear here as numbers: "Текст" is 1, "Ссылка" 2 and "Скрытое" 3.
    // The numeric cells 4321 and 17 are expected as strings.
    return QJsonDocument::fromJson(R"([
      {"name": "Почта", "records": [
        [{"name": "Название", "value": "Личная", "type": 1},
         {"name": "Логин", "value": "user@mail.test", "type": 1},
         {"name": "Пароль", "value": "p@ss w0rd", "type": 3},
         {"name": "Сайт", "value": "https://mail.test", "type": 2}],
        [{"name": "Название", "value": "Рабочая", "type": 1},
         {"name": "ПИН", "value": "4321", "type": 3},
         {"name": "Код", "value": "17", "type": 1}]]},
      {"name": "Пусто", "records": []}])")
        .array();
}

// Two imports in a row are needed to see both copy areas in use: the first import makes copy 1
// active, the second copy 2, and the tables decoded after each must be those of the latest
// workbook.
TEST_F(app_notepad_cli, ImportWritesStorageThatDecodesByItsFormatsAlone) {
    ASSERT_TRUE(tokens.plug(0));
    const std::string first = workbook("first", kFirstWorkbook);
    const Outcome imported = cli("import " + quoted(first), "1234\n");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("Блокнот сохранён на носителе"), std::string::npos);

    QJsonObject raw = storage();
    EXPECT_EQ(raw.value("size").toInt(), 12448);
    EXPECT_TRUE(raw.value("crc_ok").toBool());
    EXPECT_TRUE(raw.value("padding_zero").toBool());
    EXPECT_EQ(raw.value("active").toInt(), 1);
    EXPECT_EQ(raw.value("first").toInt(), 30);
    // The copies share equally what follows the first 30 bytes: 12448 - 30 = 12418, half of it is
    // 6209, so the second copy starts at 30 + 6209 = 6239.
    EXPECT_EQ(raw.value("second").toInt(), 30 + (12448 - 30) / 2);
    EXPECT_EQ(raw.value("marker").toInt(), 0xF1);
    // The recorded length plus three more bytes has to fit in one copy, or the data would run past
    // the end of its area.
    EXPECT_LE(raw.value("length").toInt() + 3, raw.value("copy_size").toInt());
    // "BZh" opens a bzip2 stream and the digit is its block size, 9 being the largest.
    EXPECT_EQ(raw.value("stream_header").toString(), "BZh9");
    EXPECT_TRUE(raw.value("one_stream").toBool());
    EXPECT_EQ(raw.value("tables").toArray(), firstTables());

    // A second import goes to copy area 2 and switches the header to it.
    const std::string second = workbook("second", R"({"sheets": [{"name": "Банк", "cells": [
        [0, 0, "Карта"], [1, 0, "Номер"], [2, 0, "Скрытое"], [3, 0, "4276 0000 1111 2222"]]}]})");
    ASSERT_EQ(cli("import " + quoted(second), "1234\n").status, 0);
    raw = storage();
    EXPECT_TRUE(raw.value("crc_ok").toBool());
    EXPECT_EQ(raw.value("active").toInt(), 2);
    EXPECT_EQ(raw.value("stream_header").toString(), "BZh9");
    EXPECT_EQ(raw.value("tables").toArray(), QJsonDocument::fromJson(R"([{"name": "Банк",
        "records": [[{"name": "Название", "value": "Карта", "type": 1},
                     {"name": "Номер", "value": "4276 0000 1111 2222", "type": 3}]]}])")
                                                 .array());
}

// The three files fail at different stages: one is a readable workbook with a wrong type word, one
// is not an archive, one does not exist. The storage is read again after each, so a change is
// blamed on the right file.
TEST_F(app_notepad_cli, ABadWorkbookLeavesTheStorageByteForByte) {
    ASSERT_TRUE(tokens.plug(0));
    ASSERT_EQ(cli("import " + quoted(workbook("good", kFirstWorkbook)), "1234\n").status, 0);
    const QString before = storage().value("storage").toString();
    // Without this check a dump lacking "storage" would give empty strings on both sides, and the
    // comparisons below would pass without comparing anything.
    ASSERT_FALSE(before.isEmpty());

    const std::string lowerCase = workbook("lower", R"({"sheets": [{"name": "Л", "cells": [
        [0, 0, "Запись"], [1, 0, "Имя"], [2, 0, "текст"], [3, 0, "знач"]]}]})");
    const std::string notZip = testing::TempDir() + "not_a_workbook.xlsx";
    std::ofstream(notZip) << "just some text";
    struct Case {
        std::string file;
        const char* message;
    };
    for (const Case& c : {Case{lowerCase, "Неверный тип поля"},
                          Case{notZip, "Выбранный файл не является книгой Excel (.xlsx)"},
                          Case{testing::TempDir() + "missing.xlsx", "Не удалось открыть файл"}}) {
        const Outcome refused = cli("import " + quoted(c.file), "1234\n");
        EXPECT_EQ(refused.status, 1) << c.file;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(storage().value("storage").toString(), before) << c.file;
    }
}

TEST_F(app_notepad_cli, ExportGivesTheLayoutOpenpyxlReads) {
    ASSERT_TRUE(tokens.plug(0));
    ASSERT_EQ(cli("import " + quoted(workbook("source", kFirstWorkbook)), "1234\n").status, 0);
    // The test does not make the "exported" folder; the export has to cope when it is absent.
    const std::string out = testing::TempDir() + "exported/notepad.xlsx";
    const Outcome exported = cli("export " + quoted(out), "1234\n");
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("Блокнот успешно экспортирован"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // The mask keeps the permission bits alone: the file holds secrets in plain text, so nobody
    // but its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const Outcome read = python("read_workbook.py", quoted(out));
    ASSERT_EQ(read.status, 0) << read.err;
    const QJsonArray sheets = json(read.out).value("sheets").toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[1].toObject().value("name").toString(), "Пусто");
    const QJsonObject mail = sheets[0].toObject();
    EXPECT_EQ(mail.value("name").toString(), "Почта");
    // The first record has three fields and its title spans A1:C1. The second starts five rows
    // lower with two fields, hence A6:B6: the column left empty in the source is not kept, and
    // "Код" moves from C to B.
    EXPECT_EQ(mail.value("merges").toArray(), (QJsonArray{"A1:C1", "A6:B6"}));
    QStringList cells;
    for (const QJsonValue cell : mail.value("cells").toArray()) {
        const QJsonObject c = cell.toObject();
        EXPECT_EQ(c.value("font").toString(), "Calibri");
        EXPECT_TRUE(c.value("wrap").toBool());
        // The look of a cell is packed into a short suffix, always in this order: b for bold, i
        // for italic, blue, c for centred. A title is thus "bbluec" and a plain value has nothing
        // after the slash.
        QString style = c.value("bold").toBool() ? "b" : "";
        if (c.value("italic").toBool()) style += "i";
        if (c.value("color").toString() == "FF0000FF") style += "blue";
        if (c.value("align").toString() == "center") style += "c";
        cells << c.value("ref").toString() + "=" + c.value("value").toString() + "/" + style;
    }
    EXPECT_EQ(cells, (QStringList{"A1=Личная/bbluec", "A2=Логин/b", "B2=Пароль/b", "C2=Сайт/b",
                                  "A3=Текст/i", "B3=Скрытое/i", "C3=Ссылка/i", "A4=user@mail.test/",
                                  "B4=p@ss w0rd/", "C4=https://mail.test/", "A6=Рабочая/bbluec",
                                  "A7=ПИН/b", "B7=Код/b", "A8=Скрытое/i", "B8=Текст/i", "A9=4321/",
                                  "B9=17/"}));
}

TEST_F(app_notepad_cli, ShowMasksSecretsUnlessRevealed) {
    ASSERT_TRUE(tokens.plug(0));
    ASSERT_EQ(cli("import " + quoted(workbook("shown", kFirstWorkbook)), "1234\n").status, 0);
    const Outcome shown = cli("show", "1234\n");
    ASSERT_EQ(shown.status, 0) << shown.err;
    QJsonObject notepad = json(shown.out);
    EXPECT_EQ(notepad.value("policy").toString(), "pin");
    EXPECT_EQ(notepad.value("size").toInt(), 12448);
    // Index 0 of a record is its title, so (0, 2) is "Пароль" and (1, 1) is "ПИН". The table is
    // always the first one.
    const auto field = [](QJsonArray& tables, int record, int index) {
        return tables[0].toObject()["records"].toArray()[record].toArray()[index].toObject();
    };
    auto tables = notepad.value("tables").toArray();
    ASSERT_EQ(tables.size(), 2);
    // The mask is eight asterisks for the nine characters of "p@ss w0rd" and for the four of
    // "4321" alike, so it does not give away the length.
    EXPECT_EQ(field(tables, 0, 2).value("value").toString(), "********");
    EXPECT_EQ(field(tables, 0, 2).value("type").toString(), "secret");
    EXPECT_EQ(field(tables, 0, 3).value("type").toString(), "url");
    EXPECT_EQ(field(tables, 0, 1).value("value").toString(), "user@mail.test");
    EXPECT_EQ(field(tables, 1, 1).value("value").toString(), "********");

    const Outcome revealed = cli("show --reveal", "1234\n");
    ASSERT_EQ(revealed.status, 0);
    tables = json(revealed.out).value("tables").toArray();
    EXPECT_EQ(field(tables, 0, 2).value("value").toString(), "p@ss w0rd");
    EXPECT_EQ(field(tables, 1, 1).value("value").toString(), "4321");

    EXPECT_EQ(cli("show", "9999\n").status, 1);  // wrong PIN: nothing shown
    EXPECT_EQ(cli("show", "").status, 1);        // no PIN at all
    // An unknown option and an unknown command end with 2, apart from the 1 of a wrong or absent
    // PIN.
    EXPECT_EQ(cli("show --frobnicate").status, 2);
    EXPECT_EQ(cli("rename").status, 2);
}

// The input of clear is two lines in a fixed order, the PIN and then the erase password. Each
// refusal is tried before the successful call, while there is still data whose loss would show.
TEST_F(app_notepad_cli, ClearTakesTheErasePasswordAndEmptiesTheStorage) {
    ASSERT_TRUE(tokens.plug(0));
    ASSERT_EQ(cli("import " + quoted(workbook("cleared", kFirstWorkbook)), "1234\n").status, 0);
    const QString before = storage().value("storage").toString();
    // No terminal to confirm at: refused, nothing touched.
    const Outcome unconfirmed = cli("clear", "1234\n0000\n");
    // Both lines are right here, so it is the missing --yes that makes the command fail.
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_EQ(storage().value("storage").toString(), before);
    // A wrong erase password: refused, nothing touched.
    const Outcome wrong = cli("clear --yes", "1234\n9999\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(storage().value("storage").toString(), before);

    const Outcome cleared = cli("clear --yes", "1234\n0000\n");
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_NE(cleared.err.find("Все данные из Блокнота удалены"), std::string::npos);
    // No copy is active after clearing, and show still succeeds with an empty list of tables
    // instead of reporting an error.
    EXPECT_EQ(storage().value("active").toInt(), 0);
    const Outcome shown = cli("show", "1234\n");
    ASSERT_EQ(shown.status, 0);
    EXPECT_TRUE(json(shown.out).value("tables").toArray().isEmpty());
}

TEST_F(app_notepad_cli, TheNotepadPasswordWhenThePolicySaysSo) {
    ASSERT_TRUE(tokens.plug(0, {"--notepad-policy", "password"}));
    EXPECT_EQ(cli("show", "1234\n").status, 1);  // the PIN is not the notepad password
    // The same 5555 has to open the notepad for writing here and for reading below.
    const Outcome imported = cli("import " + quoted(workbook("policy", kFirstWorkbook)), "5555\n");
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome shown = cli("show", "5555\n");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(json(shown.out).value("policy").toString(), "password");
}

}  // namespace
