// The workspace: its form rules, pass phrase safeguards, messages and the
// file procedure with its completion, through a scripted screen context and
// a scripted plug-in that writes files as the real one does (header, then
// the chunks unchanged).
#include "core/workspace/workspace.h"

#include "core/files/file_procedure.h"

#include <cardbridge/cardbridge.h>
#include "core/files/parse_enc_file.h"
#include "core/session/app_session.h"
#include "core/settings/work_folder.h"
#include "file_round_trips.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using channel::EncodableValue;
using file_test::readAll;
using file_test::writeFile;
using reader_connection::ReaderConnection;
using reader_connection_test::FakePlugin;

// Keeps the requests in order, so a test can compare the whole sequence: {true, false} is one
// switch on and one release, with nothing repeated or left on.
class RecordingKeepAwake : public KeepAwake {
  public:
    void setAwake(bool on) override { requests.push_back(on); }
    std::vector<bool> requests;
};

// The reference points into the arguments of `call` and lasts no longer than they do. `key` must
// be present and hold a string, since the result is used without a check.
const std::string& argString(const channel::MethodCall& call, const char* key) {
    const auto& map = std::get<channel::EncodableMap>(call.arguments);
    return std::get<std::string>(*channel::findValue(map, key));
}

// Appends `bytes` to the file the call names; the first chunk starts it.
void writeChunk(const channel::MethodCall& call, const std::vector<uint8_t>& bytes) {
    const auto& map = std::get<channel::EncodableMap>(call.arguments);
    const int flag = std::get<int32_t>(*channel::findValue(map, "flag"));
    QFile out(QString::fromStdString(argString(call, "dst_file")));
    // WriteOnly truncates, so a second run into the same name replaces the first output; later
    // chunks append to what the first one wrote.
    ASSERT_TRUE(
        out.open((flag & CARDBRIDGE_FILE_FIRST) ? QIODevice::WriteOnly : QIODevice::Append));
    // `out` is closed by its destructor on return, so the bytes are in the file before the handler
    // answers the call.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Runs a real Workspace and AppSession over the fake plug-in. The order of the members matters:
// `host` is built before `session`, which takes it, and `connection` and `settings` refer into
// `session`. The member initialisers run before the constructor body, so the session exists before
// the plug-in is registered.
class app_workspace : public testing::Test {
  protected:
    app_workspace() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        // Asked for after the registration, so that `fake` is the plug-in of this host and not one
        // from an earlier test.
        fake = reader_connection_test::lastFakePlugin();
        fake->reply("CheckReader", 0);
        fake->reply("VerifyPIN", 0);
        fake->reply("GetError", std::string("Неверная парольная фраза"));
        // The answer spells out its inputs as text|phrase|group, so the form shows what reached
        // the plug-in. Text "more" with "phrase" and no group gives "ENC(more|phrase|)".
        fake->answer("EncryptMes", [](const channel::MethodCall& call, channel::MethodResult r) {
            r.success("ENC(" + argString(call, "mes") + "|" + argString(call, "pas_phr") + "|" +
                      argString(call, "group_name") + ")");
        });
        fake->reply("DecryptMes", std::string("открытый текст"));
        // Files pass unchanged: the header, then every chunk.
        fake->answer("EncryptFile", [](const channel::MethodCall& call, channel::MethodResult r) {
            const auto& map = std::get<channel::EncodableMap>(call.arguments);
            auto bytes = std::get<std::vector<uint8_t>>(*channel::findValue(map, "enc_buf"));
            // get_if gives null for another type and for a null pointer alike, so a chunk that
            // comes without header bytes is written as it is.
            if (const auto* header =
                    std::get_if<std::vector<uint8_t>>(channel::findValue(map, "file_header"))) {
                bytes.insert(bytes.begin(), header->begin(), header->end());
            }
            writeChunk(call, bytes);
            r.success(0);
        });
        fake->answer("DecryptFile", [](const channel::MethodCall& call, channel::MethodResult r) {
            const auto& map = std::get<channel::EncodableMap>(call.arguments);
            writeChunk(call, std::get<std::vector<uint8_t>>(*channel::findValue(map, "enc_buf")));
            r.success(0);
        });
        // Files left by an earlier run would spoil the checks that the work folder is empty.
        deleteAppDir();
    }
    ~app_workspace() override { deleteAppDir(); }

    // A test may make several workspaces one after another. They work on the same session, screen
    // and recorder, so what was recorded adds up unless the test clears it.
    std::unique_ptr<Workspace> make(WorkMode mode) {
        return std::make_unique<Workspace>(mode, screen, session, keepAwake);
    }

    // The user types `text` into a form that has the focus.
    static void type(Workspace& w, Form form, const QString& text) {
        w.formChanged(form, text, true);
    }

    std::vector<std::string> methods() const { return fake->methods(); }
    // Counts since the fixture was built, not since the last press; a test with several runs has
    // to add them up.
    int count(const std::string& method) const {
        const auto all = methods();
        return static_cast<int>(std::count(all.begin(), all.end(), method));
    }

    QTemporaryDir dir;
    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    AppSession session{host};
    ReaderConnection& connection = session.readerConnection();
    ScriptedScreenContext screen;
    // Without the safeguards unless a test turns them on.
    ApplSettings& settings = session.settings() =
        ApplSettings{.askNullPasPhr = false, .askRepeatPasPhr = false, .defDirPath = {}};
    RecordingKeepAwake keepAwake;
};

