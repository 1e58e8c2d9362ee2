/*
 * Shows the notepad's list of tables or the records of one table, and turns clicks, typing and
 * keys into calls on actions_. Almost every user action goes through act(), which runs it and then
 * has refresh() rebuild the view from the state it left, so handlers don't update widgets
 * themselves. List items carry their notepad index, because a filter makes that differ from their
 * row in the list. paintIcons() is separate from refresh() so that a palette change can recolour
 * the icons without rebuilding the list.
 */
#include "gui/notepad/notepad_page.h"

#include "gui/notepad/notepad_widgets.h"
#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/palette_roles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Holds the index to pass to actions_. With a filter that leaves indexes 2 and 5, the second list
// row carries 5, not 1.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kSignSide = 22;

// The icon is left empty here; paintIcons() sets it, since its colour depends on the palette and
// on unsaved changes.
QToolButton* makeBarButton(const QString& tooltip, QWidget* parent) {
    auto* button = makeRowButton({}, tooltip, parent);
    button->setIconSize(QSize(24, 24));
    return button;
}

QString emptyTableText(const QString& name) {
    return QStringLiteral("Таблица '") + name +
           QStringLiteral(
               "' пока не содержит ни одной записи. Нажмите кнопку ниже для создания записи.");
}

}  // namespace

// actions_ is given screens_, so screens_ must stay declared before it in the class: members are
// built in the order of declaration.
NotepadPage::NotepadPage(Notepad notepad, ScreenContext& context, AppSession& session,
                         PasswordsNavigation& passwords, QWidget* parent)
    : OurPage(QStringLiteral("Блокнот"), parent),
      screens_(this, context, session, passwords),
      actions_(std::move(notepad), context, session, screens_) {
    // Title bar: back, "Блокнот" and its warning sign, then save, delete
    // and the menu.
    titleWarning_ = new QLabel(appBar());
    titleWarning_->setToolTip(QStringLiteral("Есть несохранённые изменения"));
    addAppBarWidget(appBar(), titleWarning_, 2);
    save_ = makeBarButton(QStringLiteral("Сохранить"), appBar());
    delete_ = makeBarButton(QStringLiteral("Удалить таблицу"), appBar());
    addAppBarWidget(appBar(), save_);
    addAppBarWidget(appBar(), delete_);
    menu_ = new QMenu(this);
    appBar()->addMenuButton(QStringLiteral("NotePopupMenuButton"), menu_);
    menu_->addAction(QStringLiteral("Настройки Блокнота"), this,
                     [this] { act([this] { actions_.openSettings(); }); });
    menu_->addAction(QStringLiteral("Экспорт Блокнота"), this,
                     [this] { act([this] { actions_.callExportNote(); }); });
    menu_->addAction(QStringLiteral("Импорт Блокнота"), this,
                     [this] { act([this] { actions_.callImportNote(); }); });
    menu_->addAction(QStringLiteral("Удаление Блокнота"), this,
                     [this] { act([this] { actions_.callClearNote(); }); });
    // Called without act(), so the view isn't rebuilt afterwards.
    menu_->addAction(QStringLiteral("О приложении"), this, [this] { actions_.openAbout(); });
    // Leaves at once: unsaved changes are lost.
    menu_->addAction(QStringLiteral("Вернуться к шифрованию"), this, [this] { QDialog::reject(); });
    connect(save_, &QToolButton::clicked, this,
            [this] { act([this] { actions_.saveNotepad(); }); });
    connect(delete_, &QToolButton::clicked, this,
            [this] { act([this] { actions_.callDeleteTable(); }); });

    // Body: the empty text, or the change warning, the heading, the filter
    // and the list; the add button below. They live in a widget of their
    // own: a notice shown on the page takes the page's direct QLabel
    // children for old notices and removes them.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The nested column takes over the body's spacing, so the extra widget doesn't change the
    // distances between the parts.
    column->setSpacing(body()->spacing());
    body()->addWidget(content, 1);
    empty_ = new QLabel(content);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    // This text and the list both have stretch 1, but refresh() shows just one of them, which then
    // gets all the spare height.
    column->addWidget(empty_, 1);

    changeWarning_ = new QWidget(content);
    auto* warningRow = new QHBoxLayout(changeWarning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningSign_ = new QLabel(changeWarning_);
    warningText_ = new QLabel(
        QStringLiteral(
            "Внимание! Не забудьте сохранить изменения перед окончанием работы с Блокнотом."),
        changeWarning_);
    warningText_->setWordWrap(true);
    warningSave_ = makeRowButton({}, QStringLiteral("Сохранить"), changeWarning_);
    warningRow->addWidget(warningSign_);
    warningRow->addWidget(warningText_, 1);
    warningRow->addWidget(warningSave_);
    column->addWidget(changeWarning_);
    connect(warningSave_, &QToolButton::clicked, this,
            [this] { act([this] { actions_.saveNotepad(); }); });

    heading_ = new QLabel(content);
    QFont headingFont = heading_->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::Medium);
    heading_->setFont(headingFont);
    column->addWidget(heading_);

    filter_ = new QLineEdit(content);
    filter_->setPlaceholderText(QStringLiteral("Фильтр по названию"));
    filter_->setClearButtonEnabled(true);
    filter_->setMinimumHeight(34);
    // Lets eventFilter() take the Down key, which moves from the filter to the list.
    filter_->installEventFilter(this);
    column->addWidget(filter_);
    // textEdited fires for the user's typing only. With textChanged, the setText() in refresh()
    // would come back here as a new edit.
    connect(filter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { act([this, text] { actions_.setFilter(text); }); });
    connect(filter_, &QLineEdit::returnPressed, this,
            [this] { act([this] { actions_.openOnlyMatch(); }); });

    list_ = new QListWidget(content);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows with dividers; the selected row keeps the text's colour on a tint.
    list_->setStyleSheet(QStringLiteral(
        "QListWidget::item { padding: 12px 8px; border-bottom: 1px solid palette(mid); "
        "color: palette(text); } QListWidget::item:selected { background: rgba(70, 159, 176, "
        "70); }"));
    // eventFilter() has to see Enter and Delete before the list handles them itself.
    list_->installEventFilter(this);
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The index is copied out now, because the item may be deleted by a rebuild before the
        // timer fires.
        const int index = item->data(kIndexRole).toInt();
        // The list is rebuilt by the action: not while it still handles the click.
        QTimer::singleShot(0, this,
                           [this, index] { act([this, index] { actions_.openRow(index); }); });
    });

    add_ = makeRoundAddButton(QStringLiteral("Добавить"), content);
    column->addWidget(add_, 0, Qt::AlignHCenter);
    connect(add_, &QToolButton::clicked, this, [this] { act([this] { actions_.add(); }); });

    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this,
            [this] { act([this] { actions_.saveNotepad(); }); });

    // Has to come after all the widgets are made, as refresh() uses them without null checks.
    refresh();
    list_->setFocus();
}

