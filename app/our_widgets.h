// Presentation pieces shared by every screen: drawn icons, the app bar with
// its logo, the gradient button, the switch, the password field, and the two
// kinds of window our screens use (alert dialogs and full pages).
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class QBoxLayout;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

// ---- Icons, drawn so that they follow the theme ----

enum class Glyph { Back, Menu, Eye, EyeOff, Person, TwoPersons, Crowd, Copy };
// Where the icon stands, which sets its colour at paint time.
enum class IconTone { Text, AppBar };
QIcon glyphIcon(Glyph glyph, IconTone tone = IconTone::Text);

// ---- Logo and app bar ----

// The logo: a shield with a keyhole and the word "QUORVIN"; drawn for the
// dark app bar.
class QuorvinLogo : public QWidget {
  public:
    explicit QuorvinLogo(int height, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The shield alone, for the window icon.
    static QIcon markIcon();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont wordFont() const;
    int height_;
};

// The logo, 25 units high, with the subtitle below it when there is one.
class OurAppBarTitle : public QWidget {
  public:
    explicit OurAppBarTitle(const QString& subtitle = {}, QWidget* parent = nullptr);
};

// The bar at the top of every screen: an optional back arrow, a title (the
// logo or a text) and buttons at the right end. Its colours do not follow the
// window's but have their own for each theme.
class AppBar : public QWidget {
    Q_OBJECT
  public:
    explicit AppBar(QWidget* title, QWidget* parent = nullptr);
    // A text title; `withBack` adds the back arrow, which emits backPressed.
    AppBar(const QString& title, bool withBack, QWidget* parent = nullptr);

    // A button at the right end that opens `menu` (which the bar does not own).
    QToolButton* addMenuButton(const QString& objectName, QMenu* menu);
    QToolButton* backButton() const { return back_; }

  signals:
    void backPressed();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    static QLabel* makeTitleLabel(const QString& title);
    void applyColours();
    QBoxLayout* row_;
    QToolButton* back_ = nullptr;
};

// ---- Buttons ----

// An outlined button whose border runs from orange to teal. It stands alone
// on its screen, so Enter presses it as well as Space.
class OurGradientButton : public QPushButton {
  public:
    explicit OurGradientButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// An on/off switch; Space toggles it like any button.
class ToggleSwitch : public QAbstractButton {
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text button that reads like a link (its colour comes with the theme's
// style sheet for flat buttons).
class LinkButton : public QPushButton {
  public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);
};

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

// ---- Windows ----

// An alert-style dialog: no window frame, a border, modal, placed over its
// parent window at the top centre (or in its middle).
class OurDialog : public QDialog {
  public:
    enum class Placement { TopCentre, Centre };
    OurDialog(QWidget* parent, Placement placement);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    Placement placement_;
};

// A full screen above the one that opened it: its own app bar with the back
// arrow and title, covering the parent window. The back arrow and Escape
// leave it.
class OurPage : public QDialog {
  public:
    OurPage(const QString& title, QWidget* parent);

    AppBar* appBar() const { return appBar_; }
    QVBoxLayout* body() const { return body_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppBar* appBar_;
    QVBoxLayout* body_;
};

// The window that new dialogs and pages should sit on: the active modal one
// if any, else `fallback`'s window.
QWidget* topWindowFor(QWidget* fallback);
