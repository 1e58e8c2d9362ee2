// The workspace of one work mode, as the main window's tabs show it: the
// source form above, the encrypted form below, the main button between them.
// The behaviour is Workspace's; this class only shows it and passes the
// user's actions on.
#pragma once

#include "core/workspace/workspace.h"
#include "platform/dbus_keep_awake.h"

#include <QScrollArea>

class PasswordField;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WorkForm;

class CommonContainer : public QScrollArea {
  public:
    CommonContainer(WorkMode mode, ScreenContext& context, AppSession& session,
                    QWidget* parent = nullptr);
    ~CommonContainer() override;

    Workspace& workspace() { return workspace_; }
    WorkForm* sourceForm() const { return source_; }
    WorkForm* encryptedForm() const { return encrypted_; }
    QLabel* sourceLabel() const { return sourceLabel_; }
    QLabel* encryptedLabel() const { return encryptedLabel_; }
    QLabel* pasPhrLabel() const { return pasPhrLabel_; }
    PasswordField* pasPhrField() const { return pasPhr_; }
    QPushButton* mainButton() const { return mainButton_; }
    QCheckBox* fastBox() const { return fast_; }
    QToolButton* clearButton() const { return clear_; }
    QToolButton* previewButton() const { return preview_; }
    QToolButton* groupButton() const { return group_; }

    // Shows the workspace again, e.g. after the settings changed.
    void methodUpdateChild();
    void methodDeselectGroup();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void sync();
    void formEdited(Form form);
    void fillGroupMenu();

    AppSession& session_;
    DBusKeepAwake keepAwake_;
    Workspace workspace_;
    bool syncing_ = false;
    QLabel* sourceLabel_;
    WorkForm* source_;
    QToolButton* preview_;
    QLabel* encryptedLabel_;
    WorkForm* encrypted_;
    QWidget* pasPhrBox_;
    QLabel* pasPhrLabel_;
    PasswordField* pasPhr_;
    QVBoxLayout* aboveRow_;
    QVBoxLayout* belowRow_;
    QPushButton* mainButton_;
    QCheckBox* fast_;
    QToolButton* clear_;
    QToolButton* group_ = nullptr;
};
