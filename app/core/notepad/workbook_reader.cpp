/*
 * Turns an .xlsx file held in memory into sheets of cell texts. Archive unpacks single parts of
 * the zip under the given limits, and Xml walks a part's elements and rejects malformed ones.
 * readWorkbook starts from the package relationships, finds the workbook part, then loads shared
 * strings and date styles before the sheets, because cells refer to both by index. Each cell
 * becomes text according to its type and style. Failures leave as WorkbookError with a message for
 * the user, and readWorkbookFile supplies the bytes in a separate earlier step.
 */
#include "core/notepad/workbook_reader.h"

#include "core/notepad/secret_wipe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Parts up to 1 MiB are exempt from the ratio test, since small repetitive XML can pack extremely
// well without costing much memory.
constexpr qint64 kRatioCheckFrom = 1024 * 1024;
constexpr int kMaxRow = 1048576;  // the spreadsheet's own limits
constexpr int kMaxColumn = 16384;

QString notWorkbook() {
    return QStringLiteral("Выбранный файл не является книгой Excel (.xlsx)");
}

QString damaged(const QString& part) {
    return QStringLiteral("Книга Excel повреждена: не удаётся прочитать её часть «%1»").arg(part);
}

QString tooLarge() {
    return QStringLiteral(
        "Файл слишком велик для импорта в Блокнот или содержит слишком много данных");
}

// ---- The archive, read within bounds ----

// minizip reads the archive from memory through these.
struct MemoryFile {
    const QByteArray* bytes;
    qint64 position = 0;
};

// The opaque pointer is the MemoryFile itself and doubles as the stream handle, so nothing is
// allocated here and closeMemory has nothing to free.
voidpf openMemory(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    static_cast<MemoryFile*>(opaque)->position = 0;
    return opaque;
}

uLong readMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    // Not negative, because reads and seeks keep the position between 0 and the size. A request
    // past the end is cut short: at position 90 of 100 bytes, asking for 64 gives 10.
    const qint64 left = file->bytes->size() - file->position;
    const auto count = static_cast<qint64>(std::min<uLong>(size, static_cast<uLong>(left)));
    std::memcpy(buffer, file->bytes->constData() + file->position, static_cast<size_t>(count));
    file->position += count;
    return static_cast<uLong>(count);
}

uLong writeMemory(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T tellMemory(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<MemoryFile*>(stream)->position);
}

long seekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = file->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = file->bytes->size();
    // Checked while still unsigned, so a huge offset cannot turn negative in the cast or overflow
    // the sum below. The second check covers the base: 90 plus 20 in a file of 100 bytes gives 110
    // and fails.
    if (offset > static_cast<ZPOS64_T>(file->bytes->size())) return -1;
    const qint64 target = base + static_cast<qint64>(offset);
    if (target > file->bytes->size()) return -1;
    file->position = target;
    return 0;
}

int closeMemory(voidpf, voidpf) {
    return 0;
}

int errorMemory(voidpf, voidpf) {
    return 0;
}

// One open zip in memory. Its MemoryFile is known to minizip by address, which is why the object
// cannot be copied, and it points at the caller's byte array, which must outlive it.
class Archive {
  public:
    Archive(const QByteArray& file, const WorkbookLimits& limits) : file_{&file}, limits_(limits) {
        zlib_filefunc64_def io{openMemory, readMemory,  writeMemory, tellMemory,
                               seekMemory, closeMemory, errorMemory, &file_};
        zip_ = unzOpen2_64("", &io);
        if (!zip_) throw WorkbookError(notWorkbook());
        unz_global_info64 info{};
        if (unzGetGlobalInfo64(zip_, &info) != UNZ_OK) throw WorkbookError(notWorkbook());
        // The entry count is tested before any part is looked up or unpacked.
        if (info.number_entry > static_cast<ZPOS64_T>(limits_.entries))
            throw WorkbookError(tooLarge());
    }
    ~Archive() {
        if (zip_) unzClose(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The unpacked part, or nullopt when the archive has no such entry.
    std::optional<QByteArray> part(const QString& name) {
        // Part names compare without regard to case (2: case-insensitive).
        if (unzLocateFile(zip_, name.toUtf8().constData(), 2) != UNZ_OK) return std::nullopt;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip_) != UNZ_OK) {
            throw WorkbookError(damaged(name));
        }
        QByteArray out;
        char chunk[64 * 1024];
        int got = 0;
        while ((got = unzReadCurrentFile(zip_, chunk, sizeof chunk)) > 0) {
            // Counts over the life of the archive, so many medium parts together still hit
            // totalSize, and a part read twice counts twice.
            used_ += got;
            const qint64 size = out.size() + got;
            // For example, with a ratio of 100 and 20,000 packed bytes, the part may grow to
            // 2,000,000 bytes before it is refused. The test runs per chunk, so unpacking stops at
            // most one 64 KB chunk past a limit.
            const bool bomb = size > kRatioCheckFrom &&
                              size > limits_.ratio * static_cast<qint64>(info.compressed_size);
            if (size > limits_.entrySize || used_ > limits_.totalSize || bomb) {
                unzCloseCurrentFile(zip_);
                wipe(out);
                throw WorkbookError(tooLarge());
            }
            out.append(chunk, got);
        }
        // Closing checks the entry's CRC.
        if (unzCloseCurrentFile(zip_) != UNZ_OK || got < 0) {
            wipe(out);
            throw WorkbookError(damaged(name));
        }
        return out;
    }

