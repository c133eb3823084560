/*
 * Builds an .xlsx package in memory from sheets and cells described one call at a time. addSheet
 * hands out an index, the cell helpers turn a reference and a value into a cell element that put
 * files by row and column, and the shared-text kinds first append an item through sharedIndex.
 * Nothing is serialised until bytes, which turns the collected state into XML parts keyed by path
 * and hands them to zip. A sheet must therefore be added before its cells, and the cells before
 * bytes is called.
 */
#include "xlsx_fixture.h"

#include <QBuffer>
#include <QRegularExpression>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <stdexcept>

namespace {

// Also escapes the double quote, which lets the sheet name go into a double-quoted attribute as
// well as into element text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Row and column of a reference such as "C12".
std::pair<int, int> position(const QString &ref)
{
    // Anchored and upper case only, so "c12", "$C$12" and a range such as "A1:B2" all throw
    // instead of landing in a wrong cell.
    static const QRegularExpression pattern(QStringLiteral("^([A-Z]+)([0-9]+)$"));
    const QRegularExpressionMatch m = pattern.match(ref);
    if (!m.hasMatch())
        throw std::invalid_argument("bad cell reference");
    // The letters are base 26 with digits 1 to 26 and no zero: "C" gives 3, and "AB" gives 1 * 26
    // + 2 = 28.
    int column = 0;
    for (const QChar c : m.captured(1))
        column = column * 26 + (c.unicode() - u'A' + 1);
    return {m.captured(2).toInt(), column};
}

const char *kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

} // namespace

int XlsxFixture::addSheet(const QString &name, const QString &partPath)
{
    const int index = int(m_sheets.size());
    // The default part follows the index, so the first sheet becomes worksheets/sheet1.xml. Parts
    // must differ between sheets, because bytes files them by path and a repeated path keeps the
    // last one.
    m_sheets.append({name, partPath.isEmpty() ? QStringLiteral("worksheets/sheet%1.xml").arg(index + 1) : partPath, {}, {}});
    return index;
}

// Appends without looking for an equal item, so the same text used twice gets two entries. Indexes
// already written into cells stay valid because items are never removed or reordered.
int XlsxFixture::sharedIndex(const QString &xmlItem)
{
    m_shared.append(xmlItem);
    return int(m_shared.size() - 1);
}

// The sheet index must come from addSheet. Writing to the same reference again replaces the
// earlier cell, whatever its kind.
void XlsxFixture::put(int sheet, const QString &ref, const QString &attributes, const QString &inner)
{
    const auto [row, column] = position(ref);
    // The three-argument arg fills the markers in one pass, so a "%1" inside the cell's own text
    // is left as it is.
    m_sheets[sheet].rows[row][column] = QStringLiteral("<c r=\"%1\"%2>%3</c>").arg(ref, attributes, inner);
}

void XlsxFixture::sharedString(int sheet, const QString &ref, const QString &text)
{
    const int index = sharedIndex(QStringLiteral("<si><t xml:space=\"preserve\">%1</t></si>").arg(escaped(text)));
    put(sheet, ref, QStringLiteral(" t=\"s\""), QStringLiteral("<v>%1</v>").arg(index));
}

// Splits one cell's text over several formatted runs, which a reader has to join to get the value.
// The phonetic hint is a separate element after the runs and does not belong to the cell's text.
void XlsxFixture::richString(int sheet, const QString &ref, const QStringList &runs, const QString &phonetic)
{
    QString item = QStringLiteral("<si>");
    for (const QString &run : runs)
        item += QStringLiteral("<r><rPr><b/><sz val=\"11\"/></rPr><t xml:space=\"preserve\">%1</t></r>").arg(escaped(run));
    if (!phonetic.isEmpty())
        item += QStringLiteral("<rPh sb=\"0\" eb=\"1\"><t>%1</t></rPh><phoneticPr fontId=\"0\"/>").arg(escaped(phonetic));
    item += QStringLiteral("</si>");
    put(sheet, ref, QStringLiteral(" t=\"s\""), QStringLiteral("<v>%1</v>").arg(sharedIndex(item)));
}

