// The file routines: output names, the header's stored name made safe, the
// chunk calls and their flags against a scripted plug-in, and round trips
// through the real plug-in with the in-process virtual token.
#include "core/files/file_procedure.h"
#include "core/files/parse_enc_file.h"
#include "file_round_trips.h"

#include <cardbridge/cardbridge.h>
#include <fake_plugin.h>
#include <reader_connection/reader_connection.h>
#include <token_sim/card.h>
#include <token_sim/loopback.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace {

using namespace std::string_view_literals;
using channel::EncodableValue;
using reader_connection::Bytes;
using reader_connection::ReaderConnection;

using file_test::randomBytes;
using file_test::readAll;
using file_test::writeFile;

// ---- Names ----

TEST(app_file_names, MakeSavedFileName) {
    // Two sealed names and one plain name are taken beforehand. Encrypting taken.txt finds
    // taken.txt.qrv and taken(1).txt.qrv in use and ends at taken(2).txt.qrv, so the number goes
    // before the original extension, not before the .qrv.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    writeFile(at("taken.txt.qrv"), "x");
    writeFile(at("taken(1).txt.qrv"), "x");
    writeFile(at("dup.bin"), "x");
    struct Case {
        const char* source;
        bool encrypting;
        const char* expected;
    };
    const Case cases[] = {
        {"doc.txt", true, "doc.txt.qrv"},
        {"taken.txt", true, "taken(2).txt.qrv"},
        {"doc.txt.qrv", false, "doc.txt"},
        {"doc.txt.crypt", false, "doc.txt"},
        {"doc.qrv", false, "doc"},
        {"doc.QRV", false, "doc.QRV.dqrv"},  // the comparison is exact
        {"doc.bin", false, "doc.bin.dqrv"},
        {"dup.bin.qrv", false, "dup(1).bin"},
        {"noext", true, "noext.qrv"},
        {".hidden", true, ".hidden.qrv"},
        {"Отчёт.pdf", true, "Отчёт.pdf.qrv"},
    };
    // The source goes in as a full path, but the result is a bare name: the folder only decides
    // which names are taken. Sources such as doc.txt are not on disk, so the name must be found
    // without them.
    for (const Case& c : cases) {
        EXPECT_EQ(MakeSavedFileName(at(c.source), c.encrypting), QString::fromUtf8(c.expected))
            << c.source;
    }
}

TEST(app_file_names, StoredNamesLoseEveryFolderPart) {
    struct Case {
        std::string_view stored;
        std::optional<QString> kept;
    };
    // The order of the clean-up matters. The name ".\n." passes a check for dots until its control
    // character goes and leaves "..", so the check has to look at the cleaned name. Both kinds of
    // slash separate folders, and "dir/" has nothing left after its last one.
    const Case cases[] = {
        {"report.docx", "report.docx"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"a/b\\c.txt", "c.txt"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"dir/", std::nullopt},
        {"", std::nullopt},
        // Control characters go, NUL among them; nothing else is touched.
        {"ev\0il.txt"sv, "evil.txt"},
        {"line\nbreak\r\t\x1b[31m.txt", "linebreak[31m.txt"},
        {"\x7f\u0085", std::nullopt},
        {".\n.", std::nullopt},
        {"\x01", std::nullopt},
    };
    for (const Case& c : cases) {
        // The size is passed along because the "ev\0il.txt" case holds a NUL; without it the
        // conversion would stop there and test only "ev".
        const QString stored =
            QString::fromUtf8(c.stored.data(), static_cast<qsizetype>(c.stored.size()));
        EXPECT_EQ(safeStoredName(stored), c.kept) << stored.toStdString();
    }
}

