#include "services/students/class_list_xlsx_reader.h"

#include "core/sefta_error.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kDamaged = QStringLiteral("ملف Excel تالف أو غير مكتمل");
const QString kNotXlsx = QStringLiteral("الملف ليس مصنف Excel بصيغة xlsx");
const QString kLegacyOrLocked =
    QStringLiteral("الملف بصيغة Excel القديمة (xls) أو محمي بكلمة مرور؛ احفظه بصيغة xlsx دون كلمة مرور ثم أعد المحاولة");
const QString kEmpty = QStringLiteral("الملف فارغ");
const QString kTooLarge = QStringLiteral("محتوى ملف Excel كبير جداً");
const QString kNoSheets = QStringLiteral("لا يحتوي ملف Excel على أي ورقة عمل");

// The folder part of a package path ("xl/workbook.xml" -> "xl/").
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Resolves a relationship target against the folder of its source part; "/x" is from the package root.
QString resolvePart(const QString &folder, const QString &target)
{
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + target;
    QStringList out;
    for (const QString &segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(segment);
    }
    return out.join(QLatin1Char('/'));
}

// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
QString relationshipsOf(const QString &part)
{
    const QString folder = folderOf(part);
    return folder + QLatin1String("_rels/") + part.mid(folder.size()) + QLatin1String(".rels");
}

// SpreadsheetML escapes characters that XML cannot carry as "_xHHHH_".
QString decodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x')
            && text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

struct Relationship
{
    QString type;
    QString target;
};

QHash<QString, Relationship> parseRelationships(const QByteArray &xml)
{
    QHash<QString, Relationship> rels;
    if (xml.isEmpty())
        return rels;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = reader.attributes();
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
        }
    }
    if (reader.hasError())
        throw SeftaError::format(kDamaged);
    return rels;
}

bool typeEndsWith(const QString &type, const char *suffix)
{
    return type.endsWith(QLatin1String(suffix));
}

// The text of a string item (<si> or <is>): every <t> joined, the phonetic runs (<rPh>) left out. The reader
// stands on the item's start element and ends on its end element.
QString readStringItem(QXmlStreamReader &reader)
{
    QString text;
    int phoneticDepth = 0;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("rPh")) {
                ++phoneticDepth;
            } else if (reader.name() == QLatin1String("t")) {
                const QString part = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end element
                if (phoneticDepth == 0)
                    text += part;
            }
        } else if (reader.isEndElement()) {
            --depth;
            if (reader.name() == QLatin1String("rPh"))
                --phoneticDepth;
        }
    }
    return decodeEscapes(text);
}

// Column number of a cell reference ("C12" -> 3), 0 when it has none.
int columnOf(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        column = column * 26 + (u - u'A' + 1);
        if (column > 16384)
            return 0;
    }
    return column;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A number format code shows a date or time when, outside quoted text, escapes and [..] sections, it has day,
// year, hour or second codes (or month codes without digit placeholders).
bool isDateFormatCode(const QString &code)
{
    QString bare;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            ++bracket;
        } else if (c == QLatin1Char(']')) {
            bracket = std::max(0, bracket - 1);
        } else if (bracket == 0) {
            bare.append(c.toLower());
        }
    }
    if (bare.contains(QLatin1Char('d')) || bare.contains(QLatin1Char('y')) || bare.contains(QLatin1Char('h'))
        || bare.contains(QLatin1Char('s')))
        return true;
    return bare.contains(QLatin1Char('m')) && !bare.contains(QLatin1Char('0')) && !bare.contains(QLatin1Char('#'));
}

QString numberText(const QString &value)
{
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return value.trimmed();
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

QString dateText(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return QString();
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = qint64(std::llround((serial - double(days)) * 86400.0));
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = epoch.addDays(days);
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds))).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

ClassListXlsxReader::ClassListXlsxReader(const QByteArray &bytes) : m_bytes(bytes)
{
    if (m_bytes.isEmpty())
        throw SeftaError::format(kEmpty);
    if (m_bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        throw SeftaError::format(kLegacyOrLocked);
    if (!m_bytes.startsWith("PK"))
        throw SeftaError::format(kNotXlsx);

    m_buffer = std::make_unique<QBuffer>(&m_bytes);
    m_buffer->open(QIODevice::ReadOnly);
    m_zip = std::make_unique<QuaZip>(m_buffer.get());
    if (!m_zip->open(QuaZip::mdUnzip))
        throw SeftaError::format(kDamaged);

    QString workbookPath = QStringLiteral("xl/workbook.xml");
    const QByteArray packageRels = readPart(QStringLiteral("_rels/.rels"), false);
    if (!packageRels.isEmpty()) {
        for (const Relationship &rel : parseRelationships(packageRels)) {
            if (typeEndsWith(rel.type, "/officeDocument")) {
                workbookPath = resolvePart(QString(), rel.target);
                break;
            }
        }
    }
    readWorkbook(workbookPath);
}

ClassListXlsxReader::~ClassListXlsxReader()
{
    if (m_zip)
        m_zip->close();
}

QByteArray ClassListXlsxReader::readPart(const QString &path, bool required) const
{
    if (!m_zip->setCurrentFile(path) && !m_zip->setCurrentFile(path, QuaZip::csInsensitive)) {
        if (required)
            throw SeftaError::format(kNotXlsx);
        return QByteArray();
    }
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info))
        throw SeftaError::format(kDamaged);
    if (info.uncompressedSize > quint64(maxPartSize))
        throw SeftaError::format(kTooLarge);
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly))
        throw SeftaError::format(kDamaged);
    const QByteArray data = file.read(maxPartSize + 1);
    const bool atEnd = file.atEnd();
    file.close();
    if (data.size() > maxPartSize)
        throw SeftaError::format(kTooLarge);
    if (!atEnd || file.getZipError() != UNZ_OK)
        throw SeftaError::format(kDamaged);
    return data;
}

