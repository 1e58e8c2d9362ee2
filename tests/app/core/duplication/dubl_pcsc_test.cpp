// Duplication and backup through the whole chain: the plug-in on the
// channel, pcscd, and two virtual tokens attached one at a time as each
// procedure asks. What the copy holds is checked the way a user would: a
// message encrypted for oneself on the main token decrypts on the copy, the
// groups are listed there, and its notepad reads the same.
#include "core/duplication/dubl_actions.h"
#include "core/duplication/dubl_procedure.h"
#include "core/notepad/notepad_flows.h"
#include "core/session/app_session.h"
#include "core/settings/work_folder.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include "one_token_attached.h"

#include <harness_client.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using reader_connection::ReaderConnection;

const QString kMessage = QStringLiteral("Сообщение для себя");
const QString kPhrase = QStringLiteral("фраза");
// In the order PUK and PIN of the main token, then PUK and PIN of the duplicate. The dialog input
// of the backup runs has another order: PIN, PUK, phrase, request.
const DublCardInput kDublSecrets{"12345678", "1234", "87654321", "4321"};
const std::vector<std::string> kSecondToken = {"--serial", "0A0B0C0D0E0F10", "--pin",
                                               "4321",     "--puk",          "87654321"};

// A file that cannot be opened reads as empty, so the checks on size and ending fail instead of
// passing by accident.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class app_dubl_chain : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        ASSERT_TRUE(home.isValid());
        // The work folder and the record template in folders of the test's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        // Qt applies the path and the two names to settings objects made afterwards, so they are
        // set before a test runs any procedure.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           home.filePath("settings"));
        QCoreApplication::setOrganizationName(QStringLiteral("taluncipher-test"));
        QCoreApplication::setApplicationName(QStringLiteral("dubl-chain"));
        swapper.options[1] = kSecondToken;
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        // No wait between failed connects, which would only slow the test down.
        connection().connect_failure_pause = std::chrono::milliseconds(0);
        // The user attaches the token each prompt asks for, and only that one.
        screen.onMessage = [this](const MessageRequest& message) {
            // A message without text becomes an empty string, which matches none of the words
            // below and leaves the tokens as they are.
            const QString text = message.text.value_or(QString());
            if (text.contains("основное")) attach(0);
            // The word endings decide. The prompt for the duplicate says "дублем основного", which
            // does not contain "основное", so it attaches slot 1 only; the main token's backup
            // prompt says "резервная", which does not contain "резервное", so slot 0 stays. A new
            // wording of the prompts has to keep this apart.
            if (text.contains("резервное") || text.contains("дублем")) attach(1);
        };
    }

    ReaderConnection& connection() { return session.readerConnection(); }

    void attach(int slot) { swapper.attach(slot); }

    // Connects the application's connection to the token in `slot` with its PIN.
    void useToken(int slot, const QString& pin) {
        attach(slot);
        // A new connection replaces the session's, so nothing remembered about the previous token
        // is carried over. Its settings start from their defaults, which is why the pause is set
        // to zero again below.
        connection() = ReaderConnection(host);
        connection().connect_failure_pause = std::chrono::milliseconds(0);
        connection().readerInit();
        ASSERT_EQ(connection().readerConnect(), 0);
        // The order is fixed: initialise, connect, then present the PIN. The group, message and
        // notepad calls in the tests come after this.
        ASSERT_EQ(connection().readerVerifyPin(pin), 0);
    }

    // The main token with a group, a notepad and a message encrypted for
    // oneself (in `sealed`).
    void prepareMain(bool withNotepad = true) {
        useToken(0, "1234");
        ASSERT_EQ(connection().readerCreateGroup("team", "group phrase"), 0);
        // The message is sealed with the main token's own keys, so whether another token can open
        // it tells if the keys were copied.
        sealed = connection().readerEncryptMes(kMessage, 1, kPhrase, QString());
        ASSERT_FALSE(sealed.isEmpty());
        if (!withNotepad) return;
        auto notepad = openNotepad(screen, session);
        ASSERT_TRUE(notepad);
        notepad->tables = {NotepadTable{
            QStringLiteral("Почта"),
            {NotepadRecord{
                {NotepadRecordField("Название", "Личная", NotepadColumnType::TypeText),
                 NotepadRecordField("Пароль", "p@ss", NotepadColumnType::TypeSecret)}}}}};
        // Replaces whatever answers were queued with the single OK meant for this save.
        screen.messageAnswers = {kAnswerOk};
        ASSERT_TRUE(SaveNotepad(screen, session, *notepad));
        // Kept for expectCopyOfMain(), which compares the copy's notepad with these tables.
        mainTables = notepad->tables;
    }

    // What the copy holds, as its user would see it.
    void expectCopyOfMain(const QString& pin, bool withNotepad = true) {
        useToken(1, pin);
        EXPECT_EQ(connection().readerDecryptMes(sealed, 1, kPhrase, QString()), kMessage);
        const QStringList groups = connection().readerGetGroupList();
        // Exactly one group: a reserve group left behind by the procedure would make it two.
        EXPECT_EQ(groups.size(), 1);
        // Only the end of the entry is compared, so the check does not depend on what the list
        // puts in front of the name.
        EXPECT_TRUE(groups.join(',').endsWith("team")) << groups.join(',').toStdString();
        if (!withNotepad) return;
        auto notepad = openNotepad(screen, session);
        ASSERT_TRUE(notepad);
        EXPECT_EQ(notepad->tables, mainTables);
    }

    // assign() replaces the queue, so answers left over from an earlier step cannot be used up by
    // the next one.
    void answers(int oks) { screen.messageAnswers.assign(static_cast<size_t>(oks), kAnswerOk); }

    QTemporaryDir home;
    talun_test::HarnessTokens tokens;
    OneTokenAttached swapper{tokens};
    reader_connection::PluginHost host;
    // Built from host, which therefore has to be declared before it, as tokens is before swapper.
    AppSession session{host};
    ScriptedScreenContext screen;
    QString sealed;
    std::vector<NotepadTable> mainTables;
};