TEST(app_file_names, StoredNamesFitAFileSystem) {
    // 255 bytes of UTF-8 at most, cut between characters, a short extension kept.
    const QString cyrillic = QString(300, QChar(0x0436));  // 2 bytes each
    // The 300 letters need 600 bytes. The extension takes 4 of the 255 allowed, and the other 251
    // hold 125 two-byte letters, so the result is 254 bytes long and not 255.
    const auto cut = safeStoredName(cyrillic + QStringLiteral(".pdf"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->toUtf8().size(), 254);
    EXPECT_EQ(*cut, QString(125, QChar(0x0436)) + QStringLiteral(".pdf"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84").repeated(100);  // 4 bytes each
    // 63 characters make 252 bytes and a 64th would make 256. Each one is two UTF-16 units in a
    // QString, hence 2 * 63; an odd cut would split a surrogate pair.
    EXPECT_EQ(safeStoredName(emoji), emoji.left(2 * 63));
    const QString exact(255, u'a');
    EXPECT_EQ(safeStoredName(exact), exact);
    EXPECT_EQ(safeStoredName(exact + u'a'), exact);
}

TEST(app_file_names, ReadFileHeaderGivesTheSafeStoredName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("in.qrv");
    // The stored name comes from whoever made the file, so the folders in it must be gone by the
    // time readFileHeader returns it.
    writeFile(path, MakeFileHeader(QStringLiteral("../../x/evil.sh")) + "data");
    EXPECT_EQ(readFileHeader(path), QStringLiteral("evil.sh"));
    writeFile(path, MakeFileHeader(std::nullopt) + "data");
    EXPECT_EQ(readFileHeader(path), std::nullopt);
    // A header without a name, a file that is not ours and a missing file all give the same empty
    // result; none of them throws.
    writeFile(path, "not ours at all");
    EXPECT_EQ(readFileHeader(path), std::nullopt);
    EXPECT_EQ(readFileHeader(dir.filePath("missing")), std::nullopt);
}

// ---- Chunk calls against a scripted plug-in ----

struct Call {
    std::string method;
    qsizetype size;
    int flag;
    // Empty when the call had no file_header bytes at all, which differs from 0, an empty header
    // that was passed.
    std::optional<qsizetype> headerSize;
    QByteArray data;
};

class app_file_calls : public testing::Test {
  protected:
    app_file_calls() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        // Has to follow registerPlugin, since it returns the plug-in registered last. The replies
        // of 0 let both routines succeed until a test sets another; a reply stays in force until
        // it is replaced.
        fake = reader_connection_test::lastFakePlugin();
        fake->reply("EncryptFile", 0);
        fake->reply("DecryptFile", 0);
        fake->reply("GetError", std::string("Неверная контрольная сумма"));
        job.sourcePath = dir.filePath("source.txt");
        job.destinationPath = dir.filePath("out");
    }

    // Rebuilds the list from the plug-in's whole log on each call, leaving out methods such as
    // GetError and CheckReader. The log is not cleared between runs, so a test that runs a routine
    // several times must remember the earlier count.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (const auto& call : fake->calls()) {
            if (call.method != "EncryptFile" && call.method != "DecryptFile") continue;
            const auto& args = *call.arguments;
            const auto& buf = std::get<std::vector<uint8_t>>(args.at("enc_buf"));
            std::optional<qsizetype> header;
            const auto found = args.find("file_header");
            if (found != args.end()) {
                if (const auto* h = std::get_if<std::vector<uint8_t>>(&found->second)) {
                    header = static_cast<qsizetype>(h->size());
                }
            }
            out.push_back({call.method, static_cast<qsizetype>(buf.size()),
                           std::get<int32_t>(args.at("flag")), header,
                           QByteArray(reinterpret_cast<const char*>(buf.data()),
                                      static_cast<qsizetype>(buf.size()))});
        }
        return out;
    }

    QTemporaryDir dir;
    reader_connection::PluginHost host;
    reader_connection_test::FakePlugin* fake = nullptr;
    ReaderConnection connection{host};
    FileJob job;
};