// ---- Forms ----

TEST_F(app_workspace, TypingInOneFormEmptiesTheOther) {
    auto w = make(WorkMode::ModeDS);
    type(*w, Form::Source, "h");
    EXPECT_EQ(w->operation(), EncOperation::OpEncrypt);
    EXPECT_EQ(w->actionTone(), ActionTone::Encrypt);
    type(*w, Form::Encrypted, "A");
    // The other form is emptied by the typing itself, so the filled form alone decides between
    // encryption and decryption.
    EXPECT_EQ(w->fields().source, "");
    EXPECT_EQ(w->operation(), EncOperation::OpDecrypt);
    EXPECT_EQ(w->actionTone(), ActionTone::Decrypt);
    type(*w, Form::Source, "x");
    EXPECT_EQ(w->fields().encrypted, "");
    // Emptying a form leaves nothing to do.
    type(*w, Form::Source, "");
    EXPECT_EQ(w->operation(), EncOperation::OpUnknown);
    EXPECT_EQ(w->actionTone(), ActionTone::Idle);
    // A change in a form without the focus is not the user's.
    w->formChanged(Form::Encrypted, "from elsewhere", false);
    // The text came without the focus, so it must not turn the idle state into a decryption.
    EXPECT_EQ(w->operation(), EncOperation::OpUnknown);
}

TEST_F(app_workspace, APasteIntoTheEncryptedFormTakesTheWholeClipboard) {
    auto w = make(WorkMode::ModeDS);
    screen.clipboard = "CLIPBOARD";
    type(*w, Form::Encrypted, "A");  // a single character is typed as it is
    // One character more than before is typing, so the text stands although the clipboard is full.
    type(*w, Form::Encrypted, "AB");
    EXPECT_EQ(w->fields().encrypted, "AB");
    // Three characters more at once count as a paste. The clipboard then replaces the whole form,
    // and the old "AB" goes with it.
    type(*w, Form::Encrypted, "ABxyz");  // pasted into the middle of old text
    EXPECT_EQ(w->fields().encrypted, "CLIPBOARD");
    type(*w, Form::Encrypted, "");  // cleared with a selection: stays empty
    EXPECT_EQ(w->fields().encrypted, "");
    // With nothing on the clipboard there is nothing to take, so the text stands although it grew
    // by ten characters at once.
    screen.clipboard.clear();
    type(*w, Form::Encrypted, "typed fast");
    EXPECT_EQ(w->fields().encrypted, "typed fast");
    // The source form has no such rule.
    screen.clipboard = "CLIPBOARD";
    type(*w, Form::Source, "a long pasted text");
    EXPECT_EQ(w->fields().source, "a long pasted text");
}

