#include "services/students/student_import_service.h"

#include "core/sefta_error.h"
#include "services/students/class_list_pdf_reader.h"
#include "services/students/class_list_xls_reader.h"
#include "services/students/class_list_xlsx_reader.h"
#include "services/students/student_register_service.h"
#include "core/digits.h"
#include "services/students/student_name_keys.h"

#include <QSet>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

bool isNumberingDigit(QChar c)
{
    return digits::isAccepted(c);
}

bool isNumberingMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'-' || u == u'.' || u == u')' || u == u':' || u == 0x060C;
}

const QSet<QString> &headerKeys()
{
    static const QSet<QString> keys = {studentImportNameKey(QStringLiteral("اسم الطالب")),
                                       studentImportNameKey(QStringLiteral("الطالب")),
                                       studentImportNameKey(QStringLiteral("اسم"))};
    return keys;
}

const QSet<QString> &listWordKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> out;
        for (const char16_t *word : {u"اسم الطالب", u"الاسم", u"الطلاب", u"التسلسل", u"الصف", u"الشعبه", u"المدرسه",
                                     u"الماده", u"كشف اسماء الطلاب"})
            out.insert(studentImportNameKey(QString::fromUtf16(word)));
        return out;
    }();
    return keys;
}

QString collapseAndTrim(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (isStudentNameSpace(c)) {
            if (!inSpace && !out.isEmpty())
                out.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Sorts names by import name key, code unit by code unit; names with equal keys keep their order.
void sortByImportKey(QStringList &names)
{
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : names)
        keyed.append({studentImportNameKey(name), name});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    names.clear();
    for (const auto &[key, name] : keyed)
        names.append(name);
}

struct ReadOutcome
{
    StudentImportReview review;
    std::optional<QString> error;
};

ReadOutcome readGuarded(const QByteArray &bytes, const QString &extension)
{
    try {
        return {StudentImportService::readClassListNow(bytes, extension), std::nullopt};
    } catch (const SeftaError &error) {
        return {{}, error.message()};
    } catch (const std::bad_alloc &) {
        return {{}, QStringLiteral("الملف أكبر من أن يُقرأ")};
    } catch (...) {
        return {{}, QStringLiteral("تعذر قراءة محتوى الملف")};
    }
}

} // namespace

QString StudentImportReview::title() const
{
    return QStringLiteral("استيراد ") + QString::number(count()) + QStringLiteral(" طالب");
}

QString StudentImportService::noNamesFoundMessage()
{
    return QStringLiteral("لم يتم العثور على أسماء طلاب واضحة داخل الملف");
}

QString StudentImportService::readFailurePrefix()
{
    return QStringLiteral("تعذر تحليل الملف: ");
}

QString StudentImportService::allNamesExistMessage()
{
    return QStringLiteral("كل الأسماء موجودة مسبقاً");
}

QString StudentImportService::importedMessage(int count)
{
    return QStringLiteral("تم استيراد ") + QString::number(count) + QStringLiteral(" طالب وترتيبهم أبجدياً");
}

QString StudentImportService::reviewPrompt()
{
    return QStringLiteral("راجع الأسماء قبل الحفظ:");
}

QString StudentImportService::reviewCancelLabel()
{
    return QStringLiteral("إلغاء");
}

QString StudentImportService::reviewConfirmLabel()
{
    return QStringLiteral("استيراد");
}

QCoro::Task<StudentImportReview> StudentImportService::readClassList(QByteArray bytes, QString extension)
{
    ReadOutcome outcome = co_await QtConcurrent::run(readGuarded, bytes, extension);
    if (outcome.error)
        throw SeftaError::format(*outcome.error);
    co_return outcome.review;
}

StudentImportReview StudentImportService::readClassListNow(const QByteArray &bytes, const QString &extension)
{
    StudentImportReview review;
    if (extension.trimmed().toLower() == QLatin1String("pdf")) {
        review.source = StudentImportReview::Source::Pdf;
        review.names = extractFromPdf(bytes);
    } else {
        review.source = StudentImportReview::Source::Excel;
        // A file named .xls that is not one gets the old format's message, not the .xlsx reader's.
        if (extension.trimmed().toLower() == QLatin1String("xls") && !bytes.isEmpty() &&
            !ClassListXlsReader::looksLikeXls(bytes) && !bytes.startsWith("PK"))
            throw SeftaError::format(ClassListXlsReader::damagedMessage);
        review.names = extractFromExcel(bytes);
    }
    return review;
}

QStringList StudentImportService::extractFromExcel(const QByteArray &bytes)
{
    // An old-format workbook (.xls) is a compound document; an .xlsx one is a ZIP package.
    QList<QList<ClassListCell>> sheets;
    if (ClassListXlsReader::looksLikeXls(bytes)) {
        sheets = ClassListXlsReader::sheets(bytes);
    } else {
        const ClassListXlsxReader reader(bytes);
        for (int sheet = 0; sheet < reader.sheetCount(); ++sheet)
            sheets.append(reader.sheetCells(sheet));
    }
    for (const QList<ClassListCell> &cells : std::as_const(sheets)) {
        const auto header = std::find_if(cells.cbegin(), cells.cend(),
                                         [](const ClassListCell &cell) { return isNameHeader(cell.text.trimmed()); });
        if (header == cells.cend())
            continue;
        QStringList collected;
        for (auto it = header; it != cells.cend(); ++it) {
            if (it->row <= header->row || it->column != header->column)
                continue;
            const QString text = it->text.trimmed();
            if (!text.isEmpty())
                collected.append(text);
        }
        return cleanNames(collected);
    }
    return {};
}

