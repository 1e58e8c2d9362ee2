// The text forms of a workspace.
#pragma once

#include <QPlainTextEdit>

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
