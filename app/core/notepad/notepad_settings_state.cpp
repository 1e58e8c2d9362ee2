/*
 * Carries out the buttons of the notepad settings: the policy switch, the two password pages and
 * the template editor. The policy mode kept here chooses the button's text and is handed to the
 * switching flow, while the other actions only open screens.
 */
#include "core/notepad/notepad_settings_state.h"

#include "core/notepad/notepad_flows.h"
#include "core/notepad/notepad_template.h"
#include "core/passwords/pas_modes.h"
#include "core/ui/messages.h"
#include "core/ui/notepad_screens.h"
#include "core/ui/passwords_navigation.h"

QString NotepadSettingsState::policyButtonText() const {
    // The text names what a press will do, not the present state: under ModePolicyPIN it offers to
    // switch the extra password on, under any other mode to switch it off.
    return policyMode_ == NotepadPolicyMode::ModePolicyPIN
               ? QStringLiteral("Включить дополнительный пароль Блокнота")
               : QStringLiteral("Выключить дополнительный пароль Блокнота");
}

bool NotepadSettingsState::ChangeNotepadPolicyButPress(ScreenContext& context,
                                                       AppSession& session) {
    // The leading :: is needed: without it the name would find this method, which takes two
    // arguments, and not the free function.
    return ::ChangeNotepadPolicyButPress(context, session, policyMode_);
}

bool NotepadSettingsState::ChangeNotepadPasButPress(PasswordsNavigation& navigation) {
    return navigation.showPasswordChange(PasChangeMode::changePasNote);
}

bool NotepadSettingsState::UnblockNotepadPasButPress(PasswordsNavigation& navigation) {
    return navigation.showPasswordChange(PasChangeMode::unblockPasNote);
}

void NotepadSettingsState::ChangeNotepadRecSample(ScreenContext& context, NotepadScreens& screens) {
    if (const auto record = getDefaultRecord()) {
        screens.showTemplateEditor(*record, false);
        return;
    }
    // The error is shown before the editor opens, so the user knows why the built-in template
    // appears. The last argument tells the editor the two cases apart: false for the stored
    // template, true for the built-in one.
    showError(context, damagedTemplateText() +
                           QStringLiteral("\r\nОткрыт встроенный шаблон: нажмите «ОК», чтобы "
                                          "сохранить его вместо повреждённого."));
    screens.showTemplateEditor(builtInRecordTemplate(), true);
}
