// Duplication and backup on scripted tokens: the prompts and the connect
// attempts, the order of what each token is asked, the backup file byte for
// byte, every failure text with its clean-up, and the content checks.
#include "core/duplication/dubl_procedure.h"
#include "core/duplication/backup_content.h"
#include "core/duplication/backup_entry_taps.h"
#include "core/duplication/dubl_actions.h"
#include "core/settings/work_folder.h"
#include "scripted_tokens.h"

#include <fake_plugin.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace {

using dubl_test::Bytes;
using dubl_test::ScriptedToken;
using Log = std::vector<std::string>;

// The prompts are spelled out here and not taken from the procedures, so a change of wording there
// fails these tests.
const QString kBackupPrompt =
    "Подключите только резервное устройство ТАЛУН, на которое будет записываться резервная "
    "копия. Другие ТАЛУН надо отключить.";
const QString kMainDublPrompt =
    "Подключите только основное устройство ТАЛУН, с которого будет делаться дублирование. "
    "Другие ТАЛУН надо отключить.";
const QString kMainBackupPrompt =
    "Подключите только основное устройство ТАЛУН, с которого будет делаться резервная копия. "
    "Другие ТАЛУН надо отключить.";
const QString kEraseWarning =
    "\r\nВнимание! Вся предыдущая информация с данного ТАЛУН будет удалена!";
// Built from kEraseWarning while the program starts. Constants of one file are initialised from
// top to bottom, so the warning has to stay above this line and above kRestorePrompt.
const QString kDuplicatePrompt =
    "Подключите только устройство ТАЛУН, которое будет дублем основного. Другие ТАЛУН надо "
    "отключить." +
    kEraseWarning;
const QString kRestorePrompt = kBackupPrompt + kEraseWarning;

// The notepad block the tests copy. It has 7 bytes, so its length field in a backup is 00 07.
const Bytes kBlock = {0xF1, 0x00, 0x04, 0x10, 0x20, 0x30, 0x40};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void so that the fatal assertion may be used; an older and longer file is cut to the new
// bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray bytesOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The steps a token saw: a run of the same call (a read or write in pieces)
// counts once.
Log steps(const Log& log) {
    Log out;
    for (const std::string& method : log) {
        // Only neighbours are merged: ReadNote, ReadNote, VerifyPIN, ReadNote gives three steps. A
        // call that comes back later in the procedure, such as the second VerifyPIN, stays
        // visible.
        if (out.empty() || out.back() != method) out.push_back(method);
    }
    return out;
}

class app_dubl : public dubl_test::DublTokensTest {
  protected:
    // A backup file for the main token's data and `notepad`, as run 2
    // makes it: the masked content, then the invitation.
    QByteArray backupFile(const Bytes& notepad) const {
        QByteArray content = QByteArray::fromHex(QByteArray::fromStdString(mainToken.dublData));
        // The length is put in front in two moves, low byte first and then a zero before it, which
        // gives two bytes with the high one leading. This holds for data shorter than 256 bytes,
        // as the scripted tokens have.
        content.prepend(static_cast<char>(content.size()));
        content.prepend('\0');
        // The notepad gets the same kind of length: kBlock becomes 00 07 and its 7 bytes, an empty
        // notepad just 00 00.
        content.append('\0').append(static_cast<char>(notepad.size())).append(bytesOf(notepad));
        const Bytes plain(content.begin(), content.end());
        // masked() gives the bytes that the scripted EncryptFile makes of the content. The
        // invitation follows unmasked, because it has to be read before anything can be decrypted.
        return bytesOf(dubl_test::masked(plain)) +
               QByteArray::fromHex(QByteArray::fromStdString(
                   dubl_test::invitationFor(ReserveGroupName.toStdString())));
    }

    // Runs a procedure that has to fail and returns its text. Only DublFailure is caught; another
    // exception goes on to the test framework and fails the test. A run without a failure is
    // reported and gives an empty string.
    QString failureOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const DublFailure& e) {
            return QString::fromUtf8(e.what());
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    // The name brings its own leading slash, as in "/other.qrv".
    QString workFile(const QString& name) const { return getAppDir() + name; }

    QTemporaryDir dir;
};

// ---- Connecting ----

