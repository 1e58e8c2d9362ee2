// The group screen's logic and its two dialogs, headless: the tiles, the
// selection, each dialog mode against a scripted plug-in, the cache kept in
// step, and the group selector's reload.
#include "core/groups/group_change.h"
#include "core/groups/group_invite.h"
#include "core/groups/group_management.h"
#include "core/session/app_session.h"
#include "core/ui/groups_navigation.h"
#include "core/workspace/workspace.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>
#include <reader_connection/reader_connection.h>

#include <gtest/gtest.h>

#include <deque>

namespace {

using channel::EncodableList;
using channel::EncodableValue;
using reader_connection_test::FakePlugin;

const QString kNoGroupChosen = "Необходимо выбрать группу";

// What the user types into the next dialog; nullopt presses "Отмена".
struct DialogInput {
    // Each dialog is handed just the fields its logic takes: the group dialog gets the name and
    // the pass phrase, and `data` goes to the invite dialog alone.
    QString name;
    QString pasPhr;
    QString data;
};

// Stands in for the dialogs: each runs the dialog's own logic with the next
// scripted input, as its "ОК" would.
class ScriptedGroupsNavigation : public GroupsNavigation {
  public:
    ScriptedGroupsNavigation(ScreenContext& context, AppSession& session)
        : context_(context), session_(session) {}

    // Taken from the front, one for each dialog opened. A queue that has run out counts as
    // "Отмена" too, so a dialog the test didn't foresee changes nothing.
    std::deque<std::optional<DialogInput>> inputs;
    // The dialogs opened: a title and the position each was given.
    std::vector<std::pair<QString, int>> opened;

    bool showGroupChangeDialog(GroupChangeMode mode, int position) override {
        const GroupChange change(mode, session_.groupList(), position);
        // Recorded before the input is looked at, so a cancelled dialog is listed as well and an
        // empty `opened` proves that none was shown.
        opened.emplace_back(change.title(), position);
        const auto input = next();
        // Without input the `&&` stops here and the token isn't called. Rejected and StayOpen both
        // come back as false, the same as a cancelled dialog, so the caller acts on an accepted
        // change only.
        return input && change.changeGroup(context_, session_, input->name, input->pasPhr) ==
                            GroupDialogOutcome::Accepted;
    }

    bool showGroupInviteDialog(GroupInviteMode mode, int position) override {
        // Built from the session's list as it stands at this moment, so the position must refer to
        // that list and not to an earlier copy.
        const GroupInvite invite(mode, session_.groupList(), position);
        opened.emplace_back(invite.title(), position);
        const auto input = next();
        return input && invite.createInvite(context_, session_, input->name, input->pasPhr,
                                            input->data) == GroupDialogOutcome::Accepted;
    }

  private:
    std::optional<DialogInput> next() {
        if (inputs.empty()) return std::nullopt;
        auto input = inputs.front();
        inputs.pop_front();
        return input;
    }

    // Both are references to members of the fixture, which declares them before the navigation and
    // so destroys them after it.
    ScreenContext& context_;
    AppSession& session_;
};

class app_group_flows : public testing::Test {
  protected:
    app_group_flows() {
        // Registration comes first, since the next line picks up the plug-in it creates; the
        // replies below need that pointer.
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        // Tests that script a failing Connect would otherwise wait out the pause.
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
        // A token still connected with its PIN verified.
        fake->reply("CheckReader", 0);
        // These replies let the token check pass without a Connect. A test that wants the longer
        // way overrides CheckReader with 1.
        fake->reply("VerifyPIN", 0);
        fake->reply("GetError", std::string("OK"));
    }

    // The methods called, without the token check's and the error texts'.
    std::vector<std::string> tokenCalls() const {
        // What is left are the calls a test is about, in order. Connect isn't filtered, so a
        // reconnection shows up in the result.
        std::vector<std::string> found;
        for (const auto& method : fake->methods()) {
            if (method != "CheckReader" && method != "VerifyPIN" && method != "GetError") {
                found.push_back(method);
            }
        }
        return found;
    }

