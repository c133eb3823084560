/*
 * Works out what the students of an owner's schools owe and have paid, per school and in total.
 * load() reads the students, then their payments and refunds; paymentSums() nets these per
 * student, and summarise() adds up studentFigures() for the students matched to each school. A
 * failed read of payments or refunds still gives a summary, with the message in paymentsError,
 * while a failed read of the students ends load() with the exception. studentCounts() stands apart
 * and only asks the server for numbers.
 */
#include "services/owner/owner_summary.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "services/tuition/school_accounts_model.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QJsonArray>

#include <algorithm>

namespace OwnerSummary {

namespace {

QString trimmedText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

// firstAmount() tries these names in the order written, so moving one changes the figures of
// records that carry several.
const QStringList kFeeKeys{"tuitionFee", "tuition_fee", "totalFee", "totalTuition", "tuitionTotal", "annualFee", "annual_fee",
                           "fee", "fees", "installment", "installmentsTotal", "totalInstallments", "requiredAmount"};
const QStringList kPaidKeys{"tuitionPaid", "tuition_paid", "paidAmount", "totalPaid", "paid", "received", "receivedAmount", "amountPaid"};
const QStringList kRemainingKeys{"tuitionRemaining", "tuition_remaining", "remainingAmount", "remaining"};
const QStringList kPaymentKeys{"amount", "paidAmount", "paymentAmount", "value"};

// The payments are asked for in groups of student ids, so that no request grows without bound.
constexpr int kIdsPerQuery = 200;

} // namespace

QString schoolId(const QJsonObject &school)
{
    return trimmedText(school, "_documentId");
}

QString schoolMatchName(const QJsonObject &school)
{
    for (const char *key : {"name", "schoolName", "title"})
        if (const QString name = json::text(school.value(QLatin1String(key))); !name.isEmpty())
            return name;
    return {};
}

QString schoolNameFromStudent(const QJsonObject &student)
{
    for (const char *key : {"schoolName", "school_name", "currentSchoolName", "school"}) {
        const QJsonValue v = student.value(QLatin1String(key));
        QString text;
        // The school may be stored as an object or as plain text; an object gives its `name`, or
        // `schoolName` when that is blank.
        if (v.isObject()) {
            const QJsonObject m = v.toObject();
            text = json::text(m.value(QLatin1String("name")));
            if (text.trimmed().isEmpty())
                text = json::text(m.value(QLatin1String("schoolName")));
        } else {
            text = json::text(v);
        }
        if (!text.trimmed().isEmpty())
            return text.trimmed();
    }
    return {};
}

// The ids are tried first, in the single fields, the lists and then the `school` object. An id
// that differs does not rule the student out: the comparison of school names still decides at the
// end.
bool studentBelongsToSchool(const QJsonObject &student, const QJsonObject &school)
{
    const QString id = schoolId(school);
    if (!id.isEmpty()) {
        for (const char *key : {"schoolId", "school_id", "currentSchoolId"})
            if (trimmedText(student, key) == id)
                return true;
        for (const char *key : {"schoolIds", "school_ids"}) {
            const QJsonValue list = student.value(QLatin1String(key));
            if (!list.isArray())
                continue;
            for (const QJsonValue &item : list.toArray())
                if (json::text(item).trimmed() == id)
                    return true;
        }
        const QJsonValue map = student.value(QLatin1String("school"));
        if (map.isObject()) {
            const QJsonObject m = map.toObject();
            QString mapId = trimmedText(m, "id");
            if (mapId.isEmpty())
                mapId = trimmedText(m, "schoolId");
            if (mapId == id)
                return true;
        }
    }
    return SchoolAccountsModel::sameSchoolName(schoolNameFromStudent(student), schoolMatchName(school));
}

// Zero counts as not given, so {tuitionFee: 0, totalFee: 500} gives 500. The result is 0 both when
// no key is present and when every one holds zero.
double firstAmount(const QJsonObject &record, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!record.contains(key))
            continue;
        const double v = SeftaTuitionUtils::storedNumber(record.value(key));
        if (v != 0)
            return v;
    }
    return 0;
}

double paymentAmount(const QJsonObject &payment)
{
    return firstAmount(payment, kPaymentKeys);
}