TEST_F(app_workspace, LabelsAndHintsFollowTheStyle) {
    auto w = make(WorkMode::ModeTT);
    EXPECT_EQ(w->formLabel(Form::Source), "Исходный текст (незашифрованный)");
    EXPECT_EQ(w->formHint(Form::Source), "Введите текст");
    EXPECT_EQ(w->formLabel(Form::Encrypted), "Зашифрованный текст");
    EXPECT_EQ(w->formHint(Form::Encrypted), "Вставьте зашифрованный текст");
    // In this mode the phrase field is hidden for messages and appears once a file is dropped, as
    // the same check further down shows.
    EXPECT_FALSE(w->pasPhrShown());
    writeFile(dir.filePath("a.txt"), "abc");
    w->dropFile(Form::Source, dir.filePath("a.txt"));
    EXPECT_EQ(w->formLabel(Form::Source), "Исходный файл (незашифрованный)");
    EXPECT_EQ(w->formHint(Form::Source), "Здесь будет расшифрованный файл");
    // The file went into the source form only, yet the hints of both forms change to the file
    // wording.
    EXPECT_EQ(w->formHint(Form::Encrypted), "Здесь будет зашифрованный файл");
    EXPECT_EQ(w->mainButtonText(), "Зашифровать\r\nфайл");
    EXPECT_TRUE(w->fastShown());
    EXPECT_TRUE(w->pasPhrShown());
    EXPECT_EQ(w->fields().source, dir.filePath("a.txt"));
    // Editing the shown path goes back to messages.
    type(*w, Form::Source, dir.filePath("a.tx"));
    // One character less is enough: the text no longer names the dropped file, so the workspace
    // leaves file mode and the fast switch goes with it.
    EXPECT_FALSE(w->fileMode());
    EXPECT_EQ(w->mainButtonText(), "Зашифровать");
    EXPECT_FALSE(w->fastShown());
}

// ---- Pass phrase safeguards ----

TEST_F(app_workspace, TheRepeatStageAsksOnceAndAMismatchStartsOver) {
    settings.askRepeatPasPhr = true;
    auto w = make(WorkMode::ModeDS);
    type(*w, Form::Source, "secret text");
    w->pasPhrEdited("phrase");
    // The first press only takes the phrase aside, empties the field for the second entry and
    // enters the repeat stage. Nothing is sent to the plug-in yet.
    w->EncryptButPress();
    EXPECT_TRUE(w->repeatStage());
    EXPECT_EQ(w->pasPhrLabel(), "Повторите парольную фразу");
    EXPECT_EQ(w->fields().pasPhr, "");
    EXPECT_EQ(count("EncryptMes"), 0);

    w->pasPhrEdited("phrasf");
    // The screen hands out these answers while EncryptButPress runs, so they have to be set before
    // the press.
    screen.messageAnswers = {kAnswerOk};
    w->EncryptButPress();
    EXPECT_EQ(screen.messageTexts().back(), "Ошибка: парольные фразы не совпадают");
    // A mismatch drops the first entry too; otherwise a typing mistake made there could never be
    // corrected.
    EXPECT_FALSE(w->repeatStage());
    EXPECT_EQ(w->pasPhrLabel(), "Парольная фраза");
    EXPECT_EQ(count("EncryptMes"), 0);

    // Both entries are needed again: the first press opens the repeat stage, the second compares
    // the two and encrypts.
    w->pasPhrEdited("phrase");
    w->EncryptButPress();
    w->pasPhrEdited("phrase");
    w->EncryptButPress();
    EXPECT_EQ(w->fields().encrypted, "ENC(secret text|phrase|)");
    // The repetition holds for further encryptions with the same phrase.
    EXPECT_TRUE(w->repeatStage());
    // New source text empties the encrypted form but leaves the confirmed phrase alone, so a
    // single press is enough this time.
    type(*w, Form::Source, "more");
    w->EncryptButPress();
    EXPECT_EQ(w->fields().encrypted, "ENC(more|phrase|)");
    // The result goes to the clipboard as well as into the form.
    EXPECT_EQ(screen.clipboard, "ENC(more|phrase|)");
}