// Brings every changing part of the page in line with actions_. It may run after any action, even
// one that changed nothing, so it keeps the filter's cursor and the selected row where it can.
void NotepadPage::refresh() {
    const NotepadPageState& state = actions_.state();
    const Notepad& notepad = state.notepad();
    titleWarning_->setVisible(notepad.isChanged);
    save_->setVisible(state.canSave());
    delete_->setVisible(!state.showTables());
    paintIcons();

    // Stays empty when there is something to list. The stored tables and records are tested, not
    // the filtered rows, so a filter without matches leaves the filter field in view to be
    // changed.
    QString emptyText;
    if (notepad.tables.empty()) {
        emptyText = QStringLiteral(
            "Блокнот пока не содержит ни одной таблицы. Нажмите кнопку ниже для создания "
            "таблицы.");
    } else if (!state.showTables() && state.shownTable().records.empty()) {
        emptyText = emptyTableText(state.shownTable().name);
    }
    const bool empty = !emptyText.isEmpty();
    empty_->setText(emptyText);
    empty_->setVisible(empty);
    // With the empty text showing, this warning is hidden even if there are changes; the sign in
    // the title bar still shows them.
    changeWarning_->setVisible(!empty && notepad.isChanged);
    heading_->setVisible(!empty);
    filter_->setVisible(!empty);
    list_->setVisible(!empty);
    // shownTable() is asked only when a table is open, here as in the test for the empty text.
    heading_->setText(state.showTables() ? QStringLiteral("Список таблиц:")
                                         : QStringLiteral("Список записей в таблице '") +
                                               state.shownTable().name + QStringLiteral("':"));
    // setText() would move the cursor to the end, so it is skipped while the field already holds
    // the filter, as it does during typing.
    if (filter_->text() != actions_.filter()) filter_->setText(actions_.filter());

    // Must be read before clear(), which deletes the items. If index 2 was selected and the new
    // rows are 2 and 5, the loop selects index 2 again, now in list row 0.
    const std::optional<int> current = currentRow();
    list_->clear();
    for (const NotepadListRow& row : actions_.rows()) {
        auto* item = new QListWidgetItem(row.title, list_);
        item->setData(kIndexRole, row.index);
        if (row.index == current) list_->setCurrentItem(item);
    }
    // The earlier row may be filtered out or deleted. Selecting the first one keeps Enter and
    // Delete working, since eventFilter() needs a current row.
    if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
    if (actions_.takeScrollToEnd()) {
        list_->setCurrentRow(list_->count() - 1);
        // Scrolls once control is back in the event loop, when the list can lay out the rows just
        // added. With list_ as the context, the call is dropped if the list is gone by then.
        QTimer::singleShot(0, list_, [this] { list_->scrollToBottom(); });
    }
}