StudentFigures studentFigures(const QJsonObject &student, double paymentsSum)
{
    StudentFigures f;
    const double storedFee = firstAmount(student, kFeeKeys);
    const double storedPaid = firstAmount(student, kPaidKeys);
    // The stored amount and the payments describe the same money, so the larger is taken and they
    // are not added: 300 stored and 450 in payments give 450.
    f.paid = storedPaid >= paymentsSum ? storedPaid : paymentsSum;
    const double storedRemaining = firstAmount(student, kRemainingKeys);
    f.fee = storedFee;
    // Without a positive stored fee, the fee is rebuilt from its two parts: 200 paid and 300
    // remaining give 500.
    if (!(f.fee > 0) && (f.paid > 0 || storedRemaining > 0))
        f.fee = f.paid + storedRemaining;
    // A record with a tuitionFee field follows the tuition rules instead, and their net fee
    // replaces the one found above. The copy carries the paid amount settled here, so that the
    // remaining amount agrees with it and the caller's record stays as it was.
    if (student.contains(QLatin1String("tuitionFee"))) {
        QJsonObject copy = student;
        copy.insert(QStringLiteral("tuitionPaid"), f.paid);
        f.fee = SeftaTuitionUtils::netFee(copy);
        f.remaining = SeftaTuitionUtils::remaining(copy);
    } else if (f.fee > 0) {
        // Paying too much leaves nothing owed rather than a negative amount: a fee of 500 with 600
        // paid gives 0.
        f.remaining = std::max(0.0, f.fee - f.paid);
    } else {
        f.remaining = std::max(0.0, storedRemaining);
    }
    // A student without a positive fee is not completed even when nothing remains, so summarise()
    // counts that student as waiting.
    f.completed = f.fee > 0 && !(f.remaining > 0);
    return f;
}

FinancialOversight::Summary summarise(const QList<QJsonObject> &schools, const QList<QJsonObject> &students,
                                      const QHash<QString, double> &paymentsByStudent)
{
    FinancialOversight::Summary out;
    for (const QJsonObject &school : schools) {
        FinancialOversight::SchoolSummary s;
        s.id = json::text(school.value(QLatin1String("_documentId")));
        const QString name = json::text(school.value(QLatin1String("name")));
        s.name = name.isEmpty() ? QStringLiteral("مدرسة") : name;
        int completed = 0;
        int waiting = 0;
        for (const QJsonObject &student : students) {
            // The test runs afresh for each school, so a student who matches two schools adds to
            // both and twice to the totals.
            if (!studentBelongsToSchool(student, school))
                continue;
            const QString studentId = json::text(student.value(QLatin1String("_documentId")));
            const StudentFigures f = studentFigures(student, paymentsByStudent.value(studentId, 0));
            ++s.students;
            s.fees += f.fee;
            s.paid += f.paid;
            if (f.completed)
                ++completed;
            else
                ++waiting;
        }
        // Taken from the school's sums, not from the students' remaining amounts, so one student's
        // overpayment offsets another's debt. Two fees of 500 with 600 and 300 paid give 100 here,
        // although the students' own figures are 0 and 200.
        s.remaining = std::max(0.0, s.fees - s.paid);
        out.fees += s.fees;
        out.paid += s.paid;
        out.completed += completed;
        out.waiting += waiting;
        out.schools << s;
    }
    // The same offsetting happens between schools, so this can be less than the sum of the
    // schools' remaining amounts.
    out.remaining = std::max(0.0, out.fees - out.paid);
    return out;
}

QHash<QString, double> paymentSums(const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds)
{
    QHash<QString, double> out;
    // The student of each payment read, by the payment's id.
    QHash<QString, QString> studentOfPayment;
    for (const QJsonObject &p : payments) {
        const QString id = json::text(p.value(QLatin1String("studentId")));
        if (id.isEmpty())
            continue;
        out[id] += paymentAmount(p);
        if (const QString paymentId = json::text(p.value(QLatin1String("_documentId"))).trimmed(); !paymentId.isEmpty())
            studentOfPayment.insert(paymentId, id);
    }
    // A refund is traced to its student through the payment it names, which is why all payments
    // are indexed first. Payments of 300 and 200 with a refund of 100 leave 400; a refund whose
    // payment was not read changes nothing.
    for (const QJsonObject &r : refunds) {
        const auto student = studentOfPayment.constFind(json::text(r.value(QLatin1String("paymentId"))).trimmed());
        if (student != studentOfPayment.cend())
            out[*student] -= SeftaTuitionUtils::storedNumber(r.value(QLatin1String("amount")));
    }
    // Raised to zero only after every refund is taken off, so the order of the refunds does not
    // affect the result.
    for (double &sum : out)
        sum = std::max(0.0, sum);
    return out;
}

