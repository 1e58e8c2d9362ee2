/*
 * Shows one record, for reading or editing, with a caption, an editor and buttons for each field.
 * state_ holds the values and the mode: typing goes to it through typed(), and a change of the
 * mode or of the set of fields is followed by buildFields(), which makes all rows anew. The ways
 * out (OK, cancel, delete, back) ask state_ first and hand its answer to close(), which ends the
 * dialog or shows the error. done() finally empties the editors.
 */
#include "gui/notepad/notepad_record_page.h"

#include "core/ui/texts.h"
#include "gui/notepad/notepad_widgets.h"
#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/fields.h"
#include "gui/widgets/glyphs.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxShownLines = 8;

// A text field of any number of lines that grows with its text, up to a
// few lines, and scrolls beyond that.
class GrowingTextEdit : public QPlainTextEdit {
  public:
    // Height follows the content: fitHeight() runs once here, then on each change of the
    // document's size and on each resize.
    explicit GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
        // Framed by the theme's style sheet, with a ring when focused.
        setObjectName(QStringLiteral("NoteFieldEdit"));
        // Tab moves on to the next widget instead of putting a tab character in the text.
        setTabChangesFocus(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { fitHeight(); });
        fitHeight();
    }

  protected:
    // A new width wraps the text differently, so the number of lines may change with the text
    // untouched.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

  private:
    void fitHeight() {
        // The plain text layout measures its height in lines.
        const auto lines = static_cast<int>(document()->documentLayout()->documentSize().height());
        // An empty text still gets one line, and a text of 12 lines gets 8 and scrolls.
        const int shown = std::clamp(lines, 1, kMaxShownLines);
        const QMargins margins = contentsMargins();
        // With 3 lines of 16 pixels, a document margin of 4 and contents margins of 1, this gives
        // 48 + 8 + 1 + 1 + 2 = 60.
        const int height = shown * fontMetrics().lineSpacing() +
                           2 * static_cast<int>(document()->documentMargin()) + margins.top() +
                           margins.bottom() + 2;
        // The floor of 34 matches the minimum height of the single-line editors. Setting a height
        // can lead back here through resizeEvent(), so one that already fits is left alone.
        if (height != this->height()) setFixedHeight(std::max(height, 34));
    }
};

// Takes the place of a button that a row lacks, so that the buttons of all rows stay in line.
QWidget* spacer(int width, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedSize(width, kRowButtonSide);
    return space;
}

}  // namespace

NotepadRecordPage::NotepadRecordPage(const NotepadRecord& record, NotepadRecordMode mode,
                                     ScreenContext& context, NotepadScreens& screens,
                                     QWidget* parent)
    : OurPage(QStringLiteral("Запись"), parent),
      state_(record, mode),
      context_(context),
      screens_(screens) {
    // The title buttons exist in this mode only, which is why paintTitleButtons() tests edit_
    // first.
    if (mode == NotepadRecordMode::ModeRecEdit) {
        edit_ = makeRowButton({}, QStringLiteral("Редактировать"), appBar());
        delete_ = makeRowButton({}, QStringLiteral("Удалить запись"), appBar());
        for (QToolButton* button : {edit_, delete_}) {
            button->setIconSize(QSize(24, 24));
            addAppBarWidget(appBar(), button);
        }
        // The editors get their read-only flag when they are made, so switching to editing needs a
        // rebuild.
        connect(edit_, &QToolButton::clicked, this, [this] {
            state_.startEditing();
            buildFields();
        });
        connect(delete_, &QToolButton::clicked, this,
                [this] { close(state_.callDeleteRecord(context_)); });
    }

    const FieldListFrame frame = addFieldListFrame(this);
    scroll_ = frame.scroll;
    cancel_ = frame.cancel;
    ok_ = frame.ok;
    // Cancel and OK differ only in the flag given to state_; both may be refused, and close()
    // deals with that.
    connect(cancel_, &QPushButton::clicked, this, [this] { close(state_.returnRecord(false)); });
    connect(ok_, &QPushButton::clicked, this, [this] { close(state_.returnRecord(true)); });

    buildFields();
    paintTitleButtons();
}

