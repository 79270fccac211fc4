/*
 * Checks an update file for a person. It imports the file into the record table, then turns the
 * way the import ended into one refusal with a place, found and expected text, and hints at the
 * usual causes. After that it walks the imported records for warnings and for a summary of data
 * bytes, address ranges and wire size. collectRecords runs after every import, refused or whole,
 * over whatever records the table then holds. Only a whole import can end in the transfer's own
 * refusal of a record.
 */
#include "update/format/filecheck.h"

#include "update/format/calculate.h"
#include "update/format/frames.h"
#include "update/format/headerline.h"
#include "update/format/linereader.h"

#include <algorithm>
#include <cstdio>

namespace updatefile {

namespace {

constexpr std::string_view HeaderStart = "VEK";
// Shown of a line that is far too long: enough to recognise it.
constexpr std::size_t ShownCharacters = 40;
constexpr int DataRecord = 0;
constexpr int EndOfFileRecord = 1;
constexpr int SegmentAddressRecord = 2;
constexpr int LinearAddressRecord = 4;

std::string number(long long value) { return std::to_string(value); }

// "1 record", "2 records".
std::string counted(long long value, std::string_view one, std::string_view many)
{
    return number(value) + " " + std::string(value == 1 ? one : many);
}

// In a few words, for a warning.
std::string unsendableWhy(FrameFault fault)
{
    switch (fault) {
    case FrameFault::CountOutOfRange: return "its count byte does not fit a 26-byte frame (at most 22 data bytes)";
    case FrameFault::CountBeyondLine: return "its count byte promises more bytes than the line carries";
    case FrameFault::CellNotAByte: return "a digit pair does not decode to a byte (characters that are not hex digits)";
    case FrameFault::None: break;
    }
    return {};
}

// Only the low byte is printed. Example: -1 gives "FF".
std::string hexPair(int byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte & 0xff);
    return text;
}

std::string hexAddress(std::uint32_t address)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
    return text;
}

// Turns a 0-based index into a 1-based column.
int column(std::size_t index) { return static_cast<int>(index) + 1; }

// Example: a 100-character line shows as its first 40 characters followed by "...".
std::string shown(std::string_view text)
{
    return std::string(text.substr(0, ShownCharacters)) + (text.size() > ShownCharacters ? "..." : "");
}

// Line `wanted` of the file, as the import read it.
std::string_view fileLine(std::string_view bytes, int wanted)
{
    LineReader reader(bytes);
    std::string_view line;
    for (int at = 1; at <= wanted && !reader.atEnd(); ++at)
        line = reader.readLine();
    return line;
}

// The causes a person meets most: a lone LF, which makes several lines one.
void hintLoneLf(std::string_view line, int lineNumber, std::vector<Remark> &hints)
{
    const std::size_t lf = line.find('\n');
    if (lf == std::string_view::npos)
        return;
    hints.push_back({{lineNumber, column(lf)},
                     "the line ends in LF alone: only CR LF (or CR) ends a line, so the lines after it read as "
                     "part of this one; save the file with CR LF line ends"});
}

// Adds at most one hint and starts at 1 to skip the ":". A lower-case digit comes first, then any
// other character that is not a hex digit, leaving LF to hintLoneLf. Only then is the digit count
// looked at.
void hintDigits(std::string_view line, int lineNumber, std::vector<Remark> &hints)
{
    for (std::size_t at = 1; at < line.size(); ++at) {
        const char character = line[at];
        if (character >= 'a' && character <= 'f') {
            hints.push_back({{lineNumber, column(at)},
                             std::string("lower-case hex digit \"") + character
                                 + "\": the digits A to F must be written in upper case"});
            return;
        }
    }
    for (std::size_t at = 1; at < line.size(); ++at) {
        const char character = line[at];
        const bool digit = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
        if (!digit && character != '\n') {
            hints.push_back({{lineNumber, column(at)}, "a character that is not a hex digit"});
            return;
        }
    }
    // The size counts the ":", so an even size means an odd number of digits. Example: ":0A0" has
    // size 4 and 3 digits.
    if (line.size() % 2 == 0)
        hints.push_back({{lineNumber, column(line.size())},
                         "the line has an odd number of digits: one is missing or one too many"});
}

