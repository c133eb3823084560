#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

// What the import shows the manager before anything is written: the names found in the file, cleaned,
// without repeats and in the order of their import name keys.
struct SEFTA_APP_EXPORT StudentImportReview
{
    enum class Source { Excel, Pdf };

    Source source = Source::Excel;
    QStringList names;

    int count() const { return int(names.size()); }
    bool isEmpty() const { return names.isEmpty(); }
    // The dialog's title: "استيراد " + the number of names + " طالب".
    QString title() const;
};

// A student whose number in its section changes: the document id and the new number.
struct SEFTA_APP_EXPORT StudentNumberChange
{
    QString studentId;
    int studentNumber = 0;

    friend bool operator==(const StudentNumberChange &, const StudentNumberChange &) = default;
};

// The class-list import of the student register: finding the names of a section in an Excel or PDF class list,
// the rules that clean them, the records written for them, and the alphabetical numbering of a section.
//
// The steps that touch the backend (reading the section, the chunked writes, committing the numbers) are thin
// layers over the pure rules here.
class SEFTA_APP_EXPORT StudentImportService
{
public:
    // Records are written in chunks of this many, one write per chunk.
    static constexpr int writeChunkSize = 50;

    // --- Messages shown by the import ---
    static QString noNamesFoundMessage();      // "لم يتم العثور على أسماء طلاب واضحة داخل الملف"
    static QString readFailurePrefix();        // "تعذر تحليل الملف: " (followed by the error text)
    static QString allNamesExistMessage();     // "كل الأسماء موجودة مسبقاً"
    static QString importedMessage(int count); // "تم استيراد " + n + " طالب وترتيبهم أبجدياً"
    static QString reviewPrompt();             // "راجع الأسماء قبل الحفظ:"
    static QString reviewCancelLabel();        // "إلغاء"
    static QString reviewConfirmLabel();       // "استيراد"

    // --- Reading a class list ---

    // Reads the names of a class list: "pdf" (any letter case) through the PDF reader, every other extension
    // (xlsx, xls) through the Excel reader. Runs on a worker thread; the awaiting side gets the review, or a
    // SeftaError (kind Format) with the reader's Arabic message. No exception of a library escapes.
    static QCoro::Task<StudentImportReview> readClassList(QByteArray bytes, QString extension);

    // The same, on the calling thread.
    static StudentImportReview readClassListNow(const QByteArray &bytes, const QString &extension);

    // Names under the first header cell of the workbook (sheets in order, rows from the top, cells from the
    // first), taken from the header's column in the rows below it, then cleaned. The workbook is read as .xls
    // (freexl) when it is a compound document, as .xlsx otherwise.
    static QStringList extractFromExcel(const QByteArray &bytes);

    // Names on the lines after the first header line of the document, cleaned. Lines that repeat what the
    // document prints above its first header (a title repeated on every page) are not taken.
    static QStringList extractFromPdf(const QByteArray &bytes);

    // --- The row rules ---

    // The import name key (see studentImportNameKey).
    static QString normalize(const QString &text);

    // Removes the numbering at the start of a text: optional blanks, one or more ASCII, Arabic-Indic or Persian
    // digits, optional blanks, any run of "-", ".", ")", ":", "،", optional blanks. A text without leading
    // digits is returned unchanged.
    static QString removeNumbering(const QString &text);

    // True when the text, without its numbering and by its import name key, is "اسم الطالب", "الطالب" or "اسم".
    static bool isNameHeader(const QString &text);

    // A cleaned text is a name when it has 5 to 80 UTF-16 code units, is none of the list's own words
    // ("اسم الطالب", "الاسم", "الطلاب", "التسلسل", "الصف", "الشعبه", "المدرسه", "الماده", "كشف اسماء الطلاب"),
    // has 2 to 7 words and holds only Arabic-block characters (U+0600..U+06FF), white space and "-".
    static bool looksLikeStudentName(const QString &text);

    // Cleans each text (numbering removed, white space collapsed, trimmed), keeps the names, drops later texts
    // whose import name key was met before (the first form wins) and sorts the result by import name key.
    static QStringList cleanNames(const QStringList &texts);

    // --- Writing ---

    // The names not yet in the section: a name is kept when its import name key is neither the key of a
    // student's `fullName` in the section nor the key of a name kept before it.
    static QStringList namesNewToSection(const QStringList &names, const QList<QJsonObject> &sectionStudents);

    // The document written for one imported name into the section (fields of the section taken as text).
    static QJsonObject importedStudent(const QJsonObject &section, const QString &sectionId, const QString &name,
                                        const QString &timestamp);

    // The documents for every name of one import, in the names' order (the section's fields are read once).
    static QList<QJsonObject> importedStudents(const QJsonObject &section, const QString &sectionId,
                                                const QStringList &names, const QString &timestamp);

    // --- Numbering a section ---

    // The numbers that renumbering a section changes. The section's students (document maps with
    // `_documentId`) are sorted by the import name key of `fullName` (a missing name counts as empty) in
    // UTF-16 code-unit order; the student at place p (from 1) is listed when its `studentNumber`, read as text
    // and parsed as an integer, is not p. An unchanged section gives an empty list, so nothing is written.
    static QList<StudentNumberChange> numberingChanges(const QList<QJsonObject> &sectionStudents);

    // Renumbers one section on the backend: reads its students, writes only the numbers that change, all in
    // one write (see StudentRegisterService::renumberSection).
    static QCoro::Task<> renumberAlphabetically(QString sectionId);
};
