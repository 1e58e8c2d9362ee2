/*
 * Builds a column of tiles and forwards each press to a NotepadSettingsState, which holds the
 * policy and decides whether the password tiles exist. The opener reads the policy back from that
 * state after the page closes.
 */
#include "gui/notepad/notepad_settings_page.h"

#include "gui/duplication/tile_column.h"

#include <QPushButton>
#include <QVBoxLayout>

NotepadSettingsPage::NotepadSettingsPage(NotepadPolicyMode policyMode, int cardVer,
                                         ScreenContext& context, AppSession& session,
                                         PasswordsNavigation& passwords, NotepadScreens& screens,
                                         QWidget* parent)
    : OurPage(QStringLiteral("Настройки Блокнота"), parent), state_(policyMode, cardVer) {
    tiles_ = new TileColumn(this);
    if (state_.showsPasswordButtons()) {
        policy_ = tiles_->addTile(state_.policyButtonText());
        // The slots keep references to the context, session, navigation and screens, so all of
        // them must outlive the page.
        connect(policy_, &QPushButton::clicked, this, [this, &context, &session] {
            state_.ChangeNotepadPolicyButPress(context, session);
            // The press may have changed the policy, so the caption is read again from the state.
            policy_->setText(state_.policyButtonText());
        });
        connect(tiles_->addTile(QStringLiteral("Сменить пароль Блокнота")), &QPushButton::clicked,
                this, [this, &passwords] { state_.ChangeNotepadPasButPress(passwords); });
        connect(tiles_->addTile(QStringLiteral("Разблокировать пароль Блокнота")),
                &QPushButton::clicked, this,
                [this, &passwords] { state_.UnblockNotepadPasButPress(passwords); });
    }
    connect(tiles_->addTile(QStringLiteral("Сменить шаблон записи")), &QPushButton::clicked, this,
            [this, &context, &screens] { state_.ChangeNotepadRecSample(context, screens); });
    // Equal stretches above and below keep the tiles in the vertical middle.
    body()->addStretch();
    body()->addWidget(tiles_);
    body()->addStretch();
}
