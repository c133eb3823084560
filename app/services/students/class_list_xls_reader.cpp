#include "services/students/class_list_xls_reader.h"

#include "core/sefta_error.h"

#include <QTemporaryFile>

#include <freexl.h>

#include <cmath>

namespace ClassListXlsReader {

namespace {

// The open workbook, closed whatever happens.
class Workbook
{
public:
    explicit Workbook(const QString &path)
    {
        if (freexl_open(QFile::encodeName(path).constData(), &m_handle) != FREEXL_OK) {
            close();
            throw SeftaError::format(damagedMessage);
        }
    }
    ~Workbook() { close(); }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    const void *handle() const { return m_handle; }

    unsigned info(unsigned short what) const
    {
        unsigned value = 0;
        if (freexl_get_info(m_handle, what, &value) != FREEXL_OK)
            throw SeftaError::format(damagedMessage);
        return value;
    }

private:
    void close()
    {
        if (m_handle)
            freexl_close(m_handle);
        m_handle = nullptr;
    }
    const void *m_handle = nullptr;
};

QString cellText(const FreeXL_CellValue &cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: {
        const double v = cell.value.double_value;
        if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
            return QString::number(qint64(v));
        return QString::number(v, 'g', 15);
    }
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
        return {};
    }
}

} // namespace

bool looksLikeXls(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"));
}

QList<QList<ClassListCell>> sheets(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw SeftaError::format(QStringLiteral("الملف فارغ"));
    if (bytes.size() > maxSize)
        throw SeftaError::format(QStringLiteral("محتوى ملف Excel كبير جداً"));
    if (!looksLikeXls(bytes))
        throw SeftaError::format(damagedMessage);

    // freexl reads files only: the bytes go to a private temporary file, removed when reading ends.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw SeftaError::format(QStringLiteral("تعذر تجهيز الملف للقراءة"));
    file.close();

    const Workbook book(file.fileName());
    if (book.info(FREEXL_BIFF_PASSWORD) == FREEXL_BIFF_OBFUSCATED)
        throw SeftaError::format(protectedMessage);
    const unsigned count = book.info(FREEXL_BIFF_SHEET_COUNT);
    if (count == 0)
        throw SeftaError::format(QStringLiteral("لا يحتوي ملف Excel على أي ورقة عمل"));

    QList<QList<ClassListCell>> out;
    for (unsigned sheet = 0; sheet < count && sheet <= 0xFFFF; ++sheet) {
        if (freexl_select_active_worksheet(book.handle(), static_cast<unsigned short>(sheet)) != FREEXL_OK)
            throw SeftaError::format(damagedMessage);
        unsigned rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(book.handle(), &rows, &columns) != FREEXL_OK)
            throw SeftaError::format(damagedMessage);
        QList<ClassListCell> cells;
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(book.handle(), r, c, &value) != FREEXL_OK)
                    throw SeftaError::format(damagedMessage);
                const QString text = cellText(value);
                if (!text.trimmed().isEmpty())
                    cells.append({int(r) + 1, int(c) + 1, text});
            }
        }
        out.append(cells);
    }
    return out;
}

} // namespace ClassListXlsReader
