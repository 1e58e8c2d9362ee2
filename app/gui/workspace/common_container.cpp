/*
 * Binds the widgets of one tab to a Workspace in both directions. Typing, drops, taps and the main
 * button go through signal handlers into workspace_; sync() copies the workspace's state back into
 * the widgets, also when the workspace calls its changed hook. Filling a widget can fire the same
 * signals as a user's edit, so syncing_ marks a copy in progress and makes nested calls return at
 * once. The group selector exists in ModeGR alone; in other modes group_ stays null. Group reads
 * wait for the event loop at start-up and on show, but run directly when the menu opens.
 */
#include "gui/workspace/common_container.h"

#include "core/session/app_session.h"
#include "core/ui/screen_context.h"
#include "gui/groups/group_colours.h"
#include "gui/theme/theme.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/display_text.h"
#include "gui/widgets/fields.h"
#include "gui/widgets/glyphs.h"
#include "gui/workspace/tool_column.h"
#include "gui/workspace/work_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// The group tab's selector: the theme's style sheet draws its box, this its
// arrow, in the page's text colour.
class GroupSelector : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        constexpr int kSide = 18;
        QPainter painter(this);
        // Painted after the base class, so the arrow lies over the box. In a 300 by 40 selector it
        // starts at x = 300 - 18 - 10 = 272 and y = (40 - 18) / 2 = 11.
        glyphIcon(Glyph::ChevronDown)
            .paint(&painter, QRect(width() - kSide - 10, (height() - kSide) / 2, kSide, kSide));
    }
};

QString colourName(const QColor& colour) {
    // The form style sheets accept, #rrggbb without alpha: Qt::gray gives "#a0a0a4".
    return colour.name(QColor::HexRgb);
}

// Of the main button: teal encrypting, orange decrypting, grey idle.
QColor actionColour(ActionTone tone) {
    switch (tone) {
        case ActionTone::Encrypt:
            return theme::kTeal;
        case ActionTone::Decrypt:
            return theme::kSecondary;
        case ActionTone::Idle:
            break;
    }
    return QColor(Qt::gray);
}

// An entry of the group menu in its own colour; clicking it chooses it.
class GroupEntry : public QLabel {
  public:
    GroupEntry(const QString& name, const QColor& colour, QAction* action, QMenu* menu)
        : QLabel(name), action_(action), menu_(menu) {
        setStyleSheet(
            QStringLiteral("QLabel { color: %1; padding: 6px 16px; }").arg(colourName(colour)));
    }

  protected:
    // The label handles the release itself instead of passing it to the menu, so it has to trigger
    // the action and close the menu by hand.
    void mouseReleaseEvent(QMouseEvent*) override {
        action_->trigger();
        menu_->close();
    }

  private:
    QAction* action_;
    QMenu* menu_;
};

}  // namespace

