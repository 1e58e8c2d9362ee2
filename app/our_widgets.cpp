/*
 * Builds the application's own look: painted icons and logo, the app bar, buttons, a password
 * field, and the base classes for dialogs and full-window pages. Icons are drawn in a 24-unit
 * square into a transparent pixmap, with a colour read from the application palette at that
 * moment. Widgets that set palette colours themselves reapply them on palette events, and a
 * comparison before each change stops that from repeating endlessly. Dialogs and pages find the
 * main window by climbing their parents when shown, and take their position or size from it.
 */
#include "our_widgets.h"

#include "my_app.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// ---- Icons ----

QColor toneColour(IconTone tone, QIcon::Mode mode) {
    // Read on each call, not stored, so the next paint after a theme switch gets the new colour.
    // Disabled icons keep the colour at 40 percent opacity.
    const QPalette palette = QGuiApplication::palette();
    QColor colour = tone == IconTone::AppBar ? theme::appBarForeground(palette)
                                             : palette.color(QPalette::WindowText);
    if (mode == QIcon::Disabled) colour.setAlphaF(0.4f);
    return colour;
}

// A standing figure whose box starts at `top`, `size` high.
void drawPerson(QPainter& p, qreal centreX, qreal top, qreal size) {
    // The head is a circle and the body the upper half of an ellipse; drawPie counts in sixteenths
    // of a degree, hence 180 * 16. With top 2 and size 21 the head spans y 2.42 to 10.82 and the
    // body 12.92 to 20.9.
    p.drawEllipse(QPointF(centreX, top + 0.22 * size), 0.2 * size, 0.2 * size);
    const QRectF body(centreX - 0.38 * size, top + 0.52 * size, 0.76 * size, 0.76 * size);
    p.drawPie(body, 0, 180 * 16);
}

// Clears a margin around a figure drawn next, so overlapping figures stay apart.
void clearAround(QPainter& p, qreal centreX, qreal top, qreal size) {
    p.save();
    // Clear mode erases pixels to transparent instead of painting over them, so this has to work
    // on a pixmap with an alpha channel. The pen, 2.4 wide and centred on the outline, erases 1.2
    // units beyond the figure.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 2.4));
    drawPerson(p, centreX, top, size);
    p.restore();
}

// Draws a glyph in a 24-unit square.
void drawGlyph(QPainter& p, Glyph glyph, const QColor& colour) {
    QPen line(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
        case Glyph::Back:
            p.setPen(line);
            p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
            p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
            break;
        case Glyph::Menu:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const qreal y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2.1, 2.1);
            break;
        case Glyph::Copy:
            // Two sheets, the front one hiding the corner of the one behind.
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The rear sheet is left open where the front one covers it, so nothing needs to be
            // erased.
            p.drawPolyline(QPolygonF({QPointF(5, 15.5), QPointF(4, 15.5), QPointF(4, 4),
                                      QPointF(15.5, 4), QPointF(15.5, 5)}));
            p.drawRoundedRect(QRectF(8.5, 8.5, 11.5, 11.5), 1.5, 1.5);
            break;
        case Glyph::Eye:
        case Glyph::EyeOff: {
            QPainterPath almond(QPointF(1.5, 12));
            almond.cubicTo(5, 5, 19, 5, 22.5, 12);
            almond.cubicTo(19, 19, 5, 19, 1.5, 12);
            p.setPen(QPen(colour, 1.8));
            p.drawPath(almond);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
            // A band 5 units wide is erased before the 2-unit stroke is drawn along it, which
            // leaves a gap of 1.5 units on both sides between the stroke and the eye.
            if (glyph == Glyph::EyeOff) {
                p.save();
                p.setCompositionMode(QPainter::CompositionMode_Clear);
                p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
                p.restore();
                p.setPen(line);
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
            }
            break;
        }
        case Glyph::Person:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            drawPerson(p, 12, 2, 21);
            break;
        case Glyph::TwoPersons:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // The order matters: the rear figure first, then the erased margin, then the front
            // figure. Clearing later would wipe out the front figure too.
            drawPerson(p, 7.5, 3.5, 17);
            clearAround(p, 16.5, 5.5, 17);
            p.setBrush(colour);
            drawPerson(p, 16.5, 5.5, 17);
            break;
        // Same scheme as for two persons, with one margin around the middle figure cutting into
        // both figures behind it.
        case Glyph::Crowd:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            drawPerson(p, 5.5, 3, 13);
            drawPerson(p, 18.5, 3, 13);
            clearAround(p, 12, 6.5, 16);
            p.setBrush(colour);
            drawPerson(p, 12, 6.5, 16);
            break;
    }
}