    // The string arguments of the last call of `method`.
    std::map<std::string, std::string> sent(const std::string& method) const {
        std::map<std::string, std::string> values;
        for (const auto& call : fake->calls()) {
            if (call.method != method) continue;
            // Cleared at each match, so that the last call wins whole: after deleting "b" and then
            // "c" the result holds "c" alone, with no key left from an earlier call. The map is
            // empty if the method wasn't called.
            values.clear();
            for (const auto& [key, value] : *call.arguments) {
                // std::get throws when an argument isn't a string, so a method with other argument
                // types can't be examined with this helper.
                values[key] = std::get<std::string>(value);
            }
        }
        return values;
    }

    // A refusal of `method` with the plug-in's text for it.
    void refuse(const std::string& method, EncodableValue reply, const std::string& text) {
        // The reply's type depends on the method: a non-zero number where a code is returned, an
        // empty string where text is expected. One "ОК" is queued for the one message the refusal
        // should bring up.
        fake->reply(method, std::move(reply));
        fake->reply("GetError", text);
        screen.messageAnswers = {kAnswerOk};
    }

    // The order of these members matters: the session is built on the host, the list is a
    // reference into the session, and the navigation and the management take references to those
    // above them.
    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    AppSession session{host};
    // The session's own list, not a copy: a test that assigns to it fills the cache that the
    // dialogs, the management and the workspace work on.
    GroupList& groupList = session.groupList();
    ScriptedScreenContext screen;
    ScriptedGroupsNavigation navigation{screen, session};
    GroupManagement management{screen, navigation, groupList};
};

// ---- The screen's tiles ----

TEST_F(app_group_flows, TilesInTheirOrderWithWhatTheyNeed) {
    struct Expected {
        GroupTile tile;
        const char* label;
        bool needsGroup;
        bool redraws;
    };
    const Expected expected[] = {
        {GroupTile::createGroup, "Создать\r\nгруппу", false, true},
        {GroupTile::renameGroup, "Переименовать\r\nгруппу", true, true},
        {GroupTile::changePasGroup, "Сменить\r\nпарольную фразу", true, false},
        {GroupTile::deleteGroup, "Удалить\r\nгруппу", true, true},
        {GroupTile::createRequest, "Создать\r\nзапрос", false, false},
        {GroupTile::acceptInvite, "Принять\r\nприглашение", false, true},
        {GroupTile::acceptRequest, "Принять запрос/\r\nСоздать приглашение", true, false},
    };
    // Must hold before the loop, which indexes both arrays with the same i.
    ASSERT_EQ(groupTiles().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(groupTiles()[i].tile, expected[i].tile);
        EXPECT_EQ(groupTiles()[i].label, QString(expected[i].label));
        EXPECT_EQ(groupTiles()[i].needsGroup, expected[i].needsGroup);
        EXPECT_EQ(groupTiles()[i].redrawsList, expected[i].redraws);
    }
}

TEST_F(app_group_flows, WithoutGroupsTheTilesThatNeedOneOpenNothing) {
    EXPECT_EQ(management.selected(), std::nullopt);
    for (GroupTile tile : {GroupTile::renameGroup, GroupTile::changePasGroup,
                           GroupTile::deleteGroup, GroupTile::acceptRequest}) {
        // One answer for each press, as each of the four tiles shows one message.
        screen.messageAnswers = {kAnswerOk};
        EXPECT_FALSE(management.press(tile));
    }
    EXPECT_EQ(screen.messageTexts(), QStringList(4, kNoGroupChosen));
    EXPECT_EQ(screen.messages.front().title, "Ошибка");
    EXPECT_TRUE(navigation.opened.empty());
    // The unfiltered calls are checked here: a missing group is reported before even the token
    // check is made.
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(app_group_flows, CreatingAppendsAnAdministeredGroupWithoutReadingTheToken) {
    // Filling the list by hand stands for a cache already read, so a GetGroupList among the calls
    // below would mean a needless read.
    groupList = {{"Отдел", false}};
    fake->reply("CreateGroup", 0);
    navigation.inputs = {DialogInput{"Проект", "фраза", {}}};
    EXPECT_TRUE(management.press(GroupTile::createGroup));
    EXPECT_EQ(groupList, (GroupList{{"Отдел", false}, {"Проект", true}}));
    EXPECT_EQ(tokenCalls(), std::vector<std::string>{"CreateGroup"});
    EXPECT_EQ(sent("CreateGroup"),
              (std::map<std::string, std::string>{{"group_name", "Проект"}, {"pas_phr", "фраза"}}));
    // Position 0 is the current selection, passed along although creating a group doesn't depend
    // on it.
    EXPECT_EQ(navigation.opened.front(), std::make_pair(QString("Создать группу"), 0));
    EXPECT_EQ(management.selected(), 0);
    EXPECT_TRUE(screen.messages.empty());  // no message on success
    EXPECT_FALSE(screen.progressOpen);
    // Together with the line above: the progress window was opened once and closed again.
    EXPECT_EQ(screen.progressOpenCount, 1);
}

TEST_F(app_group_flows, RenamingKeepsTheGroupInItsPlace) {
    groupList = {{"a", true}, {"b", true}, {"c", false}};
    management.select(1);
    fake->reply("RenameGroup", 0);
    // The new name is all the user enters; the old one comes from the list at the selected
    // position, here 1, which is "b".
    navigation.inputs = {DialogInput{"b2", {}, {}}};
    EXPECT_TRUE(management.press(GroupTile::renameGroup));
    // The record keeps its index and its administrator flag; only the name differs.
    EXPECT_EQ(groupList, (GroupList{{"a", true}, {"b2", true}, {"c", false}}));
    EXPECT_EQ(sent("RenameGroup"),
              (std::map<std::string, std::string>{{"group_name", "b"}, {"new_group_name", "b2"}}));
    EXPECT_EQ(management.selected(), 1);
}

TEST_F(app_group_flows, DeletingMovesTheSelectionOnlyWhenItFallsOffTheEnd) {
    groupList = {{"a", true}, {"b", true}, {"c", false}};
    fake->reply("DeleteGroup", 0);
    // Three empty inputs are three presses of "ОК", since deleting asks a question and takes no
    // text. The fourth press below must stop before it opens a dialog.
    navigation.inputs = {DialogInput{}, DialogInput{}, DialogInput{}};

    management.select(1);
    EXPECT_TRUE(management.press(GroupTile::deleteGroup));
    EXPECT_EQ(sent("DeleteGroup"), (std::map<std::string, std::string>{{"group_name", "b"}}));
    EXPECT_EQ(groupList, (GroupList{{"a", true}, {"c", false}}));
    // Index 1 still lies within the two groups left, so it stays and now means "c". Deleting that
    // leaves one group, index 1 is past the end, and the selection steps back to 0.
    EXPECT_EQ(management.selected(), 1);  // now the next group

    EXPECT_TRUE(management.press(GroupTile::deleteGroup));  // the last one
    EXPECT_EQ(sent("DeleteGroup"), (std::map<std::string, std::string>{{"group_name", "c"}}));
    EXPECT_EQ(management.selected(), 0);  // the new last one

    EXPECT_TRUE(management.press(GroupTile::deleteGroup));
    EXPECT_TRUE(groupList.isEmpty());
    EXPECT_EQ(management.selected(), std::nullopt);
    screen.messageAnswers = {kAnswerOk};
    EXPECT_FALSE(management.press(GroupTile::deleteGroup));
    EXPECT_EQ(screen.messageTexts(), QStringList{kNoGroupChosen});
}

TEST_F(app_group_flows, ANewPassPhraseLeavesTheListAlone) {
    groupList = {{"a", true}, {"b", true}};
    management.select(1);
    fake->reply("ChangePasPhrGroup", 0);
    navigation.inputs = {DialogInput{{}, "новая", {}}};
    // False although the dialog was accepted: the result of press tells whether the list must be
    // redrawn, not whether the action succeeded. The call checked next shows that it did go
    // through.
    EXPECT_FALSE(management.press(GroupTile::changePasGroup));  // nothing to redraw
    EXPECT_EQ(sent("ChangePasPhrGroup"),
              (std::map<std::string, std::string>{{"group_name", "b"}, {"pas_phr", "новая"}}));
    EXPECT_EQ(groupList, (GroupList{{"a", true}, {"b", true}}));
}

TEST_F(app_group_flows, ARefusalIsShownAndLeavesTheListUnchanged) {
    const std::string refusal = "Ошибка: Группа с данным именем уже существует.";
    struct Case {
        GroupChangeMode mode;
        std::string method;
    };
    for (const Case& c : {Case{GroupChangeMode::createGroup, "CreateGroup"},
                          Case{GroupChangeMode::renameGroup, "RenameGroup"},
                          Case{GroupChangeMode::deleteGroup, "DeleteGroup"},
                          Case{GroupChangeMode::changePasGroup, "ChangePasPhrGroup"}}) {
        SCOPED_TRACE(c.method);
        // Set afresh for each mode, so a change wrongly made by one can't carry over into the
        // next.
        groupList = {{"a", true}, {"b", false}};
        screen.messages.clear();
        refuse(c.method, 118, refusal);
        const GroupChange change(c.mode, groupList, 1);
        // All modes get the same name and pass phrase, whether they use them or not; the refusal
        // alone must decide the outcome.
        EXPECT_EQ(change.changeGroup(screen, session, "x", "y"), GroupDialogOutcome::Rejected);
        EXPECT_EQ(screen.messageTexts(), QStringList{QString::fromStdString(refusal)});
        EXPECT_EQ(screen.messages.front().title, "Ошибка");
        EXPECT_EQ(groupList, (GroupList{{"a", true}, {"b", false}}));
        // The progress window has to close on the failing path too, or it would cover the message.
        EXPECT_FALSE(screen.progressOpen);
    }
}

TEST_F(app_group_flows, AFailedTokenCheckKeepsTheDialogOpenWithoutATokenCall) {
    // CheckReader 1 sends the check on to Connect, whose 101 fails it, and the user then cancels
    // the message. StayOpen differs from Rejected in that the action itself was never put to the
    // token.
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 101);
    screen.messageAnswers = {kAnswerCancel};
    const GroupChange change(GroupChangeMode::createGroup, groupList, 0);
    EXPECT_EQ(change.changeGroup(screen, session, "g", "p"), GroupDialogOutcome::StayOpen);
    const GroupInvite invite(GroupInviteMode::createRequest, groupList, 0);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_EQ(invite.createInvite(screen, session, {}, "p", {}), GroupDialogOutcome::StayOpen);
    // One Connect for each dialog, with neither CreateGroup nor CreateRequestForGroup after it.
    // The progress count of 0 shows that the window is opened only once the check has passed.
    EXPECT_EQ(tokenCalls(), (std::vector<std::string>{"Connect", "Connect"}));
    EXPECT_EQ(screen.progressOpenCount, 0);
}

// The PIN entered anew inside the token check empties the cache (another
// token may be in use): the list is then read from the token, never patched
// at a position that is gone.
TEST_F(app_group_flows, APinEnteredOnTheWayReadsTheListAgain) {
    groupList = {{"a", true}, {"b", true}};
    management.select(1);
    // The check now has to connect and ask for the PIN, which needs the replies and the password
    // entry that follow; the rename comes after it.
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 0);
    fake->reply("GetSN", std::string("0123456789ABCD"));
    fake->reply("GetCardVer", 6);
    screen.passwordEntries = {"1234"};
    fake->reply("RenameGroup", 0);
    // The literals are split because a hex escape takes in every hex digit after it: "\x01a" would
    // be the single character 0x1A and not the marker 1 followed by "a".
    fake->reply("GetGroupList", EncodableList{std::string("\x01"
                                                          "a"),
                                              std::string("\x01"
                                                          "b2"),
                                              std::string("\x02"
                                                          "c")});
    navigation.inputs = {DialogInput{"b2", {}, {}}};
    EXPECT_TRUE(management.press(GroupTile::renameGroup));
    // "c" occurs in the token's answer alone, so three groups prove that the list was read anew;
    // patching the old cache would have given two.
    EXPECT_EQ(groupList, (GroupList{{"a", true}, {"b2", true}, {"c", false}}));
    EXPECT_EQ(management.selected(), 1);
}

