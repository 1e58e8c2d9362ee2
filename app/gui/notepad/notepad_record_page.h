// NotepadRecordPage: one record's fields by type, viewed or edited. It shows
// a NotepadRecordState and passes the user's actions on to it.
#pragma once

#include "core/notepad/notepad_record_state.h"
#include "gui/widgets/windows.h"

#include <vector>

class ErrorLabel;
class NotepadScreens;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ScreenContext;

class NotepadRecordPage : public OurPage {
  public:
    NotepadRecordPage(const NotepadRecord& record, NotepadRecordMode mode, ScreenContext& context,
                      NotepadScreens& screens, QWidget* parent);

    const NotepadRecordState& state() const { return state_; }
    // The page's answer once it closed (see NotepadRecordState).
    const std::optional<NotepadRecord>& answer() const { return state_.answer(); }

    // The title bar's buttons of a record opened for editing; null otherwise.
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    // A field's row: its value editor (a QLineEdit for hidden values, a
    // QPlainTextEdit otherwise) and its buttons; null where the row has none.
    QWidget* editor(int index) const { return rows_.at(static_cast<size_t>(index)).editor; }
    QToolButton* typeButton(int index) const { return rows_.at(static_cast<size_t>(index)).type; }
    QToolButton* copyButton(int index) const { return rows_.at(static_cast<size_t>(index)).copy; }
    QToolButton* deleteFieldButton(int index) const {
        return rows_.at(static_cast<size_t>(index)).remove;
    }
    QToolButton* addFieldButton() const { return addField_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString firstFieldError() const;

    // The back arrow, Escape and closing the window: asks before dropping
    // changes.
    void reject() override;
    void done(int result) override;

  private:
    struct Row {
        QWidget* editor = nullptr;
        QToolButton* type = nullptr;
        QToolButton* copy = nullptr;
        QToolButton* remove = nullptr;
    };

    void buildFields();
    void typed(int index, const QString& text);
    void showMasking(int index);
    void applyFocusAndScroll();
    void paintTitleButtons();
    void close(bool closes);

    NotepadRecordState state_;
    ScreenContext& context_;
    NotepadScreens& screens_;
    QToolButton* edit_ = nullptr;
    QToolButton* delete_ = nullptr;
    QScrollArea* scroll_;
    QWidget* fields_ = nullptr;
    std::vector<Row> rows_;
    ErrorLabel* firstError_ = nullptr;
    QToolButton* addField_ = nullptr;
    QPushButton* cancel_;
    QPushButton* ok_;
};