Refusal emptyFile()
{
    return {{1, 1}, "the file is empty: there is no header line", "", "no bytes at all", "",
            "a header line of 26 characters beginning with \"VEK\"", ""};
}

// For a wrong start, the place is the first character that differs. Example: "VEX…" stops at index
// 2 and gives column 3, while "vek…" gives column 1.
Refusal refusedHeader(std::string_view header, std::vector<Remark> &hints)
{
    Refusal refusal;
    if (!header.starts_with(HeaderStart)) {
        std::size_t at = 0;
        while (at < header.size() && at < HeaderStart.size() && header[at] == HeaderStart[at])
            ++at;
        refusal = {{1, column(at)}, "the header line does not begin with \"VEK\"",
                   std::string(header.substr(0, HeaderStart.size())), "", std::string(HeaderStart), "", ""};
    } else {
        // Too short points just past the last character, so a 20-character header gives column 21.
        // Too long points at column 27, the first surplus character.
        const bool shorter = header.size() < static_cast<std::size_t>(HeaderLength);
        refusal = {{1, shorter ? column(header.size()) : HeaderLength + 1},
                   shorter ? "the header line is too short" : "the header line is too long",
                   shown(header),
                   number(static_cast<long long>(header.size())) + " characters",
                   "",
                   "26 characters",
                   ""};
    }

    hintLoneLf(header, 1, hints);
    // Only ASCII letters are raised, so "vEk" also earns the upper-case hint.
    std::string lowered(header.substr(0, HeaderStart.size()));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (lowered == HeaderStart && !header.starts_with(HeaderStart))
        hints.push_back({{1, 1}, "\"VEK\" must be written in upper case"});
    // When the header holds an LF, the lone-LF hint already explains its length, so no length hint
    // is added.
    if (header.size() != static_cast<std::size_t>(HeaderLength) && header.find('\n') == std::string_view::npos)
        hints.push_back({{1, 1}, "a header line has exactly 26 characters, this one has "
                                     + number(static_cast<long long>(header.size()))
                                     + (header.ends_with(' ') || header.ends_with('\t')
                                            ? " (it ends in blanks)"
                                            : "")});
    return refusal;
}

// The found text is the line's first character, and is empty for an empty line. lastLine picks the
// wording of the empty-line hint.
Refusal notARecordLine(std::string_view line, int lineNumber, bool lastLine, std::vector<Remark> &hints)
{
    Refusal refusal{{lineNumber, 1}, "the record line does not begin with \":\"", std::string(line.substr(0, 1)),
                    line.empty() ? "an empty line" : "", ":", "", ""};
    if (line.empty())
        hints.push_back({{lineNumber, 1}, lastLine ? "an empty line after the last record: remove it"
                                                   : "an empty line between the records: remove it"});
    hintLoneLf(line, lineNumber, hints);
    return refusal;
}