TEST_F(app_dubl_chain, DuplicationCopiesKeysGroupsAndNotepad) {
    prepareMain();
    // One OK for each of the two connect prompts and one for the closing message.
    answers(3);
    EXPECT_TRUE(DublCardButPress(screen, session, kDublSecrets));
    EXPECT_EQ(screen.messageTexts().back(), "Дублирование ТАЛУН успешно завершено");
    EXPECT_FALSE(screen.progressOpen);
    expectCopyOfMain("4321");
}

TEST_F(app_dubl_chain, AWrongPukOfTheDuplicateStopsBeforeAnythingIsWritten) {
    prepareMain(false);
    answers(3);
    // The third value is the main token's PUK, given where the duplicate's 87654321 belongs.
    EXPECT_FALSE(DublCardButPress(screen, session, {"12345678", "1234", "12345678", "4321"}));
    const QString error = screen.messageTexts().back();
    EXPECT_TRUE(error.startsWith("Не удалось предъявить PUK резервного устройства! "))
        << error.toStdString();
    // The fixed text takes 49 characters with its trailing space, so more than 50 means that a
    // description of the error follows it.
    EXPECT_GT(error.size(), 50);
    EXPECT_FALSE(screen.progressOpen);
    // The duplicate still has keys of its own: the message stays closed to it.
    useToken(1, "4321");
    // An empty result means the message could not be opened, so the main token's keys did not get
    // onto the duplicate.
    EXPECT_TRUE(connection().readerDecryptMes(sealed, 1, kPhrase, QString()).isEmpty());
}

TEST_F(app_dubl_chain, TheThreeBackupRunsWithTheFileBetweenThem) {
    prepareMain();
    const QString saved = home.filePath("saved.backup");
    // Serves the first and the third run, which both take place on the backup token. The request
    // field stays empty; only the second run fills it.
    const DublDialogInput onBackup{"4321", "87654321", kPhrase, {}};

    // One OK for the connect prompt and one for the message that shows the request.
    answers(2);
    ASSERT_TRUE(callCreateDublRequest(screen, session, onBackup));
    const QString request = screen.clipboard;
    EXPECT_FALSE(request.isEmpty());

    // Only the connect prompt is answered: a file saved as asked brings no closing message.
    answers(1);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(callAcceptDublRequest(screen, session, {"1234", "12345678", kPhrase, request}));
    EXPECT_GT(readAll(saved).size(), 36);
    // After saving, the work folder's copy is gone and only the chosen file remains.
    EXPECT_FALSE(QFile::exists(getAppDir() + kBackupFileName));

    answers(2);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(callPerformDubl(screen, session, onBackup))
        << screen.messageTexts().join('|').toStdString();
    EXPECT_EQ(screen.messageTexts().back(), "Резервирование ТАЛУН успешно завершено");
    EXPECT_FALSE(QFile::exists(getAppDir() + kBackupContentFileName));
    expectCopyOfMain("4321");

    // The main token has no reserve group left either.
    useToken(0, "1234");
    // Only "team" is counted, so the group made for the backup has been deleted from the main
    // token as well.
    EXPECT_EQ(connection().readerGetGroupList().size(), 1);
}

