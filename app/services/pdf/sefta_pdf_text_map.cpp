// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/sefta_pdf_text_map.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace SeftaPdfTextMap {

namespace {

// Reads UTF-16 code units of four hex digits each, so "06440627" gives the two characters U+0644
// and U+0627. Fewer than four digits left at the end are dropped, and empty input gives an empty
// string.
QString fromHex(const QByteArray &hex)
{
    QString out;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        out.append(QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16))));
    return out;
}

// The reverse of fromHex(): four uppercase digits per UTF-16 unit, so a character outside the
// basic plane comes out as its surrogate pair, eight digits long.
QByteArray toHex(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

} // namespace

QHash<int, QString> parse(const QByteArray &cmap)
{
    QHash<int, QString> map;
    // The back-reference ties each section to its own kind of end, and the dot has to match line
    // breaks because a section spans several lines.
    static const QRegularExpression section(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression token(QStringLiteral("<([0-9A-Fa-f]*)>|\\[|\\]"));
    const QString text = QString::fromLatin1(cmap);
    for (auto it = section.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool range = m.captured(1) == QLatin1String("bfrange");
        QList<QString> tokens;
        for (auto t = token.globalMatch(m.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch tm = t.next();
            // Hex tokens are stored without their angle brackets, so a stored "[" or "]" can only
            // be an array's bracket.
            tokens << (tm.captured(0).startsWith(QLatin1Char('<')) ? tm.captured(1) : tm.captured(0));
        }
        for (qsizetype i = 0; i < tokens.size();) {
            if (!range) {
                // An entry cut short ends this section; the entries already read stay in the map.
                if (i + 1 >= tokens.size())
                    break;
                map.insert(tokens.at(i).toInt(nullptr, 16), fromHex(tokens.at(i + 1).toLatin1()));
                i += 2;
                continue;
            }
            if (i + 2 >= tokens.size())
                break;
            const int first = tokens.at(i).toInt(nullptr, 16);
            const int last = tokens.at(i + 1).toInt(nullptr, 16);
            if (tokens.at(i + 2) == QLatin1String("[")) {
                qsizetype j = i + 3;
                // Codes past the range's last are not stored, but the walk still goes on to the
                // closing bracket so that the next entry starts right after it.
                for (int code = first; j < tokens.size() && tokens.at(j) != QLatin1String("]"); ++j, ++code)
                    if (code <= last)
                        map.insert(code, fromHex(tokens.at(j).toLatin1()));
                i = j + 1;
            } else {
                // One destination that counts up with the codes.
                QString dest = fromHex(tokens.at(i + 2).toLatin1());
                // <0010> <0012> <0041> maps 16 to A, 17 to B and 18 to C. Only the last UTF-16
                // unit counts up; the units before it stay the same. An empty destination maps
                // nothing.
                for (int code = first; code <= last && !dest.isEmpty(); ++code) {
                    map.insert(code, dest);
                    dest.back() = QChar(char16_t(dest.back().unicode() + 1));
                }
                i += 3;
            }
        }
    }
    return map;
}

QByteArray write(const QHash<int, QString> &map)
{
    // A QHash has no fixed order, so sorting makes equal maps give equal bytes.
    QList<int> codes = map.keys();
    std::sort(codes.begin(), codes.end());
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap section may hold at most 100 entries, so 250 codes become sections of 100, 100 and
    // 50. An empty map writes no section.
    for (qsizetype start = 0; start < codes.size(); start += 100) {
        const qsizetype end = std::min<qsizetype>(codes.size(), start + 100);
        out += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype i = start; i < end; ++i)
            out += '<' + QByteArray::number(codes.at(i), 16).rightJustified(4, '0').toUpper() + "> <" +
                   toHex(map.value(codes.at(i))) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QString letters(const QString &text)
{
    // Text of several characters is already spelled out and is left alone.
    if (text.size() != 1)
        return text;
    const QChar c = text.at(0);
    const ushort u = c.unicode();
    const bool presentation = (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
    if (!presentation)
        return text;
    // The tag decides, as these blocks also hold characters that are no joined form, such as the
    // ornate parenthesis U+FD3E, which stays itself. A ligature gives several letters: U+FEFB
    // becomes lam and alef.
    switch (c.decompositionTag()) {
    case QChar::Initial:
    case QChar::Medial:
    case QChar::Final:
    case QChar::Isolated:
        return c.decomposition();
    default:
        return text;
    }
}

void mend(QPDF &pdf)
{
    // Handles refer to the document's own objects, so changing one through this copy changes the
    // PDF.
    for (QPDFObjectHandle font : pdf.getAllObjects()) {
        if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0"))
            continue;
        // A missing key comes back as a null object, which fails the type checks below, so such a
        // font is skipped.
        QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (!toUnicode.isStream() || !descendants.isArray() || descendants.getArrayNItems() < 1)
            continue;
        const std::shared_ptr<Buffer> cmapData = toUnicode.getStreamData(qpdf_dl_generalized);
        QHash<int, QString> map = parse(QByteArray(reinterpret_cast<const char *>(cmapData->getBuffer()),
                                                   qsizetype(cmapData->getSize())));
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = letters(it.value());
        // The new data is plain text, so the old filter and its parameters are replaced by null;
        // otherwise readers would try to decompress it.
        toUnicode.replaceStreamData(write(map).toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
}

} // namespace SeftaPdfTextMap