TEST_F(app_workspace, AnEmptyPassPhraseIsWarnedAboutUnlessTheSettingIsOff) {
    settings.askNullPasPhr = true;
    settings.askRepeatPasPhr = true;
    auto w = make(WorkMode::ModeTT);
    type(*w, Form::Source, "text");
    // Cancel at the warning ends the press before anything reaches the plug-in, which the count of
    // 0 below confirms.
    screen.messageAnswers = {kAnswerCancel};
    w->EncryptButPress();
    EXPECT_EQ(screen.messages.back().title, "Предупреждение");
    EXPECT_EQ(screen.messageTexts().back(),
              "Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения операции или "
              "Отмена, если хотите ввести парольную фразу.");
    EXPECT_EQ(count("EncryptMes"), 0);

    // Changed after the workspace was made, so the setting has to be read at the press and not
    // kept from construction.
    settings.askNullPasPhr = false;
    type(*w, Form::Source, "text2");
    w->EncryptButPress();  // both entries empty: no repetition either
    EXPECT_EQ(w->fields().encrypted, "ENC(text2||)");
    // Still the one warning from the first press; the second press asked nothing.
    EXPECT_EQ(screen.messages.size(), 1u);
}

TEST_F(app_workspace, TheGroupModeHasNoPassPhraseAndNeedsAGroup) {
    settings.askNullPasPhr = true;
    settings.askRepeatPasPhr = true;
    auto w = make(WorkMode::ModeGR);
    type(*w, Form::Source, "to the team");
    w->pasPhrEdited("ignored");
    EXPECT_FALSE(w->pasPhrShown());
    screen.messageAnswers = {kAnswerOk};
    w->EncryptButPress();
    // The whole list is compared, so the missing group is the only message. Both phrase settings
    // are on, yet neither asks anything in this mode.
    EXPECT_EQ(screen.messageTexts(), QStringList{"Ошибка: не выбрана группа для операции"});
    w->selectGroup("team");
    w->EncryptButPress();
    // The middle part is empty: the text "ignored" did not reach the plug-in. One press is enough,
    // with no repeat stage.
    EXPECT_EQ(w->fields().encrypted, "ENC(to the team||team)");
    w->methodDeselectGroup();
    EXPECT_EQ(w->groupName(), "");
}

TEST_F(app_workspace, ADecryptionFailureShowsTheTokensText) {
    auto w = make(WorkMode::ModeDS);
    // An empty text is the plug-in's sign of a failed decryption. The wording shown to the user
    // then comes from GetError.
    fake->reply("DecryptMes", std::string());
    type(*w, Form::Encrypted, "A");
    screen.messageAnswers = {kAnswerOk};
    w->EncryptButPress();
    EXPECT_EQ(screen.messageTexts(), QStringList{"Неверная парольная фраза"});
    // The progress window has to be closed on the failure path too, or it would stay over the
    // page.
    EXPECT_FALSE(screen.progressOpen);
    fake->reply("DecryptMes", std::string("открытый текст"));
    // The encrypted text survived the failure, so the same press can be tried again without typing
    // anything.
    w->EncryptButPress();
    EXPECT_EQ(w->fields().source, "открытый текст");
}

// ---- Files ----

