// The notepad's storage on an in-process virtual token through the real
// plug-in: opening a never-written storage, saves alternating between the
// copy areas, the size limit of a copy area, damaged storages, recovery from
// a damaged header, saves cut short after every command, and the raw block
// copy of duplication.
#include "core/notepad/notepad_storage.h"
#include "notepad_test_support.h"

#include <gtest/gtest.h>

namespace {

using notepad_test::sampleNotepad;
using notepad_test::storedTables;
using reader_connection::Bytes;

// Instruction byte compared by commandsWith(). The duplication test counts it to show that a
// refused target received no write at all.
constexpr uint8_t kUpdateAt = 0xD7;
// Instruction byte counted to find out how many read commands a single opening of the notepad
// needs.
constexpr uint8_t kReadAt = 0xB1;

// Each test has to call plug() before using a helper, because card and loopback are null until
// then. A second plug() in the same test swaps in a new token with blank storage and its PIN
// verified, which is how tests start over or change the storage size.
class app_notepad_storage : public notepad_test::InProcessToken {
  protected:
    NoteInf info() { return connection().readerGetNoteInf(); }

    // A notepad read from the token as the notepad page gets it.
    Notepad open() {
        Notepad notepad;
        // A failed read is reported but does not stop the caller, since a fatal assertion cannot
        // be used in a function that returns a value.
        EXPECT_EQ(ReadNote(notepad, connection(), info()), 0);
        return notepad;
    }

    // Saves `content` into the notepad read from the token.
    int save(const Notepad& content) {
        // Reading the token first gives the save the current header, and only the tables come from
        // `content`. Consecutive calls therefore alternate between the areas as the application's
        // own saves do.
        Notepad notepad = open();
        notepad.tables = content.tables;
        return WriteNote(notepad, connection());
    }

    // Overwrites raw storage bytes without updating the checksum or the active copy, so a test can
    // build states that WriteNote would not leave. The fatal assertion ends only this helper, not
    // the calling test.
    void poke(int offset, const QByteArray& bytes) {
        ASSERT_EQ(connection().readerWriteNote(offset, Bytes(bytes.cbegin(), bytes.cend())), 0);
    }

