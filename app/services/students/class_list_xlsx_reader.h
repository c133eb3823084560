#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QBuffer;
class QuaZip;

// One non-empty cell of a worksheet: its 1-based row and column and the text form of its value.
struct SEFTA_APP_EXPORT ClassListCell
{
    int row = 0;
    int column = 0;
    QString text;
};

// Reads the cells of an .xlsx workbook (a ZIP package of SpreadsheetML parts) for the class-list import.
//
// The workbook part is found through the package relationships, its sheets are listed in workbook order and
// each sheet's part through the workbook relationships. A cell's text is its value's text form: shared strings
// (rich-text runs joined, phonetic runs left out), inline strings, formula string results, numbers (integral
// values without a fraction), booleans ("true"/"false") and dates (serial numbers whose style has a date
// format, as "yyyy-MM-dd", with the time when there is one). Every failure is a SeftaError of kind Format with
// an Arabic message; nothing of the ZIP or XML libraries escapes.
class SEFTA_APP_EXPORT ClassListXlsxReader
{
public:
    // Opens the package and reads the workbook, its relationships, the shared strings and the styles.
    explicit ClassListXlsxReader(const QByteArray &bytes);
    ~ClassListXlsxReader();
    ClassListXlsxReader(const ClassListXlsxReader &) = delete;
    ClassListXlsxReader &operator=(const ClassListXlsxReader &) = delete;

    int sheetCount() const { return int(m_sheetParts.size()); }
    QString sheetName(int index) const { return m_sheetNames.value(index); }

    // The cells of one sheet that have a value, ordered by row, then column.
    QList<ClassListCell> sheetCells(int index) const;

    // Largest size of one uncompressed part that is read; larger parts make the file refused.
    static constexpr qint64 maxPartSize = 64 * 1024 * 1024;

private:
    QByteArray readPart(const QString &path, bool required) const;
    void readWorkbook(const QString &workbookPath);
    void readSharedStrings(const QString &path);
    void readStyles(const QString &path);
    QString cellText(const QString &type, const QString &style, const QString &value, const QString &inlineText) const;

    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QuaZip> m_zip;
    QStringList m_sheetParts;
    QStringList m_sheetNames;
    QStringList m_sharedStrings;
    QList<bool> m_dateStyles; // by cellXfs index: the style formats a date
    bool m_date1904 = false;
};
