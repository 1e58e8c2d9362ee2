// Joining a group through the whole chain: the group dialogs' flows on the
// real plug-in, pcscd and two virtual tokens, attached one at a time as two
// users would, each in turn.
#include "core/files/file_procedure.h"
#include "core/groups/group_change.h"
#include "core/groups/group_invite.h"
#include "core/groups/load_group_list.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "core/session/token_check.h"
#include "core/workspace/workspace.h"
#include "file_round_trips.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using file_test::readAll;
using file_test::writeFile;

const QString kGroup = "Отдел";
const QString kGroupPasPhr = "фраза группы";

class NoKeepAwake : public KeepAwake {
  public:
    void setAwake(bool) override {}
};

class app_group_chain : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
    }

    // The administrator's token A in reader 0, started on as the start
    // screen does.
    void startOnA() {
        ASSERT_TRUE(tokens.plug(0, options("A0A1A2A3A4A5A6")));
        session.readerConnection().Init();
        screen.passwordEntries = {"1234"};
        ASSERT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
        attached_ = 0;
    }

    // The user pulls the attached token and attaches the other one, which
    // keeps what it holds; the next token check asks for its PIN.
    void switchTokens() {
        ASSERT_TRUE(tokens.pull(attached_));
        attached_ = 1 - attached_;
        const bool first = attached_ == 1 && !bPlugged_;
        ASSERT_TRUE(tokens.plug(
            attached_, options(attached_ == 0 ? "A0A1A2A3A4A5A6" : "B0B1B2B3B4B5B6"), first));
        bPlugged_ = true;
        screen.passwordEntries = {"1234"};
    }

    static std::vector<std::string> options(const std::string& serial) {
        return {"--serial", serial, "--puk-marker", "01"};
    }

    // The step's dialog, its notice (if any) read.
    GroupDialogOutcome invite(GroupInviteMode mode, const QString& name, const QString& pasPhr,
                              const QString& data) {
        screen.messageAnswers = {kAnswerOk};
        return GroupInvite(mode, session.groupList(), 0)
            .createInvite(screen, session, name, pasPhr, data);
    }

    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    GroupList& groupList = session.groupList();
    ScriptedScreenContext screen;
    NoKeepAwake keepAwake;
    QTemporaryDir dir;
    int attached_ = 0;
    bool bPlugged_ = false;
};

TEST_F(app_group_chain, AJoinedTokenReadsWhatTheAdministratorEncrypted) {
    startOnA();
    ASSERT_TRUE(GetGroupList(screen, session));
    ASSERT_EQ(GroupChange(GroupChangeMode::createGroup, groupList, 0)
                  .changeGroup(screen, session, kGroup, kGroupPasPhr),
              GroupDialogOutcome::Accepted);
    EXPECT_EQ(groupList, (GroupList{{kGroup, true}}));

    // B asks to join.
    switchTokens();
    ASSERT_EQ(invite(GroupInviteMode::createRequest, {}, kGroupPasPhr, {}),
              GroupDialogOutcome::Accepted);
    const QString request = screen.clipboard;
    ASSERT_FALSE(request.isEmpty());
    EXPECT_EQ(request.toUpper(), request);
    EXPECT_TRUE(screen.messageTexts().back().endsWith("Данные для отправки:\r\n" + request));

    // A, the administrator, turns the request into an invitation.
    switchTokens();
    ASSERT_TRUE(GetGroupList(screen, session));
    ASSERT_EQ(groupList, (GroupList{{kGroup, true}}));
    ASSERT_EQ(invite(GroupInviteMode::acceptRequest, {}, {}, request),
              GroupDialogOutcome::Accepted);
    const QString invitation = screen.clipboard;
    ASSERT_FALSE(invitation.isEmpty());
    EXPECT_NE(invitation, request);

    // B accepts it and lists the group as one it has joined.
    switchTokens();
    ASSERT_TRUE(GetGroupList(screen, session));
    EXPECT_TRUE(groupList.isEmpty());
    const qsizetype shown = screen.messages.size();
    ASSERT_EQ(invite(GroupInviteMode::acceptInvite, kGroup, kGroupPasPhr, invitation),
              GroupDialogOutcome::Accepted);
    EXPECT_EQ(screen.messages.size(), shown);  // no message on acceptance
    EXPECT_EQ(groupList, (GroupList{{kGroup, false}}));
    ClearGroupList(groupList);
    ASSERT_TRUE(GetGroupList(screen, session));
    EXPECT_EQ(groupList, (GroupList{{kGroup, false}}));

    // Only the administrator invites: B's token refuses, in its words.
    screen.clipboard = "kept";
    EXPECT_EQ(invite(GroupInviteMode::acceptRequest, {}, {}, request),
              GroupDialogOutcome::Rejected);
    EXPECT_EQ(screen.messageTexts().back(),
              "Ошибка: Только Администратор группы может совершать данное действие.");
    EXPECT_EQ(screen.clipboard, "kept");

    // A encrypts a message and a file under the group.
    switchTokens();
    Workspace writer(WorkMode::ModeGR, screen, session, keepAwake);
    writer.formChanged(Form::Source, "Встреча в 10:00", true);
    writer.selectGroup(kGroup);
    writer.EncryptButPress();
    const QString sealed = writer.fields().encrypted;
    ASSERT_FALSE(sealed.isEmpty());
    const QByteArray content = file_test::randomBytes(5000);
    writeFile(dir.filePath("plain.bin"), content);
    ASSERT_TRUE(checkAndReconnectReader(screen, session));
    EncryptFile(session.readerConnection(),
                {dir.filePath("plain.bin"), dir.filePath("sealed.qrv"), 3, {}, kGroup, false});

    // B reads both.
    switchTokens();
    Workspace reader(WorkMode::ModeGR, screen, session, keepAwake);
    screen.clipboard = sealed;
    reader.formChanged(Form::Encrypted, sealed, true);
    reader.selectGroup(kGroup);
    reader.EncryptButPress();
    EXPECT_EQ(reader.fields().source, "Встреча в 10:00");
    ASSERT_TRUE(checkAndReconnectReader(screen, session));
    DecryptFile(session.readerConnection(),
                {dir.filePath("sealed.qrv"), dir.filePath("opened.bin"), 3, {}, kGroup, false});
    EXPECT_EQ(readAll(dir.filePath("opened.bin")), content);
    EXPECT_TRUE(screen.passwordEntries.empty());
}

}  // namespace
