// The logic of one workspace: the two forms, the main button, files and the
// pass phrase, without widgets. CommonContainer shows it and feeds it the
// user's actions; tests drive it with a scripted screen context.
#pragma once

#include "core/settings/appl_settings.h"
#include "core/workspace/keep_awake.h"

#include <reader_connection/reader_connection.h>

#include <QString>

#include <functional>
#include <optional>

class AppSession;
class ScreenContext;

enum class EncOperation { OpEncrypt, OpDecrypt, OpUnknown };

// The wording of the screen: messages or files.
struct OperationStyle {
    QString buttonSuffix;
    QString objectWord;
};
extern const OperationStyle styleMes;
extern const OperationStyle styleFile;

inline constexpr int kPasPhrMaxLength = 108;
// The time estimate of a token-mode encryption: bytes per second.
inline constexpr qint64 kTokenBytesPerSecond = 1800;

// The question before a token-mode encryption of `size` bytes, with its
// estimate in whole seconds ("меньше секунды" below one).
QString tokenModeEstimate(qint64 size);

// The source form (plain text) and the encrypted form.
enum class Form { Source, Encrypted };

// What the main button does, which sets its colour.
enum class ActionTone { Encrypt, Decrypt, Idle };

class Workspace {
  public:
    // The session's settings and group list are read when needed, so later
    // changes count.
    Workspace(WorkMode mode, ScreenContext& context, AppSession& session, KeepAwake& keepAwake);

    // What the view shows; it syncs itself from these after every call.
    struct Fields {
        QString source;
        QString encrypted;
        QString pasPhr;
    };
    const Fields& fields() const { return fields_; }
    // Called whenever the logic changed what the view should show.
    std::function<void()> changed;
    // The view should take the keyboard focus away from every field, or give
    // it to the pass phrase field.
    std::function<void()> clearFocus;
    std::function<void()> focusPasPhr;

    WorkMode mode() const { return mode_; }
    EncOperation operation() const { return operation_; }
    ActionTone actionTone() const;
    const OperationStyle& style() const { return fileMode_ ? styleFile : styleMes; }
    bool fileMode() const { return fileMode_; }
    bool repeatStage() const { return repeatStage_; }
    bool fast() const { return fast_; }
    const QString& groupName() const { return groupName_; }
    const std::optional<QString>& chosenFile() const { return chosenPath_; }
    const std::optional<QString>& storedName() const { return storedName_; }
    const QString& previewPath() const { return previewPath_; }
    const QString& outputName() const { return outputName_; }

    // ---- What the view shows ----
    QString formLabel(Form form) const;
    QString formHint(Form form) const;
    // The pass phrase field is shown above the button row (encrypting) or
    // below it (decrypting); never in the group mode.
    bool pasPhrShown() const;
    QString pasPhrLabel() const;
    QString pasPhrHint() const;
    QString mainButtonText() const;
    bool fastShown() const { return fileMode_ && operation_ == EncOperation::OpEncrypt; }

    // ---- The user's actions ----
    // A form's text changed; `focused` whether it has the keyboard focus.
    void formChanged(Form form, const QString& text, bool focused);
    void formTapped(Form form);
    void pasPhrEdited(const QString& text);
    void setFast(bool on) { fast_ = on; }
    // The folder buttons: the file dialog, then the file taken up.
    void chooseFile(EncOperation operation);
    // A file dropped on a form, taken up with that form's operation.
    void dropFile(Form form, const QString& path);
    void EncryptButPress();
    void ClearButPress();
    void previewFile();
    void selectGroup(const QString& name) { groupName_ = name; }

    // Loads the group list, for the group mode's selector.
    void loadGroups();
    // Loads it when the cache is empty: emptied by a new PIN entry, or a
    // token without groups, which is asked again each time.
    void refreshGroups();
    // The chosen group may be gone once the group screen has closed.
    void methodDeselectGroup() { groupName_.clear(); }

  private:
    // Where the save dialog opens.
    std::optional<QString> saveFolder() const;
    static EncOperation operationOf(Form form);
    void setOperation(EncOperation operation) { operation_ = operation; }
    void takeUpFile(EncOperation operation, const QString& path);
    void setField(Form form, const QString& text);
    void runMessage(int modeNumber, const QString& pasPhr);
    void runFile(int modeNumber, const QString& pasPhr);
    void complete(bool encrypting);
    void notify();

    WorkMode mode_;
    reader_connection::ReaderConnection& connection() const;
    const ApplSettings& settings() const;

    ScreenContext& context_;
    AppSession& session_;
    KeepAwake& keepAwake_;

    Fields fields_;
    EncOperation operation_ = EncOperation::OpUnknown;
    bool fileMode_ = false;
    std::optional<QString> chosenPath_;
    qint64 chosenSize_ = 0;
    std::optional<QString> storedName_;
    QString outputName_;
    QString outputPath_;
    QString previewPath_;
    QString firstPasPhr_;
    bool repeatStage_ = false;
    bool fast_ = false;
    QString groupName_;
    QString rememberedSource_;
    QString rememberedEncrypted_;
    bool changeGuard_ = false;
    // A load waits for the token in an event loop, where another may start.
    bool loadingGroups_ = false;
};