// Keeps the text inside the sheet part, so the shared table does not grow. Unlike sharedString, it
// does not ask for surrounding spaces to be preserved.
void XlsxFixture::inlineString(int sheet, const QString &ref, const QString &text)
{
    put(sheet, ref, QStringLiteral(" t=\"inlineStr\""), QStringLiteral("<is><t>%1</t></is>").arg(escaped(text)));
}

// The value is written exactly as given, unescaped, so the caller picks the spelling, for example
// "1.0" or "1E2".
void XlsxFixture::number(int sheet, const QString &ref, const QString &value)
{
    put(sheet, ref, QString(), QStringLiteral("<v>%1</v>").arg(value));
}

void XlsxFixture::boolean(int sheet, const QString &ref, bool value)
{
    put(sheet, ref, QStringLiteral(" t=\"b\""), QStringLiteral("<v>%1</v>").arg(value ? 1 : 0));
}

// A date is a plain number whose style makes it a date: s="1" is the zero-based index of the
// second cellXfs entry in the styles part, the one with the dd/mm/yyyy format. Reordering those
// entries would break it.
void XlsxFixture::date(int sheet, const QString &ref, int serial)
{
    put(sheet, ref, QStringLiteral(" s=\"1\""), QStringLiteral("<v>%1</v>").arg(serial));
}

// Stores the formula together with its cached text result, so a reader can take the value without
// calculating anything.
void XlsxFixture::formulaString(int sheet, const QString &ref, const QString &formula, const QString &result)
{
    put(sheet, ref, QStringLiteral(" t=\"str\""),
        QStringLiteral("<f>%1</f><v>%2</v>").arg(escaped(formula), escaped(result)));
}

// The row number decides where the element is placed among the others; the XML is not parsed or
// checked against it. If the same row also has cells from put, those replace the raw row.
void XlsxFixture::rawRow(int sheet, int row, const QString &xml)
{
    m_sheets[sheet].rawRows[row] = xml;
}

