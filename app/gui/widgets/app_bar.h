// The logo and the app bar at the top of every screen.
#pragma once

#include <QWidget>

// The application's name: the window title and the logo's word.
inline const QString kWindowTitle = QStringLiteral("QUORVIN");

class QBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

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