// ---- The dialogs' forms ----

TEST_F(app_group_flows, TheGroupDialogInEachMode) {
    groupList = {{"Отдел", true}};
    // A null `nameError` means the mode reports nothing for the name, and a null `pasPhrLabel`
    // that there is no label to compare.
    struct Expected {
        GroupChangeMode mode;
        const char* title;
        bool name;
        bool pasPhr;
        const char* nameError;
        const char* pasPhrLabel;
    };
    const Expected cases[] = {
        {GroupChangeMode::createGroup, "Создать группу", true, true, "Необходимо ввести Имя группы",
         "Парольная фраза группы"},
        {GroupChangeMode::renameGroup, "Переименовать группу", true, false,
         "Необходимо ввести Новое имя группы", nullptr},
        {GroupChangeMode::deleteGroup, "Удалить группу", false, false, nullptr, nullptr},
        {GroupChangeMode::changePasGroup, "Сменить парольную фразу", false, true, nullptr,
         "Новая парольная фраза"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.title);
        const GroupChange change(c.mode, groupList, 0);
        EXPECT_EQ(change.title(), c.title);
        EXPECT_EQ(change.nameShown(), c.name);
        EXPECT_EQ(change.pasPhrShown(), c.pasPhr);
        if (c.pasPhrLabel) {
            EXPECT_EQ(change.pasPhrLabel(), c.pasPhrLabel);
        }
        // With both fields empty, errors may come only from the fields the mode shows; one for a
        // hidden field would block a dialog the user has no way to complete.
        const GroupFieldErrors empty = change.validate({}, {});
        EXPECT_EQ(empty.name, c.nameError ? QString(c.nameError) : QString());
        EXPECT_EQ(empty.pasPhr, c.pasPhr ? QString("Необходимо ввести парольную фразу") : "");
        EXPECT_TRUE(change.validate("n", "p").passed());
    }
    EXPECT_EQ(GroupChange(GroupChangeMode::deleteGroup, groupList, 0).question(),
              "Вы действительно хотите удалить группу Отдел?");
    // In renaming the name is the sole field, so Enter can send the form; in creating a group the
    // pass phrase is still to be filled in.
    EXPECT_TRUE(GroupChange(GroupChangeMode::renameGroup, groupList, 0).nameEnterSends());
    EXPECT_FALSE(GroupChange(GroupChangeMode::createGroup, groupList, 0).nameEnterSends());
}

