/*
 * Builds the widgets of one work mode and keeps them equal to the state held by Workspace. User
 * actions travel from widget signals into workspace_ calls, and the result comes back through
 * sync(), which copies texts, labels, colours and visibility from the workspace to the widgets.
 * Workspace can also ask for a sync through its changed hook. Since filling a widget can fire the
 * same signals as the user does, syncing_ blocks nested runs. WorkForm adds file drops and focus
 * reports to a text editor, and ToolColumn scrolls its buttons when height is short.
 */
#include "common_container.h"

#include "message_dialog.h"
#include "my_app.h"
#include "our_widgets.h"
#include "screen_context.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

constexpr int kToolScrollStep = 40;
constexpr int kToolScrollMs = 100;

// The first local file among dropped items, if any.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    // Links that are not local are skipped and later files are ignored: a web link followed by two
    // files gives the first of the two.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return std::nullopt;
}

QString colourName(const QColor& colour) {
    return colour.name(QColor::HexRgb);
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
    // The label receives the mouse itself, so it has to do what a normal menu entry does: fire the
    // action, whose triggered signal fillGroupMenu has connected, and then close the menu.
    void mouseReleaseEvent(QMouseEvent*) override {
        action_->trigger();
        menu_->close();
    }

  private:
    // Neither pointer is owned. The label is the action's default widget and goes away with it.
    QAction* action_;
    QMenu* menu_;
};

}  // namespace

// ---- WorkForm ----

WorkForm::WorkForm(QWidget* parent) : QPlainTextEdit(parent) {
    setAcceptDrops(true);
    // Tab moves on to the next widget instead of putting a tab character into the text.
    setTabChangesFocus(true);
}

void WorkForm::dragEnterEvent(QDragEnterEvent* event) {
    // Local files are accepted here and in dragMoveEvent, because the editor's own handlers judge
    // a drag by whether it can be inserted as text. Other drags, such as plain text, keep the
    // editor's behaviour.
    if (droppedFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        QPlainTextEdit::dragEnterEvent(event);
    }
}

void WorkForm::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        QPlainTextEdit::dragMoveEvent(event);
    }
}

void WorkForm::dropEvent(QDropEvent* event) {
    if (const auto path = droppedFile(event->mimeData())) {
        event->acceptProposedAction();
        // Focus moves before the signal, so the form already has it when the workspace handles the
        // file. The base handler is left out, as it would treat the drop as text to insert.
        setFocus(Qt::OtherFocusReason);
        emit fileDropped(*path);
    } else {
        QPlainTextEdit::dropEvent(event);
    }
}

void WorkForm::mousePressEvent(QMouseEvent* event) {
    // The editor handles the press first, so its cursor is already placed if a listener of tapped
    // replaces the text.
    QPlainTextEdit::mousePressEvent(event);
    emit tapped();
}

void WorkForm::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    // The container answers with sync(), which reads hasFocus() to colour the form labels;
    // focusOutEvent does the same for the way back.
    emit focusChanged();
}

void WorkForm::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged();
}

// ---- ToolColumn ----

ToolColumn::ToolColumn(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto arrow = [this](Qt::ArrowType type, int delta) {
        auto* button = new QToolButton(this);
        button->setArrowType(type);
        button->setAutoRaise(true);
        // Without focus of its own, an arrow can be clicked while the cursor stays in the form.
        button->setFocusPolicy(Qt::NoFocus);
        // Two arrows of 18 make the 36 that updateArrows adds back; change both together.
        button->setFixedHeight(18);
        connect(button, &QToolButton::clicked, this, [this, delta] { scrollBy(delta); });
        return button;
    };
    up_ = arrow(Qt::UpArrow, -kToolScrollStep);
    down_ = arrow(Qt::DownArrow, kToolScrollStep);
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the range and position, which scrollBy moves.
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidgetResizable(true);
    auto* inner = new QWidget;
    buttons_ = new QVBoxLayout(inner);
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->setSpacing(4);
    // This stretch must stay the last item: it pushes the buttons to the top, and addButton relies
    // on its place.
    buttons_->addStretch();
    area_->setWidget(inner);
    column->addWidget(up_);
    column->addWidget(area_, 1);
    column->addWidget(down_);
    setFixedWidth(44);
}

QToolButton* ToolColumn::addButton(const QIcon& icon, const QString& toolTip) {
    auto* button = new QToolButton;
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // Inserts just before the stretch. With two buttons present count() is 3, so the new one goes
    // to index 2, and the layout gives it its parent.
    buttons_->insertWidget(buttons_->count() - 1, button);
    return button;
}