TEST_F(app_file_calls, EncryptionChunksAndFlags) {
    const qsizetype header = MakeFileHeader(QStringLiteral("source.txt")).size();
    struct Case {
        qsizetype size;
        bool fast;
        std::vector<std::pair<qsizetype, int>> chunks;  // size, flag
    };
    // 0x100 marks the first chunk, 0x200 the last, and 1 the fast mode, so a file that fits one
    // chunk gets 0x300 or 0x301. A source of exactly 1024 bytes fills its chunk without ending the
    // sequence, and an empty chunk with 0x200 follows to close it. Fast mode takes all 5000 bytes
    // in one piece.
    const Case cases[] = {
        {100, false, {{100, 0x300}}},
        {100, true, {{100, 0x301}}},
        {1024, false, {{1024, 0x100}, {0, 0x200}}},
        {1025, false, {{1024, 0x100}, {1, 0x200}}},
        {2048 + 3, false, {{1024, 0x100}, {1024, 0}, {3, 0x200}}},
        {5000, true, {{5000, 0x301}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.fast ? " fast" : ""));
        writeFile(job.sourcePath, randomBytes(c.size));
        job.fast = c.fast;
        // Calls of the earlier cases are still in the log, so this case's own start at this index.
        const auto before = calls().size();
        EXPECT_TRUE(EncryptFile(connection, job));
        const auto all = calls();
        ASSERT_EQ(all.size() - before, c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const Call& call = all[before + i];
            EXPECT_EQ(call.size, c.chunks[i].first) << i;
            EXPECT_EQ(call.flag, c.chunks[i].second) << i;
            // The header travels with the first chunk only.
            EXPECT_EQ(call.headerSize, i == 0 ? header : 0) << i;
        }
    }
}

TEST_F(app_file_calls, DecryptionKeepsEightBytesBackAndDropsTheHeader) {
    // 1040 bytes: a 32-byte header, a key header without the fast bit, data.
    const QByteArray header = MakeFileHeader(QStringLiteral("report.docx"));
    QByteArray body = randomBytes(1040 - header.size());
    // The byte at index 4 of the key header carries the fast bit. Random data could set it, which
    // would change the chunk sizes expected below.
    body[4] = 0;
    const QByteArray file = header + body;
    writeFile(job.sourcePath, file);
    EXPECT_TRUE(DecryptFile(connection, job));
    const auto all = calls();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].flag, 0x100);
    // The first chunk ends at byte 1024 of the file, header included, so 1024 - 32 = 992 bytes are
    // sent. The 16 left over are the 8 kept back and the 8 still unread, so the final call gets
    // more than a bare 8-byte tail.
    EXPECT_EQ(all[0].data, file.mid(header.size(), 1024 - header.size()));
    EXPECT_EQ(all[1].flag, 0x200);
    EXPECT_EQ(all[1].data, file.right(16));
}

TEST_F(app_file_calls, DecryptionWithoutOurHeaderSendsTheFileFromItsFirstByte) {
    // Four letters that do not match our signature, then a zero where the fast bit would be: token
    // mode, with no header to drop.
    const QByteArray file = QByteArray(4, 'k') + '\0' + randomBytes(3000);
    writeFile(job.sourcePath, file);
    EXPECT_TRUE(DecryptFile(connection, job));
    QByteArray sent;
    for (const Call& call : calls()) sent += call.data;
    // Joined together, the chunks must give back the file exactly, so the bytes kept back are
    // neither lost nor sent twice.
    EXPECT_EQ(sent, file);
    const auto all = calls();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].size, 1024);
    EXPECT_EQ(all[2].flag, 0x200);
    // The last chunk never falls below the 8 bytes held back, however little is left to read.
    EXPECT_GE(all[2].size, 8);
}

TEST_F(app_file_calls, AFastKeyHeaderSwitchesToBigChunks) {
    const QByteArray file = QByteArray(4, 'k') + '\x01' + randomBytes(5000);
    writeFile(job.sourcePath, file);
    EXPECT_TRUE(DecryptFile(connection, job));
    const auto all = calls();
    ASSERT_EQ(all.size(), 2u);
    // The mode is known only once the start of the file has been read, so the first chunk is still
    // 1024 bytes. The remaining 5005 - 1024 = 3981 go in a single call.
    EXPECT_EQ(all[0].size, 1024);
    EXPECT_EQ(all[1].size, file.size() - 1024);
}

