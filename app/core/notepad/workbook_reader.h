// Reading an Office Open XML workbook (.xlsx) as sheets of cell texts. The
// file comes from outside: the archive is read within fixed bounds (entry
// count, unpacked sizes, a compression ratio against zip bombs), XML with a
// document type declaration is refused (so no entity is ever resolved), and
// every malformed file ends in a WorkbookError with a text for the user.
//
// A cell's text: text cells (shared or inline, rich text joined) as they
// stand; numbers as the spreadsheet's general format shows them (integers
// without a point, others with up to 15 significant digits); numbers in a
// date or time format as "yyyy-MM-dd", "HH:mm:ss" or both; booleans as
// "TRUE" / "FALSE"; errors and formula results as their stored text.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <stdexcept>
#include <vector>

class WorkbookError : public std::runtime_error {
  public:
    explicit WorkbookError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

struct WorkbookSheet {
    QString name;
    // Row -> column -> text, counted from 0. Only cells the file holds are
    // listed; a blank cell (one with a style but no value) has an empty text.
    std::map<int, std::map<int, QString>> rows;

    WorkbookSheet() = default;
    WorkbookSheet(const WorkbookSheet&) = default;
    WorkbookSheet(WorkbookSheet&&) noexcept = default;
    WorkbookSheet& operator=(const WorkbookSheet&) = default;
    WorkbookSheet& operator=(WorkbookSheet&&) noexcept = default;
    // The texts may be secrets: they are wiped.
    ~WorkbookSheet();
};

// Limits on what a workbook may unpack to; a notepad is far smaller.
struct WorkbookLimits {
    qint64 fileSize = 32 * 1024 * 1024;
    int entries = 10000;
    qint64 entrySize = 16 * 1024 * 1024;
    qint64 totalSize = 64 * 1024 * 1024;
    // Unpacked bytes per packed byte, checked once an entry passes 1 MiB.
    qint64 ratio = 100;
};

// The worksheets in workbook order (chart sheets are left out).
std::vector<WorkbookSheet> readWorkbook(const QByteArray& file, const WorkbookLimits& limits = {});

// The file at `path`, read whole within limits.fileSize.
QByteArray readWorkbookFile(const QString& path, const WorkbookLimits& limits = {});