bool isHexDigit(char character) { return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F'); }

bool isHexPair(std::string_view pair) { return pair.size() == 2 && isHexDigit(pair[0]) && isHexDigit(pair[1]); }

// A few characters of the file inside a sentence: what cannot be printed as \xNN.
std::string quotedInText(std::string_view text)
{
    // Example: a tab shows as \x09. Quote and backslash are escaped too, so the quoted text cannot
    // break the sentence around it.
    std::string shown = "\"";
    for (const char character : text) {
        const auto code = static_cast<unsigned char>(character);
        if (code < 0x20 || code > 0x7e || character == '"' || character == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            shown += escaped;
        } else {
            shown += character;
        }
    }
    return shown + "\"";
}

constexpr std::string_view NotHex = "not two hex digits (0-9, A-F)";

// The place is the first character of the last two, where the checksum pair stands. When the line
// is shorter than two characters, the whole line is taken and the place is column 1.
Refusal rejectedChecksum(std::string_view line, int lineNumber, int expected, std::vector<Remark> &hints)
{
    const std::string_view pair = line.size() >= 2 ? line.substr(line.size() - 2) : line;
    Refusal refusal{{lineNumber, column(line.size() - pair.size())}, "the checksum does not hold", std::string(pair),
                    "", "", "", ""};
    hintLoneLf(line, lineNumber, hints);
    hintDigits(line, lineNumber, hints);
    // Example: ":A" has nothing after the ":" that could be both bytes and a checksum pair.
    if (line.size() < 3) {
        refusal.foundNote = "the line has no checksum pair";
        refusal.advice = "a record line is \":\", the digit pairs of its bytes (count byte, address, type, data), "
                         "then a checksum pair";
        return refusal;
    }
    if (!isHexPair(pair))
        refusal.foundNote = NotHex;
    // The pairs of the line's bytes begin at characters 2, 4, ... up to L - 3.
    for (std::size_t at = 1; at + 3 < line.size(); at += 2) {
        const std::string_view bytePair = line.substr(at, 2);
        if (!isHexPair(bytePair)) {
            refusal.advice = "no checksum pair can be worked out while the pair " + quotedInText(bytePair)
                             + " at column " + number(column(at)) + " is " + std::string(NotHex)
                             + ": correct it first";
            return refusal;
        }
    }
    // Bytes of hex digits sum to 0..255, so the checksum wanted is a byte (256 being "00").
    refusal.expectedText = hexPair(expected);
    refusal.expectedNote = "the pair with which the line's bytes and the checksum byte add up to a multiple of 256";
    return refusal;
}

// The refusal for too many lines carries no line text, only the count it broke.
Refusal overLimit(std::string_view line, int lineNumber, bool tooManyLines, std::vector<Remark> &hints)
{
    if (tooManyLines)
        return {{lineNumber, 1}, "more than 8192 record lines", "", "record line 8193", "",
                "at most 8192 record lines", ""};
    // The 27th pair starts at character 2 + 2 x 26.
    Refusal refusal{{lineNumber, 2 + 2 * MaxBytesPerLine},
                    "more than 26 bytes on one record line",
                    shown(line),
                    number(static_cast<long long>(line.size())) + " characters",
                    "",
                    "at most 26 bytes: 55 characters with the \":\" and the checksum pair",
                    ""};
    hintLoneLf(line, lineNumber, hints);
    return refusal;
}

// Why the transfer cannot send a record as its line carried it, by the transfer's own rule.
Refusal unsendable(std::string_view line, const RecordTable &table, int record, std::vector<Remark> &hints)
{
    const FrameCheck frame = checkFrame(table, record);
    const int lineNumber = table.origins[record].fileLine;
    const int carried = table.origins[record].carriedBytes;
    // Cell 1 holds the count byte; cells 2 and 3 hold the address, cell 4 the type, and the data
    // begins at cell 5.
    const int count = table.updateImage[record][1];
    Refusal refusal{{lineNumber, 2}, "the transfer cannot send this record as its line carried it", "", "", "", "", ""};
    const std::string countPair(line.substr(1, 2));
    switch (frame.fault) {
    case FrameFault::CountBeyondLine:
        // Example: a line carrying 3 bytes is refused at column 1 as "a line of 3 bytes".
        if (carried < 4) {
            refusal.place.column = 1;
            refusal.foundNote = "a line of " + counted(carried, "byte", "bytes");
            refusal.expectedNote = "at least 4 bytes: the count byte, two address bytes and the type byte";
        } else {
            refusal.foundText = countPair;
            refusal.foundNote = "a count of " + counted(count, "data byte", "data bytes");
            // Example: 20 bytes carried with a count of 18 gives "at most 16".
            refusal.expectedNote = "at most " + number(carried - 4) + ", the data bytes the line carries";
        }
        break;
    case FrameFault::CountOutOfRange:
        refusal.foundText = countPair;
        refusal.foundNote = "a count of " + counted(count, "data byte", "data bytes");
        refusal.expectedNote = "a count of at most 22, the data bytes a 26-byte frame holds";
        break;
    case FrameFault::CellNotAByte: {
        // Cell k comes from the pair at characters 2k and 2k + 1.
        const std::size_t at = 2 * static_cast<std::size_t>(frame.cell) - 1;
        refusal.place.column = column(at);
        refusal.foundText = std::string(line.substr(at, 2));
        refusal.foundNote = "read as " + number(table.updateImage[record][frame.cell]) + ", which is not a byte";
        refusal.expectedNote = std::string("two hex digits (0-9, A-F)");
        break;
    }
    case FrameFault::None:
        break;
    }
    hintLoneLf(line, lineNumber, hints);
    hintDigits(line, lineNumber, hints);
    return refusal;
}

// A file can repeat one fault on thousands of lines: each kind of warning is told for this
// many records, then counted.
constexpr int WarningsOfAKind = 20;

// Example: after 25 adds, 20 remarks are kept and close appends "5 more …" with place 0, 0.
class KindOfWarning
{
public:
    KindOfWarning(std::string one, std::string many)
        : m_one(std::move(one))
        , m_many(std::move(many))
    {
    }

    void add(std::vector<Remark> &warnings, Remark remark)
    {
        if (++m_count <= WarningsOfAKind)
            warnings.push_back(std::move(remark));
    }

    void close(std::vector<Remark> &warnings) const
    {
        if (m_count > WarningsOfAKind)
            warnings.push_back({{0, 0}, counted(m_count - WarningsOfAKind, "more " + m_one, "more " + m_many)});
    }

private:
    std::string m_one;
    std::string m_many;
    int m_count = 0;
};

// The inclusive address span of one data record, with the file line it came from.
struct DataSpan
{
    std::uint32_t first;
    std::uint32_t last;
    int line;
};

// Goes through the records in file order. Along the way it notes the first record the transfer
// cannot frame and warns of later ones. It also checks count bytes against the lines, follows the
// address base and finds the first end-of-file record. Then it sorts the data spans to report
// overlaps and to merge the address ranges of the summary.
void collectRecords(const RecordTable &table, FileCheck &check)
{
    KindOfWarning counts("record whose count byte does not match the line",
                         "records whose count byte does not match the line");
    KindOfWarning unsendable("record that the transfer would refuse", "records that the transfer would refuse");
    KindOfWarning overlaps("record whose addresses overlap earlier ones", "records whose addresses overlap earlier ones");
    std::vector<DataSpan> spans;
    // Set by segment and linear address records, it applies to every data record after them in
    // file order.
    std::uint32_t base = 0;
    std::optional<int> endOfFileLine;
    // The table holds records 1 to recordCount - 1, so an empty table walks none.
    const int records = std::max(0, table.recordCount - 1);
    for (int record = 1; record <= records; ++record) {
        const RecordTable::Record &cells = table.updateImage[record];
        const int carried = table.origins[record].carriedBytes;
        const int line = table.origins[record].fileLine;
        // The first record the transfer refuses is the refusal; any after it are warned of.
        if (!canFrame(table, record)) {
            if (!check.unsendableLine)
                check.unsendableLine = line;
            else
                unsendable.add(check.warnings, {{line, 1}, "the transfer would refuse this record too: "
                                                               + unsendableWhy(checkFrame(table, record).fault)});
            continue;
        }
        const int count = cells[1];
        // Lines carrying fewer than 4 bytes are not compared. Example: a count of 16 on a line
        // carrying 19 bytes reads "says 16 data bytes, the line carries 15".
        if (carried >= 4 && count + 4 != carried)
            counts.add(check.warnings, {{line, 2}, "the count byte says " + counted(count, "data byte", "data bytes")
                                                       + ", the line carries " + number(carried - 4)});
        const int type = cells[4];
        const auto word = [&cells](int cell) { return static_cast<std::uint32_t>(cells[cell] << 8 | cells[cell + 1]); };
        // Only the first end-of-file record is taken, and its warning is placed on the line after
        // it. Later end-of-file records match no branch and are passed over.
        if (type == EndOfFileRecord && !endOfFileLine) {
            endOfFileLine = line;
            if (record < records)
                check.warnings.push_back({{table.origins[record + 1].fileLine, 1},
                                          "records follow the end-of-file record of line " + number(line)
                                              + ": the unit may take the update as complete there"});
        } else if (type == SegmentAddressRecord && count == 2) {
            // Example: a segment value of 0x1000 gives base 0x00010000, and a linear value of
            // 0x0001 also gives 0x00010000.
            base = word(5) << 4;
        } else if (type == LinearAddressRecord && count == 2) {
            base = word(5) << 16;
        } else if (type == DataRecord && count > 0) {
            // Example: base 0x00010000, address 0x0100 and count 16 give the span 0x00010100 to
            // 0x0001010F.
            const std::uint32_t first = base + word(2);
            spans.push_back({first, first + static_cast<std::uint32_t>(count) - 1, line});
            check.summary.dataBytes += static_cast<std::size_t>(count);
        }
    }
    // Missing end-of-file records are warned of only for a whole import, since a refused one stops
    // before its end.
    if (!endOfFileLine && check.end == ImportEnd::Imported)
        check.warnings.push_back({{0, 0}, "no end-of-file record (:00000001FF): the unit may wait for more"});

    // The stable sort keeps file order among equal starts, so the earlier line is the one named in
    // an overlap.
    std::stable_sort(spans.begin(), spans.end(), [](const DataSpan &a, const DataSpan &b) { return a.first < b.first; });
    // The span that reaches farthest so far. A span overlaps when it starts at or before that
    // span's last address.
    std::optional<DataSpan> reach;
    for (const DataSpan &span : spans) {
        if (reach && span.first <= reach->last) {
            overlaps.add(check.warnings, {{span.line, 4}, "addresses " + hexAddress(span.first) + "-"
                                                              + hexAddress(span.last) + " overlap those of line "
                                                              + number(reach->line)});
        }
        std::vector<AddressRange> &ranges = check.summary.addressRanges;
        // Touching spans merge as well as overlapping ones. Example: 0x00 to 0x0F and 0x10 to 0x1F
        // become the single range 0x00 to 0x1F, with no overlap warning.
        if (!ranges.empty() && span.first <= ranges.back().last + 1)
            ranges.back().last = std::max(ranges.back().last, span.last);
        else
            ranges.push_back({span.first, span.last});
        if (!reach || span.last > reach->last)
            reach = span;
    }
    // The "more …" counts come after every remark of their kind.
    for (const KindOfWarning *kind : {&counts, &unsendable, &overlaps})
        kind->close(check.warnings);
}

} // namespace