TEST_F(app_file_calls, FailuresCarryTheirTextsAndRemoveThePartialOutput) {
    // Runs one routine that is expected to fail and returns its text. The destination is filled
    // first, so its absence afterwards shows that the routine removed it and not that it was never
    // there.
    auto failure = [&](auto routine) -> std::string {
        writeFile(job.destinationPath, "partial");
        try {
            routine(connection, job, ChunkProgress{});
        } catch (const FileProcedureError& e) {
            EXPECT_FALSE(QFile::exists(job.destinationPath));
            return e.what();
        }
        // Reached only when the routine returned without throwing; the empty text then fails the
        // caller's comparison too.
        ADD_FAILURE() << "no failure";
        return {};
    };
    const auto encrypt = [](ReaderConnection& c, const FileJob& j, const ChunkProgress& p) {
        return EncryptFile(c, j, p);
    };
    const auto decrypt = [](ReaderConnection& c, const FileJob& j, const ChunkProgress& p) {
        return DecryptFile(c, j, p);
    };

    // An empty source is refused as a read error before any chunk goes to the plug-in, and the old
    // output is removed all the same.
    writeFile(job.sourcePath, {});
    EXPECT_EQ(failure(encrypt), "Ошибка при чтении файла.");
    EXPECT_EQ(failure(decrypt), "Ошибка при чтении файла.");
    EXPECT_TRUE(calls().empty());

    // Large enough for several token-mode chunks, so a single logged call shows that encryption
    // did not go on after the refusal.
    writeFile(job.sourcePath, randomBytes(3000));
    // The code, then the plug-in's words for it.
    fake->reply("EncryptFile", 9);
    EXPECT_EQ(failure(encrypt),
              "Ошибка при зашифровании файла. Ошибка при обработке файла. "
              "(9) Неверная контрольная сумма");
    EXPECT_EQ(calls().size(), 1u);  // stopped at the first refusal
    // A plug-in without words for its failure: never its success text.
    fake->reply("GetError", std::string("OK"));
    EXPECT_EQ(failure(encrypt),
              "Ошибка при зашифровании файла. Ошибка при обработке файла. "
              "(9)");
    fake->reply("DecryptFile", 111);
    EXPECT_EQ(failure(decrypt),
              "Ошибка при расшифровании файла. Ошибка при обработке файла. "
              "(111)");
    fake->reply("GetError", std::string("Неверная контрольная сумма"));

    // The two directions word a failure differently. Encryption gives the general text, the code
    // and then the plug-in's words; decryption gives the plug-in's words alone and falls back to
    // the general text and the code when there are none, as with 111 above.
    fake->reply("DecryptFile", 110);
    EXPECT_EQ(failure(decrypt), "Ошибка при расшифровании файла. Неверная контрольная сумма");

    // A token taken out of its reader is named as the cause, both ways.
    constexpr int kRemovedCard = static_cast<int>(0x80100069);
    // CheckReader decides the cause here: the same code 116 names the removed device while
    // CheckReader reports it gone, and gives the plug-in's own words once it answers 0.
    fake->reply("CheckReader", kRemovedCard);
    fake->reply("GetError", std::string("Ошибка: Ошибка коммуникации со считывателем."));
    fake->reply("EncryptFile", 116);
    fake->reply("DecryptFile", 116);
    EXPECT_EQ(failure(encrypt),
              "Ошибка при зашифровании файла. Ошибка при обработке файла. (116) Устройство ТАЛУН "
              "отключено");
    EXPECT_EQ(failure(decrypt),
              "Ошибка при расшифровании файла. Ошибка при обработке файла. (116) Устройство ТАЛУН "
              "отключено");
    // Still in its reader: the plug-in's words.
    fake->reply("CheckReader", 0);
    EXPECT_EQ(failure(decrypt),
              "Ошибка при расшифровании файла. Ошибка: Ошибка коммуникации со считывателем.");

    // After our header only four bytes are left: no key header to look at.
    writeFile(job.sourcePath, MakeFileHeader(QStringLiteral("a.txt")) + "abcd");
    EXPECT_TRUE(QString::fromStdString(failure(decrypt))
                    .startsWith("Ошибка при расшифровании файла. RangeError"));
}

