/*
 * Runs the encrypt and decrypt screen: two text forms, a passphrase and a main button, for
 * messages or for whole files. formChanged, chooseFile and dropFile set operation_ and fileMode_,
 * and EncryptButPress reads them to pick runMessage or runFile. A file result is first written to
 * the work folder, and complete then saves or shows it. Before each token operation
 * checkAndReconnectReader must succeed. After a change of state, notify tells the view to redraw
 * through the changed callback.
 */
#include "core/workspace/workspace.h"

#include "core/files/file_procedure.h"
#include "core/groups/load_group_list.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/settings/work_folder.h"
#include "core/ui/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>

using reader_connection::ReaderConnection;

// The first text is the button suffix and the second the noun for the labels. In file mode the
// button reads "Зашифровать" with "файл" on a second line; for messages the suffix is empty.
const OperationStyle styleMes{QString(), QStringLiteral("текст")};
const OperationStyle styleFile{QStringLiteral("\r\nфайл"), QStringLiteral("файл")};

namespace {

using texts::kError;
using texts::kNotice;
using texts::kOk;

// The keep-awake request for one file procedure, released on every way out.
class AwakeHold {
  public:
    explicit AwakeHold(KeepAwake& keepAwake) : keepAwake_(keepAwake) { keepAwake_.setAwake(true); }
    ~AwakeHold() { release(); }
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;
    // May be called more than once: held_ makes sure the request is withdrawn a single time.
    // runFile releases early, before its closing message boxes, and the destructor covers the
    // other returns.
    void release() {
        if (held_) keepAwake_.setAwake(false);
        held_ = false;
    }

  private:
    KeepAwake& keepAwake_;
    bool held_ = true;
};

// Sets a flag for a scope.
class Guard {
  public:
    explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
    // Sets false and not the former value, so two guards on the same flag must not be nested.
    ~Guard() { flag_ = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    bool& flag_;
};

// Copies the output over `target` as a whole: an existing file there is
// replaced only once the copy is complete.
QString copyOver(const QString& source, const QString& target) {
    // Returns an empty text on success and the reason otherwise. QSaveFile writes to a temporary
    // file that replaces the target in commit; a return before that drops the temporary file and
    // leaves the target as it was.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    constexpr qint64 kBlock = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray block = in.read(kBlock);
        // An empty block alone is not a failure, so the error state decides. Blocks are at most 1
        // MiB, which keeps memory use flat for large files.
        if (block.isEmpty() && in.error() != QFile::NoError) return in.errorString();
        if (out.write(block) != block.size()) return out.errorString();
    }
    return out.commit() ? QString() : out.errorString();
}

}  // namespace

Workspace::Workspace(WorkMode mode, ScreenContext& context, AppSession& session,
                     KeepAwake& keepAwake)
    : mode_(mode), context_(context), session_(session), keepAwake_(keepAwake) {}

ReaderConnection& Workspace::connection() const {
    return session_.readerConnection();
}

const ApplSettings& Workspace::settings() const {
    return session_.settings();
}

ActionTone Workspace::actionTone() const {
    switch (operation_) {
        case EncOperation::OpEncrypt:
            return ActionTone::Encrypt;
        case EncOperation::OpDecrypt:
            return ActionTone::Decrypt;
        case EncOperation::OpUnknown:
            break;
    }
    return ActionTone::Idle;
}

// For messages this gives "Исходный текст (незашифрованный)", for files "Исходный файл
// (незашифрованный)".
QString Workspace::formLabel(Form form) const {
    return form == Form::Source ? QStringLiteral("Исходный ") + style().objectWord +
                                      QStringLiteral(" (незашифрованный)")
                                : QStringLiteral("Зашифрованный ") + style().objectWord;
}

QString Workspace::formHint(Form form) const {
    if (form == Form::Source) {
        return fileMode_ ? QStringLiteral("Здесь будет расшифрованный файл")
                         : QStringLiteral("Введите ") + style().objectWord;
    }
    return fileMode_ ? QStringLiteral("Здесь будет зашифрованный файл")
                     : QStringLiteral("Вставьте зашифрованный ") + style().objectWord;
}

// Group mode works with a group name in place of a phrase, so the field stays hidden there, as it
// does until an operation is known.
bool Workspace::pasPhrShown() const {
    return mode_ != WorkMode::ModeGR && operation_ != EncOperation::OpUnknown;
}

QString Workspace::pasPhrLabel() const {
    return repeatStage_ ? QStringLiteral("Повторите парольную фразу")
                        : QStringLiteral("Парольная фраза");
}

