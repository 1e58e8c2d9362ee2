// The user settings: what each one is, its stored form and key, and how it
// is read from and written to the preferences store.
#pragma once

#include <QString>

#include <optional>

enum class WorkMode { ModeDS, ModeTT, ModeGR, ModeUnknown };

// Position of a work mode among the tabs and mode buttons: ModeDS, ModeTT
// and ModeGR in this order, anything else the first.
int modeIndex(WorkMode mode);

// The stored form, e.g. "WorkMode.ModeTT".
QString workModeToStored(WorkMode mode);
// The first of the four stored forms that equals `stored`; any other text,
// which this application never writes, gives the default ModeDS.
WorkMode workModeFromStored(const QString& stored);

inline constexpr char kAskNullPasPhrKey[] = "askNullPasPhr";
inline constexpr char kAskRepeatPasPhrKey[] = "askRepeatPasPhr";
inline constexpr char kDarkThemeKey[] = "darkTheme";
inline constexpr char kDefWorkModeKey[] = "defWorkMode";
inline constexpr char kDefDirPathKey[] = "defDirPath";

struct ApplSettings {
    bool askNullPasPhr = true;
    bool askRepeatPasPhr = true;
    bool darkTheme = false;
    WorkMode defWorkMode = WorkMode::ModeDS;
    std::optional<QString> defDirPath;

    bool operator==(const ApplSettings&) const = default;
};

// A fresh record with the defaults, filled from the store: absent keys keep
// their defaults.
ApplSettings getSavedSettings();
// The stored theme choice, or nullopt when the user never made one.
std::optional<bool> getSavedDarkTheme();
std::optional<QString> getSavedDefDirPath();

// Each setting is written on its own, at once, and flushed so that a crash
// right after a change does not lose it.
void saveBoolSetting(const char* key, bool value);
void saveDefWorkMode(WorkMode mode);
void saveDefDirPath(const QString& path);