    // Takes the bytes straight from the simulated card, so it adds nothing to the command log and
    // works even while a fault is armed. The returned array owns its copy and outlives `raw`.
    QByteArray storage() const {
        const Bytes raw = card->notepad();
        return QByteArray(reinterpret_cast<const char*>(raw.data()),
                          static_cast<qsizetype>(raw.size()));
    }
};

TEST_F(app_notepad_storage, ANeverWrittenStorageOpensEmpty) {
    plug();
    Notepad notepad = open();
    EXPECT_TRUE(notepad.tables.empty());
    // An active copy of 0 means that neither area holds a notepad yet; storedTables() relies on
    // the same value.
    EXPECT_EQ(notepad.header.activeCopy, 0);
    EXPECT_EQ(notepad.header.firstCopyOffset, 30);
    // The 30-byte header comes first and the two areas share the rest: (12448 - 30) / 2 = 6209, so
    // the second area starts at 6239.
    EXPECT_EQ(notepad.header.secondCopyOffset, 30 + 6209);
    EXPECT_EQ(notepad.copySize, (12448 - 30) / 2);
    EXPECT_EQ(notepad.cardVer, 6);
    EXPECT_EQ(notepad.policyMode, NotepadPolicyMode::ModePolicyPIN);
}

TEST_F(app_notepad_storage, SavesAlternateBetweenTheCopyAreas) {
    plug();
    Notepad notepad = open();
    // The same notepad object is saved each time, so its header in memory has to follow the token.
    // The table count differs per round, which keeps a leftover of the previous save from passing
    // as the new one.
    for (int save = 1; save <= 3; ++save) {
        notepad.tables = sampleNotepad(save, 2).tables;
        ASSERT_EQ(WriteNote(notepad, connection()), 0);
        // The first save goes to area 1, the second to area 2 and the third back to area 1,
        // replacing the oldest content.
        const int expected = save % 2 == 1 ? 1 : 2;
        EXPECT_EQ(notepad.header.activeCopy, expected);
        const QByteArray raw = storage();
        EXPECT_EQ(static_cast<int>(raw[0]), expected);
        NotepadHeader header;
        header.fromArray(raw);
        EXPECT_TRUE(header.checkCrc());
        const int offset = expected == 1 ? 30 : 30 + 6209;
        EXPECT_EQ(static_cast<quint8>(raw[offset]), 0xF1);
        // The content is checked twice: here from the raw bytes by layout alone, then through the
        // normal read path, so an error shared by writing and reading would still show.
        EXPECT_EQ(storedTables(card->notepad()), notepad.tables);
        EXPECT_EQ(open().tables, notepad.tables);
    }
}

TEST_F(app_notepad_storage, ABlockLargerThan256BytesIsReadInTwoParts) {
    talun_sim::Profile rawReads;  // one READ command per 256 bytes asked for
    rawReads.taggedReads = false;
    plug(rawReads);
    const Notepad content = sampleNotepad(2, 4, 300);
    ASSERT_EQ(save(content), 0);
    // Guarantees several pieces after the first 256 bytes; a short block would leave the rounding
    // below untested.
    ASSERT_GT(makeStorageBlock(content.toArrayInt()).size(), 1000);
    loopback->clearLog();
    EXPECT_EQ(open().tables, content.tables);
    // The header, the first 256 bytes, then the rest in pieces of 256.
    const auto blockLength = makeStorageBlock(content.toArrayInt()).size();
    // Adding 255 rounds the division up. A block of 1200 bytes leaves 944 after the first part,
    // (944 + 255) / 256 = 4 pieces, so 6 reads in all with the header.
    EXPECT_EQ(commandsWith(kReadAt), 1 + 1 + (blockLength - 256 + 255) / 256);
}

TEST_F(app_notepad_storage, ABlockOfExactlyTheCopySizeIsWrittenOneByteMoreIsNot) {
    const Notepad content = sampleNotepad(1, 3, 200);
    const auto blockLength = static_cast<uint32_t>(makeStorageBlock(content.toArrayInt()).size());
    for (const uint32_t copySize : {blockLength, blockLength - 1}) {
        talun_sim::Profile profile;
        // For a copy size of 700 the storage is 1431 bytes, and (1431 - 30) / 2 rounds down to 700
        // again. The areas end at byte 1430.
        profile.notepadSize = 30 + 2 * copySize + 1;  // the odd byte stays unused
        plug(profile);
        Notepad notepad = open();
        EXPECT_EQ(notepad.copySize, static_cast<int>(copySize));
        notepad.tables = content.tables;
        loopback->clearLog();
        // WriteNote reports the length of the block it built even when it refuses to write it, so
        // a caller can tell by how much the content is too large.
        qsizetype built = 0;
        const int result = WriteNote(notepad, connection(), &built);
        EXPECT_EQ(built, blockLength);
        if (copySize == blockLength) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(open().tables, content.tables);
        } else {
            EXPECT_EQ(result, notepad_code::kTooLarge);
            EXPECT_TRUE(loopback->log().empty()) << "nothing is sent to the token";
            EXPECT_EQ(storage(), QByteArray(static_cast<qsizetype>(profile.notepadSize), '\0'));
            // A refused save must also leave the header in memory alone, or the next save would
            // start from a state the token does not have.
            EXPECT_EQ(notepad.header.activeCopy, 0);
        }
    }
}

TEST_F(app_notepad_storage, AnOversizedImageIsNeverWritten) {
    plug();
    Notepad notepad = open();
    // 70000 equal characters compress to far less than one area, so the block would fit. What gets
    // refused is the size before compression, and it has its own code, distinct from kTooLarge.
    notepad.tables = {{QStringLiteral("t"),
                       {NotepadRecord{{{"n", QString(70000, 'a'), NotepadColumnType::TypeText}}}}}};
    loopback->clearLog();
    EXPECT_EQ(WriteNote(notepad, connection()), notepad_code::kOversize);
    EXPECT_TRUE(loopback->log().empty());
}