TEST_F(app_dubl, CancelAtTheFirstPromptCallsNoToken) {
    // The order matches the prompts expected below. The last argument of AcceptDublRequest and
    // PerformDubl is true for duplication and false for backup, and it selects the prompt's
    // wording.
    const std::vector<std::function<void()>> procedures = {
        [&] { CreateDublRequest(screen, session, "phrase", "1234"); },
        [&] { AcceptDublRequest(screen, session, "phrase", "req", "12345678", "1234", false); },
        [&] { AcceptDublRequest(screen, session, {}, {}, "12345678", "1234", true); },
        [&] { PerformDubl(screen, session, {}, {}, "0101AA", {}, "12345678", "1234", true); },
    };
    for (const auto& procedure : procedures) {
        screen.messageAnswers = {kAnswerCancel};
        EXPECT_EQ(failureOf(procedure), "Действие отменено");
    }
    // Checked after all four runs: a declined prompt comes before the first call to the plug-in,
    // and the progress window is not opened either.
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(screen.progressOpenCount, 0);
    EXPECT_EQ(screen.messageTexts(),
              (QStringList{kBackupPrompt, kMainBackupPrompt, kMainDublPrompt, kDuplicatePrompt}));
}

TEST_F(app_dubl, TwentyFailedConnectsEndTheProcedure) {
    // Far more failures than the procedure tries, so no attempt succeeds.
    tokens->connectFailures = 1000;
    // More answers than prompts, so that the loop ends by its own limit of 20 and not for want of
    // an answer.
    answers(25);
    EXPECT_EQ(failureOf([&] { CreateDublRequest(screen, session, "phrase", "1234"); }),
              "Действие отменено");
    EXPECT_EQ(tokens->connects, 20);
    QStringList expected{kBackupPrompt};
    // 19 repeats with the failure in front, after one plain prompt: 20 prompts for 20 attempts.
    for (int i = 1; i < 20; ++i) expected << "Не удалось подключиться к ТАЛУН.\r\n" + kBackupPrompt;
    EXPECT_EQ(screen.messageTexts(), expected);
    EXPECT_EQ(screen.messages[0].title, "Сообщение");
    EXPECT_EQ(screen.messages[0].cancelText, "Отмена");
    EXPECT_EQ(screen.progressOpenCount, 0);
}

TEST_F(app_dubl, AConnectAfterFailuresGoesOnWithVersionFive) {
    tokens->attached = &second;
    // Two attempts fail and the third succeeds, which makes three prompts and needs three answers.
    tokens->connectFailures = 2;
    answers(3);
    reader_connection::ReaderConnection connection(host);
    connection.connect_failure_pause = std::chrono::milliseconds(0);
    // Set to another value first, to show that ConnectForDubl overwrites it with 5 and does not
    // merely leave it.
    connection.current_card_ver = 18;
    EXPECT_TRUE(ConnectForDubl(screen, connection, "prompt"));
    EXPECT_EQ(connection.current_card_ver, 5);
    EXPECT_EQ(screen.messageTexts(),
              (QStringList{"prompt", "Не удалось подключиться к ТАЛУН.\r\nprompt",
                           "Не удалось подключиться к ТАЛУН.\r\nprompt"}));
    // No serial number and no version are read.
    for (const std::string& method : fake->methods()) {
        EXPECT_TRUE(method == "Init" || method == "Connect") << method;
    }
}

// ---- Duplication ----

TEST_F(app_dubl, DuplicationOntoAnOlderTokenClearsItFirst) {
    mainToken.storeNotepad(kBlock);
    // Below version 18 the target is cleared before the data is written; the next test has the
    // opposite case.
    second.version = 17;
    answers(3);
    EXPECT_TRUE(DublCardButPress(screen, session, {"12345678", "1234", "87654321", "4321"}));
    EXPECT_EQ(screen.messageTexts(), (QStringList{kMainDublPrompt, kDuplicatePrompt,
                                                  "Дублирование ТАЛУН успешно завершено"}));
    EXPECT_EQ(screen.messages.back().title, "Сообщение");
    // The main token is only read from. Its PUK has no step of its own here; a wrong one shows up
    // as a failure of GetDublData.
    EXPECT_EQ(steps(mainToken.log), (Log{"VerifyPIN", "GetDublData", "ReadNote"}));
    // The PUK is presented before the token is cleared, so a wrong one costs no data. After
    // SetDublData the PIN is verified a second time, and only then is the notepad written.
    EXPECT_EQ(steps(second.log), (Log{"VerifyPIN", "VerifyPUK", "GetCardVer", "CleanCard",
                                      "SetDublData", "VerifyPIN", "GetNoteInf", "WriteNote"}));
    EXPECT_EQ(second.written, mainToken.dublData);
    EXPECT_EQ(second.notepadBlock(), kBlock);
    // The procedure's connection sends the version 5, not the token's.
    EXPECT_EQ(tokens->cleanVersions, std::vector<int32_t>{5});
    EXPECT_FALSE(screen.progressOpen);
    // Once for reading the main token and once for writing the duplicate; it is closed while the
    // user swaps them.
    EXPECT_EQ(screen.progressOpenCount, 2);
}