// workspace_ is handed a reference to keepAwake_, so keepAwake_ must stay declared before it:
// members are built in that order and destroyed in reverse. The workspace's hooks are set near the
// end, because sync() touches widgets that the body creates on the way.
CommonContainer::CommonContainer(WorkMode mode, ScreenContext& context, AppSession& session,
                                 QWidget* parent)
    : QScrollArea(parent), session_(session), workspace_(mode, context, session, keepAwake_) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The scrolling frame is no Tab stop; its fields and buttons are.
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    const QIcon copyIcon = glyphIcon(Glyph::Copy);
    // A form with its label over it and its tools beside it: choosing a file
    // for the form's operation and copying the form's text.
    auto formBlock = [&](QLabel*& label, WorkForm*& form, const char* key, EncOperation operation,
                         const QString& chooseTip) {
        // label and form are references to the class's own pointers, so each call fills in one
        // pair of members.
        label = new QLabel(content);
        form = new WorkForm(content);
        form->setObjectName(QString::fromLatin1(key));
        label->setBuddy(form);
        column->addWidget(label);
        auto* row = new QHBoxLayout;
        row->addWidget(form, 1);
        auto* tools = new ToolColumn(content);
        row->addWidget(tools);
        column->addLayout(row, 1);
        connect(tools->addButton(glyphIcon(Glyph::Folder), chooseTip), &QToolButton::clicked, this,
                [this, operation] { workspace_.chooseFile(operation); });
        // Capturing the reference parameter form by value copies the pointer itself, so the
        // handler stays valid after this helper has returned.
        connect(tools->addButton(copyIcon, QStringLiteral("Копировать всё")), &QToolButton::clicked,
                this, [form, &context] { context.setClipboardText(form->toPlainText()); });
        return tools;
    };

    ToolColumn* sourceTools =
        formBlock(sourceLabel_, source_, "EncryptForm", EncOperation::OpEncrypt,
                  QStringLiteral("Выбрать файл для зашифрования"));
    preview_ =
        sourceTools->addButton(glyphIcon(Glyph::Preview), QStringLiteral("Предпросмотр файла"));
    connect(preview_, &QToolButton::clicked, this, [this] { workspace_.previewFile(); });

    // The pass phrase field moves above or below the button row.
    pasPhrBox_ = new QWidget(content);
    auto* pasPhrColumn = new QVBoxLayout(pasPhrBox_);
    pasPhrColumn->setContentsMargins(0, 0, 0, 0);
    pasPhrLabel_ = new QLabel(pasPhrBox_);
    pasPhr_ = new PasswordField(QString(), QString(), kPasPhrMaxLength, pasPhrBox_);
    pasPhrLabel_->setBuddy(pasPhr_->edit());
    pasPhrColumn->addWidget(pasPhrLabel_);
    pasPhrColumn->addWidget(pasPhr_);
    // textEdited reports the user's typing but not setText(), so a pass phrase written by sync()
    // does not come back as an edit.
    connect(pasPhr_->edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { workspace_.pasPhrEdited(text); });
    connect(pasPhr_, &PasswordField::returnPressed, this, [this] { workspace_.EncryptButPress(); });
    aboveRow_ = new QVBoxLayout;
    aboveRow_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(aboveRow_);

    auto* buttonRow = new QHBoxLayout;
    mainButton_ = new CentredLinesButton(content);
    mainButton_->setObjectName(QStringLiteral("EncryptBut"));
    mainButton_->setMinimumHeight(48);
    mainButton_->setIconSize(QSize(22, 22));
    connect(mainButton_, &QPushButton::clicked, this, [this] { workspace_.EncryptButPress(); });
    fast_ = new OurCheckBox(QStringLiteral("Ускоренный"), content);
    // Unlike textEdited, toggled also fires when sync() calls setChecked(). The workspace then
    // receives the value it already holds, and a changed call from there stops at syncing_.
    connect(fast_, &QCheckBox::toggled, this, [this](bool on) { workspace_.setFast(on); });
    clear_ = new QToolButton(content);
    clear_->setObjectName(QStringLiteral("ClearBut"));
    clear_->setIcon(glyphIcon(Glyph::Clear));
    clear_->setIconSize(QSize(24, 24));
    clear_->setToolTip(QStringLiteral("Очистить все формы"));
    clear_->setAccessibleName(clear_->toolTip());
    connect(clear_, &QToolButton::clicked, this, [this] { workspace_.ClearButPress(); });
    buttonRow->addWidget(mainButton_, 1);
    buttonRow->addWidget(fast_);
    buttonRow->addWidget(clear_);
    column->addLayout(buttonRow);
    belowRow_ = new QVBoxLayout;
    belowRow_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(belowRow_);

    formBlock(encryptedLabel_, encrypted_, "DecryptForm", EncOperation::OpDecrypt,
              QStringLiteral("Выбрать файл для расшифрования"));

    for (const auto& [form, edit] :
         {std::pair{Form::Source, source_}, {Form::Encrypted, encrypted_}}) {
        // Named copies: clang does not let a lambda capture a structured binding.
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, form = form] { formEdited(form); });
        connect(edit, &WorkForm::tapped, this,
                [this, form = form] { workspace_.formTapped(form); });
        connect(edit, &WorkForm::fileDropped, this,
                [this, form = form](const QString& path) { workspace_.dropFile(form, path); });
        connect(edit, &WorkForm::focusChanged, this, &CommonContainer::sync);
    }

    if (mode == WorkMode::ModeGR) {
        group_ = new GroupSelector(content);
        group_->setObjectName(QStringLiteral("GroupSelector"));
        group_->setToolTip(QStringLiteral("Выбрать группу"));
        group_->setAccessibleName(group_->toolTip());
        group_->setPopupMode(QToolButton::InstantPopup);
        group_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* menu = new QMenu(group_);
        // A cache emptied since (a PIN entered anew) is read again first.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            workspace_.refreshGroups();
            fillGroupMenu();
        });
        group_->setMenu(menu);
        column->addWidget(group_);
        // After the window is up, so that a PIN dialog has a window to sit on.
        QTimer::singleShot(0, this, [this] { workspace_.loadGroups(); });
    }

    setWidget(content);
    workspace_.changed = [this] { sync(); };
    workspace_.clearFocus = [this] {
        // Focus may be in another part of the application; it is taken away only from widgets
        // inside this container.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
            focused->clearFocus();
        }
    };
    workspace_.focusPasPhr = [this] { pasPhr_->edit()->setFocus(Qt::OtherFocusReason); };
    // Gives the widgets their first texts, colours and visibility, and puts the pass phrase box
    // into a layout for the first time.
    sync();
}

CommonContainer::~CommonContainer() {
    // The forms outlive this part of the object while the base class deletes
    // them, and their focus changes must not reach it then.
    source_->disconnect(this);
    encrypted_->disconnect(this);
}

