// What every screen shares: the token check before each token operation, the
// big-endian byte routines, the work folder, the user settings and the cached
// group list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <reader_connection/reader_connection.h>

#include <optional>
#include <stdexcept>

class ScreenContext;

// ---- The token check ----

struct ReaderCheckOptions {
    bool askPin = true;         // also make sure the PIN (or notepad password) is verified
    bool cachedReader = false;  // insist on the token the cached secrets belong to
    bool is_note_pin = false;   // the notepad password instead of the PIN
};

// Makes sure that the same token is still attached and connected and, with
// askPin, that its PIN is verified: reconnects up to 50 times, asking the user
// to act in between, and falls back to the PIN dialog. False when the user
// gives up or the attempts run out; the reasons have been shown.
bool checkAndReconnectReader(ScreenContext& context,
                             reader_connection::ReaderConnection& connection,
                             ReaderCheckOptions options = {});

// Whether the PIN (or the notepad password) is verified on the token without
// asking the user: still verified, or the cached value for this token works.
bool verifyPin(reader_connection::ReaderConnection& connection, bool notepad);

// ---- Byte arrays (big-endian) ----

QByteArray Int16ToArray(int value);
QByteArray Int32ToArray(quint32 value);
// Throws std::out_of_range when fewer than two bytes are given.
int ArrayToInt16(const QByteArray& list);
// Copies source[i] to target[offset + i] while both ends last; the target
// never grows. Throws std::out_of_range for a negative offset.
void CopyArray(QByteArray& target, const QByteArray& source, qsizetype offset);
void AddArray(QByteArray& list, const QByteArray& source);

// ---- The work folder ----

// Holds decrypted files before the user saves them, so only the user may
// enter it.
class WorkFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder "quorvin" in the platform's cache directory, created (mode 0700,
// with missing parents) when absent. Throws WorkFolderError when it cannot be.
QString getAppDir();
// Deletes the work folder and everything in it, if it exists.
void deleteAppDir();

// ---- Settings ----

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

// ---- The cached group list of the token in use ----

struct GroupRecord {
    QString name;
    bool isAdmin = false;

    // The token reports each group as a marker character and the name; the
    // marker 1 means this token administers the group.
    static GroupRecord fromTokenEntry(const QString& entry);

    bool operator==(const GroupRecord&) const = default;
};

// One list for the whole application, emptied and refilled in place so that
// every screen holding it sees the changes. Empty also means "not loaded".
extern QList<GroupRecord> groupList;

void ClearGroupList();
// Loads the token's group list into groupList unless it holds entries
// already; reports failures itself.
void GetGroupList(ScreenContext& context, reader_connection::ReaderConnection& connection);