TEST_F(app_dubl, DuplicationWithoutANotepadOntoAVersion18Token) {
    second.version = 18;
    // The duplicate has a notepad of its own, and the main token none.
    second.storeNotepad({0xF1, 0x00, 0x01, 0x77});
    answers(3);
    EXPECT_TRUE(DublCardButPress(screen, session, {"12345678", "1234", "87654321", "4321"}));
    // Not cleared, and no notepad step: the duplicate keeps its own notepad.
    EXPECT_EQ(steps(second.log), (Log{"VerifyPIN", "VerifyPUK", "GetCardVer", "SetDublData"}));
    EXPECT_EQ(second.notepadBlock(), (Bytes{0xF1, 0x00, 0x01, 0x77}));
    EXPECT_FALSE(second.cleaned);
    EXPECT_FALSE(screen.progressOpen);
}

// ---- Backup ----

TEST_F(app_dubl, TheThreeBackupRunsWithTheFileBetweenThem) {
    mainToken.storeNotepad(kBlock);
    second.version = 17;
    const DublDialogInput onBackup{"4321", "87654321", "backup phrase", {}};

    // Run 1: the request goes to the clipboard and into the message.
    answers(2);
    EXPECT_TRUE(callCreateDublRequest(screen, session, onBackup));
    EXPECT_EQ(screen.clipboard, QString::fromStdString(second.request));
    EXPECT_EQ(screen.messageTexts().back(),
              "Нижеприведенные данные необходимо ввести в форму при формировании файла для "
              "резервирования. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные "
              "для отправки:\r\n" +
                  QString::fromStdString(second.request));
    // The first run takes only the PIN: no PUK is presented and nothing on the token is cleared.
    EXPECT_EQ(steps(second.log), (Log{"VerifyPIN", "CreateRequestForGroup"}));

    // Run 2: the file, saved where the user chose.
    const QString saved = dir.filePath("copy.backup");
    answers(1);
    screen.fileAnswers = {saved};
    EXPECT_TRUE(callAcceptDublRequest(screen, session,
                                      {"1234", "12345678", "backup phrase", screen.clipboard}));
    EXPECT_EQ(screen.shown.back().title, "Сохранить резервную информацию в:");
    EXPECT_EQ(screen.shown.back().text, "|quorvin.backup");
    // The first DeleteGroup removes a reserve group that an interrupted run may have left, the
    // last one the group made here. In between the order is bound: the group must exist before it
    // can give an invitation, and before the content can be encrypted for it.
    EXPECT_EQ(steps(mainToken.log),
              (Log{"VerifyPIN", "DeleteGroup", "GetDublData", "CreateGroup", "CreateInviteForGroup",
                   "ReadNote", "EncryptFile", "DeleteGroup"}));
    // The text from the clipboard reached the main token unchanged.
    EXPECT_EQ(tokens->requests, std::vector<std::string>{second.request});
    EXPECT_TRUE(mainToken.groups.empty());
    EXPECT_FALSE(QFile::exists(workFile(kBackupFileName)));
    // Byte for byte: Ld, the data, Ln, the block, encrypted; the invitation.
    EXPECT_EQ(readAll(saved), backupFile(kBlock));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(saved).constData(), &info), 0);
    // The saved copy is readable and writable for its owner alone, like the file it was made from.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Arguments of the EncryptFile call. The content is encrypted for a group, which is why the
    // third run has to accept the invitation before it can decrypt.
    const auto& encrypt = tokens->lastEncrypt;
    EXPECT_EQ(std::get<int32_t>(encrypt.at("mode")), 3);
    EXPECT_EQ(std::get<std::string>(encrypt.at("pas_phr")), "");
    EXPECT_EQ(std::get<std::string>(encrypt.at("group_name")), "^@_tvtu_evctj_mjxidea!_");
    EXPECT_TRUE(encrypt.at("file_header").isNull());

    // Run 3, on the backup token.
    second.log.clear();
    answers(2);
    screen.fileAnswers = {saved};
    EXPECT_TRUE(callPerformDubl(screen, session, onBackup));
    EXPECT_EQ(screen.messageTexts().mid(screen.messageTexts().size() - 2),
              (QStringList{kRestorePrompt, "Резервирование ТАЛУН успешно завершено"}));
    // The file is decrypted before the PUK is presented and the token cleared, so a file that
    // cannot be opened does not cost the backup token its data. The reserve group is deleted once
    // the content is out, before the PUK step.
    EXPECT_EQ(steps(second.log),
              (Log{"VerifyPIN", "DeleteGroup", "AcceptInviteForGroup", "DecryptFile", "DeleteGroup",
                   "VerifyPUK", "GetCardVer", "CleanCard", "SetDublData", "VerifyPIN", "GetNoteInf",
                   "WriteNote"}));
    // The invitation is read back from the file's bytes as lower-case hex, so the expected one is
    // lowered too.
    EXPECT_EQ(tokens->invitations.back(),
              QByteArray::fromStdString(dubl_test::invitationFor(ReserveGroupName.toStdString()))
                  .toLower()
                  .toStdString());
    // The data as lower-case hex text; the notepad as it was.
    EXPECT_EQ(second.written, QString::fromStdString(mainToken.dublData).toLower().toStdString());
    EXPECT_EQ(second.notepadBlock(), kBlock);
    EXPECT_TRUE(second.groups.empty());
    EXPECT_FALSE(QFile::exists(workFile(kBackupContentFileName)));
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_dubl, ARunAfterAnInterruptedOneDeletesTheLeftOverGroupFirst) {
    // The reserve group left by an interrupted run, beside a group of the user's. Only the first
    // may be deleted.
    mainToken.groups = {ReserveGroupName.toStdString(), "team"};
    second.groups = {ReserveGroupName.toStdString()};
    answers(1);
    // Called directly, so that the made file stays in the work folder and can be handed to the
    // restore below without a save dialog.
    const DublSource source =
        AcceptDublRequest(screen, session, "phrase", "5245", "12345678", "1234", false);
    EXPECT_EQ(source.first, workFile(kBackupFileName));
    EXPECT_EQ(mainToken.groups, std::set<std::string>{"team"});

    answers(1);
    // Asks for the token with a prompt of its own, for which one more OK was queued.
    restoreBackupFile(screen, session, {"4321", "87654321", "phrase", {}}, source.first);
    EXPECT_TRUE(second.written.has_value());
    EXPECT_TRUE(second.groups.empty());
}

