// Text fields with a label above and an error line below.
#pragma once

#include <QLabel>
#include <QWidget>

class QLineEdit;
class QToolButton;

// ---- Text fields ----

// A label for an error under a field, in the theme's error colour; hidden
// while it has no text.
class ErrorLabel : public QLabel {
  public:
    explicit ErrorLabel(QWidget* parent = nullptr);
    void showError(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColours();
};

// A one-line secret entry with a label above, an eye button that switches
// between hidden and shown characters, and an error line below.
class PasswordField : public QWidget {
    Q_OBJECT
  public:
    PasswordField(const QString& label, const QString& hint, int maxLength,
                  QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QToolButton* eyeButton() const { return eye_; }
    QString text() const;
    void setText(const QString& text);
    bool isShown() const;
    void showError(const QString& text);
    QString error() const { return error_->text(); }

  signals:
    void returnPressed();

  private:
    void updateEye();
    QLineEdit* edit_;
    QToolButton* eye_;
    ErrorLabel* error_;
};
