#include "services/oversight/financial_oversight.h"

#include "services/tuition/school_accounts_model.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "core/json_values.h"

#include <QSet>

#include <algorithm>

namespace FinancialOversight {

namespace {

QString trimmedText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

} // namespace

QString schoolName(const QJsonObject &school)
{
    for (const char *key : {"name", "schoolName"}) {
        const QString name = json::text(school.value(QLatin1String(key)));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("مدرسة");
}

Summary summarise(const QList<QJsonObject> &schools, const QList<QJsonObject> &students)
{
    Summary out;
    for (const QJsonObject &school : schools) {
        SchoolSummary s;
        s.id = json::text(school.value(QLatin1String("_documentId")));
        s.name = schoolName(school);
        // A school shown as "مدرسة" (no name of its own) has an empty canonical name and matches nobody by name.
        for (const QJsonObject &student : students) {
            if (!SchoolAccountsModel::belongsToFolder(student, s.id, s.name))
                continue;
            const double fee = SeftaTuitionUtils::grossFee(student);
            const double paid = SeftaTuitionUtils::paid(student);
            ++s.students;
            s.fees += fee;
            s.paid += paid;
            if (fee > 0 && paid >= fee)
                ++out.completed;
            else
                ++out.waiting;
        }
        s.remaining = std::max(0.0, s.fees - s.paid);
        out.fees += s.fees;
        out.paid += s.paid;
        out.schools << s;
    }
    out.remaining = std::max(0.0, out.fees - out.paid);
    return out;
}

QString auditMoney(const QJsonValue &value)
{
    return SeftaTuitionUtils::money(SeftaTuitionUtils::storedNumber(value));
}

QList<DeletedPayment> deletedPayments(const QList<QJsonObject> &records, const QStringList &schoolIds)
{
    const QSet<QString> wanted(schoolIds.begin(), schoolIds.end());
    QList<DeletedPayment> out;
    for (const QJsonObject &r : records) {
        if (!wanted.contains(json::text(r.value(QLatin1String("schoolId")))))
            continue;
        DeletedPayment d;
        d.deletedAt = SeftaTuitionUtils::paymentDate(r.value(QLatin1String("deletedAt")));
        const QString student = json::text(r.value(QLatin1String("studentName")));
        d.student = student.isEmpty() ? QStringLiteral("طالب") : student;
        d.amount = auditMoney(r.value(QLatin1String("amount"))) + QStringLiteral(" د.ع");
        const QString school = json::text(r.value(QLatin1String("schoolName")));
        d.school = school.isEmpty() ? QStringLiteral("مدرسة") : school;
        QStringList parts;
        for (const char *key : {"gradeName", "sectionName"})
            if (const QString part = trimmedText(r, key); !part.isEmpty())
                parts << part;
        d.gradeSection = parts.join(QStringLiteral(" - "));
        d.description = trimmedText(r, "description");
        if (d.description.isEmpty())
            d.description = trimmedText(r, "note");
        d.deletedBy = json::text(r.value(QLatin1String("deletedByName")));
        if (d.deletedBy.isEmpty())
            d.deletedBy = json::text(r.value(QLatin1String("deletedByUid")));
        if (d.deletedBy.isEmpty())
            d.deletedBy = QStringLiteral("غير معروف");
        d.when = d.deletedAt.toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
        out << d;
    }
    std::stable_sort(out.begin(), out.end(), [](const DeletedPayment &a, const DeletedPayment &b) { return a.deletedAt > b.deletedAt; });
    return out;
}

} // namespace FinancialOversight
