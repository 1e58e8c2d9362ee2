/*
 * Reads and writes the user's settings through QSettings, one key per setting. Each read or write
 * opens its own default QSettings object, so the application and organization names must be set
 * before the first call. Writes all go through storeValue, and the work mode is kept as text
 * instead of its enum number.
 */
#include "core/settings/appl_settings.h"

#include <QSettings>

#include <array>

namespace {

constexpr std::array<WorkMode, 4> kWorkModes = {WorkMode::ModeDS, WorkMode::ModeTT,
                                                WorkMode::ModeGR, WorkMode::ModeUnknown};

void storeValue(const char* key, const QVariant& value) {
    QSettings store;
    store.setValue(key, value);
    store.sync();
}

}  // namespace

QString workModeToStored(WorkMode mode) {
    switch (mode) {
        case WorkMode::ModeDS:
            return QStringLiteral("WorkMode.ModeDS");
        case WorkMode::ModeTT:
            return QStringLiteral("WorkMode.ModeTT");
        case WorkMode::ModeGR:
            return QStringLiteral("WorkMode.ModeGR");
        case WorkMode::ModeUnknown:
            break;
    }
    return QStringLiteral("WorkMode.ModeUnknown");
}

// Searches by converting each mode with workModeToStored, so both directions share the same texts.
// A new mode must also be added to kWorkModes, or its stored text would read back as ModeDS.
WorkMode workModeFromStored(const QString& stored) {
    for (const WorkMode mode : kWorkModes) {
        if (stored == workModeToStored(mode)) return mode;
    }
    return WorkMode::ModeDS;
}

ApplSettings getSavedSettings() {
    const QSettings store;
    ApplSettings settings;
    // The fresh record supplies the fallback, so the defaults are written down only in
    // ApplSettings.
    settings.askNullPasPhr = store.value(kAskNullPasPhrKey, settings.askNullPasPhr).toBool();
    settings.askRepeatPasPhr = store.value(kAskRepeatPasPhrKey, settings.askRepeatPasPhr).toBool();
    settings.darkTheme = store.value(kDarkThemeKey, settings.darkTheme).toBool();
    if (store.contains(kDefWorkModeKey)) {
        settings.defWorkMode = workModeFromStored(store.value(kDefWorkModeKey).toString());
    }
    settings.defDirPath = getSavedDefDirPath();
    return settings;
}

std::optional<bool> getSavedDarkTheme() {
    const QSettings store;
    // Tells a user who chose the light theme (false) from one who never chose (nullopt);
    // getSavedSettings gives false for both.
    if (!store.contains(kDarkThemeKey)) return std::nullopt;
    return store.value(kDarkThemeKey).toBool();
}

std::optional<QString> getSavedDefDirPath() {
    const QSettings store;
    if (!store.contains(kDefDirPathKey)) return std::nullopt;
    return store.value(kDefDirPathKey).toString();
}

void saveBoolSetting(const char* key, bool value) {
    storeValue(key, value);
}

void saveDefWorkMode(WorkMode mode) {
    storeValue(kDefWorkModeKey, workModeToStored(mode));
}

void saveDefDirPath(const QString& path) {
    storeValue(kDefDirPathKey, path);
}

int modeIndex(WorkMode mode) {
    switch (mode) {
        case WorkMode::ModeTT:
            return 1;
        case WorkMode::ModeGR:
            return 2;
        // ModeUnknown shares index 0 with ModeDS, so an index cannot be turned back into the exact
        // mode.
        case WorkMode::ModeDS:
        case WorkMode::ModeUnknown:
            break;
    }
    return 0;
}