TEST_F(app_notepad_storage, DamagedStoragesReadAsDamaged) {
    const Notepad content = sampleNotepad(1, 1);
    const QByteArray block = makeStorageBlock(content.toArrayInt());
    QByteArray corrupt = block;
    // A change near the end leaves the marker and length bytes at the front intact, so the damage
    // has to be noticed when the data is unpacked.
    corrupt[block.size() - 5] = static_cast<char>(corrupt[block.size() - 5] ^ 0x21);
    QByteArray longer = block;
    longer[1] = '\x18';  // L + 3 = 0x18xx + 3, past the area of 6209 bytes
    QByteArray marker = block;
    marker[0] = '\xF2';
    struct Case {
        const char* what;
        int headerByte;  // flipped in the header, or -1
        QByteArray area1;
    };
    // The first two cases keep a sound block and damage only the header; the others keep a sound
    // header. The last one changes the image before packing, so it unpacks correctly and fails
    // only in parsing.
    const Case cases[] = {
        {"header checksum", 7, block},
        {"header offset", 2, block},
        {"block marker", -1, marker},
        {"block length past the area", -1, longer},
        {"corrupt bzip2 data", -1, corrupt},
        {"image that does not parse", -1,
         makeStorageBlock(content.toArrayInt().replace(QByteArray("\xF5"), "\xF4"))},
    };
    for (const Case& c : cases) {
        plug();
        // The first save on a new token fills area 1 and writes a valid header pointing to it, so
        // the block poked at offset 30 is the one ReadNote will follow.
        ASSERT_EQ(save(content), 0);
        poke(30, c.area1);
        if (c.headerByte >= 0) {
            QByteArray header = storage().left(30);
            // Flipping a bit always changes the byte, whatever it held; writing a fixed value
            // might not.
            header[c.headerByte] = static_cast<char>(header[c.headerByte] ^ 0x01);
            poke(0, header);
        }
        // Starts with tables in it, so the check below proves that a failed read clears them
        // instead of leaving old content on display.
        Notepad notepad = sampleNotepad(1, 1);
        EXPECT_EQ(ReadNote(notepad, connection(), info()), notepad_code::kDamaged) << c.what;
        EXPECT_TRUE(notepad.tables.empty()) << c.what;
    }
}

TEST_F(app_notepad_storage, StoragesOfThirtyBytesOrLessHoldNoNotepad) {
    // The header alone takes 30 bytes, so at exactly 30 there is still no room for an area.
    for (const uint32_t size : {30u, 12u}) {
        talun_sim::Profile profile;
        profile.notepadSize = size;
        plug(profile);
        Notepad notepad;
        EXPECT_EQ(ReadNote(notepad, connection(), info()), notepad_code::kStorageTooSmall);
    }
    Notepad notepad;
    // One byte past the header is accepted, although (31 - 30) / 2 gives areas of size 0. Default
    // storage information is a different case and reports that there is no data.
    EXPECT_EQ(InitNote(notepad, {31, 1}), 0);
    EXPECT_EQ(notepad.copySize, 0);
    EXPECT_EQ(InitNote(notepad, {}), notepad_code::kNoData);
    EXPECT_EQ(ReadNote(notepad, connection(), {}), notepad_code::kNoData);
}

TEST_F(app_notepad_storage, ThePolicyAndVersionComeWithTheReading) {
    talun_sim::Profile profile;
    profile.notepadPolicy = 0x11;
    plug(profile);
    ASSERT_EQ(connection().readerVerifyNotePas(QStringLiteral("5555")), 0);
    const NoteInf inf = info();
    // The second member carries the policy: 2 here becomes ModePolicyNote, while the default
    // profile in the first test gives ModePolicyPIN.
    ASSERT_EQ(inf, (NoteInf{12448, 2}));
    Notepad notepad;
    EXPECT_EQ(ReadNote(notepad, connection(), inf), 0);
    EXPECT_EQ(notepad.policyMode, NotepadPolicyMode::ModePolicyNote);
}

// ---- Saves cut short ----