QStringList StudentImportService::extractFromPdf(const QByteArray &bytes)
{
    const QList<ClassListPdfCell> cells = ClassListPdfReader::cells(bytes);
    const auto header = std::find_if(cells.cbegin(), cells.cend(), [](const ClassListPdfCell &cell) { return isNameHeader(cell.text); });
    if (header == cells.cend())
        return {};
    // What the first page prints above the header (the school, the list's title) is page furniture: when
    // later pages repeat it, it is not a name.
    QSet<QString> furniture;
    for (auto it = cells.cbegin(); it != header; ++it)
        furniture.insert(studentImportNameKey(collapseAndTrim(removeNumbering(it->text))));
    // Only the header's column holds names, as in a spreadsheet: notes or other columns beside it are not read.
    QStringList below;
    for (const qsizetype i : ClassListPdfReader::columnBelow(cells, header - cells.cbegin())) {
        if (!furniture.contains(studentImportNameKey(collapseAndTrim(removeNumbering(cells.at(i).text)))))
            below.append(cells.at(i).text);
    }
    return cleanNames(below);
}

QString StudentImportService::normalize(const QString &text)
{
    return studentImportNameKey(text);
}

QString StudentImportService::removeNumbering(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isStudentNameSpace(text.at(i)))
        ++i;
    const qsizetype digits = i;
    while (i < n && isNumberingDigit(text.at(i)))
        ++i;
    if (i == digits)
        return text;
    while (i < n && isStudentNameSpace(text.at(i)))
        ++i;
    while (i < n && isNumberingMark(text.at(i)))
        ++i;
    while (i < n && isStudentNameSpace(text.at(i)))
        ++i;
    return text.mid(i);
}

bool StudentImportService::isNameHeader(const QString &text)
{
    return headerKeys().contains(studentImportNameKey(removeNumbering(text)));
}

bool StudentImportService::looksLikeStudentName(const QString &text)
{
    if (text.size() < 5 || text.size() > 80)
        return false;
    if (listWordKeys().contains(studentImportNameKey(text)))
        return false;
    const qsizetype words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    if (words < 2 || words > 7)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0600 && u <= 0x06FF) || isStudentNameSpace(c) || u == u'-';
    });
}

QStringList StudentImportService::cleanNames(const QStringList &texts)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &text : texts) {
        const QString cleaned = collapseAndTrim(removeNumbering(text));
        if (!looksLikeStudentName(cleaned))
            continue;
        const QString key = studentImportNameKey(cleaned);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(cleaned);
    }
    sortByImportKey(names);
    return names;
}

QStringList StudentImportService::namesNewToSection(const QStringList &names, const QList<QJsonObject> &sectionStudents)
{
    QSet<QString> keys;
    for (const QJsonObject &student : sectionStudents)
        keys.insert(studentImportNameKey(studentValueText(student.value(QLatin1String("fullName")))));
    QStringList kept;
    for (const QString &name : names) {
        const QString key = studentImportNameKey(name);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        kept.append(name);
    }
    return kept;
}

QJsonObject StudentImportService::importedStudent(const QJsonObject &section, const QString &sectionId,
                                                   const QString &name, const QString &timestamp)
{
    auto field = [&section](const char *key) { return studentValueText(section.value(QLatin1String(key))); };
    return QJsonObject{
        {QStringLiteral("fullName"), name},
        {QStringLiteral("studentNumber"), QString()},
        {QStringLiteral("note"), QString()},
        {QStringLiteral("sectionId"), sectionId},
        {QStringLiteral("sectionName"), field("name")},
        {QStringLiteral("gradeId"), field("gradeId")},
        {QStringLiteral("gradeName"), field("gradeName")},
        {QStringLiteral("schoolId"), field("schoolId")},
        {QStringLiteral("schoolName"), field("schoolName")},
        {QStringLiteral("subject"), field("subject")},
        {QStringLiteral("teacherId"), field("teacherId")},
        {QStringLiteral("teacherName"), field("teacherName")},
        {QStringLiteral("tuitionFee"), 0},
        {QStringLiteral("tuitionPaid"), 0},
        {QStringLiteral("tuitionRemaining"), 0},
        {QStringLiteral("createdAt"), timestamp},
        {QStringLiteral("updatedAt"), timestamp},
    };
}

QList<QJsonObject> StudentImportService::importedStudents(const QJsonObject &section, const QString &sectionId,
                                                           const QStringList &names, const QString &timestamp)
{
    const QJsonObject base = importedStudent(section, sectionId, QString(), timestamp);
    QList<QJsonObject> out;
    out.reserve(names.size());
    for (const QString &name : names) {
        QJsonObject doc = base;
        doc[QStringLiteral("fullName")] = name;
        out.append(doc);
    }
    return out;
}

QList<StudentNumberChange> StudentImportService::numberingChanges(const QList<QJsonObject> &sectionStudents)
{
    struct Keyed
    {
        QString key;
        const QJsonObject *student;
    };
    QList<Keyed> keyed;
    keyed.reserve(sectionStudents.size());
    for (const QJsonObject &student : sectionStudents)
        keyed.append({studentImportNameKey(studentValueText(student.value(QLatin1String("fullName")))), &student});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });

    QList<StudentNumberChange> changes;
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        const int place = int(i + 1);
        bool ok = false;
        const int current = studentValueText(keyed[i].student->value(QLatin1String("studentNumber"))).trimmed().toInt(&ok);
        if (ok && current == place)
            continue;
        changes.append({keyed[i].student->value(QLatin1String("_documentId")).toString(), place});
    }
    return changes;
}

QCoro::Task<> StudentImportService::renumberAlphabetically(QString sectionId)
{
    co_await StudentRegisterService::renumberSection(sectionId);
}
