// NotepadRecordColumnPage: the record template editor. It shows a
// NotepadTemplateEditor and passes the user's actions on to it.
#pragma once

#include "core/notepad/notepad_template_editor.h"
#include "gui/widgets/windows.h"

#include <vector>

class ErrorLabel;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class ScreenContext;

class NotepadRecordColumnPage : public OurPage {
  public:
    // `changed`: see NotepadTemplateEditor.
    NotepadRecordColumnPage(const NotepadRecord& record, bool changed, ScreenContext& context,
                            QWidget* parent);

    const NotepadTemplateEditor& editor() const { return editor_; }
    QLineEdit* nameField(int index) const { return rows_.at(static_cast<size_t>(index)).name; }
    // Null for the first field, which keeps its type and stays.
    QComboBox* typeChooser(int index) const { return rows_.at(static_cast<size_t>(index)).type; }
    QToolButton* deleteButton(int index) const {
        return rows_.at(static_cast<size_t>(index)).remove;
    }
    QString error(int index) const;
    QToolButton* addButton() const { return add_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The back arrow, Escape and closing the window: asks before dropping
    // changes.
    void reject() override;

  private:
    struct Row {
        QLineEdit* name = nullptr;
        QComboBox* type = nullptr;
        QToolButton* remove = nullptr;
        ErrorLabel* error = nullptr;
    };

    void buildFields();
    void showErrors();

    NotepadTemplateEditor editor_;
    ScreenContext& context_;
    QScrollArea* scroll_;
    QWidget* fields_ = nullptr;
    std::vector<Row> rows_;
    QToolButton* add_ = nullptr;
    QPushButton* cancel_;
    QPushButton* ok_;
};