QString Workspace::pasPhrHint() const {
    return repeatStage_ ? QStringLiteral("Повторите парольную фразу")
                        : QStringLiteral("Парольная фраза (может быть пустой)");
}

QString Workspace::mainButtonText() const {
    return (operation_ == EncOperation::OpEncrypt ? QStringLiteral("Зашифровать")
                                                  : QStringLiteral("Расшифровать")) +
           style().buttonSuffix;
}

EncOperation Workspace::operationOf(Form form) {
    return form == Form::Source ? EncOperation::OpEncrypt : EncOperation::OpDecrypt;
}

void Workspace::notify() {
    if (changed) changed();
}

void Workspace::setField(Form form, const QString& text) {
    // What the program puts into a form is not the user's edit.
    if (form == Form::Source) {
        // Field and remembered text move together, so when the view reports this same text back,
        // formChanged sees no difference.
        fields_.source = rememberedSource_ = text;
    } else {
        fields_.encrypted = rememberedEncrypted_ = text;
    }
}

void Workspace::formChanged(Form form, const QString& text, bool focused) {
    // While the guard is set the program itself is changing the forms, and reports caused by that
    // are dropped. The guard below lasts to the end of the function, so it also covers the notify
    // call.
    if (changeGuard_) return;
    const bool source = form == Form::Source;
    QString& field = source ? fields_.source : fields_.encrypted;
    QString& remembered = source ? rememberedSource_ : rememberedEncrypted_;
    const Form other = source ? Form::Encrypted : Form::Source;
    // Without focus the text did not come from typing, so it is only recorded; mode, operation and
    // the other form stay as they are.
    if (!focused) {
        field = remembered = text;
        return;
    }
    Guard guard(changeGuard_);
    QString value = text;
    const bool differs = value != remembered;
    // A paste into the encrypted form takes the whole clipboard, so an
    // encrypted text is never mixed with what was there before.
    if (!source && differs && std::abs(value.size() - remembered.size()) > 1 &&
        (fileMode_ || !value.isEmpty())) {
        // A length change of more than one character is taken as a paste. Typing one character
        // changes the length by 1 and keeps the typed text; 200 characters arriving in an empty
        // form are replaced by the clipboard. An empty clipboard leaves the text as it is.
        const QString clipboard = context_.clipboardText();
        if (!clipboard.isEmpty()) value = clipboard;
    }
    field = value;
    if (fileMode_) {
        if (differs) {
            // The user edits the shown path: back to messages.
            deleteAppDir();
            setField(other, QString());
            remembered = value;
            fileMode_ = false;
            operation_ = operationOf(form);
        }
    } else {
        // New text makes the result in the other form stale, so that form is emptied. Clearing a
        // form leaves the other one alone and only resets the operation.
        if (!value.isEmpty() && differs) setField(other, QString());
        remembered = value;
        operation_ = value.isEmpty() ? EncOperation::OpUnknown : operationOf(form);
    }
    notify();
}

void Workspace::formTapped(Form form) {
    // In file mode the operation was fixed when the file was taken up, and a tap must not turn it
    // round.
    if (fileMode_) return;
    const QString& text = form == Form::Source ? fields_.source : fields_.encrypted;
    operation_ = text.isEmpty() ? EncOperation::OpUnknown : operationOf(form);
    notify();
}

void Workspace::pasPhrEdited(const QString& text) {
    fields_.pasPhr = text.left(kPasPhrMaxLength);
}

void Workspace::chooseFile(EncOperation operation) {
    // The progress screen stays up behind the file dialog, so each of the three ways out has to
    // close it.
    context_.openProgress({});
    deleteAppDir();
    std::optional<QString> path;
    try {
        path = context_.openFile(operation == EncOperation::OpEncrypt
                                     ? QStringLiteral("Выберите файл для зашифрования")
                                     : QStringLiteral("Выберите файл для расшифрования"));
    } catch (const std::exception& e) {
        context_.closeProgress();
        chosenPath_.reset();
        context_.showMessage({kError, QString::fromUtf8(e.what()), kOk, std::nullopt});
        return;
    }
    if (!path) {
        context_.closeProgress();
        // Forgetting the path makes a later press of the main button end in runFile's file error
        // instead of working on the previous file.
        chosenPath_.reset();
        return;
    }
    chosenPath_ = *path;
    chosenSize_ = QFileInfo(*path).size();
    context_.closeProgress();
    takeUpFile(operation, *path);
}

