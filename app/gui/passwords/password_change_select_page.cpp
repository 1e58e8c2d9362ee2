/*
 * Lays out four tiles in a two by two grid, each tied to a method that runs the change form in one
 * mode through openChange. The forms share one action, and this page stays open whatever the
 * outcome of a form, so several changes can follow one another.
 */
#include "gui/passwords/password_change_select_page.h"

#include "gui/passwords/password_change_page.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

PasswordChangeSelectPage::PasswordChangeSelectPage(PasswordChangeAction action, QWidget* parent)
    : OurPage(QStringLiteral("Управление паролями"), parent), action_(std::move(action)) {
    // A member pointer per tile lets one loop create and connect them all.
    struct Card {
        QString text;
        void (PasswordChangeSelectPage::*press)();
        int row, column;
    };
    const Card cards[] = {
        {QStringLiteral("Сменить ПИН"), &PasswordChangeSelectPage::ChangePINButPress, 0, 0},
        {QStringLiteral("Разблокировать ПИН"), &PasswordChangeSelectPage::UnblockPINButPress, 0, 1},
        {QStringLiteral("Сменить PUK"), &PasswordChangeSelectPage::ChangePUKButPress, 1, 0},
        {QStringLiteral("Сменить пароль очистки"),
         &PasswordChangeSelectPage::ChangeClearPasButPress, 1, 1},
    };
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    for (const Card& card : cards) {
        auto* button = new QPushButton(card.text, this);
        button->setMinimumHeight(110);
        // Tiles widen with the window but keep their height; the stretches around the grid absorb
        // the rest.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = button->font();
        font.setPixelSize(18);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, card.press);
        grid->addWidget(button, card.row, card.column);
    }
    body()->addStretch();
    body()->addLayout(grid);
    body()->addStretch();
}

void PasswordChangeSelectPage::openChange(PasChangeMode mode) {
    // Remembered before the form takes over the focus; null if no child of this page has had it.
    QWidget* pressed = focusWidget();
    // The form receives its own copy of the action, so this page's one remains for the next press.
    PasswordChangePage page(mode, action_, this);
    page.exec();
    // Focus comes back to the tile the change was opened from, so the
    // keyboard goes on from there.
    activateWindow();
    if (pressed) pressed->setFocus();
}