void CommonContainer::formEdited(Form form) {
    // Text that sync() itself writes also arrives here as textChanged; passing it on would report
    // the workspace's own text as an edit.
    if (syncing_) return;
    WorkForm* edit = form == Form::Source ? source_ : encrypted_;
    workspace_.formChanged(form, edit->toPlainText(), edit->hasFocus());
    // The logic may have replaced the text (a paste takes the clipboard).
    sync();
}

// Safe to call after any change, since it works out the whole view from the workspace and keeps no
// record of what changed. A call made while one is running is discarded, not queued, so the
// handlers it sets off must not rely on a second pass.
void CommonContainer::sync() {
    if (syncing_) return;
    syncing_ = true;
    const Workspace& w = workspace_;
    const auto& fields = w.fields();
    for (const auto& [edit, text] :
         {std::pair{source_, fields.source}, {encrypted_, fields.encrypted}}) {
        // setPlainText() resets the cursor and the undo history, so it runs only for a real
        // difference. During ordinary typing the texts agree and the cursor stays where it is;
        // replaced text leaves it at the end.
        if (edit->toPlainText() != text) {
            edit->setPlainText(text);
            edit->moveCursor(QTextCursor::End);
        }
    }
    if (pasPhr_->text() != fields.pasPhr) pasPhr_->setText(fields.pasPhr);

    auto label = [](QLabel* l, const QString& text, bool focused, const QColor& colour) {
        l->setText(text);
        l->setStyleSheet(
            QStringLiteral("color: %1;").arg(colourName(focused ? colour : QColor(Qt::gray))));
    };
    label(sourceLabel_, w.formLabel(Form::Source), source_->hasFocus(), theme::kTeal);
    label(encryptedLabel_, w.formLabel(Form::Encrypted), encrypted_->hasFocus(), theme::kSecondary);
    source_->setPlaceholderText(w.formHint(Form::Source));
    encrypted_->setPlaceholderText(w.formHint(Form::Encrypted));
    preview_->setVisible(w.fileMode());

    pasPhrBox_->setVisible(w.pasPhrShown());
    QVBoxLayout* place = w.operation() == EncOperation::OpDecrypt ? belowRow_ : aboveRow_;
    // indexOf() is -1 when the box is not in the wanted layout. addWidget() then also takes it out
    // of the other one, so switching from encrypting to decrypting moves the same field, with its
    // text, below the buttons.
    if (place->indexOf(pasPhrBox_) < 0) place->addWidget(pasPhrBox_);
    pasPhrLabel_->setText(w.pasPhrLabel());
    pasPhr_->edit()->setPlaceholderText(w.pasPhrHint());

    mainButton_->setText(displayText(w.mainButtonText()));
    // Arrow and colour come from separate values: the operation picks the arrow, with anything but
    // OpEncrypt pointing up, while actionTone() picks the background and can be idle grey.
    mainButton_->setIcon(
        glyphIcon(w.operation() == EncOperation::OpEncrypt ? Glyph::ArrowDown : Glyph::ArrowUp,
                  IconTone::Button));
    mainButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                       "font-size: 16px; padding: 4px 16px; }")
            .arg(colourName(actionColour(w.actionTone()))));
    fast_->setVisible(w.fastShown());
    fast_->setChecked(w.fast());
    if (group_) {
        group_->setText(QStringLiteral("Текущая группа\n") + w.groupName());
    }
    syncing_ = false;
}

void CommonContainer::fillGroupMenu() {
    QMenu* menu = group_->menu();
    // Deletes the old actions, which the menu owns, and with them their GroupEntry widgets, so
    // reopening the menu does not pile up entries.
    menu->clear();
    if (session_.groupList().isEmpty()) {
        menu->addAction(QStringLiteral("Нет групп"))->setEnabled(false);
        return;
    }
    for (const GroupRecord& group : session_.groupList()) {
        auto* action = new QWidgetAction(menu);
        action->setText(group.name);
        // The colour is fixed in the entry's style sheet here; as the menu is refilled before each
        // opening, a switched theme shows up the next time.
        action->setDefaultWidget(
            new GroupEntry(group.name, groupColour(group, palette()), action, menu));
        // Keeps a copy of the name, because the record belongs to the session's list, which may be
        // read again before the entry is clicked.
        connect(action, &QAction::triggered, this, [this, name = group.name] {
            workspace_.selectGroup(name);
            sync();
        });
        menu->addAction(action);
    }
}

void CommonContainer::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The group tab coming into view reads a cache emptied since.
    if (group_) QTimer::singleShot(0, this, [this] { workspace_.refreshGroups(); });
}

void CommonContainer::methodUpdateChild() {
    sync();
    update();
}

void CommonContainer::methodDeselectGroup() {
    // Works without a group selector too: sync() skips the group text when group_ is null.
    workspace_.methodDeselectGroup();
    sync();
}
