// The workspace of one work mode, as the main window's tabs show it: the
// source form above, the encrypted form below, the main button between them.
// The behaviour is Workspace's; this class only shows it and passes the
// user's actions on.
#pragma once

#include "keep_awake.h"
#include "workspace.h"

#include <QPlainTextEdit>
#include <QScrollArea>

class PasswordField;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// A text form that takes dropped files and reports taps and focus changes.
class WorkForm : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit WorkForm(QWidget* parent = nullptr);

  signals:
    void fileDropped(const QString& path);
    void tapped();
    void focusChanged();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A narrow column of tool buttons beside a form; when it is too short for
// them, arrows above and below scroll it.
class ToolColumn : public QWidget {
  public:
    explicit ToolColumn(QWidget* parent = nullptr);
    QToolButton* addButton(const QIcon& icon, const QString& toolTip);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void scrollBy(int delta);
    void updateArrows();
    QToolButton* up_;
    QToolButton* down_;
    QScrollArea* area_;
    QVBoxLayout* buttons_;
};

class CommonContainer : public QScrollArea {
  public:
    CommonContainer(WorkMode mode, ScreenContext& context,
                    reader_connection::ReaderConnection& connection, const ApplSettings& settings,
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

  private:
    void sync();
    void formEdited(Form form);
    void fillGroupMenu();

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
