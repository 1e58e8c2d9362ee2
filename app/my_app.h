// The application root: the one top-level window, the theme (Fusion style
// with our palettes, switched at run time) and the interface font.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPalette>
#include <QPointer>

class QApplication;

enum class ThemeMode { System, Light, Dark };

inline const QString kWindowTitle = QStringLiteral("QUORVIN");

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

class MyApp : public QObject {
    Q_OBJECT
  public:
    // Sets the style, the font and the locale; the theme starts as "system".
    explicit MyApp(QApplication& app);
    ~MyApp() override;

    // The root of the running application.
    static MyApp* of();

    QMainWindow& window() { return window_; }
    // Shows the window with its first screen; the saved theme is applied
    // once the first frame is on its way.
    void start(QWidget* home);
    // Replaces the current screen; the old one is deleted, not kept below.
    void replaceScreen(QWidget* screen);

    void changeTheme(ThemeMode mode);
    ThemeMode themeMode() const { return themeMode_; }
    // Applies the stored "darkTheme", if the user ever chose one.
    void loadSavedTheme();

  private:
    QPalette systemPalette_;
    ThemeMode themeMode_ = ThemeMode::System;
    QMainWindow window_;
};