TEST_F(app_file_calls, CancelStopsBetweenChunksAndRemovesTheOutput) {
    QByteArray source = randomBytes(10 * 1024);
    // Encryption ignores this byte; it matters for the DecryptFile run below, which reads the same
    // source.
    source[4] = 0;  // read as a key header: token mode, 1 KiB pieces
    writeFile(job.sourcePath, source);
    writeFile(job.destinationPath, "partial");
    std::vector<std::pair<qint64, qint64>> reported;
    // Returning false asks the routine to stop. The size is compared after the new entry is added,
    // so the third report is the one that cancels.
    const ChunkProgress stopAtThird = [&](qint64 done, qint64 total) {
        reported.emplace_back(done, total);
        return reported.size() < 3;
    };
    EXPECT_THROW(EncryptFile(connection, job, stopAtThird), FileProcedureCancelled);
    // Progress is reported after a chunk has been sent, so the third chunk reaches the plug-in
    // before the stop takes effect.
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_FALSE(QFile::exists(job.destinationPath));
    EXPECT_EQ(reported, (std::vector<std::pair<qint64, qint64>>{
                            {1024, 10240}, {2048, 10240}, {3072, 10240}}));

    // The callback counts the entries of this list, so it must be empty again or the second run
    // would stop at its first report.
    reported.clear();
    EXPECT_THROW(DecryptFile(connection, job, stopAtThird), FileProcedureCancelled);
    // Each read takes 8 bytes more than it sends; those go with the next.
    EXPECT_EQ(reported.back(), (std::pair<qint64, qint64>(3 * 1032 - 8, 10240)));
}

// ---- Round trips through the real plug-in and an in-process token ----

class app_file_token : public testing::Test, public file_test::RoundTrips {
  protected:
    // Bases are built before members, so RoundTrips is handed `connection` before it exists: its
    // constructor may bind the reference but must not call through it.
    app_file_token() : RoundTrips(connection) {
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
    }

    // Makes a fresh token with `profile` the current one, its PIN verified.
    talun_sim::Card& plug(const talun_sim::Profile& profile = {}) {
        // Cards stay in the list until the test ends, each in its own allocation, so a returned
        // reference stays valid when more tokens are plugged and can be passed to use() again.
        cards.push_back(std::make_unique<talun_sim::Card>(profile));
        use(*cards.back());
        return *cards.back();
    }
    void use(talun_sim::Card& card) {
        // Destroys the old loopback before the new one is made. Assigning alone would build the
        // new one first and run the old destructor after it.
        loopback.reset();
        loopback = std::make_unique<talun_sim::Loopback>(card);
        EXPECT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        // Done on every switch, including a return to an earlier card, so each test starts its
        // file calls with a verified PIN.
        EXPECT_EQ(connection.readerVerifyPin("1234"), 0);
    }

    reader_connection::PluginHost host;
    ReaderConnection connection{host};
    std::vector<std::unique_ptr<talun_sim::Card>> cards;
    // Declared after `cards` so that it is destroyed first, while the card it was given still
    // exists.
    std::unique_ptr<talun_sim::Loopback> loopback;
};

TEST_F(app_file_token, RoundTripsInEveryModeAndSize) {
    plug();
    ASSERT_EQ(connection.readerCreateGroup("team", "group phrase"), 0);
    roundTripsInEveryMode({1, 1023, 1024, 1025, 5000});
}

TEST_F(app_file_token, TenMebibyteRoundTrips) {
    plug();
    // The extra byte makes the end uneven: in token mode 10 MiB + 1 is 10240 full chunks and a
    // last one of a single byte.
    constexpr qsizetype kTen = 10 * 1024 * 1024;
    // Token mode goes through the token 1 KiB at a time: one case of it.
    timedRoundTrips({{kTen, 1, true}, {kTen + 1, 2, true}, {kTen + 1, 1, false}});
}

