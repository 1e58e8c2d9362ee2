/*
 * Edits the fields of a record template: their names, their types and how many there are. editor_
 * holds the data, and the rows of widgets are a view of it. Typing a name or choosing a type
 * writes straight into editor_ and leaves the widgets in place, while adding or deleting a field
 * rebuilds all rows through buildFields(). showErrors() then shows the messages and carries out
 * the focus and scroll wishes that editor_ has noted.
 */
#include "gui/notepad/notepad_record_column_page.h"

#include "core/ui/texts.h"
#include "gui/notepad/notepad_widgets.h"
#include "gui/widgets/fields.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

NotepadRecordColumnPage::NotepadRecordColumnPage(const NotepadRecord& record, bool changed,
                                                 ScreenContext& context, QWidget* parent)
    : OurPage(QStringLiteral("Шаблон записи"), parent),
      editor_(record, changed),
      context_(context) {
    const FieldListFrame frame = addFieldListFrame(this);
    scroll_ = frame.scroll;
    cancel_ = frame.cancel;
    ok_ = frame.ok;
    // "Отмена" drops the changes without asking.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    // When editor_ refuses to return the record, the page stays open and showErrors() displays
    // why.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (editor_.returnRecord()) {
            accept();
        } else {
            showErrors();
        }
    });
    buildFields();
}

QString NotepadRecordColumnPage::error(int index) const {
    return rows_.at(static_cast<size_t>(index)).error->text();
}

// Builds every row anew from editor_. The handlers keep their field's index, which is right only
// until a field is added or removed; a rebuild replaces the handlers along with the widgets.
void NotepadRecordColumnPage::buildFields() {
    // Takes all the row widgets with it, so the pointers in rows_ are dropped right after. On the
    // first call fields_ is null and nothing is deleted.
    delete fields_;
    rows_.clear();
    QVBoxLayout* column = nullptr;
    fields_ = makeFieldList(column);
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < editor_.fieldCount(); ++i) {
        if (i > 0) column->addWidget(makeDivider(fields_));
        Row row;
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        row.name = new QLineEdit(editor_.name(i), fields_);
        row.name->setMinimumHeight(34);
        row.name->setAccessibleName(QStringLiteral("Имя поля"));
        connect(row.name, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            editor_.setName(i, text);
            // The label is looked up when the user types: at the time of connecting, this row
            // isn't in rows_ yet.
            rows_[static_cast<size_t>(i)].error->showError(editor_.error(i));
        });
        line->addWidget(row.name, 1);
        if (NotepadTemplateEditor::canChangeType(i)) {
            row.type = makeTypeChooser(editor_.type(i), fields_);
            // Connected after the chooser has its starting type, so only later changes reach
            // editor_.
            connect(row.type, &QComboBox::currentIndexChanged, this, [this, i] {
                editor_.setType(i, chosenType(rows_[static_cast<size_t>(i)].type));
            });
            line->addWidget(row.type);
            row.remove = makeRowButton(notepadIcon(NotepadGlyph::Delete, iconColour),
                                       QStringLiteral("Удалить"), fields_);
            connect(row.remove, &QToolButton::clicked, this, [this, i] {
                editor_.callDeleteField(i);
                buildFields();
            });
            line->addWidget(row.remove);
        } else {
            // Stands in for the delete button; type and remove stay null in this row.
            auto* space = new QWidget(fields_);
            space->setFixedWidth(kRowButtonSide);
            line->addWidget(space);
        }
        column->addLayout(line);
        row.error = new ErrorLabel(fields_);
        row.error->showError(editor_.error(i));
        column->addWidget(row.error);
        rows_.push_back(row);
    }
    add_ = makeRoundAddButton(QStringLiteral("Добавить поле"), fields_);
    connect(add_, &QToolButton::clicked, this, [this] {
        editor_.callAddNotepadColumn();
        buildFields();
    });
    column->addSpacing(8);
    column->addWidget(add_, 0, Qt::AlignHCenter);
    column->addStretch();
    showFieldList({scroll_, cancel_, ok_}, fields_);
    // Needs the finished rows, and the field list already in the scroll area for focus and
    // scrolling.
    showErrors();
}

void NotepadRecordColumnPage::showErrors() {
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        rows_[static_cast<size_t>(i)].error->showError(editor_.error(i));
    }
    if (const auto focus = editor_.takeFocusRequest()) {
        QLineEdit* name = rows_.at(static_cast<size_t>(*focus)).name;
        // Waits for the event loop. The field itself is the context, so the call is dropped if a
        // rebuild deletes it first.
        QTimer::singleShot(0, name, [name] { name->setFocus(); });
    }
    if (editor_.takeScrollToEnd()) {
        scrollToEndLater(scroll_);
    }
}

// editor_ decides whether the page may close; on false it stays open with its changes.
void NotepadRecordColumnPage::reject() {
    if (editor_.callReturn(context_)) QDialog::reject();
}