// Every save, cut after any of its commands, leaves the token reading the
// old content or the new one.
TEST_F(app_notepad_storage, ASaveCutAfterAnyCommandLeavesOldOrNewContent) {
    plug();
    const Notepad before = sampleNotepad(2, 3, 40, 7);
    const Notepad after = sampleNotepad(3, 2, 600, 8);
    // Two saves put the old content into both areas and make area 2 current, so the save under
    // test has to write area 1.
    for (int saved = 0; saved < 2; ++saved) ASSERT_EQ(save(before), 0);  // area 2 current
    // A copy of the whole card. Assigning it back into *card rewinds the token while the loopback
    // keeps referring to the same object.
    const talun_sim::Card snapshot = *card;
    Notepad notepad = open();
    notepad.tables = after.tables;
    const Notepad opened = notepad;

    // An uncut run counts the commands, so the loop below can cut at every one of them without a
    // fixed number here.
    loopback->clearLog();
    ASSERT_EQ(WriteNote(notepad, connection()), 0);
    const auto commands = static_cast<int>(loopback->log().size());
    ASSERT_GT(commands, 8);

    int keptOld = 0;
    int tookNew = 0;
    for (const bool drop : {false, true}) {
        for (int k = 1; k <= commands; ++k) {
            SCOPED_TRACE((drop ? "drop after " : "fail at ") + std::to_string(k));
            loopback->faults().clear();
            *card = snapshot;
            // The counting run and any completed save change the header in memory, so it has to be
            // rewound together with the card.
            notepad = opened;
            loopback->faults().arm(drop ? talun_sim::FaultPlan{.dropAfter = k}
                                        : talun_sim::FaultPlan{.failAt = k});
            const int result = WriteNote(notepad, connection());
            // Read from the raw storage rather than through the connection, which may be gone
            // after the fault.
            const auto stored = storedTables(card->notepad());
            ASSERT_TRUE(stored) << "the token's notepad is damaged";
            if (*stored == before.tables) {
                ++keptOld;
                // A cut save must report an error and leave the notepad in memory as it was: area
                // 2 still current and the changed flag untouched, so the user can simply save
                // again.
                EXPECT_NE(result, 0);
                EXPECT_EQ(notepad.header.activeCopy, 2);
                EXPECT_TRUE(notepad.isChanged == opened.isChanged);
            } else {
                ++tookNew;
                EXPECT_EQ(*stored, after.tables);
                // Only a pull after the last command lets the save finish.
                EXPECT_TRUE(drop && k == commands) << result;
                EXPECT_EQ(result, 0);
            }
        }
    }
    EXPECT_EQ(tookNew, 1);
    // With 10 commands there are 20 runs: 19 keep the old content and one takes the new. The
    // switch therefore happens in the very last command, after the whole block is in place.
    EXPECT_EQ(keptOld, 2 * commands - 1);

    // After a cut save the next one targets the same area again.
    loopback->faults().clear();
    *card = snapshot;
    notepad = opened;
    // Failing the last command is the latest possible cut: the new block is already written, but
    // the header still names area 2.
    loopback->faults().arm({.failAt = commands});
    EXPECT_NE(WriteNote(notepad, connection()), 0);
    loopback->faults().clear();
    *card = snapshot;
    EXPECT_EQ(WriteNote(notepad, connection()), 0);
    EXPECT_EQ(notepad.header.activeCopy, 1);
    EXPECT_EQ(storedTables(card->notepad()), after.tables);
}

TEST_F(app_notepad_storage, ASaveNeverOverwritesTheBlockTheTokenCallsCurrent) {
    plug();
    ASSERT_EQ(save(sampleNotepad(1, 1)), 0);  // area 1 current
    Notepad stale = open();
    // Another program saves in between: area 2 is current now.
    const Notepad other = sampleNotepad(2, 2, 30);
    // save() reads the token again, so it sees area 1 as current and writes area 2, while `stale`
    // keeps its old header.
    ASSERT_EQ(save(other), 0);
    ASSERT_EQ(static_cast<int>(storage()[0]), 2);
    // The stale notepad still thinks area 1 is current; cutting its save
    // while it writes its block must not touch area 2.
    stale.tables = sampleNotepad(4, 4, 100).tables;
    loopback->faults().arm({.failAt = 8});  // inside the block write
    EXPECT_NE(WriteNote(stale, connection()), 0);
    loopback->faults().clear();
    ASSERT_EQ(connection().readerVerifyPin("1234"), 0);
    EXPECT_EQ(storedTables(card->notepad()), other.tables);
    EXPECT_EQ(WriteNote(stale, connection()), 0);
    // Alternating from the stale header would have given 2. Ending at 1 shows that the area was
    // chosen from what the token currently holds.
    EXPECT_EQ(stale.header.activeCopy, 1);
    EXPECT_EQ(storedTables(card->notepad()), stale.tables);
}

// ---- Recovery from a damaged header ----

TEST_F(app_notepad_storage, RecoveryTakesTheOneSoundArea) {
    plug();
    const Notepad content = sampleNotepad(2, 2);
    ASSERT_EQ(save(content), 0);  // area 1 only
    // Spoils four header bytes and leaves both areas untouched, so the blocks themselves are the
    // only thing recovery can go by.
    poke(5, QByteArray(4, '\x77'));
    Notepad notepad;
    ASSERT_EQ(ReadNote(notepad, connection(), info()), notepad_code::kDamaged);
    int copy = 0;
    EXPECT_EQ(RecoverNote(notepad, connection(), info(), copy), 0);
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(notepad.tables, content.tables);
    // The recovered notepad counts as unsaved, and its header names area 1 so that the next save
    // leaves the only sound block in place while it writes.
    EXPECT_TRUE(notepad.isChanged);
    EXPECT_EQ(notepad.header.activeCopy, 1);
    EXPECT_TRUE(notepad.header.checkCrc());
    EXPECT_EQ(notepad.copySize, 6209);
    // The next save writes area 2 and a sound header.
    ASSERT_EQ(WriteNote(notepad, connection()), 0);
    EXPECT_EQ(static_cast<int>(storage()[0]), 2);
    EXPECT_EQ(storedTables(card->notepad()), content.tables);
}