TEST_F(app_file_token, TamperedLastByteFailsTheIntegrityCheck) {
    plug();
    for (bool fast : {false, true}) {
        writeFile(dir.filePath("plain.bin"), randomBytes(3000));
        ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "plain.bin.qrv", 1, fast)));
        QByteArray sealed = readAll(dir.filePath("plain.bin.qrv"));
        // Flips one bit and keeps the length, so only the integrity check can notice the change.
        sealed.back() = static_cast<char>(sealed.back() ^ 0x01);
        writeFile(dir.filePath("plain.bin.qrv"), sealed);
        const std::string failure = decryptFailure(job("plain.bin.qrv", "back.bin", 1));
        connection.result = 0;
        // The expected text is asked from the plug-in itself, so the test follows its wording. The
        // missing back.bin below matters as well: data deciphered before the check failed must not
        // stay on disk.
        EXPECT_EQ(failure,
                  "Ошибка при расшифровании файла. " + connection.readerGetError().toStdString());
        EXPECT_FALSE(QFile::exists(dir.filePath("back.bin")));
    }
}

TEST_F(app_file_token, AFileWithoutOurHeaderIsDecryptedWhole) {
    plug();
    const QByteArray data = randomBytes(2500);
    writeFile(dir.filePath("plain.bin"), data);
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "sealed", 2)));
    const QByteArray sealed = readAll(dir.filePath("sealed"));
    const auto header = ParseFileHeader(sealed.left(1024));
    ASSERT_TRUE(header);
    // The whole header is 15 fixed bytes plus the area. For plain.bin that is 15 + 17 = 32, so
    // what remains starts at the key header.
    writeFile(dir.filePath("bare"), sealed.mid(15 + header->dataLength));
    EXPECT_TRUE(DecryptFile(connection, job("bare", "back", 2)));
    EXPECT_EQ(readAll(dir.filePath("back")), data);
}

TEST_F(app_file_token, ForOneselfOnlyOnTheSameTokenPointToPointBetweenPairedOnes) {
    talun_sim::Profile paired;
    paired.pairing = "our pair";
    talun_sim::Card& first = plug(paired);
    const QByteArray data = randomBytes(1500);
    writeFile(dir.filePath("plain.bin"), data);
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "self.qrv", 1)));
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "pair.qrv", 2)));

    // This card has the same profile as the first but is a different token. A shared pairing is
    // therefore enough for mode 2 and not for mode 1.
    plug(paired);
    const std::string failure = decryptFailure(job("self.qrv", "back", 1));
    connection.result = 0;
    const QString tokenText = connection.readerGetError();
    EXPECT_FALSE(tokenText.isEmpty());
    EXPECT_EQ(failure, "Ошибка при расшифровании файла. " + tokenText.toStdString());
    EXPECT_TRUE(DecryptFile(connection, job("pair.qrv", "back", 2)));
    EXPECT_EQ(readAll(dir.filePath("back")), data);

    // A token of another pair cannot read it either.
    plug();
    // Only the fact of a failure is checked here; decryptFailure returns "no failure" when
    // decryption succeeds.
    EXPECT_NE(decryptFailure(job("pair.qrv", "back", 2)), "no failure");
    // Back on the first card, the file that the second refused opens again, which rules out a
    // damaged file as the cause of that refusal.
    use(first);
    EXPECT_TRUE(DecryptFile(connection, job("self.qrv", "back", 1)));
    EXPECT_EQ(readAll(dir.filePath("back")), data);
}