  private:
    MemoryFile file_;
    WorkbookLimits limits_;
    unzFile zip_ = nullptr;
    qint64 used_ = 0;
};

// ---- XML ----

// A reader over one part that refuses document type declarations, so no
// entity, internal or external, is ever expanded.
class Xml {
  public:
    Xml(const QByteArray& bytes, QString part) : reader_(bytes), part_(std::move(part)) {}

    // The next start element, or false at the end of the document.
    bool nextStart() {
        while (!reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::DTD) throw WorkbookError(damaged(part_));
            if (token == QXmlStreamReader::StartElement) return true;
        }
        // A parse error ends the loop just as the end of the document does, so the two have to be
        // told apart here.
        if (reader_.hasError()) throw WorkbookError(damaged(part_));
        return false;
    }

    // Whether the next token inside the current element is a start element
    // (true) or its end (false).
    bool nextChild() {
        // The caller must use up each child before calling again, with text(), skip() or its own
        // nextChild loop. Otherwise the child's end tag would be taken for the end of the parent.
        // Character data and comments between children are passed over, and a document that ends
        // or breaks inside the element counts as damaged.
        while (!reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::DTD) throw WorkbookError(damaged(part_));
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement) return false;
        }
        throw WorkbookError(damaged(part_));
    }

    QStringView name() const { return reader_.name(); }
    QString attribute(QStringView local) const {
        for (const QXmlStreamAttribute& a : reader_.attributes()) {
            if (a.name() == local && a.namespaceUri().isEmpty()) return a.value().toString();
        }
        return {};
    }
    // An attribute of a relationship namespace, such as r:id.
    QString qualifiedAttribute(QStringView local) const {
        for (const QXmlStreamAttribute& a : reader_.attributes()) {
            if (a.name() == local && !a.namespaceUri().isEmpty()) return a.value().toString();
        }
        return {};
    }
    QString text() {
        // Leaves the reader on the element's end tag, as nextChild needs. Text inside unexpected
        // child elements is included instead of raising an error.
        QString text = reader_.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader_.hasError()) throw WorkbookError(damaged(part_));
        return text;
    }
    // An XML error met while skipping is not reported here; it surfaces at the next nextStart or
    // nextChild.
    void skip() { reader_.skipCurrentElement(); }
    const QString& part() const { return part_; }

  private:
    QXmlStreamReader reader_;
    QString part_;
};

// Text of shared and inline strings: the runs' texts joined, phonetic hints
// left out, and the _xHHHH_ escapes of characters XML cannot carry undone.
QString stringItem(Xml& xml) {
    QString text;
    while (xml.nextChild()) {
        if (xml.name() == u"t") {
            text += xml.text();
        } else if (xml.name() == u"r") {
            while (xml.nextChild()) {
                if (xml.name() == u"t") {
                    text += xml.text();
                } else {
                    xml.skip();
                }
            }
        } else {
            xml.skip();
        }
    }
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    if (!text.contains(QStringLiteral("_x"))) return text;
    QString out;
    qsizetype at = 0;
    // "a_x000D_b" becomes a, a carriage return, b. Matches do not overlap, so the escaped
    // underscore in "_x005F_x000D_" gives the literal text "_x000D_": after the first match the
    // rest no longer starts with an underscore.
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(text).sliced(at, match.capturedStart() - at);
        out += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        at = match.capturedEnd();
    }
    out += QStringView(text).sliced(at);
    wipe(text);
    return out;
}

// ---- Package structure ----

struct Relationship {
    QString type;
    QString target;  // a part name inside the archive
};

