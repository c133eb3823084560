#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Writes small .xlsx workbooks for the class-list tests: a ZIP package with the content types, the package and
// workbook relationships, shared strings, a styles part with a date format, and any number of sheets. Each cell
// is given as its SpreadsheetML; the helpers below make the common kinds.
class XlsxFixture
{
public:
    // Adds a sheet and returns its index; its part is "xl/<partPath>", reached through the workbook relationships.
    int addSheet(const QString &name, const QString &partPath = QString());

    // A cell by reference ("C5") on a sheet; the helpers give its kind.
    void sharedString(int sheet, const QString &ref, const QString &text);
    void richString(int sheet, const QString &ref, const QStringList &runs, const QString &phonetic = QString());
    void inlineString(int sheet, const QString &ref, const QString &text);
    void number(int sheet, const QString &ref, const QString &value);
    void boolean(int sheet, const QString &ref, bool value);
    void date(int sheet, const QString &ref, int serial); // styled with the date format
    void formulaString(int sheet, const QString &ref, const QString &formula, const QString &result);
    // A raw row element (for rows written without references or with odd content).
    void rawRow(int sheet, int row, const QString &xml);

    // The workbook's bytes.
    QByteArray bytes() const;

    // A single-sheet class list: a title row, the header "اسم الطالب" in column B, and one name per row
    // below it with the numbering in column A.
    static QByteArray classList(const QStringList &names);

    // A ZIP package holding the given files (path -> content).
    static QByteArray zip(const QMap<QString, QByteArray> &files);

private:
    struct Sheet
    {
        QString name;
        QString part;
        QMap<int, QMap<int, QString>> rows; // row -> column -> <c> element
        QMap<int, QString> rawRows;
    };
    int sharedIndex(const QString &xmlItem);
    void put(int sheet, const QString &ref, const QString &attributes, const QString &inner);

    QList<Sheet> m_sheets;
    QStringList m_shared;
};