// The import fills the table, and its ending picks at most one refusal helper. Warnings and the
// summary are gathered over the table afterwards, whatever the ending.
FileCheck checkFile(std::string_view bytes, RecordTable &table)
{
    FileCheck check;
    const ImportOutcome outcome = importFile(bytes, table);
    check.end = outcome.end;
    check.expectedChecksum = outcome.expectedChecksum;
    check.summary.headerLine = std::string(outcome.headerLine);
    // Records whether the header test would send this header line in place of the one held.
    check.summary.headerSent = testHeaderLine(outcome.headerLine).replacesHeaderLine;

    const int line = outcome.recordLine + 1;
    switch (outcome.end) {
    case ImportEnd::NoHeaderLine:
        check.refusal = emptyFile();
        break;
    case ImportEnd::HeaderRefused:
        check.refusal = refusedHeader(outcome.headerLine, check.hints);
        break;
    case ImportEnd::NotARecordLine: {
        // Reads through the failing line only to learn whether any line follows it.
        LineReader rest(bytes);
        for (int at = 1; at <= line; ++at)
            rest.readLine();
        check.refusal = notARecordLine(fileLine(bytes, line), line, rest.atEnd(), check.hints);
        break;
    }
    case ImportEnd::ChecksumRejected:
        check.refusal = rejectedChecksum(fileLine(bytes, line), line, outcome.expectedChecksum, check.hints);
        break;
    case ImportEnd::OverLimit:
        // A table count above MaxRecordLines tells too many lines apart from one line that is too
        // long.
        check.refusal = overLimit(fileLine(bytes, line), line, table.recordCount > MaxRecordLines, check.hints);
        break;
    case ImportEnd::Imported:
        break;
    }

    // An absent or refused header is already the refusal, so it gets no second warning.
    if (outcome.end != ImportEnd::NoHeaderLine && outcome.end != ImportEnd::HeaderRefused && !check.summary.headerSent)
        check.warnings.push_back({{1, 1}, "the header line does not begin with \"VEK Systems Vexlo2 \": it is not sent, "
                                          "the unit gets 26 zero bytes (or the header of a file imported earlier)"});
    collectRecords(table, check);
    // Any ending other than a whole import already holds its refusal. Only a whole import can be
    // refused for a record the transfer cannot send.
    if (outcome.end == ImportEnd::Imported) {
        if (const std::optional<int> record = firstUnsendableRecord(table))
            check.refusal = unsendable(fileLine(bytes, table.origins[*record].fileLine), table, *record, check.hints);
    }
    // Counts the records as collectRecords walked them, recordCount - 1 and never below zero.
    check.summary.records = std::max(0, table.recordCount - 1);
    check.summary.wireBytes = transferSize(table);
    return check;
}

} // namespace updatefile
