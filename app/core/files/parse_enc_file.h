// The application's header at the start of an encrypted file: a signature, a
// marker and an entry area that carries the source file's name, so that
// decryption can offer the file under its old name.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A header that starts like ours but cannot be read: the caller's failure path.
class FileHeaderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Length of the signature and marker, which precede the length field.
inline constexpr int kFileHeaderPrefixLength = 13;

struct FileHeaderData {
    std::optional<QString> fileName;
    int dataLength = 0;  // L, the length of the entry area

    // Size of the entries the header will hold: the file name entry, or nothing.
    int getDataTotalSize() const;
};

// The complete header for a file name without folder.
QByteArray MakeFileHeader(const std::optional<QString>& fileName);

// The length field and the zero-padded entry area, sized so that the whole
// header (prefixLength + 2 + L bytes) is a multiple of 8.
QByteArray MakeFileHeaderData(const std::optional<QString>& fileName,
                              int prefixLength = kFileHeaderPrefixLength);

// nullopt when the bytes do not start with our header (the file is then
// decrypted whole); throws FileHeaderError when they do but the entry area
// is cut short or the name is not UTF-8.
std::optional<FileHeaderData> ParseFileHeader(const QByteArray& bytes);