TEST_F(app_dubl, AMainTokenWithoutANotepadGivesAnEmptyBlock) {
    const QString saved = dir.filePath("copy.backup");
    second.storeNotepad({0xF1, 0x00, 0x01, 0x77});
    answers(1);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(callAcceptDublRequest(screen, session, {"1234", "12345678", "p", "5245"}));
    // An empty notepad is written as the length 00 00 with nothing after it, so the file still has
    // both parts.
    EXPECT_EQ(readAll(saved), backupFile({}));

    answers(2);
    screen.fileAnswers = {saved};
    EXPECT_TRUE(callPerformDubl(screen, session, {"4321", "87654321", "p", {}}));
    // A length of zero ends the run after the data: no second PIN and no write, which would have
    // replaced the token's own notepad.
    EXPECT_EQ(steps(second.log).back(), "SetDublData");
    EXPECT_EQ(second.notepadBlock(), (Bytes{0xF1, 0x00, 0x01, 0x77}));
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_dubl, DecliningTheSaveDialogKeepsNoFile) {
    // One OK for the connect prompt and one for the message that the action was cancelled.
    answers(2);
    screen.fileAnswers = {std::nullopt};
    EXPECT_FALSE(callAcceptDublRequest(screen, session, {"1234", "12345678", "p", "5245"}));
    // Declining is reported under the title for plain messages; a failed run has the title
    // "Ошибка".
    EXPECT_EQ(screen.messages.back().title, "Сообщение");
    EXPECT_EQ(screen.messages.back().text, "Действие отменено");
    EXPECT_FALSE(QFile::exists(workFile(kBackupFileName)));
    // The token's part was done: the reserve group is gone again.
    EXPECT_TRUE(mainToken.groups.empty());
}

TEST_F(app_dubl, AFailedCopyLeavesTheChosenFileAsItWas) {
    const QString saved = dir.filePath("older.backup");
    // An earlier backup stands at the chosen path, and a failed copy must not damage it.
    writeFile(saved, "an older backup");
    const QString made = workFile(kBackupFileName);
    answers(1);
    // The made file is gone by the time it is copied.
    const auto destination = [&]() -> std::optional<QString> {
        // The destination is asked for after the token's part is done and the file is made, so
        // removing the file here makes the copy itself fail.
        QFile::remove(made);
        return saved;
    };
    EXPECT_THROW(makeBackupFile(screen, session, {"1234", "12345678", "p", "5245"}, destination),
                 DublFailure);
    // The older file still has its whole text, so it was neither removed nor cut before the new
    // one could be read.
    EXPECT_EQ(readAll(saved), "an older backup");
    // The work folder went with the failure.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(made).path()));
}