TEST_F(app_dubl_chain, TheBackupFileIsTheOwnersAloneWhileItIsInTheWorkFolder) {
    prepareMain(false);
    answers(2);
    ASSERT_TRUE(callCreateDublRequest(screen, session, {"4321", {}, kPhrase, {}}));
    answers(1);
    // Called directly and not through the dialog's function, which would save the file elsewhere
    // and remove it. This way it is still in the work folder, at the path in source.first. The
    // last argument, false, selects backup and not duplication.
    const DublSource source =
        AcceptDublRequest(screen, session, kPhrase, screen.clipboard, "12345678", "1234", false);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(source.first).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type; 0600 is read and write for the
    // owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(source.invitation.size(), 72);
    // 72 hex digits are the 36 bytes at the end of the file. toHex() writes lower case, so the
    // invitation is lowered before the comparison.
    EXPECT_TRUE(readAll(source.first).toHex().endsWith(source.invitation.toLatin1().toLower()));
}

TEST_F(app_dubl_chain, AMainTokenWithoutANotepadLeavesTheCopysNotepadAlone) {
    // Appended to the options from SetUp, so serial number, PIN and PUK stay as they are. It has
    // to happen before the token is attached for the first time.
    swapper.options[1].insert(swapper.options[1].end(), {"--version", "18"});
    prepareMain(false);
    // The backup token has a notepad of its own.
    useToken(1, "4321");
    // Read and saved while the backup token is the connected one; prepareMain(false) gave the main
    // token no notepad to copy.
    auto own = openNotepad(screen, session);
    ASSERT_TRUE(own);
    own->tables = {NotepadTable{QStringLiteral("Своё"), {}}};
    screen.messageAnswers = {kAnswerOk};
    ASSERT_TRUE(SaveNotepad(screen, session, *own));

    const QString saved = home.filePath("saved.backup");
    answers(2);
    ASSERT_TRUE(callCreateDublRequest(screen, session, {"4321", {}, kPhrase, {}}));
    answers(1);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(
        callAcceptDublRequest(screen, session, {"1234", "12345678", kPhrase, screen.clipboard}));
    answers(2);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(callPerformDubl(screen, session, {"4321", "87654321", kPhrase, {}}));
    EXPECT_FALSE(screen.progressOpen);
    // A version-18 token is not cleared, and an empty block writes nothing.
    mainTables = own->tables;
    // mainTables now holds the backup token's own notepad, so the helper checks that the keys and
    // the group arrived while the notepad stayed.
    expectCopyOfMain("4321");
}

TEST_F(app_dubl_chain, ABackupFileCutShort) {
    prepareMain(false);
    const QString saved = home.filePath("saved.backup");
    answers(2);
    ASSERT_TRUE(callCreateDublRequest(screen, session, {"4321", {}, kPhrase, {}}));
    answers(1);
    screen.fileAnswers = {saved};
    ASSERT_TRUE(
        callAcceptDublRequest(screen, session, {"1234", "12345678", kPhrase, screen.clipboard}));
    const QByteArray whole = readAll(saved);

    // Missing bytes of the encrypted part: the token cannot open it.
    const QString cut = home.filePath("cut.backup");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The result has 46 bytes: 10 of the encrypted part and the whole invitation. It passes the
    // length check and the invitation is good, so the failure comes from opening the content.
    out.write(whole.left(10) + whole.right(36));
    out.close();
    answers(2);
    screen.fileAnswers = {cut};
    EXPECT_FALSE(callPerformDubl(screen, session, {"4321", "87654321", kPhrase, {}}));
    EXPECT_TRUE(
        screen.messageTexts().back().startsWith("Не удалось записать резервную информацию! "))
        << screen.messageTexts().back().toStdString();
    // A failed decryption leaves no content file in the work folder either.
    EXPECT_FALSE(QFile::exists(getAppDir() + kBackupContentFileName));
    EXPECT_FALSE(screen.progressOpen);

    // Shorter than the invitation: refused before any token is asked.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 30 bytes cannot hold the 36 of an invitation.
    out.write(whole.left(30));
    out.close();
    const auto before = screen.messages.size();
    answers(1);
    screen.fileAnswers = {cut};
    EXPECT_FALSE(callPerformDubl(screen, session, {"4321", "87654321", kPhrase, {}}));
    // Just the error message was added. A connect prompt would have made it two.
    EXPECT_EQ(screen.messages.size(), before + 1);
    EXPECT_EQ(screen.messageTexts().back(), "Некорректный файл с резервной копией");
}

TEST_F(app_dubl_chain, AWrongPukOfTheMainTokenMakesNoFile) {
    prepareMain(false);
    const QString made = getAppDir() + kBackupFileName;
    answers(2);
    ASSERT_TRUE(callCreateDublRequest(screen, session, {"4321", {}, kPhrase, {}}));
    // One OK for the connect prompt and one for the error message.
    answers(2);
    EXPECT_FALSE(
        callAcceptDublRequest(screen, session, {"1234", "00000000", kPhrase, screen.clipboard}));
    const QString error = screen.messageTexts().back();
    EXPECT_TRUE(error.startsWith("Не удалось сформировать резервную информацию! "))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(made));
}

}  // namespace
