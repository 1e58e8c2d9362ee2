// The column of tools beside a workspace form.
#pragma once

#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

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
