// The device actions against a scripted plug-in: the warning, the secret
// that authorises each, the token's answer, and the group list emptied
// before clearing.
#include "core/device/device_settings.h"
#include "core/session/app_session.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <gtest/gtest.h>

namespace {

using channel::EncodableValue;
using reader_connection_test::FakePlugin;

const QString kDSWarning =
    "Внимание! Ключ ДС будет сменён. Расшифрование ранее зашифрованных сообщений с помощью "
    "режима ДС будет невозможно!\r\nНажмите 'ОК' для подтверждения действия.";
const QString kClearWarning =
    "Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных сообщений "
    "с помощью данного экземпляра ТАЛУН будет невозможно!\r\nНажмите 'ОК' для подтверждения "
    "действия.";

// Each test starts with a connected token of version 18 and one group. The host is declared before
// the session, which is built from it and destroyed first.
class app_device : public testing::Test {
  protected:
    app_device() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        // Fetched after the registration above, which creates the plug-in to be scripted.
        fake = reader_connection_test::lastFakePlugin();
        // A token still connected; each secret answered by its value.
        fake->reply("CheckReader", 0);
        for (const char* method : {"VerifyPUK", "VerifyClear"}) {
            fake->answer(method, [](const channel::MethodCall& call, channel::MethodResult r) {
                const auto& value = std::get<std::string>(*call.argument("pin"));
                // The PUK 12345678 and the erase password 0000 are accepted with 0; another value
                // gets 143, a refusal whose text comes from GetError.
                r.success(EncodableValue(value == "12345678" || value == "0000" ? 0 : 143));
            });
        }
        fake->reply("GetError", std::string("Неверное значение"));
        session.readerConnection().current_card_ver = 18;
        session.groupList() = {{"team", true}};
    }

    std::vector<std::string> methods() const { return fake->methods(); }

    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_device, TheDSKeyAfterTheWarningAndThePuk) {
    fake->reply("GenDSKey", 0);
    // One answer for each message in turn: the warning, the refusal of 1111, and the closing
    // notice. The second password entry is then accepted.
    screen.messageAnswers = {kAnswerOk, kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"1111", "12345678"};
    EXPECT_TRUE(ChangeDSButPress(screen, session));
    ASSERT_EQ(screen.messages.size(), 3u);
    EXPECT_EQ(screen.messages[0].title, "Предупреждение");
    EXPECT_EQ(screen.messages[0].text, kDSWarning);
    EXPECT_EQ(screen.messages[0].cancelText, "Отмена");
    EXPECT_EQ(screen.messages[1].text, "Неверное значение");  // the wrong PUK, in the dialog
    EXPECT_EQ(screen.messages[2].title, "Сообщение");
    EXPECT_EQ(screen.messages[2].text, "Ключ ДС сменён");
    EXPECT_EQ(screen.shown[1].title, "PUK код");
    const auto calls = fake->calls();
    EXPECT_EQ(std::get<int32_t>(calls.back().arguments->at("ver")), 18);
    // Being the last call recorded, the key change is followed by no further request to the token.
    EXPECT_EQ(calls.back().method, "GenDSKey");
}

TEST_F(app_device, CancelAtTheWarningOrTheSecretDoesNothing) {
    // The answers are used in order across three runs: the first cancels the key change at its
    // warning, the second accepts the clearing warning but gives no password, and the third
    // cancels at the warning.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk, kAnswerCancel};
    EXPECT_FALSE(ChangeDSButPress(screen, session));
    screen.passwordEntries = {std::nullopt};
    EXPECT_FALSE(ClearDeviceButPress(screen, session));
    EXPECT_FALSE(ClearDeviceButPress(screen, session));
    // Not even CheckReader may be sent before the user has confirmed and entered a secret, and the
    // group list must survive.
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(session.groupList().size(), 1);
}

TEST_F(app_device, ARefusedKeyChangeShowsTheTokensText) {
    // The PUK is accepted, so the refusal comes from the key change itself; the GetError text set
    // next replaces the fixture's.
    fake->reply("GenDSKey", 125);
    fake->reply("GetError", std::string("Неизвестная ошибка."));
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"12345678"};
    EXPECT_FALSE(ChangeDSButPress(screen, session));
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_EQ(screen.messages.back().text, "Неизвестная ошибка.");
}

// Runs once with a refusal, 116, and once with success, 0. The list has to be empty in both
// rounds, so a refused clearing does not bring the groups back.
TEST_F(app_device, ClearingEmptiesTheGroupListBeforeTheTokenIsAsked) {
    for (const int answer : {116, 0}) {
        SCOPED_TRACE(answer);
        // Filled again because the previous round emptied it.
        session.groupList() = {{"team", true}};
        bool emptyWhenAsked = false;
        fake->answer("CleanCard", [&](const channel::MethodCall& call, channel::MethodResult r) {
            // Recorded inside the plug-in's answer, the one moment that shows the order; a check
            // after the call could not tell which came first.
            emptyWhenAsked = session.groupList().isEmpty();
            EXPECT_EQ(std::get<int32_t>(*call.argument("ver")), 18);
            r.success(EncodableValue(answer));
        });
        screen.messageAnswers = {kAnswerOk, kAnswerOk};
        screen.passwordEntries = {"0000"};
        EXPECT_EQ(ClearDeviceButPress(screen, session), answer == 0);
        EXPECT_TRUE(emptyWhenAsked);
        EXPECT_TRUE(session.groupList().isEmpty());
        // Messages pile up over both rounds, so they are counted from the end: the outcome is last
        // and the warning just before it.
        EXPECT_EQ(screen.messages[screen.messages.size() - 2].text, kClearWarning);
        EXPECT_EQ(screen.messages.back().text,
                  answer == 0 ? "Все данные с ТАЛУН удалены" : "Неверное значение");
        // Dialogs and messages share this list: warning, password, outcome. The password dialog is
        // therefore second from the end.
        EXPECT_EQ(screen.shown[screen.shown.size() - 2].title, "Пароль очистки");
    }
}

// The limit is inclusive: 17 is refused and 18 allowed.
TEST(app_device_versions, TheKeyChangeFromVersion18) {
    EXPECT_FALSE(canChangeDSKey(0));
    EXPECT_FALSE(canChangeDSKey(17));
    EXPECT_TRUE(canChangeDSKey(18));
    EXPECT_TRUE(canChangeDSKey(25));
}

}  // namespace