TEST_F(app_workspace, ADroppedAndAChosenFileGetTheSameEstimate) {
    // 5 * 1800 + 17 is 9017 bytes. At 1800 bytes a second, rounded down, that is 5 seconds; the
    // extra 17 bytes show that the rest is dropped.
    writeFile(dir.filePath("big.bin"), QByteArray(5 * 1800 + 17, 'x'));
    const QString estimate = "Операция займёт приблизительно 5c. Продолжить?";
    for (bool drop : {true, false}) {
        auto w = make(WorkMode::ModeDS);
        if (drop) {
            w->dropFile(Form::Source, dir.filePath("big.bin"));
        } else {
            screen.fileAnswers = {dir.filePath("big.bin")};
            w->chooseFile(EncOperation::OpEncrypt);
            EXPECT_EQ(screen.shown[screen.shown.size() - 1].title,
                      "Выберите файл для зашифрования");
        }
        // The recorder outlives the workspace of each pass, so it is emptied to compare this press
        // alone.
        keepAwake.requests.clear();
        screen.messageAnswers = {kAnswerCancel};
        w->EncryptButPress();
        EXPECT_EQ(screen.messageTexts().back(), estimate);
        EXPECT_EQ(screen.messages.back().okText, "Да");
        EXPECT_EQ(count("EncryptFile"), 0);
        // The device is kept awake from before the question, so declining has to release it
        // although no chunk was sent.
        EXPECT_EQ(keepAwake.requests, (std::vector<bool>{true, false}));
        // A declined operation leaves no output under the name it would have used in the work
        // folder.
        EXPECT_FALSE(QDir(getAppDir()).exists(MakeSavedFileName(dir.filePath("big.bin"), true)));
    }
}

// The size is divided by 1800 and rounded down: 101 and 1799 both give 0 and get the wording
// without a number, while 1800 gives exactly 1.
TEST(app_workspace_estimate, WholeSecondsOrLessThanOne) {
    EXPECT_EQ(tokenModeEstimate(101), "Операция займёт меньше секунды. Продолжить?");
    EXPECT_EQ(tokenModeEstimate(1799), "Операция займёт меньше секунды. Продолжить?");
    EXPECT_EQ(tokenModeEstimate(1800), "Операция займёт приблизительно 1c. Продолжить?");
}

// Without a default folder the save dialog opens beside the source file,
// not in whatever folder the application was started from.
TEST_F(app_workspace, WithoutADefaultFolderTheResultIsProposedBesideItsSource) {
    settings.defDirPath.reset();
    QDir(dir.path()).mkdir("docs");
    writeFile(dir.filePath("docs/note.txt"), "note");
    auto w = make(WorkMode::ModeDS);
    w->dropFile(Form::Source, dir.filePath("docs/note.txt"));
    w->setFast(true);
    // An empty optional stands for a dialog closed without a choice.
    screen.fileAnswers = {std::nullopt};  // the dialog cancelled
    screen.messageAnswers = {kAnswerOk};
    w->EncryptButPress();
    // Searched by title, because messages are recorded in `shown` too and the one about the
    // cancellation comes after the dialog.
    const auto dialog = std::find_if(screen.shown.begin(), screen.shown.end(), [](const auto& s) {
        return s.title == "Сохранить зашифрованный файл как:";
    });
    // Has to stop the test when nothing was found, as the next line dereferences the iterator.
    ASSERT_NE(dialog, screen.shown.end());
    // The recorded text of a save dialog is the folder and the proposed name joined by "|".
    EXPECT_EQ(dialog->text, dir.filePath("docs") + "|note.txt.qrv");
}

// The fast mode is a choice for one file: a new file, or clearing the forms,
// takes it back.
TEST_F(app_workspace, TheFastModeIsForgottenWithItsFile) {
    writeFile(dir.filePath("a.bin"), "a");
    writeFile(dir.filePath("b.bin"), "b");
    auto w = make(WorkMode::ModeDS);
    w->dropFile(Form::Source, dir.filePath("a.bin"));
    w->setFast(true);
    // The second file is dropped straight over the first, so the drop alone has to reset the
    // switch.
    w->dropFile(Form::Source, dir.filePath("b.bin"));
    EXPECT_FALSE(w->fast());
    w->setFast(true);
    w->ClearButPress();
    EXPECT_FALSE(w->fast());
}

