/*
 * Rebuilds a TrueType face so that glyphs reached only through shaping get code points of their
 * own, and turns those points back into letters in a PDF's ToUnicode map. For a face, the tables
 * are split out, the character map and GSUB substitutions are combined into a text per glyph,
 * unmapped glyphs with a text receive private-use points, and the file is assembled again with new
 * cmap and name tables. For a CMap, the source is tokenised, expanded to one entry per code,
 * translated and written out. Both halves meet in one process-wide table guarded by a mutex, so a
 * private point can be translated only after the face that introduced it was built in the same
 * process.
 */
#include "services/pdf/sefta_pdf_font_text.h"

#include "core/sefta_error.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <vector>

namespace SeftaPdfFontText {

namespace {

const QString kBadFace = QStringLiteral("تعذر قراءة الخط المرفق بالبرنامج");
const QString kBadMap = QStringLiteral("تعذر إنشاء ملف PDF: جدول نص الخط غير مقروء");

// Private-use points stand for glyph texts; one table for the whole process, so that every face shares it.
constexpr char32_t kFirstPrivate = 0xE000;
constexpr char32_t kLastPrivate = 0xF8FF;

// The two hashes are filled together under the mutex and nothing is removed from them. Allocation
// depends on that: the size of byKey gives the next free point, so dropping an entry would hand
// out a point already in use.
struct PrivateTable
{
    QMutex mutex;
    QHash<QString, char32_t> byKey; // text, NUL, occurrence within one face

