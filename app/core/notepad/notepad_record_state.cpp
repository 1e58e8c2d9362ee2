/*
 * Keeps a working copy of one record: an entry holds the field it came from and the present text
 * of its editor. The typed texts become a record only in getEditRecord, which returnRecord calls
 * once the first field is filled. The answer starts as an empty record, and the closing actions
 * set it before they return true. Requests for focus and scrolling are stored here until the
 * drawing takes them, which clears them.
 */
#include "core/notepad/notepad_record_state.h"

#include "core/notepad/notepad_questions.h"
#include "core/notepad/secret_wipe.h"
#include "core/ui/notepad_screens.h"

#include <utility>

namespace {

const QString kFirstFieldEmpty = QStringLiteral("Первое поле не может быть пустым");
// Long enough to read the notice about the clipboard.
constexpr int kSecretNoticeMs = 3000;

QString secretCopiedText() {
    // The seconds follow the constant: 30'000 / 1000 gives 30 in the text.
    return QStringLiteral("Скрытое значение скопировано. Буфер обмена будет очищен через %1 с")
        .arg(kSecretClipboardMs / 1000);
}

}  // namespace

std::optional<QUrl> notepadLinkUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme();
    // A mail address has no host, its address is the path, so "mailto:" alone is refused by the
    // path test. QUrl gives the scheme in lower case, so "HTTPS" passes as well, while text
    // without a scheme matches none of the three.
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty()) return std::nullopt;
        return url;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

bool confirmDeleteRecord(ScreenContext& context) {
    return askNotepadQuestion(context, QStringLiteral("Удалить запись?"));
}

NotepadRecordState::NotepadRecordState(const NotepadRecord& record, NotepadRecordMode mode)
    : mode_(mode), isEditable_(mode == NotepadRecordMode::ModeRecCreate) {
    for (const NotepadRecordField& field : record.fields) entries_.push_back({field, field.value});
    // Only a new record starts editable, and only then does its first field get the focus. A
    // viewed record waits for startEditing, which asks for no focus.
    if (isEditable_ && !entries_.empty()) focus_ = 0;
}

NotepadRecordState::~NotepadRecordState() {
    for (Entry& entry : entries_) wipe(entry.text);
}

bool NotepadRecordState::isMasked(int index) const {
    const Entry& field = entry(index);
    return field.field.type == NotepadColumnType::TypeSecret && !field.shown;
}

std::optional<int> NotepadRecordState::takeFocusRequest() {
    return std::exchange(focus_, std::nullopt);
}

bool NotepadRecordState::takeScrollToEnd() {
    return std::exchange(scrollToEnd_, false);
}

void NotepadRecordState::setText(int index, const QString& text) {
    Entry& field = entry(index);
    // An editor that reports the text it already has must not count as a change, or callReturn
    // would ask about changes nobody made.
    if (!isEditable_ || field.text == text) return;
    wipe(field.text);
    field.text = text;
    isChanged_ = true;
    if (index == 0 && !text.isEmpty()) firstFieldError_.clear();
}

void NotepadRecordState::toggleShown(int index) {
    Entry& field = entry(index);
    field.shown = !field.shown;
}

void NotepadRecordState::startEditing() {
    isEditable_ = true;
}

void NotepadRecordState::copyField(int index, ScreenContext& context) const {
    const Entry& field = entry(index);
    // The type decides here, not whether the value is revealed: a secret shown by toggleShown
    // still goes to the clipboard as a secret.
    if (field.field.type != NotepadColumnType::TypeSecret) {
        context.setClipboardText(field.text);
        return;
    }
    context.setSecretClipboardText(field.text, kSecretClipboardMs);
    context.showSnackBar(secretCopiedText(), kSecretNoticeMs);
}

void NotepadRecordState::callAddNotepadColumn(NotepadScreens& screens) {
    if (!isEditable_) return;
    std::optional<NotepadRecordField> field = screens.askNewField(fieldCount() + 1);
    if (!field) return;
    // Only the name and type are taken from the dialog; the new field starts with an empty value
    // and an empty editor text.
    field->value.clear();
    entries_.push_back({std::move(*field), QString()});
    isChanged_ = true;
    // The entry is already appended, so the last index is the new field: with two fields before,
    // the dialog got number 3 and the focus goes to index 2.
    focus_ = fieldCount() - 1;
    scrollToEnd_ = true;
}

void NotepadRecordState::callDeleteField(int index, ScreenContext& context) {
    // This has to come before text(index), since it also turns away index 0 and negative indexes.
    if (!canDeleteField(index)) return;
    const bool ask = mode_ == NotepadRecordMode::ModeRecEdit || !text(index).isEmpty();
    if (ask && !askNotepadQuestion(context, QStringLiteral("Удалить поле?"))) return;
    wipe(entry(index).text);
    entries_.erase(entries_.begin() + index);
    isChanged_ = true;
}

bool NotepadRecordState::callReturn(ScreenContext& context) {
    if (isChanged_ &&
        !askNotepadQuestion(context, QStringLiteral("Удалить внесённые изменения в запись?"))) {
        return false;
    }
    // NotepadPageState::applyRecordAnswer takes a record without fields as "no change", unlike
    // nullopt, which erases the record.
    answer_ = NotepadRecord{};
    return true;
}

bool NotepadRecordState::callDeleteRecord(ScreenContext& context) {
    if (!confirmDeleteRecord(context)) return false;
    answer_ = std::nullopt;
    return true;
}

bool NotepadRecordState::returnRecord(bool keep) {
    // "ОК" on a record that was only viewed answers like "Отмена". Returning the same record
    // instead would replace it and mark the notepad as changed.
    if (!keep || !isEditable_) {
        answer_ = NotepadRecord{};
        return true;
    }
    // Only a text of no characters is refused; a single space passes.
    if (entries_.empty() || entries_.front().text.isEmpty()) {
        firstFieldError_ = kFirstFieldEmpty;
        focus_ = 0;
        return false;
    }
    answer_ = getEditRecord();
    return true;
}

NotepadRecord NotepadRecordState::getEditRecord() const {
    NotepadRecord record;
    for (const Entry& field : entries_) {
        record.fields.emplace_back(field.field.name, field.text, field.field.type);
    }
    return record;
}
