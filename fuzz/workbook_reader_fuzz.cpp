// Arbitrary bytes as a workbook to import: the reader gives sheets or its
// own error, within its bounds, and the layout check gives tables or one of
// its messages; nothing else leaves them.
#include "core/notepad/notepad_exchange.h"
#include "core/notepad/workbook_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Smaller bounds than the application's keep each run quick.
    WorkbookLimits limits;
    limits.entrySize = 4 * 1024 * 1024;
    limits.totalSize = 8 * 1024 * 1024;
    try {
        tablesFromSheets(readWorkbook(file, limits));
    } catch (const WorkbookError&) {
        // A file that is not a workbook of the notepad's layout.
    }
    return 0;
}
