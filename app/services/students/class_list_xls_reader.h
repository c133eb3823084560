#pragma once

#include "core/sefta_export.h"
#include "services/students/class_list_xlsx_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the cells of a workbook in the old Excel format (.xls, BIFF in a compound document) for the class-list
// import, through freexl. A cell's text is its value's text form: strings as they are, whole numbers without a
// fraction, other numbers as written, dates as "yyyy-MM-dd" (with the time when there is one). A damaged file, a
// file that is not an .xls workbook and a password-protected one are refused with a SeftaError of kind Format and
// an Arabic message.
namespace ClassListXlsReader {

// Every worksheet's non-empty cells, sheet by sheet in workbook order, each ordered by row, then column (1-based).
SEFTA_APP_EXPORT QList<QList<ClassListCell>> sheets(const QByteArray &bytes);

// Whether the bytes begin as a compound document (the container of .xls workbooks) does.
SEFTA_APP_EXPORT bool looksLikeXls(const QByteArray &bytes);

inline const QString damagedMessage =
    QStringLiteral("تعذر قراءة ملف Excel القديم (xls)؛ الملف تالف أو ليس ملف Excel");
inline const QString protectedMessage = QStringLiteral("ملف Excel محمي بكلمة مرور ولا يمكن قراءته");

// Largest workbook read; larger files are refused.
constexpr qint64 maxSize = 64 * 1024 * 1024;

} // namespace ClassListXlsReader