// ---- Failures ----

struct FailureCase {
    const char* name;
    // Changes one of the two fresh tokens so that exactly the step under test fails.
    std::function<void(ScriptedToken& main, ScriptedToken& second)> arrange;
    // Which procedure the case runs. The two read runs call the same function and differ in its
    // last argument; the two write runs start from given data or from a backup file.
    enum Run { Request, DublRead, BackupRead, DublWrite, BackupWrite } run;
    // The whole text expected, with the token's code in it.
    QString text;
};

TEST_F(app_dubl, EveryFailureCarriesItsTextAndCleansUp) {
    // Changes the PIN the token expects, while the tests go on typing 1234.
    const auto wrongPin = [](ScriptedToken& t) { t.pin = "0000"; };
    // The scripted tokens report 143 for a wrong PIN and for a wrong PUK alike.
    const QString err = "Ошибка 143";
    // Two forms of text occur. Up to the target's PUK a failure ends in "Ошибка" with the code;
    // from the clearing onwards, once the target is being changed, the code stands in brackets.
    const std::vector<FailureCase> cases = {
        {"request, wrong PIN", [&](auto&, auto& s) { wrongPin(s); }, FailureCase::Request,
         "Не удалось сформировать запрос на резервирование! " + err},
        {"request refused", [](auto&, auto& s) { s.refuse["CreateRequestForGroup"] = 116; },
         FailureCase::Request, "Не удалось сформировать запрос на резервирование! Ошибка 116"},
        {"read, wrong PIN", [&](auto& m, auto&) { wrongPin(m); }, FailureCase::DublRead,
         "Операция не выполнена! " + err},
        {"duplication data, wrong PUK", [](auto& m, auto&) { m.puk = "0"; }, FailureCase::DublRead,
         "Не удалось сформировать дублируемую информацию! " + err},
        {"backup data, wrong PUK", [](auto& m, auto&) { m.puk = "0"; }, FailureCase::BackupRead,
         "Не удалось сформировать резервную информацию! " + err},
        {"reserve group not made", [](auto& m, auto&) { m.refuse["CreateGroup"] = 119; },
         FailureCase::BackupRead, "Не удалось сформировать резервную информацию! Ошибка 119"},
        {"no invitation", [](auto& m, auto&) { m.refuse["CreateInviteForGroup"] = 122; },
         FailureCase::BackupRead, "Не удалось сформировать резервную информацию! Ошибка 122"},
        {"notepad unreadable, duplication", [](auto& m, auto&) { m.refuse["ReadNote"] = 104; },
         FailureCase::DublRead, "Не удалось сформировать резервную информацию! Ошибка 104"},
        {"notepad unreadable, backup", [](auto& m, auto&) { m.refuse["ReadNote"] = 104; },
         FailureCase::BackupRead, "Не удалось сформировать резервную информацию! Ошибка 104"},
        {"file not encrypted", [](auto& m, auto&) { m.refuse["EncryptFile"] = 111; },
         FailureCase::BackupRead, "Не удалось сформировать резервную информацию! Ошибка 111"},
        {"write, wrong PIN", [&](auto&, auto& s) { wrongPin(s); }, FailureCase::DublWrite,
         "Операция не выполнена! " + err},
        {"invitation refused", [](auto&, auto& s) { s.refuse["AcceptInviteForGroup"] = 119; },
         FailureCase::BackupWrite, "Не удалось записать резервную информацию! Ошибка 119"},
        {"file not decrypted", [](auto&, auto& s) { s.refuse["DecryptFile"] = 121; },
         FailureCase::BackupWrite, "Не удалось записать резервную информацию! Ошибка 121"},
        {"write, wrong PUK", [](auto&, auto& s) { s.puk = "0"; }, FailureCase::DublWrite,
         "Не удалось предъявить PUK резервного устройства! " + err},
        {"restore, wrong PUK", [](auto&, auto& s) { s.puk = "0"; }, FailureCase::BackupWrite,
         "Не удалось предъявить PUK резервного устройства! " + err},
        {"not cleared",
         [](auto&, auto& s) {
             // The clearing step runs only for versions before 18, so without this the refusal
             // would have no effect.
             s.version = 17;
             s.refuse["CleanCard"] = 116;
         },
         FailureCase::DublWrite, "Не удалось очистить карту! (116)"},
        {"duplication data refused", [](auto&, auto& s) { s.refuse["SetDublData"] = 102; },
         FailureCase::DublWrite, "Не удалось записать дублируемую информацию! (102)"},
        {"backup data refused", [](auto&, auto& s) { s.refuse["SetDublData"] = 102; },
         FailureCase::BackupWrite, "Не удалось записать резервную информацию! (102)"},
        {"notepad too large for the target", [](auto&, auto& s) { s.storage.resize(40); },
         FailureCase::DublWrite, "Не удалось скопировать Блокнот! (1003)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with new tokens, so refusals, changed secrets and groups of the case
        // before do not carry over.
        mainToken = ScriptedToken();
        second = ScriptedToken();
        // Stored before arrange(), so that a case may still change the token afterwards. With a
        // notepad present, the failures of the notepad steps can be reached.
        mainToken.storeNotepad(kBlock);
        c.arrange(mainToken, second);
        screen.messages.clear();
        // A single OK, for the connect prompt: these functions throw their failure and show no
        // message for it.
        answers(1);
        const QString saved = dir.filePath("in.backup");
        writeFile(saved, backupFile(kBlock));
        // The rebuilt tokens have the same default PIN and PUK, so one input serves both; the 4321
        // and 87654321 of other tests no longer apply here.
        const DublDialogInput input{"1234", "12345678", "p", "5245"};
        const QString text = failureOf([&] {
            switch (c.run) {
                case FailureCase::Request:
                    CreateDublRequest(screen, session, "p", "1234");
                    break;
                case FailureCase::DublRead:
                case FailureCase::BackupRead:
                    AcceptDublRequest(screen, session, "p", "5245", "12345678", "1234",
                                      c.run == FailureCase::DublRead);
                    break;
                case FailureCase::DublWrite:
                    // Duplication passes the data as hex text and the notepad directly, so file
                    // and invitation stay empty.
                    PerformDubl(screen, session, {}, {}, "0101AA", kBlock, "12345678", "1234",
                                true);
                    break;
                case FailureCase::BackupWrite:
                    restoreBackupFile(screen, session, input, saved);
                    break;
            }
        });
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(screen.progressOpen);
        EXPECT_EQ(screen.messages.size(), 1u);  // the prompt only
        if (c.run == FailureCase::BackupWrite) {
            // Also holds when the content was decrypted and a later step failed, as with the wrong
            // PUK.
            EXPECT_FALSE(QFile::exists(workFile(kBackupContentFileName)));
        }
    }
}

TEST_F(app_dubl, TheSecondPinVerificationCanFailToo) {
    mainToken.storeNotepad(kBlock);
    int pins = 0;
    // Replaces the scripted token's own answer: the first verification succeeds and the second
    // returns 108. lastCode is set along with it, so the error text names the same code.
    fake->answer("VerifyPIN", [&](const channel::MethodCall&, channel::MethodResult result) {
        tokens->lastCode = 108;
        result.success(channel::EncodableValue(++pins == 1 ? 0 : 108));
    });
    tokens->attached = &second;
    answers(1);
    EXPECT_EQ(failureOf([&] {
                  PerformDubl(screen, session, {}, {}, "0101AA", kBlock, "87654321", "4321", true);
              }),
              "Операция не выполнена! Ошибка 108");
    EXPECT_EQ(pins, 2);
    // The data is on the token before the second PIN is asked, so this failure leaves a copy that
    // has the keys but not the notepad.
    EXPECT_TRUE(second.written.has_value());
}

TEST_F(app_dubl, DecryptedContentThatDoesNotAddUpIsRefused) {
    // Content is Ld, the data, Ln, the block, each length in two bytes, with nothing left over.
    // Three bytes cannot hold both lengths; 0005 promises five bytes where four remain; 0002
    // promises two where only BB is left; after a length of 0000 the FF is one byte too many.
    const std::pair<const char*, QByteArray> cases[] = {
        {"3 bytes", QByteArray::fromHex("000100")},
        {"Ld past the end", QByteArray::fromHex("0005AABB0000")},
        {"Ln past the end", QByteArray::fromHex("0001AA0002BB")},
        {"a byte after Ln", QByteArray::fromHex("0001AA0000FF")},
        {"nothing", QByteArray()},
    };
    const QString saved = dir.filePath("in.backup");
    // The file itself is well formed. What is wrong comes from tokens->decrypted, which the
    // scripted token hands out in place of the real content.
    writeFile(saved, backupFile({}));
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        second = ScriptedToken();
        tokens->decrypted = content;
        answers(1);
        EXPECT_EQ(failureOf([&] {
                      restoreBackupFile(screen, session, {"1234", "12345678", "p", {}}, saved);
                  }),
                  "Некорректный файл с резервной копией");
        EXPECT_FALSE(QFile::exists(workFile(kBackupContentFileName)));
        // The content is checked before it is used, so the token's data is untouched.
        EXPECT_FALSE(second.written.has_value());
        EXPECT_FALSE(screen.progressOpen);
    }

    // The shortest content that adds up: one data byte, no notepad.
    second = ScriptedToken();
    // Read as length 1, the byte AB and length 0: five bytes in all.
    tokens->decrypted = QByteArray::fromHex("0001AB0000");
    answers(1);
    restoreBackupFile(screen, session, {"1234", "12345678", "p", {}}, saved);
    EXPECT_EQ(second.written, "ab");
}