    // The reverse direction, used when translating. Several points can hold the same text, one for
    // each occurrence number.
    QHash<char32_t, QString> byPoint;
};

PrivateTable &privateTable()
{
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe. The mutex inside covers what happens afterwards.
    static PrivateTable table;
    return table;
}

// --- reading big-endian data with bounds checks --------------------------------------------------------------

class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    // The high byte comes first, so the bytes 06 44 read as 0x0644. The check runs before either
    // byte is touched.
    quint16 u16(qint64 at) const { check(at, 2); return quint16((byte(at) << 8) | byte(at + 1)); }
    qint16 s16(qint64 at) const { return qint16(u16(at)); }
    quint32 u32(qint64 at) const { check(at, 4); return (quint32(u16(at)) << 16) | u16(at + 2); }
    qint64 size() const { return m_data.size(); }
    QByteArray bytes(qint64 at, qint64 length) const { check(at, length); return m_data.mid(at, length); }

private:
    quint32 byte(qint64 at) const { return quint8(m_data.at(at)); }
    // Offsets are 64-bit, so sums of 32-bit values taken from the font do not wrap before this
    // comparison. A read that would pass the end throws instead of returning partial data.
    void check(qint64 at, qint64 length) const
    {
        if (at < 0 || length < 0 || at + length > m_data.size())
            throw SeftaError::state(kBadFace);
    }
    // Held by reference, not copied: the byte array must outlive the Reader.
    const QByteArray &m_data;
};

void put16(QByteArray &out, quint32 v)
{
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

struct Table
{
    quint32 tag = 0;
    QByteArray data;
};

quint32 tagOf(const char *name)
{
    return (quint32(quint8(name[0])) << 24) | (quint32(quint8(name[1])) << 16) | (quint32(quint8(name[2])) << 8)
         | quint32(quint8(name[3]));
}

// Splits the face by its table directory: a 12-byte header with the table count at offset 4, then
// 16-byte records of tag, checksum, offset and length. The stored checksum is skipped because
// writeFace computes new ones. An offset or length outside the file throws.
QList<Table> readTables(const QByteArray &face)
{
    const Reader r(face);
    const quint16 count = r.u16(4);
    QList<Table> tables;
    for (int i = 0; i < count; ++i) {
        const qint64 record = 12 + 16 * i;
        tables.append({r.u32(record), r.bytes(r.u32(record + 8), r.u32(record + 12))});
    }
    return tables;
}

// The pointer refers into the given list, so it stays valid only while that list lives unchanged.
// An absent table gives null, and the caller decides whether that is an error.
const QByteArray *findTable(const QList<Table> &tables, const char *name)
{
    const quint32 tag = tagOf(name);
    for (const Table &table : tables) {
        if (table.tag == tag)
            return &table.data;
    }
    return nullptr;
}

// Sums the data as big-endian 32-bit words, wrapping on overflow as the sfnt format defines. The
// zero padding goes on a local copy, so a table's recorded length remains the unpadded one.
quint32 checksum(const QByteArray &data)
{
    QByteArray padded = data;
    while (padded.size() % 4)
        padded.append('\0');
    const Reader r(padded);
    quint32 sum = 0;
    for (qint64 i = 0; i < padded.size(); i += 4)
        sum += r.u32(i);
    return sum;
}

// Assembles a face from its tables. The list is taken by value because it is sorted and the head
// table is modified here.
QByteArray writeFace(quint32 version, QList<Table> tables)
{
    // The table directory must be in ascending tag order, since readers may search it by halving.
    std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
    const quint32 headTag = tagOf("head");
    for (Table &table : tables) {
        // The adjustment field takes part in both the table checksum and the file checksum, and
        // both are defined with it set to zero, so it has to be cleared before anything is summed.
        if (table.tag == headTag && table.data.size() >= 12)
            table.data.replace(8, 4, QByteArray(4, '\0')); // checkSumAdjustment, set below
    }
    const int count = int(tables.size());
    int power = 1;
    int selector = 0;
    // Finds the largest power of two not above the count, for the search fields of the header.
    // With 10 tables, power is 8 and selector 3, and the fields written are 128, 3 and 32.
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    QByteArray out;
    put32(out, version);
    put16(out, quint32(count));
    put16(out, quint32(power * 16));
    put16(out, quint32(selector));
    put16(out, quint32(count * 16 - power * 16));
    quint32 offset = quint32(12 + 16 * count);
    QByteArray body;
    qint64 headOffset = -1;
    for (const Table &table : tables) {
        put32(out, table.tag);
        put32(out, checksum(table.data));
        put32(out, offset);
        put32(out, quint32(table.data.size()));
        if (table.tag == headTag)
            headOffset = offset;
        body.append(table.data);
        // Tables start on 4-byte boundaries. The padding is counted in the next offset but not in
        // the length already written.
        while (body.size() % 4)
            body.append('\0');
        offset = quint32(12 + 16 * count + body.size());
    }
    out.append(body);
    if (headOffset >= 0) {
        QByteArray adjustment;
        // The value that makes the finished file sum to 0xB1B0AFBA. It must be computed after the
        // directory and body are joined, because it covers both.
        put32(adjustment, 0xB1B0AFBAu - checksum(out));
        out.replace(headOffset + 8, 4, adjustment);
    }
    return out;
}

// --- the character map ---------------------------------------------------------------------------------------

std::map<char32_t, quint16> readFormat4(const Reader &r, qint64 at)
{
    std::map<char32_t, quint16> map;
    const int segments = r.u16(at + 6) / 2;
    const qint64 ends = at + 14;
    const qint64 starts = ends + 2 * segments + 2;
    const qint64 deltas = starts + 2 * segments;
    const qint64 offsets = deltas + 2 * segments;
    for (int s = 0; s < segments; ++s) {
        const quint32 start = r.u16(starts + 2 * s);
        const quint32 end = r.u16(ends + 2 * s);
        const qint16 delta = r.s16(deltas + 2 * s);
        const quint16 rangeOffset = r.u16(offsets + 2 * s);
        // The code 0xFFFF belongs to the closing segment and is not a character to keep.
        for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (rangeOffset == 0) {
                // The sum is taken modulo 65536, so a negative delta works: code 65 with delta -29
                // gives glyph 36.
                glyph = (c + quint32(delta)) & 0xFFFF;
            } else {
                // The range offset counts from the position of its own entry in the offsets array,
                // which is why that entry's address is part of the sum. The delta then applies
                // only to a nonzero glyph.
                glyph = r.u16(offsets + 2 * s + rangeOffset + 2 * (c - start));
                if (glyph)
                    glyph = (glyph + quint32(delta)) & 0xFFFF;
            }
            if (glyph)
                map[c] = quint16(glyph);
        }
    }
    return map;
}

std::map<char32_t, quint16> readFormat12(const Reader &r, qint64 at)
{
    std::map<char32_t, quint16> map;
    const quint32 groups = r.u32(at + 12);
    for (quint32 g = 0; g < groups; ++g) {
        const qint64 group = at + 16 + 12 * qint64(g);
        const quint32 start = r.u32(group);
        // Limiting the end to the last Unicode code point keeps a corrupt group from running the
        // loop through billions of values.
        const quint32 end = std::min<quint32>(r.u32(group + 4), 0x10FFFF);
        const quint32 glyph = r.u32(group + 8);
        for (quint32 c = start; c <= end && c >= start; ++c) {
            // Glyph numbers are 16-bit in this map. Glyph 0 and numbers beyond 65535 are dropped,
            // not truncated to some other glyph.
            if (glyph + (c - start) <= 0xFFFF && glyph + (c - start) > 0)
                map[c] = quint16(glyph + (c - start));
        }
    }
    return map;
}

// The Unicode map of the face: the full-range subtable when there is one, else the BMP one.
std::map<char32_t, quint16> readCharacterMap(const QByteArray &cmap)
{
    // Walks the 8-byte encoding records and remembers the first Unicode subtable of each format.
    // The format of every record is read, even of one that is not Unicode, so a bad offset in any
    // record rejects the face.
    const Reader r(cmap);
    const int count = r.u16(2);
    qint64 bmp = -1;
    qint64 full = -1;
    for (int i = 0; i < count; ++i) {
        const quint16 platform = r.u16(4 + 8 * i);
        const quint16 encoding = r.u16(6 + 8 * i);
        const qint64 at = r.u32(8 + 8 * i);
        const quint16 format = r.u16(at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (unicode && format == 12 && full < 0)
            full = at;
        if (unicode && format == 4 && bmp < 0)
            bmp = at;
    }
    if (full >= 0)
        return readFormat12(r, full);
    if (bmp >= 0)
        return readFormat4(r, bmp);
    throw SeftaError::state(kBadFace);
}

// Cuts the map into runs in which code and glyph both rise by one, and calls run(start, end, first
// glyph) for each. With 0x41 to 36, 0x42 to 37 and 0x43 to 50, the calls are (0x41, 0x42, 36) and
// (0x43, 0x43, 50). With bmpOnly the walk ends at 0xFFFE, leaving 0xFFFF for the closing segment
// of format 4.
template<typename Run>
void forEachRun(const std::map<char32_t, quint16> &map, bool bmpOnly, Run run)
{
    auto it = map.cbegin();
    while (it != map.cend()) {
        if (bmpOnly && it->first > 0xFFFE)
            break;
        const char32_t start = it->first;
        const quint16 glyph = it->second;
        char32_t end = start;
        auto next = std::next(it);
        while (next != map.cend() && next->first == end + 1 && next->second == glyph + (end + 1 - start)
               && !(bmpOnly && next->first > 0xFFFE)) {
            ++end;
            ++next;
        }
        run(start, end, glyph);
        it = next;
    }
}

QByteArray format4(const std::map<char32_t, quint16> &map)
{
    QList<std::pair<char32_t, char32_t>> ranges;
    QList<quint16> deltas;
    forEachRun(map, true, [&](char32_t start, char32_t end, quint16 glyph) {
        ranges.append({start, end});
        // The delta is stored modulo 65536: a run starting at 0xE000 with glyph 100 gives 0x2064,
        // and 0xE000 + 0x2064 wraps back to 100.
        deltas.append(quint16((glyph - start) & 0xFFFF));
    });
    // Format 4 must end with a segment for 0xFFFF. Its delta of 1 wraps that code to glyph 0.
    ranges.append({0xFFFF, 0xFFFF});
    deltas.append(1);
    const int segments = int(ranges.size());
    int power = 1;
    int selector = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++selector;
    }
    // Fourteen header bytes, two of padding and four 16-bit arrays. The length field itself has 16
    // bits, so at most 8189 segments fit and a more scattered map is refused.
    const qint64 length = 16 + 8 * qint64(segments);
    if (length > 0xFFFF)
        throw SeftaError::state(kBadFace);
    QByteArray out;
    put16(out, 4);
    put16(out, quint32(length));
    put16(out, 0);
    put16(out, quint32(segments * 2));
    put16(out, quint32(power * 2));
    put16(out, quint32(selector));
    put16(out, quint32(segments * 2 - power * 2));
    for (const auto &range : ranges)
        put16(out, range.second);
    put16(out, 0);
    for (const auto &range : ranges)
        put16(out, range.first);
    for (quint16 delta : deltas)
        put16(out, delta);
    // Range offsets are all zero because every segment is a plain run that its delta describes
    // completely.
    for (int i = 0; i < segments; ++i)
        put16(out, 0);
    return out;
}

QByteArray format12(const std::map<char32_t, quint16> &map)
{
    QByteArray groups;
    quint32 count = 0;
    forEachRun(map, false, [&](char32_t start, char32_t end, quint16 glyph) {
        put32(groups, start);
        put32(groups, end);
        put32(groups, glyph);
        ++count;
    });
    QByteArray out;
    put16(out, 12);
    put16(out, 0);
    put32(out, quint32(16 + groups.size()));
    put32(out, 0);
    put32(out, count);
    out.append(groups);
    return out;
}

// Writes a whole new cmap table with one BMP and one full-range subtable. Subtables of the source
// face are not carried over; only the mappings held in the map survive.
QByteArray writeCharacterMap(const std::map<char32_t, quint16> &map)
{
    const QByteArray bmp = format4(map);
    const QByteArray full = format12(map);
    QByteArray out;
    put16(out, 0);
    put16(out, 4);
    // The subtables follow the 4-byte header and four 8-byte records, so the first starts at 36.
    const quint32 bmpAt = 4 + 4 * 8;
    const quint32 fullAt = bmpAt + quint32(bmp.size());
    // Each key packs platform and encoding, and the records must be in ascending order of that
    // pair. Two records share each subtable, serving readers that look for platform 0 as well as
    // those that look for platform 3.
    const std::pair<quint32, quint32> records[] = {{0x00000003, bmpAt}, {0x00000004, fullAt},
                                                   {0x00030001, bmpAt}, {0x0003000A, fullAt}};
    for (const auto &record : records) {
        put32(out, record.first);
        put32(out, record.second);
    }
    out.append(bmp);
    out.append(full);
    return out;
}

// --- the substitution tables ---------------------------------------------------------------------------------

QList<quint16> coverage(const Reader &r, qint64 at)
{
    QList<quint16> glyphs;
    const quint16 format = r.u16(at);
    if (format == 1) {
        const int count = r.u16(at + 2);
        for (int i = 0; i < count; ++i)
            glyphs.append(r.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        const int count = r.u16(at + 2);
        for (int i = 0; i < count; ++i) {
            const quint32 start = r.u16(at + 4 + 6 * i);
            const quint32 end = r.u16(at + 6 + 6 * i);
            // The counter is wider than a glyph number, so a range ending at 0xFFFF still
            // terminates.
            for (quint32 g = start; g <= end; ++g)
                glyphs.append(quint16(g));
        }
    }
    return glyphs;
}

// What one substitution says about texts: the glyph `to` shows the texts of `from`, in order.
struct Step
{
    QList<quint16> from;
    quint16 to = 0;
};

// Turns one GSUB subtable into steps from source glyphs to a result glyph, without applying
// anything. Offsets inside a subtable count from its own start. Counts are cut to the number of
// covered glyphs, so an array longer than the coverage cannot index past it.
void readSubtable(const Reader &r, int type, qint64 at, QList<Step> &steps, int depth = 0)
{
    const quint16 format = r.u16(at);
    switch (type) {
    case 1: {
        const QList<quint16> covered = coverage(r, at + r.u16(at + 2));
        if (format == 1) {
            const qint16 delta = r.s16(at + 4);
            for (quint16 g : covered)
                steps.append({{g}, quint16((g + delta) & 0xFFFF)});
        } else if (format == 2) {
            const int count = std::min<int>(r.u16(at + 4), int(covered.size()));
            for (int i = 0; i < count; ++i)
                steps.append({{covered.at(i)}, r.u16(at + 6 + 2 * i)});
        }
        break;
    }
    case 2:   // one glyph to several: the first of them carries the text
    case 3: { // alternates: each shows the same text
        const QList<quint16> covered = coverage(r, at + r.u16(at + 2));
        const int count = std::min<int>(r.u16(at + 4), int(covered.size()));
        for (int i = 0; i < count; ++i) {
            const qint64 sequence = at + r.u16(at + 6 + 2 * i);
            const int glyphs = r.u16(sequence);
            for (int k = 0; k < glyphs && (type == 3 || k == 0); ++k)
                steps.append({{covered.at(i)}, r.u16(sequence + 2 + 2 * k)});
        }
        break;
    }
    case 4: {
        const QList<quint16> covered = coverage(r, at + r.u16(at + 2));
        const int sets = std::min<int>(r.u16(at + 4), int(covered.size()));
        for (int i = 0; i < sets; ++i) {
            const qint64 set = at + r.u16(at + 6 + 2 * i);
            const int ligatures = r.u16(set);
            for (int l = 0; l < ligatures; ++l) {
                const qint64 ligature = set + r.u16(set + 2 + 2 * l);
                Step step;
                step.to = r.u16(ligature);
                step.from.append(covered.at(i));
                const int components = r.u16(ligature + 2);
                // The component count includes the first glyph, which comes from the coverage and
                // is not stored again. A count of 3 therefore means two more glyph numbers to
                // read.
                for (int c = 1; c < components; ++c)
                    step.from.append(r.u16(ligature + 4 + 2 * (c - 1)));
                steps.append(step);
            }
        }
        break;
    }
    case 7:
        // An extension subtable only holds the real type and a 32-bit offset to the real subtable.
        // The depth stops an extension that points to another extension, which could otherwise
        // recurse without end.
        if (format == 1 && depth == 0)
            readSubtable(r, r.u16(at + 2), at + r.u32(at + 4), steps, 1);
        break;
    default: // contextual lookups only point at the lookups above, which are read anyway
        break;
    }
}

// Collects the steps of every lookup in the lookup list. Scripts and features are not consulted,
// so a glyph gets its text even if only an optional feature produces it. A face without GSUB gives
// no steps.
QList<Step> readSubstitutions(const QByteArray &gsub)
{
    QList<Step> steps;
    if (gsub.isEmpty())
        return steps;
    const Reader r(gsub);
    const qint64 list = r.u16(8);
    const int lookups = r.u16(list);
    for (int i = 0; i < lookups; ++i) {
        const qint64 lookup = list + r.u16(list + 2 + 2 * i);
        const int type = r.u16(lookup);
        const int subtables = r.u16(lookup + 4);
        for (int s = 0; s < subtables; ++s)
            readSubtable(r, type, lookup + r.u16(lookup + 6 + 2 * s), steps);
    }
    return steps;
}

bool isPresentationForm(char32_t c)
{
    // The second range stops at 0xFEFE because U+FEFF is the byte order mark and not a letter
    // form.
    return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE);
}

// Gives the plain letters behind a presentation form: the lam-alef ligature U+FEFB becomes U+0644
// U+0627. A character in those ranges without a decomposition, such as the ornate parenthesis
// U+FD3E, is returned as it is.
QString letters(char32_t c)
{
    if (isPresentationForm(c)) {
        const QString decomposition = QChar::decomposition(c);
        if (!decomposition.isEmpty())
            return decomposition;
    }
    return QString::fromUcs4(&c, 1);
}

// The text of every glyph: what the character map names directly (a letter before a presentation form), then what
// the substitutions lead to, until nothing more is learnt.
std::vector<QString> glyphTexts(const std::map<char32_t, quint16> &map, const QList<Step> &steps, int glyphCount)
{
    std::vector<QString> texts(size_t(std::max(glyphCount, 1)));
    for (int pass = 0; pass < 2; ++pass) {
        // The map is walked in ascending order and only empty texts are filled, so among several
        // characters of one glyph the lowest code point wins: a space glyph shared by U+0020 and
        // U+00A0 reads as U+0020. Control characters give no text.
        for (const auto &[c, g] : map) {
            if (g < texts.size() && texts[g].isEmpty() && isPresentationForm(c) == (pass == 1) && c >= 0x20)
                texts[g] = letters(c);
        }
    }
    // A glyph that several substitutions lead to takes the shortest text, then the one of the lowest code points
    // (the plain heh rather than the heh goal), so that the answer does not depend on the order of the lookups.
    for (int pass = 0; pass < 16; ++pass) {
        // Results wait here until the pass is over. Writing them straight into texts would let
        // later steps of the same pass build on them, and the outcome would depend on lookup
        // order.
        std::map<quint16, QString> learnt;
        for (const Step &step : steps) {
            if (step.to >= texts.size() || !texts[step.to].isEmpty())
                continue;
            QString text;
            bool complete = true;
            // A ligature needs the text of all its parts. If one is still unknown the step is left
            // for a later pass, so no glyph is given half a word.
            for (quint16 g : step.from) {
                if (g >= texts.size() || texts[g].isEmpty()) {
                    complete = false;
                    break;
                }
                text += texts[g];
            }
            if (!complete)
                continue;
            const auto known = learnt.find(step.to);
            if (known == learnt.end())
                learnt.emplace(step.to, text);
            else if (text.size() < known->second.size() || (text.size() == known->second.size() && text < known->second))
                known->second = text;
        }
        if (learnt.empty())
            break;
        for (const auto &[g, text] : learnt)
            texts[g] = text;
    }
    return texts;
}

// --- the name table ------------------------------------------------------------------------------------------

QByteArray renamed(const QByteArray &name, const QString &family)
{
    const Reader r(name);
    const int count = r.u16(2);
    const qint64 strings = r.u16(4);
    struct Record
    {
        quint16 platform, encoding, language, id;
        QByteArray text;
    };
    QList<Record> records;
    QString style;
    for (int i = 0; i < count; ++i) {
        const qint64 at = 6 + 12 * i;
        Record record{r.u16(at), r.u16(at + 2), r.u16(at + 4), r.u16(at + 6), {}};
        record.text = r.bytes(strings + r.u16(at + 10), r.u16(at + 8));
        if (record.language >= 0x8000) // refers to a language tag of format 1, which is not kept
            continue;
        // The style comes from the Windows subfamily record, whose text is big-endian UTF-16. It
        // is needed to compose the full name: style Bold gives the family followed by Bold, while
        // Regular adds nothing.
        if (record.id == 2 && record.platform == 3 && style.isEmpty()) {
            for (qint64 k = 0; k + 1 < record.text.size(); k += 2)
                style.append(QChar(char16_t((quint8(record.text.at(k)) << 8) | quint8(record.text.at(k + 1)))));
        }
        records.append(record);
    }
    const QString full = style.isEmpty() || style == QLatin1String("Regular") ? family : family + QLatin1Char(' ') + style;
    QByteArray out;
    QByteArray data;
    put16(out, 0);
    put16(out, quint32(records.size()));
    // Strings begin right after the 6-byte header and the 12-byte records, so three records put
    // them at 42. The offset in each record counts from there.
    put16(out, quint32(6 + 12 * records.size()));
    for (Record &record : records) {
        if (record.id == 1 || record.id == 4 || record.id == 16 || record.id == 21) {
            const QString text = record.id == 4 ? full : family;
            // Platform 1 strings have one byte per character; the others are written as big-endian
            // UTF-16.
            if (record.platform == 1) {
                record.text = text.toLatin1();
            } else {
                record.text.clear();
                for (QChar c : text)
                    put16(record.text, c.unicode());
            }
        }
        put16(out, record.platform);
        put16(out, record.encoding);
        put16(out, record.language);
        put16(out, record.id);
        put16(out, quint32(record.text.size()));
        put16(out, quint32(data.size()));
        data.append(record.text);
    }
    // String offsets and lengths are 16-bit fields, so a larger storage area could not be
    // addressed.
    if (data.size() > 0xFFFF)
        throw SeftaError::state(kBadFace);
    out.append(data);
    return out;
}

// --- ToUnicode maps ------------------------------------------------------------------------------------------

QString fromUtf16Hex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t((quint8(bytes.at(i)) << 8) | quint8(bytes.at(i + 1)))));
    return text;
}

