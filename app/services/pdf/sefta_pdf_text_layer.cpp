// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/sefta_pdf_text_layer.h"

#include "services/pdf/sefta_pdf_fonts.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QGlyphRun>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace SeftaPdfTextLayer {

namespace {

// Outlines are compared at this pixel size.
constexpr qreal kProbeSize = 100;

QString fromHex(const QByteArray &hex)
{
    QString out;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        out.append(QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16))));
    return out;
}

QByteArray toHex(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

QByteArray hexCode(int code)
{
    return '<' + QByteArray::number(code, 16).rightJustified(4, '0').toUpper() + '>';
}

QByteArray bytesOf(QPDFObjectHandle stream)
{
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
}

bool isPresentationForm(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// A text of several letters (no marks, no kashida, no blank): read letter by letter, each in a box of its own.
bool isLetters(const QString &text)
{
    return text.size() > 1 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Letter_Other; });
}

// How far apart two outlines are: the largest distance between their corresponding points, or infinity when they are
// not made of the same elements. The embedded copy of a glyph is the original redrawn in whole font units, so its
// points lie up to about half a pixel from the original's at the probe size; distinct glyphs lie tens of pixels apart.
double outlineDistance(const QPainterPath &a, const QPainterPath &b)
{
    if (a.elementCount() != b.elementCount() || a.isEmpty())
        return std::numeric_limits<double>::infinity();
    double out = 0;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element x = a.elementAt(i), y = b.elementAt(i);
        if (x.type != y.type)
            return std::numeric_limits<double>::infinity();
        out = std::max({out, std::abs(x.x - y.x), std::abs(x.y - y.y)});
    }
    return out;
}

// The farthest two outlines may lie apart and still be the same glyph (2 % of the em).
constexpr double kSameGlyph = 2.0;

bool samePath(const QPainterPath &a, const QPainterPath &b)
{
    return outlineDistance(a, b) < kSameGlyph;
}

// A glyph the bundled fonts draw in context for several letters while no character of the font's map names it.
struct ContextGlyph
{
    QPainterPath outline;
    QString letters;
    // The glyph has no width of its own and is drawn on the origin of the glyph before it (the alef of lam-alef on
    // its lam): its letters take that glyph's box.
    bool previousBox = false;
};

// The glyphs a character of the font's map names (Latin, Arabic and the presentation forms).
QSet<quint32> mappedGlyphs(const QRawFont &font)
{
    QString all;
    for (const auto &[first, last] : {std::pair{0x0020, 0x024F}, {0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
                                      {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}) {
        for (int u = first; u <= last; ++u)
            all.append(QChar(char16_t(u)));
    }
    QSet<quint32> out;
    for (const quint32 glyph : font.glyphIndexesForString(all)) {
        if (glyph != 0)
            out.insert(glyph);
    }
    return out;
}

struct Shaped
{
    QRawFont font;
    QList<quint32> glyphs;
};

Shaped shapeArabic(const QString &text, const QFont &font, const QString &family)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Shaped out;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        if (run.rawFont().familyName() != family)
            continue;
        out.font = run.rawFont();
        out.glyphs += run.glyphIndexes();
    }
    return out;
}

