// The look of the application: its colours, the light and dark palettes
// with the style sheet that goes with them, the interface font, and the
// switch between the themes at run time.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

enum class ThemeMode { System, Light, Dark };

// Colours of the look, shared by the painted widgets.
namespace theme {
inline const QColor kPrimaryLight{0x01, 0x20, 0x69};  // also the app bar in both themes
inline const QColor kSecondary{0xFF, 0x57, 0x22};
inline const QColor kTeal{0x46, 0x9F, 0xB0};  // raised buttons, dark primary, notices
inline const QColor kDarkText{0xCC, 0xE6, 0xEB};
inline const QColor kErrorLight{0xB0, 0x00, 0x20};
inline const QColor kErrorDark{0xFF, 0x8A, 0x80};

QPalette lightPalette();
QPalette darkPalette();
// Whether a palette is a dark one, told by its window colour.
bool isDark(const QPalette& palette);
// The colour of text on the app bar and of error messages for a palette.
QColor appBarForeground(const QPalette& palette);
QColor errorColor(const QPalette& palette);
// Raised buttons (teal, white text), link-like flat ones and the settings'
// mode toggles, for a theme.
QString styleSheet(bool dark);
}  // namespace theme

// Loads the TTF files of "Montserrat" from the user's data folder
// (taluncipher/fonts) and returns the family to use: "Montserrat", or the
// system's sans font when the files are absent.
QString loadAppFont();

// Fusion with our palettes, switched at run time; it starts as "system".
class Theme {
  public:
    explicit Theme(QApplication& app);

    void change(ThemeMode mode);
    ThemeMode mode() const { return mode_; }
    // Applies the stored "darkTheme", if the user ever chose one.
    void loadSaved();

  private:
    QPalette systemPalette_;
    ThemeMode mode_ = ThemeMode::System;
};