QByteArray toUtf16Hex(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        put16(bytes, c.unicode());
    return bytes.toHex().toUpper();
}

} // namespace

QByteArray textMappedFace(const QByteArray &face, const QString &family)
{
    try {
        const QList<Table> tables = readTables(face);
        const QByteArray *cmap = findTable(tables, "cmap");
        const QByteArray *maxp = findTable(tables, "maxp");
        const QByteArray *name = findTable(tables, "name");
        const QByteArray *gsub = findTable(tables, "GSUB");
        if (!cmap || !maxp || !name)
            throw SeftaError::state(kBadFace);
        std::map<char32_t, quint16> map = readCharacterMap(*cmap);
        const int glyphCount = Reader(*maxp).u16(4);
        const std::vector<QString> texts = glyphTexts(map, gsub ? readSubstitutions(*gsub) : QList<Step>(), glyphCount);

        // Marks the glyphs that already have a character before any private point is added. They
        // need no second entry, and the writer can name them by the character they have.
        std::vector<bool> reached(texts.size(), false);
        for (const auto &[c, g] : map) {
            if (g < reached.size())
                reached[g] = true;
        }
        // The n-th glyph of a face with a given text takes the point kept for that text and n, so faces share points.
        PrivateTable &table = privateTable();
        // Held until the end of the try block. The mutex is not recursive, so logicalText must not
        // be called from here on.
        QMutexLocker lock(&table.mutex);
        QHash<QString, int> seen;
        // Glyph 0 is the missing-glyph shape and gets no point.
        for (size_t g = 1; g < texts.size(); ++g) {
            if (reached[g] || texts[g].isEmpty())
                continue;
            // Two glyphs with the same letters, say two contextual forms, get the keys text-0 and
            // text-1 and so two points. A bold face with the same forms asks for the same keys and
            // reuses those points.
            const int occurrence = seen[texts[g]]++;
            const QString key = texts[g] + QChar(0) + QString::number(occurrence);
            char32_t point = table.byKey.value(key, 0);
            if (!point) {
                // Points are dealt out in sequence from 0xE000 as new keys appear. The range holds
                // 6400 of them for all faces together, and running out fails the face.
                point = kFirstPrivate + char32_t(table.byKey.size());
                if (point > kLastPrivate)
                    throw SeftaError::state(kBadFace);
                table.byKey.insert(key, point);
                table.byPoint.insert(point, texts[g]);
            }
            // A face that uses the point itself keeps it; that glyph then stays without text.
            if (map.find(point) == map.end())
                map[point] = quint16(g);
        }

        // The new tables replace data in a second list, so the pointers found earlier still refer
        // to the untouched original while the name table is rebuilt.
        QList<Table> patched = tables;
        for (Table &t : patched) {
            if (t.tag == tagOf("cmap"))
                t.data = writeCharacterMap(map);
            else if (t.tag == tagOf("name"))
                t.data = renamed(*name, family);
        }
        return writeFace(Reader(face).u32(0), patched);
    } catch (const SeftaError &) {
        throw;
    } catch (...) {
        // Other exceptions, such as a failed allocation, are converted so that callers have a
        // single error type to handle.
        throw SeftaError::state(kBadFace);
    }
}

