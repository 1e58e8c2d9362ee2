// What the file routine tests share, whichever token answers: files in a
// temporary folder, jobs on them, and round trips through a connection.
#pragma once

#include "core/files/file_procedure.h"

#include <reader_connection/reader_connection.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

namespace file_test {

inline void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reproducible bytes of any value, different for each size.
inline QByteArray randomBytes(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char& c : data) c = static_cast<char>(generator.bounded(256));
    return data;
}

struct RoundTripCase {
    qsizetype size;
    int mode;
    bool fast;
};

class RoundTrips {
  public:
    explicit RoundTrips(reader_connection::ReaderConnection& connection)
        : connection_(connection) {}

    QTemporaryDir dir;

    // A job between two files of the folder; the group mode uses the group
    // "team", the others a pass phrase.
    FileJob job(const QString& from, const QString& to, int mode, bool fast = false) const {
        return {dir.filePath(from),       dir.filePath(to),        mode,
                mode == 3 ? "" : "фраза", mode == 3 ? "team" : "", fast};
    }

    // Encrypts `data` and decrypts the result; the decrypted bytes.
    QByteArray roundTrip(const QByteArray& data, int mode, bool fast) {
        writeFile(dir.filePath("plain.bin"), data);
        EXPECT_TRUE(EncryptFile(connection_, job("plain.bin", "plain.bin.qrv", mode, fast)));
        EXPECT_EQ(readFileHeader(dir.filePath("plain.bin.qrv")), QStringLiteral("plain.bin"));
        EXPECT_TRUE(DecryptFile(connection_, job("plain.bin.qrv", "back.bin", mode)));
        return readAll(dir.filePath("back.bin"));
    }

    // Round trips of random data of each size in every mode, with and
    // without fast mode.
    void roundTripsInEveryMode(std::initializer_list<qsizetype> sizes) {
        for (int mode : {1, 2, 3}) {
            for (bool fast : {false, true}) {
                for (qsizetype size : sizes) {
                    SCOPED_TRACE(testing::Message()
                                 << "mode " << mode << (fast ? " fast " : " ") << size);
                    const QByteArray data = randomBytes(size);
                    EXPECT_EQ(roundTrip(data, mode, fast), data);
                }
            }
        }
    }

    // Round trips of random data, each timed on standard output.
    void timedRoundTrips(std::initializer_list<RoundTripCase> cases) {
        for (const RoundTripCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.size << " mode " << c.mode << (c.fast ? " fast" : ""));
            const QByteArray data = randomBytes(c.size);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(roundTrip(data, c.mode, c.fast), data);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::cout << "[ measured ] round trip of " << c.size << " bytes, mode " << c.mode
                      << (c.fast ? " fast" : " token") << ": " << took.count() << " s\n";
        }
    }

    // The failure text of a decryption that must fail.
    std::string decryptFailure(const FileJob& j) {
        try {
            DecryptFile(connection_, j);
        } catch (const FileProcedureError& e) {
            return e.what();
        }
        return "no failure";
    }

  private:
    reader_connection::ReaderConnection& connection_;
};

}  // namespace file_test
