// What the notepad tests share: an in-process virtual token behind the real
// plug-in, notepads to store on it, and a reading of its raw storage.
#pragma once

#include "core/notepad/notepad.h"
#include "core/notepad/notepad_block.h"
#include "core/session/app_session.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>
#include <token_sim/card.h>
#include <token_sim/loopback.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <random>

// Readable failures: googletest prints the notepad's parts with these.
inline void PrintTo(const NotepadRecordField& field, std::ostream* out) {
    *out << '{' << field.name.toStdString() << " = " << field.value.toStdString() << " ("
         << columnTypeCode(field.type) << ")}";
}
inline void PrintTo(const NotepadRecord& record, std::ostream* out) {
    *out << '[';
    for (const NotepadRecordField& field : record.fields) PrintTo(field, out);
    *out << ']';
}
inline void PrintTo(const NotepadTable& table, std::ostream* out) {
    *out << "table " << table.name.toStdString() << ": ";
    for (const NotepadRecord& record : table.records) PrintTo(record, out);
    *out << '\n';
}

namespace notepad_test {

// A notepad of `tables` tables with `records` records each; `noise` bytes of
// random hex per secret make the compressed block as large as wanted.
inline Notepad sampleNotepad(int tables, int records, int noise = 0, unsigned seed = 1) {
    std::mt19937 random(seed);
    Notepad notepad;
    for (int t = 0; t < tables; ++t) {
        NotepadTable table{QStringLiteral("Таблица %1").arg(t), {}};
        for (int r = 0; r < records; ++r) {
            QString secret;
            for (int i = 0; i < noise; ++i) secret += QString::number(random() % 16, 16);
            NotepadRecord record;
            record.fields = {
                {QStringLiteral("Название"), QStringLiteral("Запись %1.%2").arg(t).arg(r),
                 NotepadColumnType::TypeText},
                {QStringLiteral("Ссылка"), QStringLiteral("https://example.test/%1").arg(r),
                 NotepadColumnType::TypeURL},
                {QStringLiteral("Пароль"), secret, NotepadColumnType::TypeSecret},
            };
            table.records.push_back(record);
        }
        notepad.tables.push_back(table);
    }
    return notepad;
}

// The tables the raw storage holds, read by its layout alone; nullopt when
// the header or the current block is not sound, an empty list when the
// storage was never written.
inline std::optional<std::vector<NotepadTable>> storedTables(const std::vector<uint8_t>& storage) {
    const QByteArray bytes(reinterpret_cast<const char*>(storage.data()),
                           static_cast<qsizetype>(storage.size()));
    NotepadHeader header;
    header.fromArray(bytes);
    if (header.activeCopy == 0) return std::vector<NotepadTable>{};
    if (!header.checkCrc()) return std::nullopt;
    const int offset = header.activeCopy == 1 ? header.firstCopyOffset : header.secondCopyOffset;
    const auto image = unpackStorageBlock(QByteArrayView(bytes).sliced(offset));
    Notepad notepad;
    if (!image || !notepad.fromArrayInt(*image)) return std::nullopt;
    return notepad.tables;
}

// The real plug-in on an in-process virtual token, its PIN verified.
class InProcessToken : public testing::Test {
  protected:
    InProcessToken() { host.registerPlugin(&CardbridgeRegisterWithRegistrar); }

    talun_sim::Card& plug(const talun_sim::Profile& profile = {}) {
        loopback.reset();
        card = std::make_unique<talun_sim::Card>(profile);
        loopback = std::make_unique<talun_sim::Loopback>(*card);
        EXPECT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        connection().current_card_ver = connection().readerGetCardVer();
        EXPECT_EQ(connection().readerVerifyPin(QString::fromStdString(profile.pin)), 0);
        return *card;
    }

    reader_connection::ReaderConnection& connection() { return session.readerConnection(); }

    // Commands sent since the log was last cleared whose instruction byte is `ins`.
    int commandsWith(uint8_t ins) const {
        int count = 0;
        for (const auto& command : loopback->log())
            count += command.size() > 1 && command[1] == ins;
        return count;
    }

    reader_connection::PluginHost host;
    AppSession session{host};
    std::unique_ptr<talun_sim::Card> card;
    std::unique_ptr<talun_sim::Loopback> loopback;
};

}  // namespace notepad_test