TEST_F(app_dubl, TheDecryptedContentIsMadeAnewAndNeverOutlivesTheRun) {
    const QString saved = dir.filePath("in.backup");
    writeFile(saved, backupFile(kBlock));
    // A file is already there under the name the content will be decrypted to.
    writeFile(workFile(kBackupContentFileName), "stale");
    answers(1);
    restoreBackupFile(screen, session, {"4321", "87654321", "p", {}}, saved);
    // The scripted token notes whether the target was there when DecryptFile was called. The stale
    // file was gone by then, so old and new content cannot mix.
    EXPECT_FALSE(tokens->decryptTargetExisted);
    EXPECT_FALSE(QFile::exists(workFile(kBackupContentFileName)));
}

TEST_F(app_dubl, AFileTooShortForAnInvitationAsksNoToken) {
    const QString saved = dir.filePath("short.backup");
    // One byte less than an invitation has.
    writeFile(saved, QByteArray(35, 'x'));
    screen.messageAnswers = {kAnswerOk};
    screen.fileAnswers = {saved};
    EXPECT_FALSE(callPerformDubl(screen, session, {"1234", "12345678", "p", {}}));
    EXPECT_EQ(screen.messageTexts(), QStringList{"Некорректный файл с резервной копией"});
    EXPECT_EQ(screen.messages[0].title, "Ошибка");
    // The file is checked before the user is asked for a token, so the plug-in is not even
    // initialised.
    EXPECT_TRUE(fake->calls().empty());

    screen.messageAnswers = {kAnswerOk};
    screen.fileAnswers = {std::nullopt};
    EXPECT_FALSE(callPerformDubl(screen, session, {"1234", "12345678", "p", {}}));
    EXPECT_EQ(screen.messageTexts().back(), "Не выбран файл с резервной копией");
    // The last thing shown is the error message, and the file dialog is the one before it.
    EXPECT_EQ(screen.shown[screen.shown.size() - 2].title,
              "Выберите файл с данными для резервной копии");
}