// `target` taken relative to the folder of `source`; empty when it leaves
// the package.
QString resolve(const QString& source, const QString& target) {
    // From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "/xl/styles.xml" gives "xl/styles.xml". "../../a.xml" cleans to "../a.xml" and is refused.
    const QString joined =
        target.startsWith('/') ? target.mid(1) : source.left(source.lastIndexOf('/') + 1) + target;
    const QString clean = QDir::cleanPath(joined);
    if (clean.startsWith(QStringLiteral("..")) || clean.startsWith('/')) return {};
    return clean;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name stands for the package
// itself and gives "_rels/.rels".
QString relsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf('/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// Maps relationship ids to their targets. A missing relationships part gives an empty map, not an
// error, so each caller decides what it can do without. External targets are left out because they
// are not parts of the archive; of two entries with one Id, the later wins.
std::map<QString, Relationship> relationships(Archive& archive, const QString& source) {
    std::map<QString, Relationship> out;
    const QString name = relsOf(source);
    const auto bytes = archive.part(name);
    if (!bytes) return out;
    Xml xml(*bytes, name);
    while (xml.nextStart()) {
        if (xml.name() != u"Relationship" || xml.attribute(u"TargetMode") == u"External") continue;
        out[xml.attribute(u"Id")] = {xml.attribute(u"Type"),
                                     resolve(source, xml.attribute(u"Target"))};
    }
    return out;
}

bool typeIs(const Relationship& relationship, QStringView kind) {
    // Compares only the last path segment, because the transitional and strict forms of the format
    // use different prefixes before it. The slash test keeps a longer segment that merely ends in
    // the same word from matching.
    return relationship.type.endsWith(kind) &&
           relationship.type.chopped(kind.size()).endsWith(u'/');
}

QString workbookPart(Archive& archive) {
    for (const auto& [id, relationship] : relationships(archive, QString())) {
        if (typeIs(relationship, u"officeDocument") && !relationship.target.isEmpty())
            return relationship.target;
    }
    // The customary place, tried when the package relationships name no workbook; if it is absent
    // too, readWorkbook reports that the file is no workbook.
    return QStringLiteral("xl/workbook.xml");
}

// ---- Number formats ----

bool isDateFormatCode(QString code) {
    // Literals go first, because their letters are not date fields: "[Red]0" would otherwise count
    // as a date for its d. "[h]:mm" shrinks to ":mm" and is still recognised.
    static const QRegularExpression quoted(QStringLiteral(R"("[^"]*"|\\.|\[[^\]]*\]|_.|\*.)"));
    code.remove(quoted);
    static const QRegularExpression dateLetters(QStringLiteral("[dDmMyYhHsS]"));
    return code.contains(dateLetters);
}

// Formats a workbook may use by number alone, without a numFmt entry. dateStyles asks here only
// when the file defines no format of its own under that id.
bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Whether each cell style (by index) shows numbers as dates or times.
std::vector<bool> dateStyles(Archive& archive, const QString& part) {
    std::vector<bool> out;
    const auto bytes = archive.part(part);
    if (!bytes) return out;
    Xml xml(*bytes, part);
    std::map<int, bool> custom;
    while (xml.nextStart()) {
        if (xml.name() == u"numFmt") {
            custom[xml.attribute(u"numFmtId").toInt()] =
                isDateFormatCode(xml.attribute(u"formatCode"));
        } else if (xml.name() == u"cellXfs") {
            // Cells index the xf entries of cellXfs, so one flag is pushed per xf, in order. Those
            // under cellStyleXfs are a different list and pass by unused. The custom formats must
            // already be collected, which holds because numFmts precedes cellXfs in a style sheet.
            while (xml.nextChild()) {
                if (xml.name() == u"xf") {
                    const int id = xml.attribute(u"numFmtId").toInt();
                    const auto found = custom.find(id);
                    out.push_back(found != custom.end() ? found->second : isBuiltInDateFormat(id));
                }
                xml.skip();
            }
        }
    }
    return out;
}

// ---- Cell texts ----

QString numberText(const QString& stored) {
    // Whole numbers as stored, so that long ones (card numbers) keep their digits.
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    if (integer.match(stored).hasMatch()) return stored;
    bool ok = false;
    const double number = stored.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return stored;
    // "1E+3" gives "1000". Below 1e15 the cast to an integer is exact; larger values go to the
    // general form.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(static_cast<qint64>(number));
    // Fifteen digits hide binary rounding noise: 0.30000000000000004 is shown as 0.3.
    return QString::number(number, 'g', 15);
}

// Splits a serial into whole days and a fraction of a day: 45292.5 gives "2024-01-01 12:00:00". In
// the 1900 system a serial below 1 is a time alone, so 0.25 gives "06:00:00".
QString dateText(const QString& stored, bool date1904) {
    bool ok = false;
    const double serial = stored.toDouble(&ok);
    if (!ok || !std::isfinite(serial) || serial < 0 || serial > 2958466) return numberText(stored);
    auto days = static_cast<qint64>(std::floor(serial));
    auto seconds = static_cast<qint64>(std::llround((serial - static_cast<double>(days)) * 86400));
    // Rounding can fill up the day: for 1.999999 the fraction comes to 86400 seconds. Without the
    // carry, addSecs would wrap to midnight of the same day, one day too early.
    if (seconds == 86400) {
        ++days;
        seconds = 0;
    }
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    if (!date1904 && serial < 1) return time.toString(QStringLiteral("HH:mm:ss"));
    // The 1900 system counts a 29 February 1900 that never was.
    const QDate base = date1904    ? QDate(1904, 1, 1)
                       : days < 60 ? QDate(1899, 12, 31)
                                   : QDate(1899, 12, 30);
    // The two 1900 bases make 59 come out as 1900-02-28 and 61 as 1900-03-01.
    const QString date = base.addDays(days).toString(Qt::ISODate);
    return seconds == 0 ? date : date + ' ' + time.toString(QStringLiteral("HH:mm:ss"));
}

// "B12" -> column 1, row 11; false when it is not a cell reference.
bool cellReference(const QString& reference, int& row, int& column) {
    qsizetype at = 0;
    int c = 0;
    // Base 26 with A as 1, so "AA" is 27 and "XFD" is 16384, the last column. Three letters at
    // most keep the sum small.
    while (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z' && at < 3) {
        c = c * 26 + (reference[at].unicode() - 'A' + 1);
        ++at;
    }
    bool ok = false;
    const int r = reference.mid(at).toInt(&ok);
    // The order matters: a reference with nothing after its letters fails on ok before at() could
    // read past the end. The digit test refuses a sign or blank that toInt would accept. Row and
    // column are written only on success.
    if (at == 0 || !ok || r < 1 || r > kMaxRow || c > kMaxColumn || !reference.at(at).isDigit()) {
        return false;
    }
    row = r - 1;
    column = c - 1;
    return true;
}

// Borrowed by reference from readWorkbook, whose two vectors must stay alive and unchanged while
// the sheets are read.
struct SheetContext {
    const std::vector<QString>& shared;
    const std::vector<bool>& dates;
    bool date1904;
};

QString cellText(Xml& xml, const SheetContext& context) {
    // Type and style are taken before nextChild, which moves the reader on and loses the cell's
    // attributes. A missing style converts to 0, the first style.
    const QString type = xml.attribute(u"t");
    const int style = xml.attribute(u"s").toInt();
    std::optional<QString> stored;
    QString inlineText;
    while (xml.nextChild()) {
        if (xml.name() == u"v") {
            stored = xml.text();
        } else if (xml.name() == u"is") {
            inlineText = stringItem(xml);
        } else {
            // Formulas are passed over here; the text comes from the result stored beside them in
            // v.
            xml.skip();
        }
    }
    if (type == u"inlineStr") return inlineText;
    if (!stored) return {};
    if (type == u"s") {
        bool ok = false;
        const int index = stored->toInt(&ok);
        // The index comes from the file, so one outside the shared strings, which includes any
        // index when that part was missing, makes the sheet damaged.
        if (!ok || index < 0 || index >= static_cast<int>(context.shared.size()))
            throw WorkbookError(damaged(xml.part()));
        return context.shared[static_cast<size_t>(index)];
    }
    if (type == u"b") return *stored == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == u"str" || type == u"e" || type == u"d") return *stored;
    // A style index beyond the list, as when the workbook has no styles part, means a plain
    // number.
    const bool date = style >= 0 && style < static_cast<int>(context.dates.size()) &&
                      context.dates[static_cast<size_t>(style)];
    return date ? dateText(*stored, context.date1904) : numberText(*stored);
}

void readSheet(Archive& archive, const QString& part, const SheetContext& context,
               WorkbookSheet& sheet) {
    const auto bytes = archive.part(part);
    if (!bytes) throw WorkbookError(damaged(part));
    Xml xml(*bytes, part);
    int row = -1;
    while (xml.nextStart()) {
        if (xml.name() != u"row") continue;
        const QString number = xml.attribute(u"r");
        if (number.isEmpty()) {
            // A row without a number follows the previous one; starting from -1, the first becomes
            // 0. Cells without a reference are counted the same way within their row.
            ++row;
        } else {
            bool ok = false;
            const int r = number.toInt(&ok);
            if (!ok || r < 1 || r > kMaxRow) throw WorkbookError(damaged(part));
            row = r - 1;
        }
        int column = -1;
        while (xml.nextChild()) {
            if (xml.name() != u"c") {
                xml.skip();
                continue;
            }
            const QString reference = xml.attribute(u"r");
            int cellRow = row;
            if (reference.isEmpty()) {
                ++column;
            } else if (!cellReference(reference, cellRow, column) || cellRow != row) {
                throw WorkbookError(damaged(part));
            }
            if (column >= kMaxColumn) throw WorkbookError(damaged(part));
            // A cell present without a value still gets an entry with empty text, and a repeated
            // position replaces the earlier text.
            sheet.rows[row][column] = cellText(xml, context);
        }
    }
}

}  // namespace

WorkbookSheet::~WorkbookSheet() {
    for (auto& [row, cells] : rows) {
        // Cells holding the same shared string share one buffer, so the earlier wipes just let go
        // of it and the last holder overwrites it.
        for (auto& [column, text] : cells) wipe(text);
    }
}

// Returns the worksheets in the order the workbook lists them. The size limit of the file itself
// is not tested here but in readWorkbookFile.
std::vector<WorkbookSheet> readWorkbook(const QByteArray& file, const WorkbookLimits& limits) {
    Archive archive(file, limits);
    const QString workbook = workbookPart(archive);
    const auto bytes = archive.part(workbook);
    if (!bytes) throw WorkbookError(notWorkbook());

    struct SheetEntry {
        QString name;
        QString id;
    };
    std::vector<SheetEntry> entries;
    bool date1904 = false;
    {
        Xml xml(*bytes, workbook);
        while (xml.nextStart()) {
            if (xml.name() == u"workbookPr") {
                const QString flag = xml.attribute(u"date1904");
                date1904 = flag == u"1" || flag == u"true";
            } else if (xml.name() == u"sheet") {
                entries.push_back({xml.attribute(u"name"), xml.qualifiedAttribute(u"id")});
            }
        }
    }

    const auto related = relationships(archive, workbook);
    std::vector<QString> shared;
    std::vector<bool> dates;
    for (const auto& [id, relationship] : related) {
        if (typeIs(relationship, u"sharedStrings") && !relationship.target.isEmpty()) {
            const auto strings = archive.part(relationship.target);
            // Tolerated, since a workbook without text cells can do without the strings; a cell
            // that refers to one fails later in cellText.
            if (!strings) continue;
            Xml xml(*strings, relationship.target);
            while (xml.nextStart()) {
                if (xml.name() == u"si") shared.push_back(stringItem(xml));
            }
        } else if (typeIs(relationship, u"styles") && !relationship.target.isEmpty()) {
            dates = dateStyles(archive, relationship.target);
        }
    }

    std::vector<WorkbookSheet> sheets;
    const SheetContext context{shared, dates, date1904};
    for (const SheetEntry& entry : entries) {
        const auto found = related.find(entry.id);
        // A listed sheet whose relationship is missing means damage, while one of another kind,
        // such as a chart sheet, is passed over below.
        if (found == related.end() || found->second.target.isEmpty())
            throw WorkbookError(damaged(workbook));
        if (!typeIs(found->second, u"worksheet")) continue;
        WorkbookSheet& sheet = sheets.emplace_back();
        sheet.name = entry.name;
        readSheet(archive, found->second.target, context, sheet);
    }
    // Strings that no cell took are overwritten here. Those in use are still shared with their
    // cells, so this drops one reference and leaves the text to the sheets.
    for (QString& text : shared) wipe(text);
    return sheets;
}

QByteArray readWorkbookFile(const QString& path, const WorkbookLimits& limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw WorkbookError(
            QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, file.errorString()));
    }
    if (file.size() > limits.fileSize) throw WorkbookError(tooLarge());
    // Asks for one byte more than allowed, so a file that grew after the size test, or reported
    // too small a size, is noticed without reading all of it.
    QByteArray bytes = file.read(limits.fileSize + 1);
    if (bytes.size() > limits.fileSize) {
        wipe(bytes);
        throw WorkbookError(tooLarge());
    }
    if (file.error() != QFileDevice::NoError) {
        throw WorkbookError(
            QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(path, file.errorString()));
    }
    return bytes;
}
