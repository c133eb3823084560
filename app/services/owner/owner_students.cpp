/*
 * Filters and groups school and student records for display and builds the WhatsApp reminder, all
 * from JSON already read. For a reminder, phone() finds the number, whatsAppNumber() puts it in
 * international form, whatsAppMessage() writes the text, and whatsAppLink() joins the two.
 * listing() expects its search text already normalized, whereas searchSchools() converts the typed
 * text itself.
 */
#include "services/owner/owner_students.h"

#include "core/json_values.h"
#include "services/students/academic_grade_order.h"
#include "services/tuition/school_accounts_model.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QUrlQuery>

#include <algorithm>

namespace OwnerStudents {

namespace {

QString firstText(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QString t = json::text(o.value(QLatin1String(key))).trimmed(); !t.isEmpty())
            return t;
    return {};
}

} // namespace

// A typed text and a stored name match only when both have gone through this form: "أَحْمَد" and
// "احمد" both become "احمد".
QString schoolSearchForm(const QString &text)
{
    QString out;
    for (const QChar c : text.trimmed()) {
        const ushort u = c.unicode();
        if ((u >= 0x064B && u <= 0x0652) || u == 0x0640)
            continue;
        if (u == 0x0625 || u == 0x0623 || u == 0x0622 || u == 0x0671)
            out += QChar(0x0627);
        else if (u == 0x0649)
            out += QChar(0x064A);
        else
            out += c;
    }
    return out.toLower();
}

QList<QJsonObject> searchSchools(const QList<QJsonObject> &schools, const QString &typed)
{
    const QString wanted = schoolSearchForm(typed);
    // Blank text, or text made only of vowel marks or tatweel, keeps every school.
    if (wanted.isEmpty())
        return schools;
    QList<QJsonObject> out;
    for (const QJsonObject &s : schools)
        if (schoolSearchForm(json::text(s.value(QLatin1String("name")))).contains(wanted))
            out << s;
    return out;
}

QString studentName(const QJsonObject &student)
{
    const QString full = json::text(student.value(QLatin1String("fullName")));
    return full.isEmpty() ? json::text(student.value(QLatin1String("name"))) : full;
}

QString gradeName(const QJsonObject &student)
{
    QString grade = json::text(student.value(QLatin1String("gradeName"))).trimmed();
    if (grade.isEmpty())
        grade = json::text(student.value(QLatin1String("grade"))).trimmed();
    // Students without a grade share this one name, so listing() gathers them in a group of their
    // own instead of leaving them out.
    return grade.isEmpty() ? SchoolAccountsModel::unknownGrade : grade;
}

QString phone(const QJsonObject &student)
{
    return firstText(student, {"guardianPhone", "parentPhone", "fatherPhone", "phoneNumber", "phone", "mobile", "studentPhone"});
}

QString address(const QJsonObject &student)
{
    return firstText(student, {"address", "studentAddress", "homeAddress", "residentialAddress"});
}

// "0770 123 4567" holds 11 digits and is taken; "770-123-456" holds 9 and is refused.
bool phoneAccepted(const QString &typed)
{
    int digits = 0;
    for (const QChar c : typed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
    return digits >= 10;
}

QString whatsAppNumber(const QString &phone)
{
    QString digits;
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // Each rewrite leaves a number that begins with 964, so the later steps pass it by.
    // "00964770…" loses its two zeros, "0770…" has its zero replaced, and "770…" gets the prefix;
    // all three become "964770…". A number of another form keeps its digits unchanged.
    if (digits.startsWith(QLatin1String("00964")))
        digits = digits.mid(2);
    if (digits.startsWith(QLatin1String("07")))
        digits = QStringLiteral("964") + digits.mid(1);
    if (digits.startsWith(QLatin1Char('7')))
        digits.prepend(QStringLiteral("964"));
    return digits;
}

QString whatsAppMessage(const QJsonObject &student, const QString &schoolName)
{
    QString name = studentName(student);
    if (name.isEmpty())
        name = QStringLiteral("الطالب");
    return QStringLiteral("السلام عليكم، ولي أمر الطالب ") + name
         + QStringLiteral(".\nنود تذكيركم بأن المبلغ المتبقي من القسط المدرسي هو ")
         + SeftaTuitionUtils::money(SeftaTuitionUtils::remaining(student)) + QStringLiteral(" دينار.\nمع التقدير - إدارة ")
         + schoolName;
}

QUrl whatsAppLink(const QString &base, const QString &number, const QString &message)
{
    QString root = base.trimmed();
    // A base that ends in slashes would otherwise put more than one before the number.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // Only digits reach the path, and the message travels encoded as one query value.
    return QUrl(root + QLatin1Char('/') + number + QStringLiteral("?text=")
                + QString::fromLatin1(QUrl::toPercentEncoding(message)));
}

Listing listing(const QList<QJsonObject> &students, const QString &schoolId, const QString &schoolName, const QString &search)
{
    Listing out;
    QList<Grade> grades;
    for (const QJsonObject &s : students) {
        if (!SchoolAccountsModel::belongsToFolder(s, schoolId, schoolName))
            continue;
        out.all << s;
        const QString grade = gradeName(s);
        auto it = std::find_if(grades.begin(), grades.end(), [&](const Grade &g) { return g.name == grade; });
        if (it == grades.end()) {
            grades.append(Grade{grade, {}, {}});
            // Appending may move the list's storage and make the old iterator invalid, so it is
            // taken again from the list.
            it = grades.end() - 1;
        }
        it->all << s;
        if (search.isEmpty() || SeftaTuitionUtils::normalize(studentName(s)).contains(search))
            it->shown << s;
    }
    // A grade the search has emptied is dropped here with its own list of students, but they
    // remain in out.all.
    grades.erase(std::remove_if(grades.begin(), grades.end(), [](const Grade &g) { return g.shown.isEmpty(); }), grades.end());
    std::stable_sort(grades.begin(), grades.end(), [](const Grade &a, const Grade &b) { return compareAcademicGrades(a.name, b.name) < 0; });
    for (Grade &g : grades)
        std::stable_sort(g.shown.begin(), g.shown.end(), [](const QJsonObject &a, const QJsonObject &b) {
            // Only fullName is compared, so students who have just a `name` sort as empty texts,
            // ahead of the others and in the order read.
            return json::text(a.value(QLatin1String("fullName"))) < json::text(b.value(QLatin1String("fullName")));
        });
    out.grades = grades;
    return out;
}

} // namespace OwnerStudents
