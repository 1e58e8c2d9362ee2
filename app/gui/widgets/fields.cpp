/*
 * Builds the secret entry and the error line under it. The eye button's checked state decides
 * whether characters show: a click or the shortcut toggles it, and its signal leads to updateEye,
 * which sets the echo mode, icon and tooltip together. Errors come in through showError and leave
 * when the user types. The error line recolours itself on a palette change.
 */
#include "gui/widgets/fields.h"

#include "gui/theme/theme.h"
#include "gui/widgets/glyphs.h"
#include "gui/widgets/palette_roles.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

// ---- Text fields ----

ErrorLabel::ErrorLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    // An explicit hide keeps the label hidden when its parent is shown later.
    hide();
    applyColours();
}

void ErrorLabel::showError(const QString& text) {
    setText(text);
    setVisible(!text.isEmpty());
}

void ErrorLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // applyColours changes the palette and so can bring this event again; the second pass finds
    // the role already right and stops there.
    if (isPaletteChange(event)) applyColours();
}

void ErrorLabel::applyColours() {
    // The application's palette tells the theme, not the label's own, whose text role is
    // overwritten here.
    setRoleIfDifferent(this, QPalette::WindowText, theme::errorColor(QGuiApplication::palette()));
}

PasswordField::PasswordField(const QString& label, const QString& hint, int maxLength,
                             QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(maxLength);
    edit_->setPlaceholderText(hint);
    edit_->setMinimumHeight(34);
    if (!label.isEmpty()) {
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit_);
        column->addWidget(caption);
    }
    eye_ = new QToolButton(this);
    eye_->setCheckable(true);
    eye_->setAutoRaise(true);
    eye_->setIconSize(QSize(22, 22));
    // Off the Tab chain, so Tab goes from field to field; the keyboard
    // reveals the field with Alt+Enter instead.
    eye_->setFocusPolicy(Qt::NoFocus);
    // The widget context limits the keys to the moment this edit has the focus, so several fields
    // in one window do not compete for them.
    auto* reveal = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Return), edit_, nullptr, nullptr,
                                 Qt::WidgetShortcut);
    connect(reveal, &QShortcut::activated, eye_, &QToolButton::toggle);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(edit_, 1);
    row->addWidget(eye_);
    column->addLayout(row);
    error_ = new ErrorLabel(this);
    column->addWidget(error_);
    // Focus given to the field as a whole lands in the edit.
    setFocusProxy(edit_);
    connect(eye_, &QToolButton::toggled, this, &PasswordField::updateEye);
    connect(edit_, &QLineEdit::returnPressed, this, &PasswordField::returnPressed);
    // An error is about what was typed; typing again takes it away.
    connect(edit_, &QLineEdit::textEdited, error_, [this] { error_->showError(QString()); });
    // No toggle has happened yet, so the first icon and tooltip are set by hand.
    updateEye();
}

QString PasswordField::text() const {
    return edit_->text();
}

void PasswordField::setText(const QString& text) {
    // Setting text from code does not emit textEdited, so an error on display stays until
    // showError is called or the user types. Text beyond the maximum length is cut off.
    edit_->setText(text);
}

bool PasswordField::isShown() const {
    return eye_->isChecked();
}

void PasswordField::showError(const QString& text) {
    error_->showError(text);
}

void PasswordField::updateEye() {
    const bool shown = eye_->isChecked();
    edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // The icon and the tooltip name what a press will do, not the present state.
    eye_->setIcon(glyphIcon(shown ? Glyph::EyeOff : Glyph::Eye));
    eye_->setToolTip(shown ? QStringLiteral("Скрыть символы (Alt+Enter)")
                           : QStringLiteral("Показать символы (Alt+Enter)"));
}