// The same file under a header whose entry area leaves the header `rest`
// bytes past a multiple of 8: not what this application writes, but a
// header that parses.
QByteArray withUnpaddedHeader(const QByteArray& sealed, int rest) {
    const auto header = ParseFileHeader(sealed.left(1024));
    // An ASSERT cannot be used in a function that returns a value, so the check is repeated below
    // and an empty result ends the work.
    EXPECT_TRUE(header && header->fileName);
    if (!header || !header->fileName) return {};
    const QByteArray name = header->fileName->toUtf8();
    QByteArray area;
    area.append('\x41')
        .append(static_cast<char>(name.size() >> 8))
        .append(static_cast<char>(name.size() & 0xFF));
    // `rest` must lie between 0 and 7 or the padding loop never ends. With plain.bin the header is
    // 13 + 2 + 12 = 27 bytes, already 3 past a multiple of 8: rest 3 adds nothing, while rest 1
    // adds 6 zeros to reach 33.
    area.append(name);
    while ((kFileHeaderPrefixLength + 2 + area.size()) % 8 != rest) area.append('\0');
    QByteArray file = sealed.left(kFileHeaderPrefixLength);
    // The length field, high byte first, has to match the new area, because the parser finds the
    // start of the data from it.
    file.append(static_cast<char>(area.size() >> 8)).append(static_cast<char>(area.size() & 0xFF));
    // Skips the old area by its own length; the encrypted bytes after it are copied unchanged.
    return file + area + sealed.mid(kFileHeaderPrefixLength + 2 + header->dataLength);
}

TEST_F(app_file_token, AnUnpaddedHeaderStillDecryptsToTheSameBytes) {
    plug();
    ASSERT_EQ(connection.readerCreateGroup("team", "group phrase"), 0);
    struct Case {
        qsizetype size;
        int mode;
        bool fast;
    };
    // Fast mode deciphers in 8-byte blocks, token mode in the token's chain.
    const Case cases[] = {
        {3000, 1, true}, {3000, 3, true}, {3000, 1, false}, {10 * 1024 * 1024 + 3000, 2, true}};
    for (const Case& c : cases) {
        const QByteArray data = randomBytes(c.size);
        writeFile(dir.filePath("plain.bin"), data);
        ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "sealed", c.mode, c.fast)));
        const QByteArray sealed = readAll(dir.filePath("sealed"));
        // The small files try every remainder from 1 to 7, the large one only 1, 4 and 7 to save
        // time.
        for (int rest = 1; rest<8; rest += c.size> 3000 ? 3 : 1) {
            SCOPED_TRACE(testing::Message() << c.size << " mode " << c.mode << " rest " << rest);
            writeFile(dir.filePath("unpadded"), withUnpaddedHeader(sealed, rest));
            ASSERT_EQ(readFileHeader(dir.filePath("unpadded")), QStringLiteral("plain.bin"));
            // Without this, output left by the previous round could pass for the result of this
            // one.
            QFile::remove(dir.filePath("back"));
            // The mode's fast flag is not passed: decryption takes it from the key header.
            EXPECT_TRUE(DecryptFile(connection, job("unpadded", "back", c.mode)));
            // Compared as a bool so that a failure does not print megabytes of data.
            EXPECT_TRUE(readAll(dir.filePath("back")) == data);
        }
    }
}

TEST_F(app_file_token, AFailedWriteShowsItsCause) {
    plug();
    writeFile(dir.filePath("plain.bin"), randomBytes(3000));
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "sealed", 1, true)));
    QDir(dir.path()).mkdir("folder");
    struct Case {
        QString destination;
        const char* cause;
    };
    const Case cases[] = {
        {"missing/back", "папка не существует"},
        {"folder", "указана папка, а не файл"},
        {QString(300, u'n'), "слишком длинное имя файла"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        // The causes must read the same both ways; decryption uses the file sealed above, so only
        // the destination is at fault.
        for (bool encrypting : {false, true}) {
            const FileJob j = encrypting ? job("plain.bin", c.destination, 1, true)
                                         : job("sealed", c.destination, 1);
            std::string failure = "no failure";
            try {
                encrypting ? EncryptFile(connection, j) : DecryptFile(connection, j);
            } catch (const FileProcedureError& e) {
                failure = e.what();
            }
            EXPECT_NE(failure.find(std::string("Причина: ") + c.cause + "."), std::string::npos)
                << failure;
            // The plug-in did not fail here, so its success text must not slip into the message.
            EXPECT_EQ(failure.find("OK"), std::string::npos) << failure;
        }
    }
    // Removing partial output must not take away a folder that was named as the destination by
    // mistake.
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

}  // namespace
