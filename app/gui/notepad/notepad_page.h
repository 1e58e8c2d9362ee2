// NotepadPage: the notepad's tables and, one table at a time, its records,
// with the save, delete and menu actions of its title bar, a filter over the
// list and the keyboard: Ctrl+S saves, Enter opens the selected row, Delete
// asks to delete it, Escape goes back. It shows NotepadPageActions' state
// and passes the user's actions on.
#pragma once

#include "core/notepad/notepad_page_actions.h"
#include "gui/notepad/widget_notepad_screens.h"
#include "gui/widgets/windows.h"

class AppSession;
class PasswordsNavigation;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class ScreenContext;

class NotepadPage : public OurPage {
  public:
    NotepadPage(Notepad notepad, ScreenContext& context, AppSession& session,
                PasswordsNavigation& passwords, QWidget* parent);

    const NotepadPageActions& actions() const { return actions_; }

    // The title bar.
    QLabel* titleWarning() const { return titleWarning_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* deleteButton() const { return delete_; }
    QMenu* menu() const { return menu_; }
    // The body.
    QToolButton* addButton() const { return add_; }
    QLabel* emptyText() const { return empty_; }
    QWidget* changeWarning() const { return changeWarning_; }
    QToolButton* warningSaveButton() const { return warningSave_; }
    QLabel* heading() const { return heading_; }
    QLineEdit* filterField() const { return filter_; }
    QListWidget* list() const { return list_; }

    // The back arrow, Escape and closing the window.
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Runs a user action and shows the state it left.
    template <typename Action>
    void act(Action action) {
        action();
        refresh();
    }
    void refresh();
    void paintIcons();
    // The notepad index of the list's current row, if any.
    std::optional<int> currentRow() const;

    WidgetNotepadScreens screens_;
    NotepadPageActions actions_;
    QLabel* titleWarning_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* delete_ = nullptr;
    QMenu* menu_ = nullptr;
    QToolButton* add_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* changeWarning_ = nullptr;
    QLabel* warningSign_ = nullptr;
    QLabel* warningText_ = nullptr;
    QToolButton* warningSave_ = nullptr;
    QLabel* heading_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
};