QString logicalText(const QString &mapped)
{
    QString out;
    PrivateTable &table = privateTable();
    QMutexLocker lock(&table.mutex);
    // Iterating over whole code points keeps characters outside the BMP in one piece. The private
    // table is asked first; its texts are already plain letters, so they are not decomposed again.
    for (const char32_t c : mapped.toUcs4()) {
        const auto it = table.byPoint.constFind(c);
        out += it != table.byPoint.cend() ? *it : letters(c);
    }
    return out;
}

QByteArray toUnicodeMap(const QByteArray &cmap)
{
    // Tokens: hex strings, array brackets and words.
    static const QRegularExpression token(QStringLiteral(R"(<([0-9A-Fa-f\s]*)>|(\[)|(\])|([^\s<>\[\]]+))"));
    const QString text = QString::fromLatin1(cmap);
    struct Token
    {
        enum Kind { Hex, Open, Close, Word } kind;
        QByteArray value;
    };
    QList<Token> tokens;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An empty string, written as two angle brackets, captures nothing in group 1, so the
        // leading bracket is tested to keep it a hex token.
        if (m.capturedLength(1) > 0 || m.captured(0).startsWith(QLatin1Char('<'))) {
            QByteArray hex = m.captured(1).toLatin1();
            hex.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
            tokens.append({Token::Hex, hex});
        } else if (!m.captured(2).isEmpty()) {
            tokens.append(Token{Token::Open, QByteArray()});
        } else if (!m.captured(3).isEmpty()) {
            tokens.append(Token{Token::Close, QByteArray()});
        } else {
            tokens.append({Token::Word, m.captured(4).toLatin1()});
        }
    }

    // Sorted by code, so the output is in ascending order. When a code is defined twice, the later
    // definition replaces the earlier one.
    QMap<quint32, QString> entries;
    int codeDigits = 4;
    QByteArray codeSpace;
    // Fetches a token that must be a hex string. A truncated section or an unexpected word ends in
    // an error here, not in misaligned pairs.
    auto hexAt = [&](qsizetype i) -> const QByteArray & {
        if (i >= tokens.size() || tokens.at(i).kind != Token::Hex)
            throw SeftaError::state(kBadMap);
        return tokens.at(i).value;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).kind != Token::Word)
            continue;
        const QByteArray &word = tokens.at(i).value;
        if (word == "begincodespacerange") {
            for (++i; i < tokens.size() && !(tokens.at(i).kind == Token::Word && tokens.at(i).value == "endcodespacerange"); i += 2) {
                const QByteArray &low = hexAt(i);
                codeSpace += '<' + low + "> <" + hexAt(i + 1) + ">\n";
                // The width of the codes written later follows the last code space range read;
                // without one it stays at four digits.
                codeDigits = int(low.size());
            }
        } else if (word == "beginbfchar") {
            for (++i; i < tokens.size() && !(tokens.at(i).kind == Token::Word && tokens.at(i).value == "endbfchar"); i += 2)
                entries.insert(hexAt(i).toUInt(nullptr, 16), fromUtf16Hex(hexAt(i + 1)));
        } else if (word == "beginbfrange") {
            for (++i; i < tokens.size() && !(tokens.at(i).kind == Token::Word && tokens.at(i).value == "endbfrange");) {
                const quint32 low = hexAt(i).toUInt(nullptr, 16);
                const quint32 high = hexAt(i + 1).toUInt(nullptr, 16);
                // Limits one range to 65536 codes, so a corrupt bound cannot fill the map with
                // billions of entries.
                if (high < low || high - low > 0xFFFF)
                    throw SeftaError::state(kBadMap);
                i += 2;
                if (i < tokens.size() && tokens.at(i).kind == Token::Open) {
                    // In the array form each string is the text of the next code: low 3 with three
                    // strings fills codes 3, 4 and 5. The closing bracket ends the list, not the
                    // high bound.
                    quint32 code = low;
                    for (++i; i < tokens.size() && tokens.at(i).kind == Token::Hex; ++i, ++code)
                        entries.insert(code, fromUtf16Hex(tokens.at(i).value));
                    if (i >= tokens.size() || tokens.at(i).kind != Token::Close)
                        throw SeftaError::state(kBadMap);
                    ++i;
                } else {
                    const QString first = fromUtf16Hex(hexAt(i));
                    ++i;
                    if (first.isEmpty())
                        continue;
                    // In the plain form the last unit rises with the code: 0010 to 0012 with 0041
                    // gives A, B and C. Ranges have to be expanded, since neighbouring private
                    // points can stand for unrelated texts and would no longer form a range after
                    // translation.
                    for (quint32 code = low; code <= high; ++code) {
                        QString value = first;
                        value[value.size() - 1] = QChar(char16_t(first.back().unicode() + (code - low)));
                        entries.insert(code, value);
                    }
                }
            }
        }
    }
    if (codeSpace.isEmpty())
        codeSpace = "<0000> <FFFF>\n";

    QByteArray out;
    out += "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
    // Each range was stored with one newline, so counting newlines gives the number of ranges.
    out += QByteArray::number(codeSpace.count('\n')) + " begincodespacerange\n" + codeSpace + "endcodespacerange\n";
    QList<std::pair<quint32, QString>> list;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString value = logicalText(it.value());
        if (!value.isEmpty())
            list.append({it.key(), value});
    }
    // A bfchar block may hold at most 100 entries, so 250 entries are written as blocks of 100,
    // 100 and 50.
    for (qsizetype start = 0; start < list.size(); start += 100) {
        const qsizetype end = std::min<qsizetype>(start + 100, list.size());
        out += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype k = start; k < end; ++k) {
            // Codes are padded to the code space width, because the number of digits tells a
            // reader how many bytes a code has: 0x2A with four digits is written as 002A.
            out += '<' + QByteArray::number(list.at(k).first, 16).toUpper().rightJustified(codeDigits, '0') + "> <"
                 + toUtf16Hex(list.at(k).second) + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

} // namespace SeftaPdfFontText
