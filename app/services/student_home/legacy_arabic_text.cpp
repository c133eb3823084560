/*
 * Turns Arabic text that was garbled by a wrong code page back into readable text. repair makes
 * text of a JSON value and, as long as looksDamaged finds marks, passes it to
 * decodeWindows1256AsUtf8, which maps characters to bytes through byteOf and decodes them. When a
 * decode fails, the text reached so far is kept.
 */
#include "services/student_home/legacy_arabic_text.h"

#include <QByteArray>
#include <QHash>
#include <QStringDecoder>

#include <array>

namespace LegacyArabicText {

namespace {

// The characters of the Windows-1256 bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> kUpperHalf{
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7, 0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// The reverse of kUpperHalf, built once on first use. Entry i stands for byte 0x80 + i: ط (0x0637)
// is entry 88, so it maps to 0xD8.
const QHash<char32_t, char> &byteOf()
{
    static const QHash<char32_t, char> map = [] {
        QHash<char32_t, char> m;
        for (int i = 0; i < 128; ++i)
            m.insert(kUpperHalf[size_t(i)], char(0x80 + i));
        return m;
    }();
    return map;
}

// ط and ظ are what the bytes D8 and D9, which begin the basic Arabic letters in UTF-8, turn into.
constexpr std::array<char16_t, 10> kMarkers{u'\u0637', u'\u0638', u'\u0622', u'\u00E2', u'\u00C3',
                                            u'\u00A9', u'\u20AC', u'\u2122', u'\u0153', u'\u0691'};

} // namespace

bool looksDamaged(const QString &text)
{
    // This counts different markers, not occurrences: a word with three ط scores 1 and is not
    // flagged by the count.
    int found = 0;
    for (const char16_t marker : kMarkers)
        if (text.contains(QChar(marker)))
            ++found;
    if (found >= 2)
        return true;
    // The pairs catch short texts holding a single marker: they are the damaged forms of ا (D8 A7)
    // and ل (D9 84).
    return text.contains(QStringView(u"\u0637\u00A7")) || text.contains(QStringView(u"\u0638\u201E"));
}

std::optional<QString> decodeWindows1256AsUtf8(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c <= 0x7F) {
            bytes.append(char(c));
            continue;
        }
        const auto it = byteOf().constFind(c);
        if (it == byteOf().constEnd())
            return std::nullopt;
        bytes.append(*it);
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it for more input.
    // Assigning to a QString runs the decoding, so hasError has to be asked afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString repair(const QJsonValue &value, const QString &fallback)
{
    QString text;
    if (value.isUndefined() || value.isNull())
        text = fallback;
    else if (value.isString())
        text = value.toString();
    else if (value.isDouble()) {
        const double d = value.toDouble();
        text = d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    } else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        text = value.toVariant().toString();
    text = text.trimmed();
    if (text.isEmpty())
        return text;
    // Each pass undoes one layer: "ط§" becomes the bytes D8 A7, which decode to "ا", and the next
    // check ends the loop.
    for (int pass = 0; pass < 3; ++pass) {
        if (!looksDamaged(text))
            break;
        const std::optional<QString> decoded = decodeWindows1256AsUtf8(text);
        if (!decoded || *decoded == text)
            break;
        text = *decoded;
    }
    return text;
}

} // namespace LegacyArabicText