// Shapes lam with each alef, alone and after a joining letter, and the name of God in its usual places, in one of the
// bundled fonts, and keeps the glyphs that no character of the font's map names.
QList<ContextGlyph> contextGlyphsOf(bool bold)
{
    QList<ContextGlyph> out;
    QFont font = SeftaPdfFonts::font(12, bold);
    font.setPixelSize(int(kProbeSize));
    const QString family = SeftaPdfFonts::arabicFamily();
    auto remember = [&out](const QPainterPath &outline, const QString &letters, bool previousBox) {
        if (outline.isEmpty())
            return;
        for (const ContextGlyph &known : std::as_const(out)) {
            if (samePath(known.outline, outline))
                return;
        }
        out.append({outline, letters, previousBox});
    };
    const QString lam = QStringLiteral("\u0644");
    for (const QChar alef : {QChar(0x0627), QChar(0x0623), QChar(0x0625), QChar(0x0622)}) {
        for (const QString &before : {QString(), QStringLiteral("\u0628")}) {
            Shaped shaped = shapeArabic(before + lam + alef, font, family);
            if (!shaped.font.isValid())
                continue;
            shaped.font.setPixelSize(kProbeSize);
            const QSet<quint32> mapped = mappedGlyphs(shaped.font);
            const QList<QPointF> advances = shaped.font.advancesForGlyphIndexes(shaped.glyphs);
            // The lam's glyph carries the pair's width and is the same for every alef; the alef's glyph has no width
            // and tells which alef it is. So the alef's glyph reads as both letters, in the lam's box.
            for (qsizetype i = 0; i < shaped.glyphs.size(); ++i) {
                if (!mapped.contains(shaped.glyphs.at(i)) && std::abs(advances.value(i).x()) < 0.01)
                    remember(shaped.font.pathForGlyph(shaped.glyphs.at(i)), lam + alef, true);
            }
        }
    }
    for (const QString &text : {QStringLiteral("الله"), QStringLiteral("لله"), QStringLiteral("بالله"), QStringLiteral("والله")}) {
        Shaped shaped = shapeArabic(text, font, family);
        if (!shaped.font.isValid())
            continue;
        shaped.font.setPixelSize(kProbeSize);
        const QSet<quint32> mapped = mappedGlyphs(shaped.font);
        QList<quint32> unmapped;
        for (const quint32 glyph : std::as_const(shaped.glyphs)) {
            if (!mapped.contains(glyph))
                unmapped.append(glyph);
        }
        // One glyph for lam, lam and heh; the alef before it (and any letter before that) keeps its own glyph.
        if (unmapped.size() == 1)
            remember(shaped.font.pathForGlyph(unmapped.first()), QStringLiteral("لله"), false);
    }
    return out;
}

const QList<ContextGlyph> &contextGlyphs()
{
    static QList<ContextGlyph> glyphs;
    static std::once_flag once;
    std::call_once(once, [] { glyphs = contextGlyphsOf(false) + contextGlyphsOf(true); });
    return glyphs;
}

int glyphCount(const QRawFont &font)
{
    const QByteArray maxp = font.fontTable("maxp");
    return maxp.size() >= 6 ? qFromBigEndian<quint16>(maxp.constData() + 4) : 0;
}

double numberOf(QPDFObjectHandle value, double fallback)
{
    return value.isNumber() ? value.getNumericValue() : fallback;
}

// A composite font of the pages, with what is needed to mend its text.
struct Font
{
    QPDFObjectHandle type0;
    QPDFObjectHandle cidFont;
    QHash<int, QString> toUnicode;
    QHash<int, QString> carriers;     // code -> the letters its glyph stands for (the code itself reads as nothing)
    QSet<int> previousBox;            // carriers that take the box of the glyph drawn before them
    QHash<int, double> widths;        // code -> width in thousandths of the font size
    double defaultWidth = 1000;
    int glyphs = 0;
    int nextCode = 0;
    std::map<std::pair<QString, qint64>, int> letterCodes;   // (letter, width in millionths) -> an added code
    QList<std::pair<int, double>> addedWidths;
    QHash<int, QString> added;

    double width(int code) const { return widths.value(code, defaultWidth); }

    // An added code that draws nothing (the empty glyph) and reads as one letter, this wide.
    int letterCode(const QString &letter, double width)
    {
        const std::pair<QString, qint64> key{letter, qint64(std::llround(width * 1000))};
        const auto it = letterCodes.find(key);
        if (it != letterCodes.end())
            return it->second;
        const int code = nextCode++;
        letterCodes.emplace(key, code);
        addedWidths.append({code, width});
        added.insert(code, letter);
        return code;
    }
};

void readWidths(Font &font)
{
    font.defaultWidth = numberOf(font.cidFont.getKey("/DW"), 1000);
    QPDFObjectHandle w = font.cidFont.getKey("/W");
    if (!w.isArray())
        return;
    const int n = w.getArrayNItems();
    for (int i = 0; i < n;) {
        QPDFObjectHandle first = w.getArrayItem(i);
        if (!first.isInteger())
            break;
        QPDFObjectHandle next = w.getArrayItem(i + 1);
        if (next.isArray()) {
            const int start = int(first.getIntValue());
            for (int k = 0; k < next.getArrayNItems(); ++k)
                font.widths.insert(start + k, numberOf(next.getArrayItem(k), font.defaultWidth));
            i += 2;
        } else if (next.isInteger() && i + 2 < n) {
            const int start = int(first.getIntValue());
            const int end = std::min<int>(int(next.getIntValue()), start + 0xFFFF);
            const double value = numberOf(w.getArrayItem(i + 2), font.defaultWidth);
            for (int code = start; code <= end; ++code)
                font.widths.insert(code, value);
            i += 3;
        } else {
            break;
        }
    }
}

