#include "gui/widgets/app_bar.h"

#include "gui/theme/theme.h"
#include "gui/widgets/glyphs.h"
#include "gui/widgets/palette_roles.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// ---- Logo ----

// The shield: an orange-to-teal outline with a keyhole.
constexpr char kMarkSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#FF5722"/>
      <stop offset="1" stop-color="#469FB0"/>
    </linearGradient>
  </defs>
  <path d="M16 2.2 L27.6 6.6 V15 C27.6 22.6 22.6 27.8 16 29.8 C9.4 27.8 4.4 22.6 4.4 15 V6.6 Z"
        fill="#012069" stroke="url(#edge)" stroke-width="2.6" stroke-linejoin="round"/>
  <circle cx="16" cy="13.6" r="3.6" fill="#CCE6EB"/>
  <path d="M14.3 15.8 L13.1 22.6 H18.9 L17.7 15.8 Z" fill="#CCE6EB"/>
</svg>)svg";

QSvgRenderer& markRenderer() {
    static QSvgRenderer renderer{QByteArray(kMarkSvg)};
    return renderer;
}

constexpr int kAppBarHeight = 56;
constexpr int kLogoHeight = 25;

}  // namespace

// ---- Logo and app bar ----

QuorvinLogo::QuorvinLogo(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont QuorvinLogo::wordFont() const {
    QFont font = this->font();
    font.setPixelSize(qRound(height_ * 0.64));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, height_ * 0.12);
    return font;
}

QSize QuorvinLogo::sizeHint() const {
    const QFontMetrics metrics(wordFont());
    return {height_ + height_ / 3 + metrics.horizontalAdvance(kWindowTitle), height_};
}

QIcon QuorvinLogo::markIcon() {
    QIcon icon;
    for (const int side : {16, 32, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        markRenderer().render(&p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void QuorvinLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    markRenderer().render(&p, QRectF(0, 0, height_, height_));
    p.setFont(wordFont());
    p.setPen(theme::appBarForeground(QGuiApplication::palette()));
    const QRect word(height_ + height_ / 3, 0, width() - height_ - height_ / 3, height_);
    p.drawText(word, Qt::AlignLeft | Qt::AlignVCenter, kWindowTitle);
}

OurAppBarTitle::OurAppBarTitle(const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QuorvinLogo(kLogoHeight, this));
    if (!subtitle.isEmpty()) {
        auto* label = new QLabel(subtitle, this);
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        column->addWidget(label);
    }
}

AppBar::AppBar(QWidget* title, QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setFixedHeight(kAppBarHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 0, 8, 0);
    row_->setSpacing(8);
    row_->addWidget(title, 0, Qt::AlignVCenter);
    row_->addStretch();
    applyColours();
}

QLabel* AppBar::makeTitleLabel(const QString& title) {
    auto* label = new QLabel(title);
    QFont font = label->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

AppBar::AppBar(const QString& title, bool withBack, QWidget* parent)
    : AppBar(makeTitleLabel(title), parent) {
    if (withBack) {
        back_ = new QToolButton(this);
        back_->setObjectName(QStringLiteral("BackButton"));
        back_->setIcon(glyphIcon(Glyph::Back, IconTone::AppBar));
        back_->setIconSize(QSize(24, 24));
        back_->setAutoRaise(true);
        back_->setToolTip(QStringLiteral("Назад"));
        connect(back_, &QToolButton::clicked, this, &AppBar::backPressed);
        row_->insertWidget(0, back_, 0, Qt::AlignVCenter);
        applyColours();
    }
}

namespace {

// Opens the bar's menu under its button with their right edges lined up, so
// the menu of a button at the window's right end stays inside the window.
class MenuUnderButton : public QObject {
  public:
    MenuUnderButton(QToolButton* button, QMenu* menu) : QObject(button), button_(button) {
        menu->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* menu = static_cast<QMenu*>(watched);
            const QPoint corner = button_->mapToGlobal(QPoint(button_->width(), button_->height()));
            menu->move(corner.x() - menu->width(), corner.y());
        }
        return false;
    }

  private:
    QToolButton* button_;
};

}  // namespace

QToolButton* AppBar::addMenuButton(const QString& objectName, QMenu* menu) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(glyphIcon(Glyph::Menu, IconTone::AppBar));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    new MenuUnderButton(button, menu);
    button->setToolTip(QStringLiteral("Меню (F10)"));
    // F10 opens the menu from anywhere in the window, as menu bars do.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F10), button);
    connect(shortcut, &QShortcut::activated, button, &QToolButton::showMenu);
    row_->addWidget(button, 0, Qt::AlignVCenter);
    applyColours();
    return button;
}

void AppBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!isPaletteChange(event)) return;
    applyColours();
    // The bar's children take the application's change after the bar, in no
    // set order, and a child polished later would keep the page's text
    // colour (navy on the navy bar); once they all have, the colours go on
    // again. Roles already right are left alone, so this settles.
    QTimer::singleShot(0, this, &AppBar::applyColours);
}

void AppBar::applyColours() {
    const QColor foreground = theme::appBarForeground(QGuiApplication::palette());
    // Under the application's style sheet palettes do not pass on to
    // children, so every widget on the bar gets the bar's colours itself.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (QWidget* widget : widgets) {
        setRoleIfDifferent(widget, QPalette::Window, theme::kPrimaryLight);
        setRoleIfDifferent(widget, QPalette::WindowText, foreground);
        setRoleIfDifferent(widget, QPalette::ButtonText, foreground);
        // Hover and press shades of the bar's buttons.
        setRoleIfDifferent(widget, QPalette::Button, theme::kPrimaryLight.lighter(140));
    }
}