TEST_F(app_workspace, EncryptAFileAndSaveItThenDecryptUnderTheStoredName) {
    settings.defDirPath = dir.filePath("saved");
    QDir(dir.path()).mkdir("saved");
    const QByteArray content = QByteArray(3000, 'q');
    writeFile(dir.filePath("report.docx"), content);
    auto w = make(WorkMode::ModeDS);
    w->dropFile(Form::Source, dir.filePath("report.docx"));
    // Without the fast mode the time estimate would be asked first and would use up a scripted
    // answer; here the one answer is left for the closing message.
    w->setFast(true);
    const QString sealedPath = dir.filePath("saved/report.docx.qrv");
    screen.fileAnswers = {sealedPath};
    screen.messageAnswers = {kAnswerOk};
    w->EncryptButPress();
    // The closing message is the last thing shown and the save dialog comes just before it, hence
    // size() - 2.
    EXPECT_EQ(screen.shown[screen.shown.size() - 2].title, "Сохранить зашифрованный файл как:");
    EXPECT_EQ(screen.shown[screen.shown.size() - 2].text,
              dir.filePath("saved") + "|report.docx.qrv");
    EXPECT_EQ(screen.messageTexts().back(),
              "Файл успешно зашифрован и сохранён под именем: report.docx.qrv");
    // The fake plug-in does not change the content, so the file must be exactly the header
    // followed by the source bytes. A lost, doubled or reordered chunk would show here.
    EXPECT_EQ(readAll(sealedPath), MakeFileHeader(QStringLiteral("report.docx")) + content);
    EXPECT_EQ(w->fields().encrypted, sealedPath);
    // The output is built in the work folder and must not stay there once it has been saved.
    EXPECT_TRUE(QDir(getAppDir()).isEmpty());
    EXPECT_EQ(keepAwake.requests, (std::vector<bool>{true, false}));

    // Saved elsewhere under another name, the header still names the source.
    QFile::rename(sealedPath, dir.filePath("renamed.bin"));
    // A new workspace knows nothing of the first run, and the file is now called renamed.bin, so
    // "report.docx" can only come from the header.
    auto back = make(WorkMode::ModeDS);
    back->dropFile(Form::Encrypted, dir.filePath("renamed.bin"));
    EXPECT_EQ(back->storedName(), "report.docx");
    // The first answer chooses "Сохранить", the second closes the message about the saved file.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.fileAnswers = {dir.filePath("saved/out.docx")};
    back->EncryptButPress();
    EXPECT_EQ(screen.messages[screen.messages.size() - 2].text,
              "Файл успешно расшифрован.\r\nЕго можно сохранить на диск или посмотреть.\r\nПри "
              "нажатии на 'Посмотреть' файл не будет сохранён на диске.");
    // "Сохранить" and "Посмотреть" are both actions: Escape starts neither.
    EXPECT_TRUE(screen.messages[screen.messages.size() - 2].bothActions);
    // The proposal uses the name from the header, without ".qrv" and without a trace of
    // renamed.bin.
    EXPECT_EQ(screen.shown[screen.shown.size() - 2].text, dir.filePath("saved") + "|report.docx");
    EXPECT_EQ(readAll(dir.filePath("saved/out.docx")), content);
    // The preview follows the file to where the user saved it, since its copy in the work folder
    // is not the one to be opened later.
    EXPECT_EQ(back->previewPath(), dir.filePath("saved/out.docx"));
    EXPECT_EQ(screen.messageTexts().back(),
              "Файл успешно расшифрован и сохранён под именем: out.docx");
}

TEST_F(app_workspace, AStoredNameCannotLeaveTheWorkFolder) {
    writeFile(dir.filePath("in.qrv"), MakeFileHeader(QStringLiteral("../../escape.txt")) + "datab");
    auto w = make(WorkMode::ModeDS);
    w->dropFile(Form::Encrypted, dir.filePath("in.qrv"));
    // Only the last part of the stored path is kept: "../../escape.txt" becomes "escape.txt".
    // Joined to the work folder as it stood, it would name a file two levels above.
    EXPECT_EQ(w->storedName(), "escape.txt");
    screen.messageAnswers = {kAnswerCancel};  // "Посмотреть"
    w->EncryptButPress();
    // The file is opened first and the snack bar comes after it, so the path that was viewed is
    // the last entry but one.
    ASSERT_EQ(screen.shown.back().kind, ShownKind::SnackBar);
    EXPECT_EQ(screen.shown.back().text, "Получившийся файл не сохранится");
    const QString viewed = screen.shown[screen.shown.size() - 2].text;
    EXPECT_EQ(viewed, getAppDir() + "/escape.txt");
    // The file must still be in the work folder after the press, because the viewer reads it from
    // there. The header has been cut off and only the content is left.
    EXPECT_EQ(readAll(viewed), "datab");
}