QString NotepadRecordPage::firstFieldError() const {
    return firstError_ ? firstError_->text() : QString();
}

// Makes the whole field list from state_. It runs at the start, when editing begins and after a
// field is added or deleted, because the handlers hold field indexes that such a change makes
// stale.
void NotepadRecordPage::buildFields() {
    // Deletes the row widgets too, so rows_ is emptied before anything can use its pointers.
    delete fields_;
    rows_.clear();
    QVBoxLayout* column = nullptr;
    fields_ = makeFieldList(column);
    const bool editable = state_.isEditable();
    for (int i = 0; i < state_.fieldCount(); ++i) {
        if (i > 0) column->addWidget(makeDivider(fields_));
        Row row;
        auto* caption = new QLabel(state_.name(i), fields_);
        column->addWidget(caption);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        const NotepadColumnType type = state_.type(i);
        // Secret fields get a single-line editor because QLineEdit can mask its text; the other
        // types get the growing one.
        if (type == NotepadColumnType::TypeSecret) {
            auto* edit = new QLineEdit(state_.text(i), fields_);
            edit->setMinimumHeight(34);
            edit->setReadOnly(!editable);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, i](const QString& text) { typed(i, text); });
            row.editor = edit;
            row.type = makeRowButton({}, QStringLiteral("Показать"), fields_);
            connect(row.type, &QToolButton::clicked, this, [this, i] {
                state_.toggleShown(i);
                showMasking(i);
            });
        } else {
            auto* edit = new GrowingTextEdit(fields_);
            // Filled before textChanged is connected: that signal fires for changes made by code
            // too, and the initial text would count as typing.
            edit->setPlainText(state_.text(i));
            edit->setReadOnly(!editable);
            connect(edit, &QPlainTextEdit::textChanged, this,
                    [this, i, edit] { typed(i, edit->toPlainText()); });
            row.editor = edit;
            if (type == NotepadColumnType::TypeURL) {
                row.type = makeRowButton(
                    notepadIcon(NotepadGlyph::Link, palette().color(QPalette::WindowText)),
                    QStringLiteral("Перейти"), fields_);
                connect(row.type, &QToolButton::clicked, this, [this, i] {
                    // The link is worked out at the click, so it follows what was typed since;
                    // without a valid one nothing opens.
                    if (const auto url = state_.linkOf(i)) QDesktopServices::openUrl(*url);
                });
            }
        }
        caption->setBuddy(row.editor);
        line->addWidget(row.editor, 1);
        // Aligned to the top, the buttons stay beside the first line when the editor grows.
        line->addWidget(
            row.type ? static_cast<QWidget*>(row.type) : spacer(kRowButtonSide, fields_), 0,
            Qt::AlignTop);
        row.copy = makeRowButton(glyphIcon(Glyph::Copy), QStringLiteral("Копировать"), fields_);
        connect(row.copy, &QToolButton::clicked, this,
                [this, i] { state_.copyField(i, context_); });
        line->addWidget(row.copy, 0, Qt::AlignTop);
        // A read-only page has no delete column at all; an editable one keeps its width even for a
        // field that can't be deleted.
        if (editable) {
            if (state_.canDeleteField(i)) {
                row.remove = makeRowButton(
                    notepadIcon(NotepadGlyph::Delete, palette().color(QPalette::WindowText)),
                    QStringLiteral("Удалить"), fields_);
                connect(row.remove, &QToolButton::clicked, this, [this, i] {
                    state_.callDeleteField(i, context_);
                    buildFields();
                });
            }
            line->addWidget(
                row.remove ? static_cast<QWidget*>(row.remove) : spacer(kRowButtonSide, fields_), 0,
                Qt::AlignTop);
        }
        column->addLayout(line);
        // Only the first field has an error line, as state_ reports an error for that field alone.
        if (i == 0) {
            firstError_ = new ErrorLabel(fields_);
            firstError_->showError(state_.firstFieldError());
            column->addWidget(firstError_);
        }
        rows_.push_back(row);
        // Looks the row up in rows_, so it has to follow push_back().
        showMasking(i);
    }
    if (editable) {
        addField_ = makeRoundAddButton(QStringLiteral("Добавить поле"), fields_);
        connect(addField_, &QToolButton::clicked, this, [this] {
            state_.callAddNotepadColumn(screens_);
            buildFields();
        });
        column->addSpacing(8);
        column->addWidget(addField_, 0, Qt::AlignHCenter);
    } else {
        // The old button was deleted with fields_, so the pointer must not be kept.
        addField_ = nullptr;
    }
    column->addStretch();
    showFieldList({scroll_, cancel_, ok_}, fields_);
    // The edit button's colour shows whether editing is on, which may have changed just before
    // this rebuild.
    paintTitleButtons();
    applyFocusAndScroll();
}