QString tokenModeEstimate(qint64 size) {
    // Whole division drops the remainder: a size of 2.5 times kTokenBytesPerSecond is shown as 2
    // seconds, and anything below one second's worth gives 0 and the shorter text.
    const qint64 seconds = size / kTokenBytesPerSecond;
    if (seconds == 0) return QStringLiteral("Операция займёт меньше секунды. Продолжить?");
    return QStringLiteral("Операция займёт приблизительно %1c. Продолжить?").arg(seconds);
}

void Workspace::dropFile(Form form, const QString& path) {
    // The form that received the file decides the operation: the source form encrypts, the other
    // one decrypts.
    chosenPath_ = path;
    chosenSize_ = QFileInfo(path).size();
    takeUpFile(operationOf(form), path);
}

void Workspace::takeUpFile(EncOperation operation, const QString& path) {
    {
        Guard guard(changeGuard_);
        fileMode_ = true;
        operation_ = operation;
        previewPath_.clear();
        // The fast mode is chosen for one file, not kept for the next.
        fast_ = false;
        if (operation == EncOperation::OpEncrypt) {
            setField(Form::Source, path);
            setField(Form::Encrypted, QString());
            storedName_.reset();
        } else {
            // The name found in the header becomes the suggested output name in runFile.
            // Encryption resets it above, so a name from an earlier file is not reused.
            storedName_ = readFileHeader(path);
            setField(Form::Encrypted, path);
            setField(Form::Source, QString());
        }
    }
    notify();
}

void Workspace::EncryptButPress() {
    if (operation_ == EncOperation::OpUnknown) return;
    const bool encrypting = operation_ == EncOperation::OpEncrypt;
    // The form that will receive the result is emptied first, so after a failure no old result
    // stands beside the new input.
    if (encrypting) {
        setField(Form::Encrypted, QString());
    } else {
        setField(Form::Source, QString());
        previewPath_.clear();
    }
    // In the repeat stage the field holds the second entry, so the first one must not be
    // overwritten. Example: the first press with "abc" stores it, empties the field and returns;
    // the second press compares the new entry with the stored "abc".
    if (!(encrypting && repeatStage_)) firstPasPhr_ = fields_.pasPhr;
    const bool group = mode_ == WorkMode::ModeGR;
    const int modeNumber = mode_ == WorkMode::ModeDS ? 1 : mode_ == WorkMode::ModeTT ? 2 : 3;
    const QString pasPhr = group ? QString() : firstPasPhr_;
    notify();
    if (clearFocus) clearFocus();

    // The questions about an empty or repeated phrase apply to encryption outside group mode only;
    // decryption goes straight on with the phrase as typed.
    if (!group && encrypting && settings().askNullPasPhr && firstPasPhr_.isEmpty()) {
        const QString answer = context_.showMessage(
            {QStringLiteral("Предупреждение"),
             QStringLiteral("Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения "
                            "операции или Отмена, если хотите ввести парольную фразу."),
             kOk, QStringLiteral("Отмена")});
        if (answer != kAnswerOk) return;
    }
    if (!group && encrypting && settings().askRepeatPasPhr) {
        // An empty phrase skips the repeat stage, since it equals the empty field in the
        // comparison below.
        if (!firstPasPhr_.isEmpty() && !repeatStage_) {
            repeatStage_ = true;
            fields_.pasPhr.clear();
            notify();
            if (focusPasPhr) focusPasPhr();
            return;
        }
        if (firstPasPhr_ != fields_.pasPhr) {
            context_.showMessage({kError, QStringLiteral("Ошибка: парольные фразы не совпадают"),
                                  kOk, std::nullopt});
            // After a mismatch both entries are forgotten and the user starts again with the first
            // one.
            fields_.pasPhr.clear();
            repeatStage_ = false;
            firstPasPhr_.clear();
            notify();
            return;
        }
    }
    // Checked before the token is touched, so a missing group costs no connection or PIN entry.
    if (group && groupName_.isEmpty()) {
        context_.showMessage(
            {kError, QStringLiteral("Ошибка: не выбрана группа для операции"), kOk, std::nullopt});
        return;
    }
    if (fileMode_) {
        runFile(modeNumber, pasPhr);
    } else {
        runMessage(modeNumber, pasPhr);
    }
}