TEST_F(app_group_flows, TheInviteDialogInEachMode) {
    groupList = {{"Отдел", true}};
    struct Expected {
        GroupInviteMode mode;
        const char* title;
        bool name, pasPhr, data;
        const char* dataLabel;
        // The first field the mode shows: the name when accepting an invitation, the pass phrase
        // for a request, and the data when accepting one.
        GroupField focus;
    };
    const Expected cases[] = {
        {GroupInviteMode::createRequest, "Создать запрос", false, true, false, "",
         GroupField::PasPhr},
        {GroupInviteMode::acceptRequest, "Принять запрос", false, false, true,
         "Запрос от желающего вступить в группу", GroupField::Data},
        {GroupInviteMode::acceptInvite, "Принять приглашение", true, true, true,
         "Приглашение от Администратора группы", GroupField::Name},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.title);
        const GroupInvite invite(c.mode, groupList, 0);
        EXPECT_EQ(invite.title(), c.title);
        EXPECT_EQ(invite.dataLabel(), c.dataLabel);
        EXPECT_EQ(invite.initialFocus(), c.focus);
        // Accepting a request asks for neither name nor pass phrase, as the group is the one at
        // the dialog's position; accepting an invitation needs all three fields, the group not
        // being in the list yet.
        const GroupFieldErrors empty = invite.validate({}, {}, {});
        EXPECT_EQ(empty.name, c.name ? QString("Необходимо ввести имя группы") : QString());
        EXPECT_EQ(empty.pasPhr, c.pasPhr ? QString("Необходимо ввести парольную фразу") : "");
        EXPECT_EQ(empty.data, c.data ? QString("Необходимо ввести данные") : QString());
        EXPECT_TRUE(invite.validate("n", "p", "d").passed());
    }
}