void ToolColumn::scrollBy(int delta) {
    QScrollBar* bar = area_->verticalScrollBar();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kToolScrollMs);
    // Clamping stops the movement at the ends: from position 20 an upward step of 40 aims at 0,
    // not at -20.
    animation->setEndValue(std::clamp(bar->value() + delta, bar->minimum(), bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolColumn::updateArrows() {
    // Visible arrows take 36 pixels from the viewport, so these are added back to compare with the
    // height the column would have without them. If the buttons need 100 and the column has 110,
    // the viewport shrinks to 74 with arrows shown; 74 + 36 = 110 is enough and they are hidden.
    // Without the correction they would stay.
    const bool tooShort = area_->widget()->minimumSizeHint().height() >
                          area_->viewport()->height() + (up_->isVisible() ? 36 : 0);
    up_->setVisible(tooShort);
    down_->setVisible(tooShort);
}

void ToolColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateArrows();
}

void ToolColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is false for the arrows while the column is hidden, so an earlier result may not
    // fit. addButton does not recompute either, which makes this the point where buttons added
    // beforehand are counted.
    updateArrows();
}

// ---- CommonContainer ----

CommonContainer::CommonContainer(WorkMode mode, ScreenContext& context,
                                 reader_connection::ReaderConnection& connection,
                                 const ApplSettings& settings, QWidget* parent)
    : QScrollArea(parent), workspace_(mode, context, connection, settings, keepAwake_) {
    // keepAwake_ is declared before workspace_, so it is already built when the initialiser list
    // passes it on, and it is destroyed after it. That order in the class must stay.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    QStyle* look = style();

    const QIcon copyIcon = QIcon::fromTheme(QStringLiteral("edit-copy"), glyphIcon(Glyph::Copy));
    // A form with its label over it and its tools beside it: choosing a file
    // for the form's operation and copying the form's text.
    auto formBlock = [&](QLabel*& label, WorkForm*& form, const char* key, EncOperation operation,
                         const QString& chooseTip) {
        // label and form are references to the member pointers, so the block fills the members
        // directly. The copy button's handler captures form by value and so keeps the pointer
        // itself; context is captured by reference and must outlive the container.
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
        connect(tools->addButton(look->standardIcon(QStyle::SP_DirOpenIcon), chooseTip),
                &QToolButton::clicked, this,
                [this, operation] { workspace_.chooseFile(operation); });
        connect(tools->addButton(copyIcon, QStringLiteral("Копировать всё")), &QToolButton::clicked,
                this, [form, &context] { context.setClipboardText(form->toPlainText()); });
        return tools;
    };

    ToolColumn* sourceTools =
        formBlock(sourceLabel_, source_, "EncryptForm", EncOperation::OpEncrypt,
                  QStringLiteral("Выбрать файл для зашифрования"));
    preview_ = sourceTools->addButton(look->standardIcon(QStyle::SP_FileDialogContentsView),
                                      QStringLiteral("Предпросмотр файла"));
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
    // textEdited fires for the user's typing only, so the setText in sync() does not come back as
    // an edit. The forms have only textChanged, which is why formEdited needs the syncing_ guard.
    connect(pasPhr_->edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { workspace_.pasPhrEdited(text); });
    connect(pasPhr_, &PasswordField::returnPressed, this, [this] { workspace_.EncryptButPress(); });
    // aboveRow_ and belowRow_ start as empty slots on either side of the button row; sync() puts
    // pasPhrBox_ into one of them.
    aboveRow_ = new QVBoxLayout;
    aboveRow_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(aboveRow_);

    auto* buttonRow = new QHBoxLayout;
    mainButton_ = new QPushButton(content);
    mainButton_->setObjectName(QStringLiteral("EncryptBut"));
    mainButton_->setMinimumHeight(48);
    mainButton_->setIconSize(QSize(22, 22));
    connect(mainButton_, &QPushButton::clicked, this, [this] { workspace_.EncryptButPress(); });
    fast_ = new QCheckBox(QStringLiteral("Ускоренный"), content);
    // toggled also fires when sync() changes the box, but then it just hands the workspace its own
    // value back.
    connect(fast_, &QCheckBox::toggled, this, [this](bool on) { workspace_.setFast(on); });
    clear_ = new QToolButton(content);
    clear_->setObjectName(QStringLiteral("ClearBut"));
    clear_->setIcon(look->standardIcon(QStyle::SP_DialogResetButton));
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
        // These connections name this as receiver, which lets the destructor cut them with a
        // single disconnect call per form.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, form] { formEdited(form); });
        connect(edit, &WorkForm::tapped, this, [this, form] { workspace_.formTapped(form); });
        connect(edit, &WorkForm::fileDropped, this,
                [this, form](const QString& path) { workspace_.dropFile(form, path); });
        connect(edit, &WorkForm::focusChanged, this, &CommonContainer::sync);
    }

    // In the other modes group_ stays null, so code outside the menu's own handler must test it
    // first, as sync() does.
    if (mode == WorkMode::ModeGR) {
        group_ = new QToolButton(content);
        group_->setToolTip(QStringLiteral("Выбрать группу"));
        group_->setAccessibleName(group_->toolTip());
        group_->setPopupMode(QToolButton::InstantPopup);
        group_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* menu = new QMenu(group_);
        // The menu is filled each time it opens, so it follows groupList without being told of
        // changes.
        connect(menu, &QMenu::aboutToShow, this, &CommonContainer::fillGroupMenu);
        group_->setMenu(menu);
        column->addWidget(group_);
        // After the window is up, so that a PIN dialog has a window to sit on.
        QTimer::singleShot(0, this, [this] { workspace_.loadGroups(); });
    }

    setWidget(content);
    // The hooks are set once the widgets exist, because sync() touches nearly all of them. The
    // call at the end shows the initial state.
    workspace_.changed = [this] { sync(); };
    workspace_.clearFocus = [this] {
        // Only focus inside this container is dropped; a focused field in a dialog or elsewhere in
        // the window keeps it.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
            focused->clearFocus();
        }
    };
    workspace_.focusPasPhr = [this] { pasPhr_->edit()->setFocus(Qt::OtherFocusReason); };
    sync();
}