void Workspace::runMessage(int modeNumber, const QString& pasPhr) {
    // The default options also demand a verified PIN. The reasons for a false result were already
    // shown, so nothing is added here.
    if (!checkAndReconnectReader(context_, session_)) return;
    const bool encrypting = operation_ == EncOperation::OpEncrypt;
    context_.openProgress({});
    const QString result =
        encrypting
            ? connection().readerEncryptMes(fields_.source, modeNumber, pasPhr, groupName_)
            : connection().readerDecryptMes(fields_.encrypted, modeNumber, pasPhr, groupName_);
    connection().readerDisconnect();
    context_.closeProgress();
    // An empty result is the sign of failure. The progress screen is closed by then, so the
    // message box does not appear on top of it.
    if (result.isEmpty()) {
        context_.showMessage({kError, connection().readerGetError(), kOk, std::nullopt});
        return;
    }
    if (encrypting) {
        // Only the encrypted text is copied to the clipboard on its own; a decrypted message just
        // goes into its form.
        context_.setClipboardText(result);
        setField(Form::Encrypted, result);
    } else {
        setField(Form::Source, result);
    }
    notify();
}

void Workspace::runFile(int modeNumber, const QString& pasPhr) {
    if (!chosenPath_) {
        deleteAppDir();
        context_.showMessage({kError, QStringLiteral("Ошибка выбора файла"), kOk, std::nullopt});
        return;
    }
    const bool encrypting = operation_ == EncOperation::OpEncrypt;
    // A name from the file's header wins; otherwise one is made from the chosen path and the
    // direction.
    outputName_ = storedName_ ? *storedName_ : MakeSavedFileName(*chosenPath_, encrypting);
    try {
        outputPath_ = getAppDir() + u'/' + outputName_;
    } catch (const WorkFolderError& e) {
        context_.showMessage(
            {kError, QStringLiteral("Ошибка создания файла: ") + QString::fromUtf8(e.what()), kOk,
             std::nullopt});
        return;
    }
    if (!checkAndReconnectReader(context_, session_)) {
        connection().readerDisconnect();
        return;
    }
    // Taken only after the token check, so waiting for the user to attach a device or type a PIN
    // does not keep the system awake.
    AwakeHold awake(keepAwake_);
    // The time estimate is asked only for encryption without the fast mode; decryption starts at
    // once.
    if (encrypting && !fast_) {
        const QString answer =
            context_.showMessage({QStringLiteral("Предупреждение"), tokenModeEstimate(chosenSize_),
                                  QStringLiteral("Да"), QStringLiteral("Отмена")});
        if (answer != kAnswerOk) {
            deleteAppDir();
            return;
        }
    }
    context_.openProgress({.text = kProgressText, .determinate = true, .cancellable = true});
    const FileJob job{*chosenPath_, outputPath_, modeNumber,
                      pasPhr,       groupName_,  encrypting && fast_};
    // Called while the file is processed: it moves the bar and returns false once the user has
    // asked to stop.
    const ChunkProgress progress = [this](qint64 done, qint64 total) {
        context_.setProgress(done, total);
        return !context_.progressCancelRequested();
    };
    // A failure or a cancel leaves nothing behind in the work folder.
    auto stop = [&](const QString& title, const QString& text) {
        deleteAppDir();
        context_.closeProgress();
        // The system may sleep again before the message box opens, because that box can stay
        // unanswered for a long time.
        awake.release();
        connection().readerDisconnect();
        context_.showMessage({title, text, kOk, std::nullopt});
    };
    try {
        if (encrypting) {
            EncryptFile(connection(), job, progress);
        } else {
            DecryptFile(connection(), job, progress);
        }
    } catch (const FileProcedureCancelled&) {
        // A cancel ends as a notice and a failure as an error, with the same cleanup for both.
        stop(kNotice, kActionCancelledText);
        return;
    } catch (const FileProcedureError& e) {
        stop(kError, QString::fromUtf8(e.what()));
        return;
    }
    // The token, the progress screen and the keep-awake request are all given up before complete
    // opens its dialogs, which wait for the user.
    connection().readerDisconnect();
    context_.closeProgress();
    awake.release();
    complete(encrypting);
}