// ---- Joining a group ----

TEST_F(app_group_flows, ARequestGoesAloneOntoTheClipboard) {
    fake->reply("CreateRequestForGroup", std::string("0A1B2C"));
    screen.messageAnswers = {kAnswerOk};
    navigation.inputs = {DialogInput{{}, "фраза", {}}};
    EXPECT_FALSE(management.press(GroupTile::createRequest));  // no redraw
    EXPECT_EQ(sent("CreateRequestForGroup"),
              (std::map<std::string, std::string>{{"pas_phr", "фраза"}}));
    // The bare data, so that it can be pasted straight into the other user's dialog; the
    // explanation around it is in the message alone.
    EXPECT_EQ(screen.clipboard, "0A1B2C");
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Сообщение");
    EXPECT_EQ(screen.messages[0].text,
              "Нижеприведенные данные необходимо отправить Администратору группы, в которую Вы "
              "хотите вступить. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные "
              "для отправки:\r\n0A1B2C");
    EXPECT_EQ(screen.messages[0].okText, "ОК");
    // A request doesn't make the user a member, so nothing is added until an invitation is
    // accepted.
    EXPECT_TRUE(groupList.isEmpty());
}

TEST_F(app_group_flows, AnInvitationIsMadeForTheSelectedGroup) {
    groupList = {{"a", true}, {"Отдел", true}};
    management.select(1);
    fake->reply("CreateInviteForGroup", std::string("FFEE"));
    screen.messageAnswers = {kAnswerOk};
    // Only the request is typed in. The group name sent to the token comes from the list at
    // position 1.
    navigation.inputs = {DialogInput{{}, {}, "0A1B2C"}};
    EXPECT_FALSE(management.press(GroupTile::acceptRequest));
    EXPECT_EQ(navigation.opened.front(), std::make_pair(QString("Принять запрос"), 1));
    EXPECT_EQ(
        sent("CreateInviteForGroup"),
        (std::map<std::string, std::string>{{"group_name", "Отдел"}, {"group_data", "0A1B2C"}}));
    EXPECT_EQ(screen.clipboard, "FFEE");
    EXPECT_EQ(screen.messageTexts(),
              QStringList{"Нижеприведенные данные необходимо отправить пользователю, приславшему "
                          "запрос на вступление в группу. Данные автоматически скопированы в "
                          "буфер обмена. \r\n\r\nДанные для отправки:\r\nFFEE"});
    EXPECT_EQ(groupList.size(), 2);
}