// Reads a composite font of two-byte glyph codes and finds the codes whose glyphs stand for several letters. Returns
// nothing for a font of any other kind.
std::unique_ptr<Font> readFont(QPDFObjectHandle type0)
{
    if (!type0.isDictionary() || !type0.getKey("/Subtype").isNameAndEquals("/Type0")
        || !type0.getKey("/Encoding").isNameAndEquals("/Identity-H"))
        return nullptr;
    QPDFObjectHandle toUnicode = type0.getKey("/ToUnicode");
    QPDFObjectHandle descendants = type0.getKey("/DescendantFonts");
    if (!toUnicode.isStream() || !descendants.isArray() || descendants.getArrayNItems() != 1)
        return nullptr;
    auto font = std::make_unique<Font>();
    font->type0 = type0;
    font->cidFont = descendants.getArrayItem(0);
    if (!font->cidFont.isDictionary() || !font->cidFont.getKey("/Subtype").isNameAndEquals("/CIDFontType2"))
        return nullptr;
    QPDFObjectHandle map = font->cidFont.getKey("/CIDToGIDMap");
    if (!(map.isNull() || map.isNameAndEquals("/Identity") || map.isStream()))
        return nullptr;
    font->toUnicode = parseToUnicode(bytesOf(toUnicode));
    readWidths(*font);

    for (auto it = font->toUnicode.begin(); it != font->toUnicode.end();) {
        const QString letters = lettersOf(it.value());
        if (isLetters(letters) && letters != it.value()) {
            font->carriers.insert(it.key(), letters);
            it = font->toUnicode.erase(it);
        } else {
            it.value() = letters;
            ++it;
        }
    }

    int maxCode = 0;
    for (auto it = font->toUnicode.cbegin(); it != font->toUnicode.cend(); ++it)
        maxCode = std::max(maxCode, it.key());
    for (auto it = font->widths.cbegin(); it != font->widths.cend(); ++it)
        maxCode = std::max(maxCode, it.key());

    QPDFObjectHandle file = font->cidFont.getKey("/FontDescriptor").getKey("/FontFile2");
    if (file.isStream()) {
        const QRawFont subset(bytesOf(file), kProbeSize, QFont::PreferNoHinting);
        if (subset.isValid()) {
            font->glyphs = glyphCount(subset);
            // With an identity map the code is the glyph; a stored map says which glyph each code draws.
            QByteArray gids;
            if (map.isStream())
                gids = bytesOf(map);
            const int codes = map.isStream() ? int(gids.size() / 2) : font->glyphs;
            // Codes past the font's glyphs: the letters added here before. A font is mended once.
            if (codes > font->glyphs)
                return nullptr;
            for (int code = 1; code < codes; ++code) {
                const QString text = font->toUnicode.value(code);
                if (font->carriers.contains(code) || (!text.isEmpty() && text != QStringLiteral("\u0000")))
                    continue;
                const quint32 glyph = map.isStream() ? qFromBigEndian<quint16>(gids.constData() + 2 * code) : quint32(code);
                if (glyph == 0 || int(glyph) >= font->glyphs)
                    continue;
                const QPainterPath outline = subset.pathForGlyph(glyph);
                const ContextGlyph *best = nullptr;
                double bestDistance = kSameGlyph;
                for (const ContextGlyph &g : contextGlyphs()) {
                    const double distance = outlineDistance(g.outline, outline);
                    if (distance < bestDistance) {
                        best = &g;
                        bestDistance = distance;
                    }
                }
                if (best) {
                    font->toUnicode.remove(code);
                    font->carriers.insert(code, best->letters);
                    if (best->previousBox)
                        font->previousBox.insert(code);
                }
            }
            maxCode = std::max(maxCode, codes - 1);
        }
    }
    font->nextCode = std::max(maxCode, font->glyphs - 1) + 1;
    return font;
}

// Passes a page's content through and, after each glyph that stands for several letters, draws those letters as
// invisible text, each in its share of the glyph's box, from the box's right edge. The text line's start is where
// it was before, so the writer's next relative move lands where it meant to.
class LetterFilter : public QPDFObjectHandle::TokenFilter
{
public:
    explicit LetterFilter(std::map<std::string, Font *> fonts) : m_fonts(std::move(fonts)) {}

