/*
 * Turns a light or dark choice into the application's look. One colour table per variant is
 * expanded into a full palette, and the style sheet takes many of its colours from that same
 * palette, so Theme::change can apply both from a single decision. The helpers that pick a
 * foreground or error colour judge the palette they are given instead of asking for the mode,
 * which lets painting code use them without a Theme object. Loading the interface font is
 * independent of all this.
 */
#include "gui/theme/theme.h"

#include "core/settings/appl_settings.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QStyleFactory>

namespace {

// The field order is fixed by use: the designated initialisers in lightPalette and darkPalette
// must name the fields in the order declared here.
struct PaletteColours {
    QColor window, windowText, base, alternateBase, text, placeholder, button, buttonText,
        highlight, highlightedText, link, toolTipBase, toolTipText, disabledText, light, mid, dark;
};

// setColor without a group writes the active, inactive and disabled colours together, so the
// disabled overrides have to come last or they would be overwritten.
QPalette makePalette(const PaletteColours& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.windowText);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.buttonText);
    p.setColor(QPalette::BrightText, theme::kSecondary);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlightedText);
    p.setColor(QPalette::Link, c.link);
    // Visited links get the same colour as new ones, so following a link does not change its look.
    p.setColor(QPalette::LinkVisited, c.link);
    p.setColor(QPalette::ToolTipBase, c.toolTipBase);
    p.setColor(QPalette::ToolTipText, c.toolTipText);
    p.setColor(QPalette::Light, c.light);
    p.setColor(QPalette::Midlight, c.light);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.dark);
    // darker(150) divides the HSV value by 1.5: the light palette's dark colour has a value of
    // 153, which gives a shadow of about 102.
    p.setColor(QPalette::Shadow, c.dark.darker(150));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, c.mid);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

}  // namespace

namespace theme {

// Selections and tooltips invert the text colours, with kPrimaryLight behind white.
QPalette lightPalette() {
    return makePalette({.window = QColor(0xF4, 0xF7, 0xFA),
                        .windowText = kPrimaryLight,
                        .base = Qt::white,
                        .alternateBase = QColor(0xEA, 0xF0, 0xF6),
                        .text = kPrimaryLight,
                        .placeholder = QColor(0x70, 0x7C, 0x94),
                        .button = kTeal,
                        .buttonText = Qt::white,
                        .highlight = kPrimaryLight,
                        .highlightedText = Qt::white,
                        .link = kPrimaryLight,
                        .toolTipBase = kPrimaryLight,
                        .toolTipText = Qt::white,
                        .disabledText = QColor(0x9A, 0xA3, 0xB5),
                        .light = Qt::white,
                        .mid = QColor(0xB4, 0xBF, 0xCD),
                        .dark = QColor(0x7A, 0x86, 0x99)});
}

// The window colour has to stay below the threshold in isDark, or the app bar and error colours
// would be chosen as for the light palette. The same colour serves as the text on the teal
// highlight.
QPalette darkPalette() {
    return makePalette({.window = QColor(0x10, 0x18, 0x28),
                        .windowText = kDarkText,
                        .base = QColor(0x18, 0x23, 0x38),
                        .alternateBase = QColor(0x1E, 0x2B, 0x44),
                        .text = kDarkText,
                        .placeholder = QColor(0x7E, 0x96, 0xA2),
                        .button = kTeal,
                        .buttonText = Qt::white,
                        .highlight = kTeal,
                        .highlightedText = QColor(0x10, 0x18, 0x28),
                        .link = kTeal,
                        .toolTipBase = kDarkText,
                        .toolTipText = kPrimaryLight,
                        .disabledText = QColor(0x5C, 0x6E, 0x80),
                        .light = QColor(0x2A, 0x3A, 0x55),
                        .mid = QColor(0x3A, 0x4A, 0x62),
                        .dark = QColor(0x08, 0x0E, 0x18)});
}

// HSL lightness is the mean of the largest and smallest channel. The light window colour gives
// (244 + 250) / 2 = 247 and the dark one (16 + 40) / 2 = 28. It works equally on a desktop palette
// that was not built here.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor appBarForeground(const QPalette& palette) {
    return isDark(palette) ? kDarkText : QColor(Qt::white);
}

QColor errorColor(const QPalette& palette) {
    return isDark(palette) ? kErrorDark : kErrorLight;
}