TEST_F(app_group_flows, AnEmptyAnswerIsTheTokensRefusalAndLeavesTheClipboard) {
    groupList = {{"joined", false}};
    screen.clipboard = "before";
    const std::string refusal =
        "Ошибка: Только Администратор группы может совершать данное действие.";
    // This method answers with text and has no code to return, so the empty string is what tells a
    // refusal, and its reason is fetched through GetError.
    refuse("CreateInviteForGroup", std::string(), refusal);
    const GroupInvite invite(GroupInviteMode::acceptRequest, groupList, 0);
    EXPECT_EQ(invite.createInvite(screen, session, {}, {}, "0A"), GroupDialogOutcome::Rejected);
    EXPECT_EQ(screen.messageTexts(), QStringList{QString::fromStdString(refusal)});
    EXPECT_EQ(screen.clipboard, "before");
}

TEST_F(app_group_flows, AcceptingAnInvitationAppendsAGroupNotAdministered) {
    groupList = {{"ours", true}};
    fake->reply("AcceptInviteForGroup", 0);
    navigation.inputs = {DialogInput{"Отдел", "фраза", "FFEE"}};
    EXPECT_TRUE(management.press(GroupTile::acceptInvite));
    EXPECT_EQ(sent("AcceptInviteForGroup"),
              (std::map<std::string, std::string>{
                  {"group_name", "Отдел"}, {"pas_phr", "фраза"}, {"group_data", "FFEE"}}));
    // The token isn't asked for the list: the dialog appends the record itself and marks it as not
    // administered, since the group belongs to whoever sent the invitation.
    EXPECT_EQ(groupList, (GroupList{{"ours", true}, {"Отдел", false}}));
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_TRUE(screen.clipboard.isEmpty());

    refuse("AcceptInviteForGroup", 118, "Ошибка: Группа с данным именем уже существует.");
    // The first input was used up by the press above; without a new one this press would count as
    // cancelled and the refusal wouldn't be reached.
    navigation.inputs = {DialogInput{"Отдел", "фраза", "FFEE"}};
    management.press(GroupTile::acceptInvite);
    EXPECT_EQ(groupList, (GroupList{{"ours", true}, {"Отдел", false}}));
    EXPECT_EQ(screen.messageTexts().size(), 1);
}