QStringList schoolIds(const QList<QJsonObject> &schools)
{
    QStringList ids;
    for (const QJsonObject &s : schools)
        if (const QString id = schoolId(s); !id.isEmpty() && !ids.contains(id))
            ids << id;
    return ids;
}

namespace {

// Appends the records of the collection whose studentId is one of the ids, a slice of ids per query; a failed query
// leaves what the slices before it brought in `into`.
QCoro::Task<> readOfStudents(QString collection, QStringList studentIds, QList<QJsonObject> &into)
{
    // 450 ids go out as slices of 200, 200 and 50, since mid() stops at the end of the list.
    for (int from = 0; from < studentIds.size(); from += kIdsPerQuery) {
        QJsonArray chunk;
        for (const QString &id : studentIds.mid(from, kIdsPerQuery))
            chunk.append(id);
        SeftaDocumentQuery query;
        query.anyIn = {{QStringLiteral("studentId"), chunk}};
        QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(collection, query);
        // The rows go straight into the caller's list, which must outlive this task; load() sees
        // to that by awaiting it at once.
        into += rows;
    }
}

} // namespace

QCoro::Task<Loaded> load(QList<QJsonObject> schools)
{
    Loaded out;
    const QStringList ids = schoolIds(schools);
    QList<QJsonObject> students;
    if (!ids.isEmpty()) {
        SeftaDocumentQuery query;
        QJsonArray idList;
        for (const QString &id : ids)
            idList.append(id);
        // Students are found by their schoolId field alone; the wider match in
        // studentBelongsToSchool() then works only among those read.
        query.anyIn = {{QStringLiteral("schoolId"), idList}};
        const QString collection = QStringLiteral("students");
        QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(collection, query);
        students = rows;
    }
    QStringList studentIds;
    // Repeats are dropped because an id that fell into two slices would have its payments read,
    // and added up, twice.
    for (const QJsonObject &s : students)
        if (const QString id = json::text(s.value(QLatin1String("_documentId"))); !id.isEmpty() && !studentIds.contains(id))
            studentIds << id;
    QList<QJsonObject> payments;
    const QString paymentsCollection = QStringLiteral("tuition_payments");
    try {
        co_await readOfStudents(paymentsCollection, studentIds, payments);
    } catch (...) {
        // The sums reached so far stay; the page says that the payments were not all read.
        out.paymentsError = seftaErrorMessage(std::current_exception());
    }
    // What was given back of those payments: without it a refunded amount would count as received.
    QList<QJsonObject> refunds;
    const QString refundsCollection = QStringLiteral("tuition_payment_refunds");
    try {
        // Runs even after a failed payments read, because the payments that did arrive still need
        // their refunds taken off.
        co_await readOfStudents(refundsCollection, studentIds, refunds);
    } catch (...) {
        // Payments without their refunds would overstate what came in: the stored amounts only, as the page says.
        if (out.paymentsError.isEmpty())
            out.paymentsError = seftaErrorMessage(std::current_exception());
        // With no payments left, paymentSums() has no student to charge a refund to, so refunds
        // already read have no effect either.
        payments.clear();
    }
    out.summary = summarise(schools, students, paymentSums(payments, refunds));
    co_return out;
}

QCoro::Task<QHash<QString, int>> studentCounts(QList<QJsonObject> schools)
{
    QHash<QString, int> counts;
    const QString collection = QStringLiteral("students");
    const QString key = QStringLiteral("schoolId");
    const QStringList ids = schoolIds(schools);
    // A named list: g++ 12 cannot keep a braced list alive across a co_await.
    const QStringList notHidden{StudentRecord::notHiddenFilter()};
    // The counts are awaited one school at a time, and a failed one ends the whole call with its
    // exception, without the counts reached so far.
    for (const QString &id : ids) {
        QJsonObject equals;
        equals.insert(key, id);
        // Counted by the server, without the hidden (deleted) students.
        const qint64 count = co_await SeftaDocumentStore::countWhere(collection, equals, notHidden);
        counts.insert(id, int(count));
    }
    co_return counts;
}

} // namespace OwnerSummary