// Paints at the size asked for with the theme's colour of the moment, so the
// icon follows a theme switch without being rebuilt.
class GlyphIconEngine : public QIconEngine {
  public:
    GlyphIconEngine(Glyph glyph, IconTone tone) : glyph_(glyph), tone_(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Goes through a separate pixmap, so the erasing done by some glyphs cannot punch holes in
        // what the target already shows.
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The pixmap has size * scale pixels, while the device pixel ratio keeps drawing in units
        // of size: 24 by 24 at scale 2 gives 48 by 48 pixels with the same coordinates.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The glyph stays square and centred in an oblong area. For 40 by 24 the side is 24 and
        // the drawing moves 8 units to the right.
        const qreal side = std::min(size.width(), size.height());
        p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
        p.scale(side / 24.0, side / 24.0);
        drawGlyph(p, glyph_, toneColour(tone_, mode));
        return pixmap;
    }

    // The copy needs nothing but the glyph and the tone, since no rendered pixmap is cached in the
    // engine.
    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_, tone_); }
    QString key() const override { return QStringLiteral("GlyphIconEngine"); }

  private:
    Glyph glyph_;
    IconTone tone_;
};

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
    // Parsed on first use and then shared by the logo widgets and the window icon.
    static QSvgRenderer renderer{QByteArray(kMarkSvg)};
    return renderer;
}

constexpr int kAppBarHeight = 56;
constexpr int kLogoHeight = 25;

// Setting a palette sends a palette event, which brings AppBar and ErrorLabel back to
// applyColours. Returning early when the colour already matches is what ends that loop.
void setRoleIfDifferent(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (widget->palette().color(role) == colour) return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Covers a change to the widget's own palette as well as a change to the application's, which is
// how a theme switch shows up.
bool isPaletteChange(const QEvent* event) {
    return event->type() == QEvent::PaletteChange ||
           event->type() == QEvent::ApplicationPaletteChange;
}

}  // namespace

QIcon glyphIcon(Glyph glyph, IconTone tone) {
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(glyph, tone));
}

// ---- Logo and app bar ----

QuorvinLogo::QuorvinLogo(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Sizes scale with the logo's height: at 25 the letters are 16 pixels high with 3 pixels between
// them. sizeHint and paintEvent both use this font, so the measured width fits the drawn word.
QFont QuorvinLogo::wordFont() const {
    QFont font = this->font();
    font.setPixelSize(qRound(height_ * 0.64));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, height_ * 0.12);
    return font;
}

QSize QuorvinLogo::sizeHint() const {
    const QFontMetrics metrics(wordFont());
    // The square mark, a gap of a third of the height, and the word. At height 25 the integer
    // division gives a gap of 8, so the word starts at 33, the same offset as in paintEvent.
    return {height_ + height_ / 3 + metrics.horizontalAdvance(kWindowTitle), height_};
}

QIcon QuorvinLogo::markIcon() {
    QIcon icon;
    // Each size is rendered from the vector drawing, so small icons are not scaled down from a
    // large bitmap.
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
    // Without a subtitle no label is created, so the logo alone is centred in the bar.
    if (!subtitle.isEmpty()) {
        auto* label = new QLabel(subtitle, this);
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        column->addWidget(label);
    }
}

// The spacer after the title pushes buttons added later to the right edge. Adding the title to the
// row makes it a child of the bar, which has to happen before applyColours searches the children.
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

// Called while the arguments of the delegating constructor are evaluated, before the bar exists,
// so it must not touch members. The label starts without a parent and gets one when the row takes
// it.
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
        // Index 0 puts the button before the title that the other constructor has already added.
        row_->insertWidget(0, back_, 0, Qt::AlignVCenter);
        // The first pass ran before this button existed, so the colours are applied again to
        // include it.
        applyColours();
    }
}