void ClassListXlsxReader::readWorkbook(const QString &workbookPath)
{
    const QByteArray xml = readPart(workbookPath, true);
    struct SheetEntry
    {
        QString name;
        QString relationshipId;
    };
    QList<SheetEntry> sheets;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("workbookPr")) {
            const QStringView v = a.value(QLatin1String("date1904"));
            m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (reader.name() == QLatin1String("sheet")) {
            QString id;
            for (const QXmlStreamAttribute &attr : a) {
                if (attr.name() == QLatin1String("id") && !attr.namespaceUri().isEmpty())
                    id = attr.value().toString();
            }
            sheets.append({a.value(QLatin1String("name")).toString(), id});
        }
    }
    if (reader.hasError())
        throw SeftaError::format(kDamaged);

    const QString folder = folderOf(workbookPath);
    const QHash<QString, Relationship> rels = parseRelationships(readPart(relationshipsOf(workbookPath), false));
    for (const SheetEntry &sheet : sheets) {
        const auto it = rels.constFind(sheet.relationshipId);
        if (it == rels.constEnd() || !typeEndsWith(it->type, "/worksheet"))
            continue; // chart sheets and dialog sheets hold no cells
        m_sheetParts.append(resolvePart(folder, it->target));
        m_sheetNames.append(sheet.name);
    }
    if (m_sheetParts.isEmpty())
        throw SeftaError::format(kNoSheets);

    QString sharedStrings;
    QString styles;
    for (const Relationship &rel : rels) {
        if (typeEndsWith(rel.type, "/sharedStrings"))
            sharedStrings = resolvePart(folder, rel.target);
        else if (typeEndsWith(rel.type, "/styles"))
            styles = resolvePart(folder, rel.target);
    }
    if (!sharedStrings.isEmpty())
        readSharedStrings(sharedStrings);
    if (!styles.isEmpty())
        readStyles(styles);
}

void ClassListXlsxReader::readSharedStrings(const QString &path)
{
    const QByteArray xml = readPart(path, false);
    if (xml.isEmpty())
        return;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("si"))
            m_sharedStrings.append(readStringItem(reader));
    }
    if (reader.hasError())
        throw SeftaError::format(kDamaged);
}

void ClassListXlsxReader::readStyles(const QString &path)
{
    QHash<int, bool> customDate;
    QList<int> cellFormats;
    const QByteArray xml = readPart(path, false);
    if (xml.isEmpty())
        return;
    QXmlStreamReader reader(xml);
    bool inCellXfs = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == QLatin1String("numFmt")) {
                customDate.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                  isDateFormatCode(a.value(QLatin1String("formatCode")).toString()));
            } else if (reader.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && reader.name() == QLatin1String("xf")) {
                cellFormats.append(a.value(QLatin1String("numFmtId")).toInt());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (reader.hasError())
        throw SeftaError::format(kDamaged);
    for (const int id : cellFormats)
        m_dateStyles.append(customDate.contains(id) ? customDate.value(id) : isBuiltInDateFormat(id));
}

QString ClassListXlsxReader::cellText(const QString &type, const QString &style, const QString &value,
                                      const QString &inlineText) const
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= m_sharedStrings.size())
            throw SeftaError::format(kDamaged);
        return m_sharedStrings.at(index);
    }
    if (type == QLatin1String("inlineStr"))
        return inlineText;
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d"))
        return decodeEscapes(value);
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("true") : QStringLiteral("false");

    bool styleOk = false;
    const int styleIndex = style.toInt(&styleOk);
    if (styleOk && styleIndex >= 0 && styleIndex < m_dateStyles.size() && m_dateStyles.at(styleIndex)) {
        bool ok = false;
        const double serial = value.trimmed().toDouble(&ok);
        if (ok) {
            const QString date = dateText(serial, m_date1904);
            if (!date.isEmpty())
                return date;
        }
    }
    return numberText(value);
}

QList<ClassListCell> ClassListXlsxReader::sheetCells(int index) const
{
    QList<ClassListCell> cells;
    const QByteArray xml = readPart(m_sheetParts.value(index), false);
    if (xml.isEmpty())
        throw SeftaError::format(kDamaged);
    QXmlStreamReader reader(xml);
    int row = 0;
    int column = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = reader.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok && r > 0 ? r : row + 1;
            column = 0;
            continue;
        }
        if (reader.name() != QLatin1String("c"))
            continue;

        const QXmlStreamAttributes a = reader.attributes();
        const int c = columnOf(a.value(QLatin1String("r")));
        column = c > 0 ? c : column + 1;
        const QString type = a.value(QLatin1String("t")).toString();
        const QString style = a.value(QLatin1String("s")).toString();
        QString value;
        QString inlineText;
        bool hasValue = false;
        int depth = 1;
        while (depth > 0 && !reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                if (reader.name() == QLatin1String("v")) {
                    value = reader.readElementText();
                    hasValue = true;
                } else if (reader.name() == QLatin1String("is")) {
                    inlineText = readStringItem(reader);
                    hasValue = true;
                } else {
                    ++depth;
                }
            } else if (reader.isEndElement()) {
                --depth;
            }
        }
        if (hasValue)
            cells.append({row, column, cellText(type, style, value, inlineText)});
    }
    if (reader.hasError())
        throw SeftaError::format(kDamaged);
    std::stable_sort(cells.begin(), cells.end(), [](const ClassListCell &x, const ClassListCell &y) {
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    return cells;
}