// Builds the sheet from the flag alone, not from the palette in force, so it does not depend on
// which of the two is applied first. Colours go in as literal names, so the sheet has to be built
// again when the theme changes.
QString styleSheet(bool dark) {
    const QPalette palette = dark ? darkPalette() : lightPalette();
    const QString focus = dark ? kDarkText.name() : kPrimaryLight.name();
    // Focus borders are paid for out of the padding, so a widget keeps its size when focused: a
    // push button has 0 + 7 px above its text normally and 2 + 5 px with focus, a mode toggle 1 +
    // 6 and 2 + 5, a note field 1 + 1 and 2 + 0. Other rules reserve the room with a transparent
    // border. A change to one number needs the matching change in its pair.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; "
               "border-radius: 4px; padding: 7px 18px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:pressed { background-color: %3; }"
               "QPushButton:focus { border: 2px solid %4; padding: 5px 16px; }"
               "QPushButton:disabled { background-color: %5; color: %6; }"
               "QPushButton:flat { background: transparent; color: %7; padding: 4px 2px; "
               "border: none; }"
               "QPushButton:flat:focus { border: 1px dotted %7; padding: 3px 1px; }"
               // The default-mode toggles of the settings: the chosen one is filled.
               "QToolButton#ModeToggle { background: transparent; border: 1px solid %5; "
               "border-radius: 6px; padding: 6px; }"
               "QToolButton#ModeToggle:hover { border-color: %1; }"
               "QToolButton#ModeToggle:checked { background-color: %1; border-color: %1; }"
               "QToolButton#ModeToggle:focus { border: 2px solid %4; padding: 5px; }"
               // The app bar's buttons: flat on the bar, a ring in the bar's
               // foreground when focused (the platform draws none here).
               "AppBar QToolButton { background: transparent; border: 2px solid transparent; "
               "border-radius: 4px; padding: 2px; }"
               "AppBar QToolButton:hover { background-color: %8; }"
               "AppBar QToolButton:pressed { background-color: %9; }"
               "AppBar QToolButton:focus { border-color: %10; }"
               // The menu arrow would only repeat the three dots.
               "AppBar QToolButton::menu-indicator { image: none; }"
               // The round add buttons of the notepad's lists (52 px across).
               "QToolButton#RoundAddButton { background: %1; border: 3px solid transparent; "
               "border-radius: 26px; }"
               "QToolButton#RoundAddButton:hover { background: %11; }"
               "QToolButton#RoundAddButton:focus { border-color: %4; }"
               // The notepad's text fields: a frame like a line edit's, a
               // thicker one in the focus colour when focused.
               "QPlainTextEdit#NoteFieldEdit { border: 1px solid %5; padding: 1px; "
               "border-radius: 3px; background: %12; }"
               "QPlainTextEdit#NoteFieldEdit:focus { border: 2px solid %4; padding: 0px; }"
               // The group tab's selector: a box in the page's colours, its
               // arrow at the right, the theme's focus ring.
               "QToolButton#GroupSelector { background: %12; color: %13; border: 1px solid %5; "
               "border-radius: 6px; padding: 6px 32px 6px 12px; }"
               "QToolButton#GroupSelector:hover { border-color: %1; }"
               "QToolButton#GroupSelector:focus { border: 2px solid %4; padding: 5px 31px 5px "
               "11px; }"
               "QToolButton#GroupSelector::menu-indicator { image: none; }")
        .arg(kTeal.name(), kTeal.darker(112).name(), kTeal.darker(126).name(), focus,
             palette.color(QPalette::Mid).name(),
             palette.color(QPalette::Disabled, QPalette::ButtonText).name(),
             palette.color(QPalette::Link).name(), kPrimaryLight.lighter(140).name(),
             kPrimaryLight.lighter(170).name(), appBarForeground(palette).name(),
             kTeal.lighter(115).name(), palette.color(QPalette::Base).name(),
             palette.color(QPalette::WindowText).name());
}

}  // namespace theme

// Returns the family to use, whether it was just loaded from the user's data folder or is
// installed on the system, and otherwise the desktop's general font. A missing folder gives an
// empty list, and a file that fails to load is passed over, since the family lookup alone decides.
// The files have to be added before that lookup.
QString loadAppFont() {
    const QDir fonts(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/taluncipher/fonts"));
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        QFontDatabase::addApplicationFont(fonts.filePath(file));
    }
    const QString family = QStringLiteral("Montserrat");
    if (QFontDatabase::families().contains(family)) return family;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The desktop's palette is saved before anything is changed, because change() replaces the
// application palette and System mode could then no longer tell what the desktop had. Fusion draws
// its controls from the palette, which native styles may partly ignore.
Theme::Theme(QApplication& app) : systemPalette_(app.palette()) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    change(ThemeMode::System);
}

// mode_ keeps the mode that was asked for, not the variant it led to. For System the saved desktop
// palette decides: a window lightness of 28 gives the dark variant, 247 the light one.
void Theme::change(ThemeMode mode) {
    mode_ = mode;
    const bool dark =
        mode == ThemeMode::Dark || (mode == ThemeMode::System && theme::isDark(systemPalette_));
    QApplication::setPalette(dark ? theme::darkPalette() : theme::lightPalette());
    qApp->setStyleSheet(theme::styleSheet(dark));
}

void Theme::loadSaved() {
    // The optional itself is tested first: with nothing saved the look chosen by the constructor
    // stays, while a saved false selects Light even on a dark desktop.
    if (const auto dark = getSavedDarkTheme()) change(*dark ? ThemeMode::Dark : ThemeMode::Light);
}
