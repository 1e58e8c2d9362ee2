/*
 * Carries out the three token steps of joining a group: making a request text, making an
 * invitation text from it, and accepting that invitation. createInvite runs exchange inside
 * runGroupAction; a text it gets back goes to the clipboard during the action and into a notice
 * afterwards, while an acceptance gives no text and adds a record to the cached list instead. The
 * mode set at construction decides which inputs are used and which of these results follows.
 */
#include "core/groups/group_invite.h"

#include "core/ui/messages.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

GroupInvite::GroupInvite(GroupInviteMode mode, const GroupList& groupList, int position)
    : mode_(mode) {
    if (mode == GroupInviteMode::acceptRequest) groupName_ = groupList.value(position).name;
}

QString GroupInvite::title() const {
    switch (mode_) {
        case GroupInviteMode::createRequest:
            return QStringLiteral("Создать запрос");
        case GroupInviteMode::acceptRequest:
            return QStringLiteral("Принять запрос");
        case GroupInviteMode::acceptInvite:
            break;
    }
    return QStringLiteral("Принять приглашение");
}

QString GroupInvite::dataLabel() const {
    switch (mode_) {
        case GroupInviteMode::acceptRequest:
            return QStringLiteral("Запрос от желающего вступить в группу");
        case GroupInviteMode::acceptInvite:
            return QStringLiteral("Приглашение от Администратора группы");
        case GroupInviteMode::createRequest:
            break;
    }
    return {};
}

GroupField GroupInvite::initialFocus() const {
    switch (mode_) {
        case GroupInviteMode::createRequest:
            return GroupField::PasPhr;
        case GroupInviteMode::acceptRequest:
            return GroupField::Data;
        case GroupInviteMode::acceptInvite:
            break;
    }
    return GroupField::Name;
}

GroupFieldErrors GroupInvite::validate(const QString& name, const QString& pasPhr,
                                       const QString& data) const {
    GroupFieldErrors errors;
    if (nameShown() && name.isEmpty()) errors.name = QStringLiteral("Необходимо ввести имя группы");
    if (pasPhrShown() && pasPhr.isEmpty()) errors.pasPhr = kGroupPasPhrMissing;
    if (dataShown() && data.isEmpty()) errors.data = QStringLiteral("Необходимо ввести данные");
    return errors;
}

QString GroupInvite::notice(const QString& text) const {
    // Two wordings are enough: createInvite asks for a notice just when there is a text, and
    // acceptInvite produces none.
    const QString whom =
        mode_ == GroupInviteMode::createRequest
            ? QStringLiteral("Администратору группы, в которую Вы хотите вступить")
            : QStringLiteral("пользователю, приславшему запрос на вступление в группу");
    return QStringLiteral("Нижеприведенные данные необходимо отправить ") + whom +
           QStringLiteral(
               ". Данные автоматически скопированы в буфер обмена. "
               "\r\n\r\nДанные для отправки:\r\n") +
           text;
}

// Two ways of reporting meet here: the calls that make a text signal failure by an empty one,
// which becomes an error code, while the acceptance returns its code directly.
QString GroupInvite::exchange(reader_connection::ReaderConnection& connection, const QString& name,
                              const QString& pasPhr, const QString& data, int& result) const {
    QString text;
    switch (mode_) {
        case GroupInviteMode::createRequest:
            text = connection.readerCreateRequestForGroup(pasPhr);
            break;
        case GroupInviteMode::acceptRequest:
            text = connection.readerCreateInviteForGroup(groupName_, data);
            break;
        case GroupInviteMode::acceptInvite:
            // Returns before the conversion below, which would take the empty text of an
            // acceptance for a failure and overwrite its code.
            result = connection.readerAcceptInviteForGroup(name, pasPhr, data);
            return {};
    }
    // The plug-in's own code is behind readerGetError; an empty text is a
    // failure whatever the connection's status says.
    result = text.isEmpty() ? CARDBRIDGE_ERR_UNEXPECTED : 0;
    return text;
}

GroupDialogOutcome GroupInvite::createInvite(ScreenContext& context, AppSession& session,
                                             const QString& name, const QString& pasPhr,
                                             const QString& data) const {
    // Lives outside the action because the lambda fills it and the notice reads it after the
    // action has ended.
    QString text;
    const GroupDialogOutcome outcome = runGroupAction(
        context, session,
        [&](reader_connection::ReaderConnection& connection) {
            int result = 0;
            text = exchange(connection, name, pasPhr, data, result);
            // An empty text, from a failure or an acceptance, must not replace what the user has
            // on the clipboard.
            if (!text.isEmpty()) context.setClipboardText(text);
            return result;
        },
        [&](GroupList& groupList) {
            if (mode_ == GroupInviteMode::acceptInvite) groupList.append({name, false});
        });
    // An accepted invitation also ends as Accepted, so the text is tested too.
    if (outcome == GroupDialogOutcome::Accepted && !text.isEmpty())
        showNotice(context, notice(text));
    return outcome;
}
