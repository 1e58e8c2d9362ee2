/*
 * Works out why no token was reached and words it for the user. startCause weighs the search's
 * result code against an optional snapshot of the readers and picks a cause, or none. textsOf
 * holds the wording of each cause in two parts, which causeText and causeLine join in their own
 * ways. presenceText works from a snapshot alone, without a search result.
 */
#include "core/session/reader_causes.h"

#include <cardbridge/cardbridge.h>

#include <algorithm>

namespace {

// `flag` is a pointer to member, so one helper serves both booleans of ReaderState. With no
// readers it answers false.
bool anyReader(const ReaderSnapshot& snapshot, bool ReaderState::*flag) {
    return std::any_of(snapshot.readers.begin(), snapshot.readers.end(),
                       [flag](const ReaderState& reader) { return reader.*flag; });
}

}  // namespace

std::optional<StartCause> startCause(int result, const ReaderSnapshot* snapshot) {
    using Service = ReaderSnapshot::Service;
    // The SCARD codes have the top bit set (SCARD_E_NO_SERVICE is 0x8010001D), so where they are
    // wider than int they would not equal a negative `result` without the cast. A snapshot showing
    // the service down decides the matter whatever `result` says.
    const bool serviceGone = result == static_cast<int>(SCARD_E_NO_SERVICE) ||
                             result == static_cast<int>(SCARD_E_SERVICE_STOPPED) ||
                             (snapshot && snapshot->service != Service::Running);
    if (serviceGone) {
        // Only a snapshot can tell a missing service from a stopped one; without it the cause is
        // ServiceNotRunning.
        return snapshot && snapshot->service == Service::NotInstalled
                   ? StartCause::ServiceNotInstalled
                   : StartCause::ServiceNotRunning;
    }
    if (result == static_cast<int>(SCARD_E_NO_READERS_AVAILABLE)) return StartCause::NoReader;
    // A search that found no token: the readers tell why.
    if (result != CARDBRIDGE_ERR_NO_TOKEN || snapshot == nullptr) return std::nullopt;
    if (snapshot->readers.empty()) return StartCause::NoReader;
    // Tested before cardPresent, so a held reader is reported as held even if no reader shows a
    // card.
    if (anyReader(*snapshot, &ReaderState::exclusive)) return StartCause::HeldExclusively;
    if (!anyReader(*snapshot, &ReaderState::cardPresent)) return StartCause::NoToken;
    // A card is present and none is held, so the readers explain nothing.
    return std::nullopt;
}

namespace {

struct CauseTexts {
    QString what;               // what is wrong
    QString fix;                // what the user does about it
    bool endsInClause = false;  // the fix ends in a clause, closed by a comma
};

CauseTexts textsOf(StartCause cause) {
    switch (cause) {
        case StartCause::ServiceNotInstalled:
            return {QStringLiteral("Служба смарт-карт (pcscd) не установлена."),
                    QStringLiteral("Установите пакет pcscd")};
        case StartCause::ServiceNotRunning:
            return {QStringLiteral("Служба смарт-карт (pcscd) не запущена."),
                    QStringLiteral("Запустите службу pcscd")};
        case StartCause::NoReader:
            return {QStringLiteral("Не найдено ни одного считывателя смарт-карт."),
                    QStringLiteral("Подключите устройство ТАЛУН")};
        case StartCause::NoToken:
            return {QStringLiteral("Устройство ТАЛУН не найдено: в считывателе нет токена."),
                    QStringLiteral("Подключите устройство ТАЛУН")};
        case StartCause::HeldExclusively:
            return {QStringLiteral("Устройство ТАЛУН занято другой программой."),
                    QStringLiteral("Закройте программу, которая работает с устройством"), true};
    }
    return {};
}

}  // namespace

// For HeldExclusively the comma closes the clause: "Закройте программу, которая работает с
// устройством, и нажмите кнопку 'Старт'".
QString causeText(StartCause cause) {
    const CauseTexts texts = textsOf(cause);
    return texts.what + QStringLiteral(" \r\n") + texts.fix +
           (texts.endsInClause ? QStringLiteral(",") : QString()) +
           QStringLiteral(" и нажмите кнопку 'Старт'");
}

// endsInClause is not needed here, as the full stop ends the clause.
QString causeLine(StartCause cause) {
    const CauseTexts texts = textsOf(cause);
    return texts.what + QLatin1Char(' ') + texts.fix + QLatin1Char('.');
}

QString presenceText(const ReaderSnapshot& snapshot) {
    using Service = ReaderSnapshot::Service;
    if (snapshot.service == Service::NotInstalled)
        return QStringLiteral("Служба смарт-карт не установлена");
    if (snapshot.service == Service::NotRunning)
        return QStringLiteral("Служба смарт-карт не запущена");
    if (anyReader(snapshot, &ReaderState::exclusive))
        return QStringLiteral("Устройство занято другой программой");
    // Counts readers with a card, not readers: three readers with two cards give "Подключено
    // устройств: 2".
    const auto attached =
        std::count_if(snapshot.readers.begin(), snapshot.readers.end(),
                      [](const ReaderState& reader) { return reader.cardPresent; });
    if (attached == 0) return QStringLiteral("Устройство не подключено");
    if (attached == 1) return QStringLiteral("Устройство подключено");
    return QStringLiteral("Подключено устройств: %1").arg(attached);
}
