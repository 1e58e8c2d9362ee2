// The output of a chunked file run, as the dispatcher writes it: one file
// opened by the first chunk and written through to the last, whatever
// happens to its name in between; failures name their cause.
#include <reader_connection/plugin_host.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "token_fixture.h"

namespace {

namespace fs = std::filesystem;
using channel::EncodableMap;
using channel::EncodableValue;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

constexpr int32_t kFast = CARDBRIDGE_FILE_HOST;
constexpr int32_t kFirst = CARDBRIDGE_FILE_FIRST;
constexpr int32_t kLast = CARDBRIDGE_FILE_LAST;
// Host-mode chunks other than the last are whole cipher blocks.
const std::vector<uint8_t> kChunk(1024, 0x5A);
constexpr size_t kWhole = 3 + 48 + 2 * 1024 + 4;  // header, key header, data, checksum

class cardbridge_file_output : public TokenTest {
  protected:
    void SetUp() override {
        TokenTest::SetUp();
        host.registerPlugin(CardbridgeRegisterWithRegistrar);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    int32_t Chunk(const fs::path& path, int32_t flag) {
        EncodableMap args;
        args.emplace_back(std::string("enc_buf"), kChunk);
        args.emplace_back(std::string("dst_file"), path.string());
        args.emplace_back(std::string("mode"), 1);
        args.emplace_back(std::string("pas_phr"), std::string("p"));
        args.emplace_back(std::string("group_name"), std::string());
        args.emplace_back(std::string("flag"), flag | kFast);
        args.emplace_back(
            std::string("file_header"),
            (flag & kFirst) ? EncodableValue(std::vector<uint8_t>{1, 2, 3}) : EncodableValue());
        return std::get<int32_t>(host.call("EncryptFile", EncodableValue(std::move(args))));
    }
    std::string Error() { return std::get<std::string>(host.call("GetError", {})); }

    reader_connection::PluginHost host;
    fs::path dir = fs::temp_directory_path() / ("file_output_test_" + std::to_string(getpid()));
    fs::path out = dir / "out.qrv";
};

TEST_F(cardbridge_file_output, AReplacedNameDoesNotSpliceAnotherFileIn) {
    ASSERT_EQ(Chunk(out, kFirst), 0);
    // Another writer moves the file away and puts its own in its place.
    fs::rename(out, dir / "moved");
    WriteFile(out, "another writer's file");
    ASSERT_EQ(Chunk(out, kLast), 0);
    EXPECT_EQ(ReadFile(out), "another writer's file");
    EXPECT_EQ(ReadFile(dir / "moved").size(), kWhole);
}

TEST_F(cardbridge_file_output, ARemovedFileFailsTheRunWithItsCause) {
    ASSERT_EQ(Chunk(out, kFirst), 0);
    fs::remove(out);
    EXPECT_EQ(Chunk(out, kLast), CARDBRIDGE_ERR_FILE_WRITE);
    EXPECT_NE(Error().find("Причина: файл удалён во время записи."), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(cardbridge_file_output, OnlyARegularFileIsWrittenAndNoLinkIsFollowed) {
    WriteFile(dir / "target", "keep me");
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const std::string longName(300, 'n');
    struct Case {
        fs::path path;
        int32_t code;
        const char* cause;
    };
    const Case cases[] = {
        {dir / "link", CARDBRIDGE_ERR_FILE_CREATE, "путь ведёт к символической ссылке"},
        // Neither opening a pipe without a reader nor a device blocks or writes.
        {dir / "fifo", CARDBRIDGE_ERR_FILE_CREATE, "указан не обычный файл"},
        {"/dev/null", CARDBRIDGE_ERR_FILE_CREATE, "указан не обычный файл"},
        {dir / "folder", CARDBRIDGE_ERR_FILE_CREATE, "указана папка, а не файл"},
        {dir / "missing" / "out", CARDBRIDGE_ERR_FILE_CREATE, "папка не существует"},
        {dir / longName, CARDBRIDGE_ERR_FILE_CREATE, "слишком длинное имя файла"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(Chunk(c.path, kFirst | kLast), c.code);
        EXPECT_NE(Error().find(std::string("Причина: ") + c.cause + "."), std::string::npos)
            << Error();
    }
    EXPECT_EQ(ReadFile(dir / "target"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
}

TEST_F(cardbridge_file_output, AFullFileNamesItsCause) {
    // A file size limit stands in for a full disk: the write fails the same
    // way, part of the data written.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t first = Chunk(out, kFirst);
    const int32_t last = Chunk(out, kLast);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, CARDBRIDGE_ERR_FILE_WRITE);
    EXPECT_NE(Error().find("Причина: файл превысил допустимый размер."), std::string::npos);
}

TEST_F(cardbridge_file_output, AnyOtherCallEndsAnUnfinishedRun) {
    ASSERT_EQ(Chunk(out, kFirst), 0);
    // Stopped between chunks: the next call is something else.
    ASSERT_EQ(std::get<int32_t>(host.call("CheckReader", {})), 0);
    EXPECT_EQ(Chunk(out, kLast), CARDBRIDGE_ERR_BAD_ARGUMENT);
    EXPECT_EQ(ReadFile(out).size(), 3u + 48 + 1024);
    // A new run starts afresh on the same name.
    ASSERT_EQ(Chunk(out, kFirst), 0);
    ASSERT_EQ(Chunk(out, kLast), 0);
    EXPECT_EQ(ReadFile(out).size(), kWhole);
}

// A run that ends outside the exports, stopped between chunks or with its
// output failing, ends the exports' run too: no session key stays behind.
TEST_F(cardbridge_file_output, ARunEndedOutsideTheExportsTakesItsKeyAlong) {
    const std::function<void()> endings[] = {
        [&] { ASSERT_EQ(std::get<int32_t>(host.call("CheckReader", {})), 0); },
        [&] {
            fs::remove(out);
            ASSERT_EQ(Chunk(out, 0), CARDBRIDGE_ERR_FILE_WRITE);
        },
    };
    for (const auto& end : endings) {
        ASSERT_EQ(Chunk(out, kFirst), 0);
        end();
        // The next chunk, straight to the export, has no run to continue.
        std::vector<uint8_t> output(kChunk.size());
        auto length = static_cast<uint32_t>(output.size());
        EXPECT_EQ(EncryptFileData(kChunk.data(), static_cast<uint32_t>(kChunk.size()),
                                  output.data(), &length, 1, "p", "", kFast),
                  CARDBRIDGE_ERR_BAD_ARGUMENT);
    }
}

}  // namespace