// Pixmaps have their colour fixed when drawn, so all of them are made again on each refresh and
// each palette change.
void NotepadPage::paintIcons() {
    const QColor foreground = theme::appBarForeground(QGuiApplication::palette());
    const QColor warning = notepadWarningColour();
    const bool changed = actions_.state().notepad().isChanged;
    // On the dark bar the sign takes the dark theme's lighter red.
    titleWarning_->setPixmap(
        notepadIcon(NotepadGlyph::Warning, theme::kErrorDark).pixmap(kSignSide, kSignSide));
    // Unsaved changes show in the save button's colour as well as in the warning sign.
    save_->setIcon(notepadIcon(NotepadGlyph::Save, changed ? theme::kSecondary : foreground));
    delete_->setIcon(notepadIcon(NotepadGlyph::Delete, foreground));
    warningSign_->setPixmap(
        notepadIcon(NotepadGlyph::Warning, warning).pixmap(kSignSide, kSignSide));
    setRoleIfDifferent(warningText_, QPalette::WindowText, warning);
    warningSave_->setIcon(notepadIcon(NotepadGlyph::Save, warning));
}

// Gives the index stored in the item, not the row's position in the list, so it stays meaningful
// when the filter changes.
std::optional<int> NotepadPage::currentRow() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    return item->data(kIndexRole).toInt();
}

// act() returns nothing, so the answer comes out through the captured reference. On false the page
// stays open and shows the state the call left. The base reject() is named in full because a plain
// reject() would call this method again.
void NotepadPage::reject() {
    bool closes = false;
    act([this, &closes] { closes = actions_.callReturnCallback(); });
    if (closes) QDialog::reject();
}

// Handles keys of the filter and the list before the widgets do. Returning true ends the event
// there; false lets the widget go on with it, so arrow keys still move through the list.
bool NotepadPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return OurPage::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == filter_ && key == Qt::Key_Down && list_->count() > 0) {
        list_->setFocus();
        return true;
    }
    if (watched != list_) return OurPage::eventFilter(watched, event);
    const std::optional<int> row = currentRow();
    // Without a current row there is nothing to open or delete, and the list gets the key.
    if (!row) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        act([this, row] { actions_.openRow(*row); });
        return true;
    }
    if (key == Qt::Key_Delete) {
        act([this, row] { actions_.deleteRow(*row); });
        return true;
    }
    return false;
}

void NotepadPage::changeEvent(QEvent* event) {
    OurPage::changeEvent(event);
    // A palette change can arrive while the constructor is still running. list_ is made after
    // every widget that paintIcons() uses, so a set list_ means they all exist; keep that order
    // when adding icons.
    if (isPaletteChange(event) && list_) paintIcons();
}