    void handleToken(const QPDFTokenizer::Token &token) override
    {
        writeToken(token);
        switch (token.getType()) {
        case QPDFTokenizer::tt_space:
        case QPDFTokenizer::tt_comment:
            return;
        case QPDFTokenizer::tt_word:
            handleOperator(token.getValue());
            m_operands.clear();
            return;
        default:
            m_operands.push_back(token);
        }
    }

private:
    double operand(size_t i, double fallback) const
    {
        if (i >= m_operands.size())
            return fallback;
        const QPDFTokenizer::Token &t = m_operands.at(i);
        if (t.getType() != QPDFTokenizer::tt_integer && t.getType() != QPDFTokenizer::tt_real)
            return fallback;
        bool ok = false;
        const double v = QByteArray::fromStdString(t.getValue()).toDouble(&ok);
        return ok ? v : fallback;
    }

    void handleOperator(const std::string &op)
    {
        if (op == "BT") {
            m_lastCode = -1;
        } else if (op == "Tf" && m_operands.size() == 2 && m_operands.at(0).getType() == QPDFTokenizer::tt_name) {
            const auto it = m_fonts.find(m_operands.at(0).getValue());
            m_font = it == m_fonts.end() ? nullptr : it->second;
            m_size = operand(1, 0);
            m_lastCode = -1;
        } else if (op == "Tz") {
            m_scale = operand(0, 100) / 100;
        } else if (op == "Tr") {
            m_render = int(operand(0, 0));
        } else if (op == "Td") {
            m_moved = std::abs(operand(0, 1)) > 1e-6 || std::abs(operand(1, 1)) > 1e-6;
        } else if (op == "Tj") {
            showGlyph();
        } else if (op == "TJ" || op == "'" || op == "\"" || op == "ET" || op == "Tm" || op == "T*" || op == "TD") {
            m_lastCode = -1;
        }
    }

    void showGlyph()
    {
        int code = -1;
        if (m_operands.size() == 1 && m_operands.front().getType() == QPDFTokenizer::tt_string) {
            const std::string &bytes = m_operands.front().getValue();
            if (bytes.size() == 2)
                code = (uchar(bytes[0]) << 8) | uchar(bytes[1]);
        }
        const int previous = m_lastCode;
        m_lastCode = code;
        if (code < 0 || !m_font || m_size <= 0 || !m_font->carriers.contains(code))
            return;
        const QString letters = m_font->carriers.value(code);
        double width = m_font->width(code);
        if (m_font->previousBox.contains(code) && previous >= 0 && !m_moved)
            width = m_font->width(previous);
        if (width <= 0 || letters.isEmpty())
            return;
        const qsizetype k = letters.size();
        const double share = width / double(k);
        const double step = share / 1000.0 * m_size * m_scale;
        std::string out = "\n3 Tr\n";
        for (qsizetype i = 0; i < k; ++i) {
            const double move = i == 0 ? double(k - 1) * step : -step;
            const int letterCode = m_font->letterCode(QString(letters.at(i)), share);
            out += QByteArray::number(move, 'f', 4).toStdString() + " 0 Td " + hexCode(letterCode).toStdString() + " Tj\n";
        }
        out += std::to_string(m_render) + " Tr\n";
        write(out);
    }

    std::map<std::string, Font *> m_fonts;
    std::vector<QPDFTokenizer::Token> m_operands;
    Font *m_font = nullptr;
    double m_size = 0;
    double m_scale = 1;
    int m_render = 0;
    bool m_moved = true;
    int m_lastCode = -1;
};

void writeFont(Font &font)
{
    font.toUnicode.insert(font.added);
    font.type0.getKey("/ToUnicode").replaceStreamData(writeToUnicode(font.toUnicode).toStdString(),
                                                     QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    if (font.addedWidths.isEmpty())
        return;
    QPDFObjectHandle w = font.cidFont.getKey("/W");
    if (!w.isArray()) {
        w = QPDFObjectHandle::newArray();
        font.cidFont.replaceKey("/W", w);
    }
    for (const auto &[code, width] : std::as_const(font.addedWidths)) {
        w.appendItem(QPDFObjectHandle::newInteger(code));
        QPDFObjectHandle one = QPDFObjectHandle::newArray();
        one.appendItem(QPDFObjectHandle::newReal(width, 3));
        w.appendItem(one);
    }
    // The added codes draw the empty glyph: every earlier code keeps the glyph it drew.
    QPDFObjectHandle map = font.cidFont.getKey("/CIDToGIDMap");
    QByteArray gids;
    if (map.isStream()) {
        gids = bytesOf(map);
    } else {
        for (int code = 0; code < font.glyphs; ++code) {
            gids.append(char(code >> 8));
            gids.append(char(code & 0xFF));
        }
    }
    gids.resize(qsizetype(font.nextCode) * 2, '\0');
    QPDF *owner = font.cidFont.getOwningQPDF();
    if (!owner)
        return;
    font.cidFont.replaceKey("/CIDToGIDMap", owner->newStream(gids.toStdString()));
}

} // namespace