TEST_F(app_dubl, AFailedRunTwoRemovesTheWorkFolder) {
    mainToken.refuse["EncryptFile"] = 111;
    // A file that has nothing to do with the backup, to show how far the clean-up goes.
    const QString other = workFile("/other.qrv");
    writeFile(other, "x");
    answers(2);
    EXPECT_FALSE(callAcceptDublRequest(screen, session, {"1234", "12345678", "p", "5245"}));
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_EQ(screen.messages.back().text,
              "Не удалось сформировать резервную информацию! Ошибка 111");
    // A failed second run removes the whole work folder, not just the file it was making.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(other).path()));
}

TEST_F(app_dubl, ALeftOverDecryptedContentIsRemovedAtStartUp) {
    writeFile(workFile(kBackupContentFileName), "content of a crashed restore");
    writeFile(workFile("/unrelated.qrv"), "kept");
    removeLeftOverBackupContent();
    EXPECT_FALSE(QFile::exists(workFile(kBackupContentFileName)));
    // At start-up only the decrypted content is removed and the rest of the folder stays, unlike
    // after a failed second run.
    EXPECT_TRUE(QFile::exists(workFile("/unrelated.qrv")));
}

// ---- The content and the file, as data ----

TEST(app_backup_content, LengthsAreCheckedBeforeUse) {
    const auto content = makeBackupContent(QByteArray::fromHex("AABBCC"), {0xF1, 0x00});
    ASSERT_TRUE(content);
    // Three data bytes give 0003 and aabbcc, two notepad bytes give 0002 and f100.
    EXPECT_EQ(content->toHex(), "0003aabbcc0002f100");
    const auto parsed = parseBackupContent(*content);
    ASSERT_TRUE(parsed);
    // The data comes back as lower-case hex text, the form in which it is written to the token,
    // while the notepad stays bytes.
    EXPECT_EQ(parsed->dublData, "aabbcc");
    EXPECT_EQ(parsed->notepad, (Bytes{0xF1, 0x00}));

    // In 0004aabbcc0000 the data takes aabbcc00 and leaves a single byte where the second length
    // needs two. In 0000000200 the data is empty and the notepad claims two bytes of which one is
    // there.
    for (const char* bad : {"", "00", "000000", "0004aabbcc0000", "0000", "0000000200"}) {
        EXPECT_FALSE(parseBackupContent(QByteArray::fromHex(bad))) << bad;
    }
    // Two zero lengths add up, so content with both parts empty is accepted here.
    EXPECT_TRUE(parseBackupContent(QByteArray::fromHex("00000000")));

    // Each part's length must fit its two bytes.
    EXPECT_TRUE(makeBackupContent(QByteArray(0xFFFF, 'x'), Bytes(0xFFFF)));
    // 0xFFFF is the largest length two bytes can hold. 0x10000 would be stored as 0000 and read
    // back as an empty part, so nothing is made.
    EXPECT_FALSE(makeBackupContent(QByteArray(0x10000, 'x'), {}));
    EXPECT_FALSE(makeBackupContent({}, Bytes(0x10000)));
}