// The menu stays with its owner and has to live as long as the button. InstantPopup opens it on a
// press, without a separate click action.
QToolButton* AppBar::addMenuButton(const QString& objectName, QMenu* menu) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(glyphIcon(Glyph::Menu, IconTone::AppBar));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    button->setToolTip(QStringLiteral("Меню"));
    // The menu arrow would only repeat the three dots.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    row_->addWidget(button, 0, Qt::AlignVCenter);
    applyColours();
    return button;
}

void AppBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Children that were given the application's new colours get the bar's own ones back here.
    if (isPaletteChange(event)) applyColours();
}

// Colours the bar and all its descendants present at the time of the call, so code that adds a
// widget later must call it again.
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

// ---- Buttons ----

OurGradientButton::OurGradientButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    QFont font = this->font();
    font.setPixelSize(20);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// Leaves 28 pixels beside the text on both sides and 14 above and below, enough for the frame and
// the inner focus line.
QSize OurGradientButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 56, metrics.height() + 28};
}

void OurGradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the widest pen, 3 pixels when focused, so the outline is not clipped at
    // the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (isDown() || underMouse()) {
        QColor fill = theme::kTeal;
        // Pressing gives a stronger tint than hovering; otherwise the inside stays transparent.
        fill.setAlphaF(isDown() ? 0.28f : 0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(frame, 8, 8);
    }
    QLinearGradient edge(frame.topLeft(), frame.topRight());
    edge.setColorAt(0, theme::kSecondary);
    edge.setColorAt(1, theme::kTeal);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), hasFocus() ? 3.0 : 2.0));
    p.drawRoundedRect(frame, 8, 8);
    if (hasFocus()) {
        // A second, inner line shows the keyboard focus without a new colour.
        p.setPen(QPen(QBrush(edge), 1.0, Qt::DotLine));
        p.drawRoundedRect(frame.adjusted(5, 5, -5, -5), 5, 5);
    }
    // The text uses the palette's link colour, so it follows the theme, and the disabled text
    // colour when the button is off.
    QColor textColour = palette().color(QPalette::Link);
    if (!isEnabled()) textColour = palette().color(QPalette::Disabled, QPalette::WindowText);
    p.setPen(textColour);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// A push button reacts to the space bar by itself; this adds Return and Enter. The key is not
// passed on, so it cannot also trigger a default button elsewhere in the window.
void OurGradientButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {46, 28};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(5, 7, 36, 14);
    const qreal radius = 10;
    // The track runs from x = 5 to 41, so the thumb's centre is at 37 when on and at 9 when off.
    // With its radius of 9 it spans 28 to 46 or 0 to 18, which just fits the 46-pixel width.
    const QPointF thumb(isChecked() ? track.right() - 4 : track.left() + 4, track.center().y());
    QColor trackColour = isChecked() ? theme::kSecondary : palette().color(QPalette::Mid);
    trackColour.setAlphaF(isChecked() ? 0.5f : 1.0f);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, 7, 7);
    // The ring is drawn before the thumb, so it shows as a halo of 5 pixels around it.
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.35f);
        p.setBrush(ring);
        p.drawEllipse(thumb, radius + 4, radius + 4);
    }
    p.setBrush(isChecked() ? theme::kSecondary : QColor(0xF5, 0xF5, 0xF5));
    p.setPen(QPen(QColor(0, 0, 0, 50), 1));
    p.drawEllipse(thumb, radius - 1, radius - 1);
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setUnderline(true);
    setFont(font);
}

// ---- Text fields ----

ErrorLabel::ErrorLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    hide();
    applyColours();
}

// An empty text hides the label, so it takes no room in the layout; this is also how an error is
// cleared.
void ErrorLabel::showError(const QString& text) {
    setText(text);
    setVisible(!text.isEmpty());
}

void ErrorLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (isPaletteChange(event)) applyColours();
}

void ErrorLabel::applyColours() {
    setRoleIfDifferent(this, QPalette::WindowText, theme::errorColor(QGuiApplication::palette()));
}