CommonContainer::~CommonContainer() {
    // The forms outlive this part of the object while the base class deletes
    // them, and their focus changes must not reach it then.
    source_->disconnect(this);
    encrypted_->disconnect(this);
}

void CommonContainer::formEdited(Form form) {
    // The setPlainText calls in sync() also fire textChanged. Without this test the workspace
    // would take its own text for a new edit by the user.
    if (syncing_) return;
    WorkForm* edit = form == Form::Source ? source_ : encrypted_;
    workspace_.formChanged(form, edit->toPlainText(), edit->hasFocus());
    // The logic may have replaced the text (a paste takes the clipboard).
    sync();
}

void CommonContainer::sync() {
    // A focus change or a changed hook that arrives during a run is ignored, so the widgets are
    // filled by one pass at a time.
    if (syncing_) return;
    syncing_ = true;
    const Workspace& w = workspace_;
    const auto& fields = w.fields();
    for (const auto& [edit, text] :
         {std::pair{source_, fields.source}, {encrypted_, fields.encrypted}}) {
        // setPlainText resets the cursor and the undo history, so it runs only on a real
        // difference. When the user types "abc" and the workspace stores "abc", the cursor stays
        // where it was.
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
    // A negative index means the box is not in this slot yet. addWidget then takes it out of the
    // other slot; without the test it would be added again on each sync.
    if (place->indexOf(pasPhrBox_) < 0) place->addWidget(pasPhrBox_);
    pasPhrLabel_->setText(w.pasPhrLabel());
    pasPhr_->edit()->setPlaceholderText(w.pasPhrHint());

    mainButton_->setText(displayText(w.mainButtonText()));
    // The arrow shows where the result goes: down to the encrypted form when encrypting, up to the
    // source form otherwise.
    mainButton_->setIcon(style()->standardIcon(
        w.operation() == EncOperation::OpEncrypt ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
    mainButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                       "font-size: 16px; padding: 4px 16px; }")
            .arg(colourName(w.actionColour())));
    fast_->setVisible(w.fastShown());
    fast_->setChecked(w.fast());
    if (group_) {
        group_->setText(QStringLiteral("Текущая группа\n") + w.groupName());
    }
    syncing_ = false;
}

void CommonContainer::fillGroupMenu() {
    QMenu* menu = group_->menu();
    // Deletes the actions of the previous opening, which the menu owns, together with their label
    // widgets.
    menu->clear();
    const QColor text = theme::isDark(palette()) ? theme::kDarkText : theme::kPrimaryLight;
    for (const GroupRecord& group : groupList) {
        auto* action = new QWidgetAction(menu);
        action->setText(group.name);
        action->setDefaultWidget(
            new GroupEntry(group.name, group.isAdmin ? theme::kSecondary : text, action, menu));
        // The name is copied because group refers to an element of groupList, which can be emptied
        // while the action still exists.
        connect(action, &QAction::triggered, this, [this, name = group.name] {
            workspace_.selectGroup(name);
            sync();
        });
        menu->addAction(action);
    }
}

void CommonContainer::methodUpdateChild() {
    sync();
    update();
}

void CommonContainer::methodDeselectGroup() {
    workspace_.methodDeselectGroup();
    // Refreshes the group button's text here, without relying on the workspace to call changed.
    sync();
}