TEST(app_backup_content, TheFileEndsInTheInvitation) {
    QByteArray file = QByteArray::fromHex("0102");
    // With the two bytes before it the file has 38, and the split falls 36 bytes from the end.
    file += QByteArray(36, '\xAB');
    const auto parts = splitBackupFile(file);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->encrypted, (Bytes{1, 2}));
    EXPECT_EQ(parts->invitation, QString("ab").repeated(36));
    // With exactly 36 bytes the encrypted part is empty and the split still succeeds; whether
    // there is content to decrypt is not checked at this point.
    EXPECT_TRUE(splitBackupFile(QByteArray(36, 'x')));
    EXPECT_FALSE(splitBackupFile(QByteArray(35, 'x')));
}

// ---- The hidden way to the backup page ----

TEST(app_backup_entry, TapSequences) {
    enum Tap { Title, Pin, Other };
    struct Case {
        const char* name;
        std::vector<Tap> taps;
        int opensAt;  // index of the tap that opens the page, -1 for none
        int t, p;     // the counters afterwards
    };
    // Title and PIN taps have to alternate, starting with the title, and the third title tap opens
    // the page. Opening sets the title counter to 0 but leaves the PIN counter at 2, so the next
    // title tap begins a new sequence with 1 and 0. Two title taps in a row also restart at 1,
    // while two PIN taps in a row drop both counters to 0.
    const Case cases[] = {
        {"title pin title pin title", {Title, Pin, Title, Pin, Title}, 4, 0, 2},
        {"title title title", {Title, Title, Title}, -1, 1, 0},
        {"title pin PUK title", {Title, Pin, Other, Title}, -1, 1, 0},
        {"pin first", {Pin, Title, Pin, Title, Pin, Title}, 5, 0, 2},
        {"a second pin tap", {Title, Pin, Pin}, -1, 0, 0},
        {"after opening, a title tap starts anew", {Title, Pin, Title, Pin, Title, Title}, 4, 1, 0},
        {"again after opening",
         {Title, Pin, Title, Pin, Title, Title, Pin, Title, Pin, Title},
         4,
         0,
         2},
    };
    for (const Case& c : cases) {
        // New counters for each case, so the sequences do not run into each other.
        BackupEntryTaps taps;
        std::vector<int> opened;
        for (size_t i = 0; i < c.taps.size(); ++i) {
            switch (c.taps[i]) {
                case Title:
                    // Collects the index of every tap that opens the page, counted from 0.
                    if (taps.titleTap()) opened.push_back(static_cast<int>(i));
                    break;
                case Pin:
                    taps.pinFieldTap();
                    break;
                case Other:
                    taps.otherTap();
                    break;
            }
        }
        // Only the first opening is compared. The last case goes through the sequence twice, and
        // its second opening shows in the final counters 0 and 2.
        EXPECT_EQ(opened.empty() ? -1 : opened.front(), c.opensAt) << c.name;
        EXPECT_EQ(taps.titleTaps(), c.t) << c.name;
        EXPECT_EQ(taps.pinTaps(), c.p) << c.name;
    }
}

}  // namespace
