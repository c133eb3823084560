#include "services/transport/transport_fee_service.h"

#include "services/backend/backend_client.h"
#include "services/students/academic_grade_order.h"
#include "services/transport/transport_profile.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString trimmedFirst(const QJsonObject &map, const QString &a, const QString &b)
{
    const QString first = map.contains(a) ? TransportProfile::text(map, a).trimmed() : QString();
    return first.isEmpty() ? TransportProfile::text(map, b).trimmed() : first;
}

} // namespace

QCoro::Task<> TransportFeeService::setFee(QString studentId, double fee)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_student_id"), studentId);
    params.insert(QStringLiteral("p_fee"), fee);
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_transport_set_fee_v1"), params);
}

std::optional<double> TransportFeeService::parseAmount(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    // Only Latin digits, one optional point and an optional leading sign are a number here.
    static const QRegularExpression plain(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    if (!plain.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double n = t.toDouble(&ok);
    if (!ok || !std::isfinite(n) || n < 0)
        return std::nullopt;
    return n;
}

double TransportFeeService::feeNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double n = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(n) ? n : 0;
    }
    return 0;
}

QString TransportFeeService::money(const QJsonValue &value)
{
    const double n = feeNumber(value);
    if (!(n > 0))
        return QStringLiteral("غير محددة");
    QLocale en(QLocale::English);
    return en.toString(qint64(std::round(n))) + QStringLiteral(" د.ع");
}

QString TransportFeeService::gradeOf(const QJsonObject &assignment)
{
    const QString g = trimmedFirst(assignment, QStringLiteral("gradeName"), QStringLiteral("grade"));
    return g.isEmpty() ? noGrade : g;
}

QString TransportFeeService::sectionOf(const QJsonObject &assignment)
{
    const QString s = trimmedFirst(assignment, QStringLiteral("sectionName"), QStringLiteral("section"));
    return s.isEmpty() ? noSection : s;
}

QList<QJsonObject> TransportFeeService::subscribers(const QList<QJsonObject> &assignments)
{
    QList<QJsonObject> out;
    for (const QJsonObject &a : assignments) {
        if (a.value(QStringLiteral("transportEnabled")) == QJsonValue(true))
            out << a;
    }
    return out;
}

QList<QPair<QString, QList<QJsonObject>>> TransportFeeService::byGrade(const QList<QJsonObject> &assignments)
{
    QMap<QString, QList<QJsonObject>> groups;
    for (const QJsonObject &a : subscribers(assignments))
        groups[gradeOf(a)] << a;
    QStringList grades = groups.keys();
    std::stable_sort(grades.begin(), grades.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    QList<QPair<QString, QList<QJsonObject>>> out;
    for (const QString &g : grades)
        out.append({g, groups.value(g)});
    return out;
}

QList<QPair<QString, QList<QJsonObject>>> TransportFeeService::bySection(const QList<QJsonObject> &assignments, const QString &grade)
{
    QList<QJsonObject> rows;
    for (const QJsonObject &a : subscribers(assignments)) {
        if (gradeOf(a) == grade)
            rows << a;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString sa = sectionOf(a), sb = sectionOf(b);
        if (sa != sb)
            return sa < sb;
        return TransportProfile::text(a, QStringLiteral("studentName")) < TransportProfile::text(b, QStringLiteral("studentName"));
    });
    QList<QPair<QString, QList<QJsonObject>>> out;
    for (const QJsonObject &r : rows) {
        const QString s = sectionOf(r);
        if (out.isEmpty() || out.last().first != s)
            out.append({s, {}});
        out.last().second << r;
    }
    return out;
}