TEST_F(app_workspace, FailuresAndCancelsReleaseEverything) {
    writeFile(dir.filePath("a.txt"), QByteArray(5000, 'a'));
    auto w = make(WorkMode::ModeTT);
    w->dropFile(Form::Source, dir.filePath("a.txt"));

    // Every chunk now gets a non-zero code, so the run has to stop at the first one.
    fake->reply("EncryptFile", 7);
    fake->reply("GetError", std::string("OK"));  // the plug-in has no words for it
    // The first answer accepts the estimate (5000 bytes, 2 seconds), the second closes the error
    // message.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    w->EncryptButPress();
    // "OK" from GetError is no use as an error text, so the workspace falls back to its own words
    // and adds the code.
    EXPECT_EQ(screen.messageTexts().back(),
              "Ошибка при зашифровании файла. Ошибка при обработке файла. "
              "(7)");
    EXPECT_EQ(keepAwake.requests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(screen.progressOpen);
    // Output of a failed run must not be left behind, where it could be taken for a finished file.
    EXPECT_FALSE(QDir(getAppDir()).exists("a.txt.qrv"));

    // This fixed reply takes the place of the fixture's handler: the plug-in reports success from
    // here on without writing any bytes.
    fake->reply("EncryptFile", 0);
    screen.cancelAtCheck = 2;
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    keepAwake.requests.clear();
    w->EncryptButPress();
    EXPECT_EQ(screen.messageTexts().back(), "Действие отменено");
    // One call from the failed run, which stopped at its first chunk, and two from this run before
    // the cancellation was noticed.
    EXPECT_EQ(count("EncryptFile"), 1 + 2);
    EXPECT_EQ(keepAwake.requests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(screen.progressOpen);
    ASSERT_TRUE(screen.lastProgress);
    // The second number of the pair is the size of the source in bytes, 5000, although the run
    // ended after two chunks.
    EXPECT_EQ(screen.lastProgress->second, 5000);

    // The save dialog cancelled: the output goes, the forms stay.
    screen.cancelAtCheck.reset();
    // One answer for the estimate and one for the message about the cancellation.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.fileAnswers = {std::nullopt};
    w->EncryptButPress();
    EXPECT_EQ(screen.messageTexts().back(), "Действие отменено");
    EXPECT_TRUE(QDir(getAppDir()).isEmpty());
    // The chosen file is still in its form, so the user can press again without choosing it anew.
    EXPECT_EQ(w->fields().source, dir.filePath("a.txt"));
}

TEST_F(app_workspace, ClearEmptiesEverything) {
    settings.askRepeatPasPhr = true;
    auto w = make(WorkMode::ModeDS);
    writeFile(dir.filePath("a.txt"), "abc");
    w->dropFile(Form::Source, dir.filePath("a.txt"));
    w->pasPhrEdited("phrase");
    // With the repeat setting on, this press gets no further than the repeat stage. That gives the
    // clearing below a stage to undo.
    w->EncryptButPress();
    ASSERT_TRUE(w->repeatStage());
    // getAppDir makes the folder if it is absent, so the file can be written whether or not an
    // operation has run.
    writeFile(getAppDir() + "/left.txt", "x");
    w->ClearButPress();
    EXPECT_EQ(w->fields().source, "");
    EXPECT_EQ(w->fields().encrypted, "");
    EXPECT_EQ(w->fields().pasPhr, "");
    EXPECT_FALSE(w->fileMode());
    EXPECT_FALSE(w->repeatStage());
    EXPECT_FALSE(w->chosenFile());
    EXPECT_EQ(w->operation(), EncOperation::OpUnknown);
    // The call may make the folder again, which does no harm: only the file inside it is looked
    // for.
    EXPECT_FALSE(QFile::exists(getAppDir() + "/left.txt"));
}

}  // namespace