// Passes each edit on to state_, so OK doesn't have to collect texts from the widgets. Editing the
// first field also updates its error at once.
void NotepadRecordPage::typed(int index, const QString& text) {
    state_.setText(index, text);
    if (index == 0 && firstError_) firstError_->showError(state_.firstFieldError());
}

// Brings a secret field's echo mode and eye button in line with state_. Other fields have no
// QLineEdit, so the cast gives null and they are skipped.
void NotepadRecordPage::showMasking(int index) {
    const Row& row = rows_.at(static_cast<size_t>(index));
    auto* edit = qobject_cast<QLineEdit*>(row.editor);
    if (!edit) return;
    const bool masked = state_.isMasked(index);
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // The open eye while the value is shown, the outlined one while masked.
    row.type->setIcon(glyphIcon(masked ? Glyph::EyeOff : Glyph::Eye));
}

// Carries out what state_ has asked for, after a rebuild or a refused close.
void NotepadRecordPage::applyFocusAndScroll() {
    if (const auto focus = state_.takeFocusRequest()) {
        if (*focus < static_cast<int>(rows_.size())) {
            QWidget* editor = rows_[static_cast<size_t>(*focus)].editor;
            // Runs from the event loop, once the new widgets are in place, and not at all if the
            // editor has been deleted by then.
            QTimer::singleShot(0, editor, [editor] { editor->setFocus(); });
        }
    }
    if (state_.takeScrollToEnd()) {
        scrollToEndLater(scroll_);
    }
}

void NotepadRecordPage::paintTitleButtons() {
    if (!edit_) return;
    const QColor foreground = theme::appBarForeground(QGuiApplication::palette());
    edit_->setIcon(
        notepadIcon(NotepadGlyph::Edit, state_.isEditable() ? theme::kSecondary : foreground));
    delete_->setIcon(notepadIcon(NotepadGlyph::Delete, foreground));
}

// Ends the dialog with accept() for every way out, cancel and back included, so the dialog's
// result doesn't tell them apart. When closing was refused, the error and the requested focus show
// the user what is in the way.
void NotepadRecordPage::close(bool closes) {
    if (closes) {
        QDialog::accept();
        return;
    }
    firstError_->showError(state_.firstFieldError());
    applyFocusAndScroll();
}

// Back doesn't close the page by itself: state_ may refuse, and the page then stays open.
void NotepadRecordPage::reject() {
    close(state_.callReturn(context_));
}

// Reached through accept(), after state_ has given its answer.
void NotepadRecordPage::done(int result) {
    // The values leave the widgets with the page, and hidden ones are
    // masked again.
    for (const Row& row : rows_) {
        // Clearing a growing editor emits textChanged, and typed() would then overwrite the value
        // in state_ with an empty text.
        const QSignalBlocker blocker(row.editor);
        if (auto* line = qobject_cast<QLineEdit*>(row.editor)) {
            // Masked before it is cleared, so a shown secret is hidden first.
            line->setEchoMode(QLineEdit::Password);
            line->clear();
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(row.editor)) {
            text->clear();
        }
    }
    // The base class ends the dialog only after the editors are empty.
    OurPage::done(result);
}