void Workspace::complete(bool encrypting) {
    if (!encrypting) {
        const QString view = QStringLiteral("Посмотреть");
        const QString answer = context_.showMessage(
            {kNotice,
             QStringLiteral("Файл успешно ") + QStringLiteral("расшифрован") +
                 QStringLiteral(".\r\nЕго можно сохранить на диск или ") +
                 QStringLiteral("посмотреть") + QStringLiteral(".\r\nПри нажатии на '") + view +
                 QStringLiteral("' файл не будет сохранён на диске."),
             QStringLiteral("Сохранить"), view, /*bothActions=*/true});
        // kAnswerOk means save, and the other button means view. bothActions keeps Escape from
        // counting as a choice to view.
        if (answer != kAnswerOk) {
            // The viewer opens the file inside the work folder, so it is not removed here; it
            // stays until a later deleteAppDir.
            if (context_.openExternally(outputPath_)) {
                context_.showSnackBar(QStringLiteral("Получившийся файл не сохранится"), 1000);
            } else {
                context_.showMessage(
                    {kError,
                     QStringLiteral("Произошла ошибка") +
                         QStringLiteral(": не удалось открыть %1").arg(outputPath_),
                     kOk, std::nullopt});
            }
            return;
        }
    }
    const auto target =
        context_.saveFile(encrypting ? QStringLiteral("Сохранить зашифрованный файл как:")
                                     : QStringLiteral("Сохранить расшифрованный файл как:"),
                          outputName_, saveFolder());
    if (!target) {
        // Declining to save drops the result, so a repeat needs the whole operation again.
        QFile::remove(outputPath_);
        context_.showMessage({kNotice, kActionCancelledText, kOk, std::nullopt});
        return;
    }
    const QString failure = copyOver(outputPath_, *target);
    if (!failure.isEmpty()) {
        // The output stays in the work folder; nothing at the target was lost.
        context_.showMessage(
            {kError, QStringLiteral("Ошибка создания файла: ") + failure, kOk, std::nullopt});
        return;
    }
    QFile::remove(outputPath_);
    // The user may have picked another name in the dialog, and the final message shows that one.
    outputName_ = QFileInfo(*target).fileName();
    if (encrypting) {
        setField(Form::Encrypted, *target);
    } else {
        setField(Form::Source, *target);
        // Only a saved decrypted file can be previewed; before this the path is empty and
        // previewFile does nothing.
        previewPath_ = *target;
    }
    notify();
    context_.showMessage(
        {kNotice,
         QStringLiteral("Файл успешно ") +
             (encrypting ? QStringLiteral("зашифрован") : QStringLiteral("расшифрован")) +
             QStringLiteral(" и сохранён под именем: ") + outputName_,
         kOk, std::nullopt});
}

// Returns forms, phrases, file choice and operation to their start values and deletes the work
// folder. The chosen group is kept.
void Workspace::ClearButPress() {
    fields_ = {};
    rememberedSource_.clear();
    rememberedEncrypted_.clear();
    fileMode_ = false;
    changeGuard_ = false;
    repeatStage_ = false;
    operation_ = EncOperation::OpUnknown;
    previewPath_.clear();
    firstPasPhr_.clear();
    outputPath_.clear();
    chosenPath_.reset();
    fast_ = false;
    deleteAppDir();
    notify();
}

std::optional<QString> Workspace::saveFolder() const {
    // Without a default folder the result goes beside its source.
    if (settings().defDirPath) return settings().defDirPath;
    // For a source "/home/u/a.txt" the dialog starts in "/home/u". With no source either, the
    // choice is left to saveFile.
    if (chosenPath_) return QFileInfo(*chosenPath_).absolutePath();
    return std::nullopt;
}

void Workspace::previewFile() {
    // Shows the plain file in both directions: the saved result after decryption, the chosen
    // source when encrypting.
    const QString path =
        operation_ == EncOperation::OpDecrypt ? previewPath_ : chosenPath_.value_or(QString());
    // A refusal by the system is not worth a message here.
    if (!path.isEmpty()) context_.openExternally(path);
}

void Workspace::loadGroups() {
    // A call that arrives while a load is still running returns at once, so two loads never
    // overlap.
    if (loadingGroups_) return;
    loadingGroups_ = true;
    GetGroupList(context_, session_);
    loadingGroups_ = false;
    // A group chosen on another token, or gone since, is no longer offered.
    const GroupList& groups = session_.groupList();
    // An empty list matches nothing, so it clears the chosen group as well; EncryptButPress then
    // asks for a new choice.
    if (std::none_of(groups.begin(), groups.end(),
                     [this](const GroupRecord& group) { return group.name == groupName_; })) {
        groupName_.clear();
    }
    notify();
}

void Workspace::refreshGroups() {
    // Reads the token only when nothing is cached. A PIN entered in checkAndReconnectReader
    // empties the list, so the next refresh loads it anew.
    if (session_.groupList().isEmpty()) loadGroups();
}