// ---- The group selector of the workspace ----

class NoKeepAwake : public KeepAwake {
  public:
    // The workspace needs a KeepAwake to be built, but nothing here depends on the screen staying
    // on.
    void setAwake(bool) override {}
};

TEST_F(app_group_flows, TheSelectorReadsAnEmptiedCacheAgain) {
    NoKeepAwake keepAwake;
    Workspace workspace(WorkMode::ModeGR, screen, session, keepAwake);
    fake->reply("GetGroupList", EncodableList{std::string("\x01"
                                                          "a")});
    // The cache starts empty, so this refresh reads the token; the second one below finds "a"
    // there and makes no call, which leaves the single GetGroupList checked after it.
    workspace.refreshGroups();
    EXPECT_EQ(groupList, (GroupList{{"a", true}}));
    workspace.selectGroup("a");
    workspace.refreshGroups();  // a filled cache is used as it is
    EXPECT_EQ(workspace.groupName(), "a");
    EXPECT_EQ(tokenCalls(), std::vector<std::string>{"GetGroupList"});

    workspace.selectGroup("a");
    groupList.clear();  // as a new PIN entry does, perhaps for another token
    fake->reply("GetGroupList", EncodableList{});
    workspace.refreshGroups();
    // The selection is checked against the list just read, so a name kept from the earlier token
    // can't be used with this one.
    EXPECT_TRUE(workspace.groupName().isEmpty());  // not on this token
    workspace.refreshGroups();                     // a token without groups is asked each time
    // Counted from the start of the test: one read for the first fill, one after the clearing, and
    // one more because an empty cache looks the same whether it was read or not.
    EXPECT_EQ(tokenCalls(),
              (std::vector<std::string>{"GetGroupList", "GetGroupList", "GetGroupList"}));
    EXPECT_TRUE(screen.messages.empty());
}

}  // namespace