QByteArray XlsxFixture::bytes() const
{
    QMap<QString, QByteArray> files;
    QString types = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    for (const Sheet &sheet : m_sheets)
        types += QStringLiteral("<Override PartName=\"/xl/%1\" "
                                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                     .arg(sheet.part);
    types += QStringLiteral("</Types>");
    files.insert(QStringLiteral("[Content_Types].xml"), types.toUtf8());

    files.insert(QStringLiteral("_rels/.rels"),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" "
                                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                "Target=\"xl/workbook.xml\"/></Relationships>")
                     .toUtf8());

    // The sheets' relationship ids are given in reverse so that the workbook order, not the ids, decides.
    QString workbook = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\">"
                                      "<workbookPr/><bookViews><workbookView/></bookViews><sheets>")
                           .arg(QLatin1String(kMain), QLatin1String(kRel));
    QString rels = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (int i = 0; i < m_sheets.size(); ++i) {
        // The first sheet gets rId100, the second rId99. The shared strings and styles take rId1
        // and rId2, so ids stay distinct up to 98 sheets, where the last is rId3.
        const QString id = QStringLiteral("rId%1").arg(100 - i);
        workbook += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"%3\"/>").arg(escaped(m_sheets[i].name)).arg(i + 1).arg(id);
        rels += QStringLiteral("<Relationship Id=\"%1\" "
                               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                               "Target=\"%2\"/>")
                    .arg(id, m_sheets[i].part);
    }
    workbook += QStringLiteral("</sheets></workbook>");
    // The two targets use both allowed forms: the first is relative to the xl folder, the second
    // starts with a slash and counts from the package root.
    rels += QStringLiteral("<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                           "Target=\"sharedStrings.xml\"/>"
                           "<Relationship Id=\"rId2\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                           "Target=\"/xl/styles.xml\"/></Relationships>");
    files.insert(QStringLiteral("xl/workbook.xml"), workbook.toUtf8());
    files.insert(QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8());

    // A single arg call fills both "%2" markers, so count and uniqueCount are equal, in line with
    // sharedIndex never merging duplicates.
    QString shared = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"%1\" count=\"%2\" uniqueCount=\"%2\">")
                         .arg(QLatin1String(kMain))
                         .arg(m_shared.size());
    shared += m_shared.join(QString()) + QStringLiteral("</sst>");
    files.insert(QStringLiteral("xl/sharedStrings.xml"), shared.toUtf8());

    files.insert(QStringLiteral("xl/styles.xml"),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"%1\">"
                                "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
                                "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellStyleXfs>"
                                "<cellXfs count=\"2\"><xf numFmtId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" xfId=\"0\" "
                                "applyNumberFormat=\"1\"/></cellXfs></styleSheet>")
                     .arg(QLatin1String(kMain))
                     .toUtf8());

    for (const Sheet &sheet : m_sheets) {
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\" xmlns:r=\"%2\">"
                                     "<sheetViews><sheetView rightToLeft=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData>")
                          .arg(QLatin1String(kMain), QLatin1String(kRel));
        // Starts from the raw rows and adds the built ones under the same integer keys, so both
        // kinds come out in ascending row order. Cells are ordered by column number too, which
        // puts AA (27) after Z (26) where sorting by letters would put it before B.
        QMap<int, QString> rowXml = sheet.rawRows;
        for (auto row = sheet.rows.cbegin(); row != sheet.rows.cend(); ++row) {
            QString cells;
            for (const QString &cell : row.value())
                cells += cell;
            rowXml.insert(row.key(), QStringLiteral("<row r=\"%1\">%2</row>").arg(row.key()).arg(cells));
        }
        for (const QString &row : rowXml)
            xml += row;
        xml += QStringLiteral("</sheetData></worksheet>");
        files.insert(QStringLiteral("xl/") + sheet.part, xml.toUtf8());
    }
    return zip(files);
}

// Titles sit in rows 1 and 2, so the name at position i goes to row i + 3 with number i + 1: the
// first is A3 = 1 and B3 = name. An empty list gives a sheet with the two heading rows alone.
QByteArray XlsxFixture::classList(const QStringList &names)
{
    XlsxFixture book;
    const int sheet = book.addSheet(QStringLiteral("الطلاب"));
    book.sharedString(sheet, QStringLiteral("A1"), QStringLiteral("كشف اسماء الطلاب"));
    book.sharedString(sheet, QStringLiteral("A2"), QStringLiteral("ت"));
    book.sharedString(sheet, QStringLiteral("B2"), QStringLiteral("اسم الطالب"));
    for (int i = 0; i < names.size(); ++i) {
        book.number(sheet, QStringLiteral("A%1").arg(i + 3), QString::number(i + 1));
        book.sharedString(sheet, QStringLiteral("B%1").arg(i + 3), names.at(i));
    }
    return book.bytes();
}

// Entries are written in the map's key order, which puts [Content_Types].xml first in a workbook.
// Failing to open the archive or an entry throws, so no partial package is returned.
QByteArray XlsxFixture::zip(const QMap<QString, QByteArray> &files)
{
    QByteArray out;
    QBuffer buffer(&out);
    QuaZip archive(&buffer);
    if (!archive.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create the ZIP package");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QuaZipFile file(&archive);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(it.key())))
            throw std::runtime_error("cannot add a ZIP entry");
        file.write(it.value());
        // An archive can have one entry open for writing at a time, so this one must be closed
        // before the next is opened.
        file.close();
    }
    // Closing writes the ZIP central directory into the buffer; returning the bytes before this
    // would give an unreadable package.
    archive.close();
    return out;
}