PasswordField::PasswordField(const QString& label, const QString& hint, int maxLength,
                             QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(maxLength);
    edit_->setPlaceholderText(hint);
    edit_->setMinimumHeight(34);
    if (!label.isEmpty()) {
        auto* caption = new QLabel(label, this);
        // Makes a mnemonic in the caption move the focus to the edit field.
        caption->setBuddy(edit_);
        column->addWidget(caption);
    }
    eye_ = new QToolButton(this);
    eye_->setCheckable(true);
    eye_->setAutoRaise(true);
    eye_->setIconSize(QSize(22, 22));
    // The button can be reached with Tab, but a click leaves the focus in the edit field, so
    // typing can go on after the characters are shown or hidden.
    eye_->setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(edit_, 1);
    row->addWidget(eye_);
    column->addLayout(row);
    error_ = new ErrorLabel(this);
    column->addWidget(error_);
    // Callers can set the focus on the whole field and the cursor lands in the edit.
    setFocusProxy(edit_);
    connect(eye_, &QToolButton::toggled, this, &PasswordField::updateEye);
    connect(edit_, &QLineEdit::returnPressed, this, &PasswordField::returnPressed);
    // The toggled signal has not fired yet, so the first icon and tooltip are set by a direct
    // call.
    updateEye();
}

QString PasswordField::text() const {
    return edit_->text();
}

void PasswordField::setText(const QString& text) {
    edit_->setText(text);
}

bool PasswordField::isShown() const {
    return eye_->isChecked();
}

void PasswordField::showError(const QString& text) {
    error_->showError(text);
}

// The button's checked state is the single record of whether the text is visible; echo mode, icon
// and tooltip are derived from it. Icon and tooltip show what the next click does, not the current
// state.
void PasswordField::updateEye() {
    const bool shown = eye_->isChecked();
    edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    eye_->setIcon(glyphIcon(shown ? Glyph::EyeOff : Glyph::Eye));
    eye_->setToolTip(shown ? QStringLiteral("Скрыть символы") : QStringLiteral("Показать символы"));
}

// ---- Windows ----

OurDialog::OurDialog(QWidget* parent, Placement placement)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), placement_(placement) {
    setModal(true);
}

namespace {

// The application's main window, when `widget` is one of its windows.
QWidget* rootWindow(QWidget* widget) {
    while (widget && widget->parentWidget()) widget = widget->parentWidget();
    return widget;
}

}  // namespace

void OurDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fixes the final size first, as the position below is computed from width() and height().
    adjustSize();
    // Placed on the main window even when another dialog opened it.
    QWidget* root = rootWindow(parentWidget());
    QRect area = root ? root->geometry() : QRect();
    // Without a parent, or with an empty parent area, the dialog is placed on the screen's usable
    // area instead.
    if (area.isEmpty() && screen()) area = screen()->availableGeometry();
    const int x = area.x() + (area.width() - width()) / 2;
    const int y = placement_ == Placement::TopCentre ? area.y() + 24
                                                     : area.y() + (area.height() - height()) / 2;
    // For a main window at (100, 50) of 1000 by 700, a 400 by 200 dialog goes to x = 400, with y =
    // 74 at the top or 300 when centred. The max keeps the upper edge of a dialog taller than the
    // area within it.
    move(x, std::max(area.y(), y));
}

void OurDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    // A one-pixel outline extends one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and lower edges visible. The window is frameless and
    // has no other border.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

OurPage::OurPage(const QString& title, QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(kWindowTitle);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    appBar_ = new AppBar(title, true, this);
    column->addWidget(appBar_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(24, 20, 24, 20);
    body_->setSpacing(12);
    column->addLayout(body_, 1);
    // The back button takes the same way out as Escape, so a page that overrides reject() handles
    // both.
    connect(appBar_, &AppBar::backPressed, this, &QDialog::reject);
}

void OurPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Pages cover the application's main window, even when a dialog opened them.
    if (QWidget* root = rootWindow(parentWidget())) setGeometry(root->geometry());
}

// A modal dialog blocks input to the other windows, so a new dialog has to open over the active
// one to be usable. With neither a modal window nor a fallback the result is null.
QWidget* topWindowFor(QWidget* fallback) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return fallback ? fallback->window() : nullptr;
}
