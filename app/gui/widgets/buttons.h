// The buttons our screens draw themselves.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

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

// A push button whose text of several lines stands centred line by line
// beside its icon (the style aligns such lines to the left).
class CentredLinesButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box whose box is drawn in the page's text colour, so it stands out
// in the dark theme too (the style draws it a shade off the background).
class OurCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text button that reads like a link (its colour comes with the theme's
// style sheet for flat buttons).
class LinkButton : public QPushButton {
  public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);
};