QHash<int, QString> parseToUnicode(const QByteArray &cmap)
{
    QHash<int, QString> map;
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
            tokens << (tm.captured(0).startsWith(QLatin1Char('<')) ? tm.captured(1) : tm.captured(0));
        }
        for (qsizetype i = 0; i < tokens.size();) {
            if (!range) {
                if (i + 1 >= tokens.size())
                    break;
                map.insert(tokens.at(i).toInt(nullptr, 16), fromHex(tokens.at(i + 1).toLatin1()));
                i += 2;
                continue;
            }
            if (i + 2 >= tokens.size())
                break;
            const int first = tokens.at(i).toInt(nullptr, 16);
            const int last = std::min(tokens.at(i + 1).toInt(nullptr, 16), first + 0xFFFF);
            if (tokens.at(i + 2) == QLatin1String("[")) {
                qsizetype j = i + 3;
                for (int code = first; j < tokens.size() && tokens.at(j) != QLatin1String("]"); ++j, ++code) {
                    if (code <= last)
                        map.insert(code, fromHex(tokens.at(j).toLatin1()));
                }
                i = j + 1;
            } else {
                // One destination that counts up with the codes.
                QString dest = fromHex(tokens.at(i + 2).toLatin1());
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

QByteArray writeToUnicode(const QHash<int, QString> &map)
{
    QList<int> codes = map.keys();
    std::sort(codes.begin(), codes.end());
    codes.removeIf([&map](int code) { return map.value(code).isEmpty(); });
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (qsizetype start = 0; start < codes.size(); start += 100) {
        const qsizetype end = std::min<qsizetype>(codes.size(), start + 100);
        out += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype i = start; i < end; ++i)
            out += hexCode(codes.at(i)) + " <" + toHex(map.value(codes.at(i))) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QString lettersOf(const QString &text)
{
    if (text.size() != 1 || !isPresentationForm(text.at(0)))
        return text;
    const QChar c = text.at(0);
    switch (c.decompositionTag()) {
    case QChar::Initial:
    case QChar::Medial:
    case QChar::Final:
    case QChar::Isolated: {
        const QString letters = c.decomposition();
        // The isolated forms of the vowel marks stand on a blank: they are kept as they are.
        return letters.contains(QLatin1Char(' ')) ? text : letters;
    }
    default:
        return text;
    }
}

void mend(QPDF &pdf)
{
    std::map<QPDFObjGen, std::unique_ptr<Font>> fonts;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        if (!resources.isDictionary() || !resources.getKey("/Font").isDictionary())
            continue;
        QPDFObjectHandle fontDict = resources.getKey("/Font");
        std::map<std::string, Font *> byName;
        for (const std::string &name : fontDict.getKeys()) {
            QPDFObjectHandle font = fontDict.getKey(name);
            const QPDFObjGen id = font.getObjGen();
            auto it = fonts.find(id);
            if (it == fonts.end() || !font.isIndirect()) {
                std::unique_ptr<Font> read = readFont(font);
                if (!read)
                    continue;
                it = fonts.emplace(font.isIndirect() ? id : QPDFObjGen(-int(fonts.size()) - 1, 0), std::move(read)).first;
            }
            byName.emplace(name, it->second.get());
        }
        const bool anyCarrier = std::any_of(byName.cbegin(), byName.cend(),
                                            [](const auto &entry) { return !entry.second->carriers.isEmpty(); });
        if (!anyCarrier)
            continue;
        LetterFilter filter(byName);
        std::string content;
        Pl_String out("sefta letters", nullptr, content);
        page.filterContents(&filter, &out);
        page.getObjectHandle().replaceKey("/Contents", pdf.newStream(content));
    }
    for (auto &[id, font] : fonts)
        writeFont(*font);
}

} // namespace SeftaPdfTextLayer