TEST_F(app_notepad_storage, RecoveryRefusesNoneOrTwoSoundAreas) {
    plug();
    ASSERT_EQ(save(sampleNotepad(1, 1)), 0);
    // With two sound blocks and no usable header, nothing tells which is newer, so recovery
    // refuses rather than bring back old content.
    ASSERT_EQ(save(sampleNotepad(1, 2)), 0);  // both areas sound
    poke(5, QByteArray(4, '\x77'));
    Notepad notepad;
    // Starts at a value no area has, to prove that a refusal resets it to 0.
    int copy = 9;
    EXPECT_EQ(RecoverNote(notepad, connection(), info(), copy), notepad_code::kDamaged);
    EXPECT_EQ(copy, 0);
    EXPECT_TRUE(notepad.tables.empty());
    EXPECT_FALSE(notepad.isChanged);

    // Overwriting the start of both blocks destroys their markers, which leaves no sound area; the
    // result code is the same as for two.
    poke(30, QByteArray(8, '\x13'));
    poke(30 + 6209, QByteArray(8, '\x13'));
    EXPECT_EQ(RecoverNote(notepad, connection(), info(), copy), notepad_code::kDamaged);
    EXPECT_TRUE(notepad.tables.empty());
}

// ---- Duplication ----

TEST_F(app_notepad_storage, DuplicationCopiesTheCurrentBlockAsItIs) {
    plug();
    // Filled beforehand to show that a source without a notepad empties the block and still counts
    // as success.
    Bytes block{1, 2, 3};
    EXPECT_EQ(DublNoteGet(block, connection()), 0);
    EXPECT_TRUE(block.empty()) << "no notepad on the source";

    const Notepad content = sampleNotepad(2, 3, 200);
    ASSERT_EQ(save(sampleNotepad(1, 1)), 0);
    // With area 2 current and different content in area 1, reading the wrong area would show in
    // the comparison below.
    ASSERT_EQ(save(content), 0);  // area 2 current
    EXPECT_EQ(DublNoteGet(block, connection()), 0);
    const QByteArray expected = makeStorageBlock(content.toArrayInt());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.data()),
                         static_cast<qsizetype>(block.size())),
              expected);

    talun_sim::Profile larger;
    // The areas of this target are 32625 bytes, so its second offset differs from the source's.
    // Only the block can be carried over; the header has to be made for the target.
    larger.notepadSize = 65280;
    plug(larger);
    poke(0, QByteArray(30, '\x5A'));  // whatever the target held
    EXPECT_EQ(DublNoteSet(block, connection()), 0);
    EXPECT_EQ(static_cast<int>(storage()[0]), 1);
    EXPECT_EQ(storedTables(card->notepad()), content.tables);
    EXPECT_EQ(open().tables, content.tables);
}

TEST_F(app_notepad_storage, DuplicationRefusesWhatTheTargetCannotTake) {
    plug();
    const Notepad content = sampleNotepad(1, 2, 100);
    ASSERT_EQ(save(content), 0);
    Bytes block;
    ASSERT_EQ(DublNoteGet(block, connection()), 0);

    talun_sim::Profile small;
    // One byte short: for a block of 500 bytes the storage is 1028 and each area (1028 - 30) / 2 =
    // 499.
    small.notepadSize = static_cast<uint32_t>(30 + 2 * (block.size() - 1));
    plug(small);
    loopback->clearLog();
    EXPECT_EQ(DublNoteSet(block, connection()), notepad_code::kTargetTooSmall);
    EXPECT_EQ(commandsWith(kUpdateAt), 0);
    small.notepadSize = 30;
    plug(small);
    EXPECT_EQ(DublNoteSet(block, connection()), notepad_code::kTargetTooSmall);
    EXPECT_EQ(DublNoteSet({}, connection()), CARDBRIDGE_ERR_BAD_ARGUMENT);

    plug();
    ASSERT_EQ(save(content), 0);
    // The block is still intact here, but with a damaged header the source is refused instead of
    // handing on a block that may not be the current one.
    poke(6, QByteArray(1, '\x00'));
    EXPECT_EQ(DublNoteGet(block, connection()), notepad_code::kDamaged);
}

}  // namespace
