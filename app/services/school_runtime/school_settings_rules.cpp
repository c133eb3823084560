// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/school_runtime/school_settings_rules.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/grade_data_service.h"
#include "services/pdf/sefta_qpdf.h"
#include "services/school_runtime/school_runtime_service.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kManualClosed = QStringLiteral("manualClosed");
const QString kScheduleEnabled = QStringLiteral("scheduleEnabled");
const QString kExemptions = QStringLiteral("pageExemptions");
const QString kTemplate = QStringLiteral("resultCardTemplate");

bool isTrue(const QJsonValue &v) { return v.isBool() && v.toBool(); }

QString firstText(const QJsonObject &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = row.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return json::text(v);
    }
    return {};
}

QStringList sortedDistinct(const QStringList &names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &n : names) {
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        out << n;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

bool SchoolSettingsRules::loadedManualClosed(const QJsonObject &settings, const std::optional<QJsonObject> &school)
{
    if (isTrue(settings.value(kScheduleEnabled)))
        return false;
    if (school) {
        const QJsonValue v = school->value(QStringLiteral("teacherLessonSubmissionEnabled"));
        if (v.isBool() && !v.toBool())
            return true;
    }
    return isTrue(settings.value(kManualClosed));
}

QJsonObject SchoolSettingsRules::editedSettings(const QJsonObject &settings, const std::optional<QJsonObject> &school)
{
    QJsonObject out{{QStringLiteral("pauseStartsAt"), QStringLiteral("13:00")},
                    {QStringLiteral("pauseEndsAt"), QStringLiteral("00:00")},
                    {QStringLiteral("absenceEndAt"), QStringLiteral("13:00")}};
    for (auto it = settings.begin(); it != settings.end(); ++it)
        out.insert(it.key(), it.value());
    out.insert(kManualClosed, loadedManualClosed(settings, school));
    return out;
}

SchoolSettingsRules::Sending SchoolSettingsRules::sending(const QJsonObject &settings)
{
    if (isTrue(settings.value(kScheduleEnabled)))
        return Sending::DailyPause;
    if (isTrue(settings.value(kManualClosed)))
        return Sending::ClosedNow;
    return Sending::Open;
}

void SchoolSettingsRules::setSending(QJsonObject &settings, Sending mode)
{
    settings.insert(kScheduleEnabled, mode == Sending::DailyPause);
    settings.insert(kManualClosed, mode == Sending::ClosedNow);
}

int SchoolSettingsRules::minutesOf(const QJsonValue &value)
{
    const QString text = value.isString() ? value.toString() : QStringLiteral("13:00");
    const QStringList parts = text.split(QLatin1Char(':'));
    bool okHour = false, okMinute = false;
    int hour = parts.value(0).trimmed().toInt(&okHour);
    int minute = parts.value(1).trimmed().toInt(&okMinute);
    if (!okHour)
        hour = 13;
    if (!okMinute)
        minute = 0;
    return std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59);
}

QString SchoolSettingsRules::timeText(int minutesOfDay)
{
    const int m = std::clamp(minutesOfDay, 0, 24 * 60 - 1);
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QStringList SchoolSettingsRules::gradeNames(const QList<QJsonObject> &rows)
{
    QStringList names;
    for (const QJsonObject &row : rows)
        names << firstText(row, {"gradeName", "grade"});
    return sortedDistinct(names);
}

QStringList SchoolSettingsRules::subjectsOf(const QList<QJsonObject> &rows, const QString &grade)
{
    const QStringList grades = gradeNames(rows);
    QStringList names;
    for (const QJsonObject &row : rows) {
        if (firstText(row, {"gradeName", "grade"}) != grade)
            continue;
        const QString subject = firstText(row, {"subjectName", "subject", "name"});
        if (!grades.contains(subject))
            names << subject;
    }
    return sortedDistinct(names);
}

bool SchoolSettingsRules::exempt(const QJsonObject &settings, const QString &grade, const QString &subject)
{
    const QJsonArray list = settings.value(kExemptions).toArray();
    return std::any_of(list.begin(), list.end(), [&](const QJsonValue &v) {
        const QJsonObject o = v.toObject();
        return v.isObject() && o.value(QStringLiteral("gradeName")) == QJsonValue(grade)
            && o.value(QStringLiteral("subject")) == QJsonValue(subject);
    });
}

void SchoolSettingsRules::setExempt(QJsonObject &settings, const QString &grade, const QString &subject, bool on)
{
    QJsonArray out;
    const QJsonArray list = settings.value(kExemptions).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        if (v.isObject() && o.value(QStringLiteral("gradeName")) == QJsonValue(grade)
            && o.value(QStringLiteral("subject")) == QJsonValue(subject))
            continue;
        out.append(v);
    }
    if (on)
        out.append(QJsonObject{{QStringLiteral("gradeName"), grade}, {QStringLiteral("subject"), subject}});
    settings.insert(kExemptions, out);
}

namespace {

// Whether a text is written for the user: the settings procedure's reasons are Arabic, PostgreSQL's own are not.
bool isArabicText(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Arabic)
            return true;
    return false;
}

} // namespace

QString SchoolSettingsRules::saveFailureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const BackendError &e) {
        const bool answered = !e.isNetworkError() && e.httpStatus() >= 400 && e.httpStatus() < 500;
        const QString reason = e.message().trimmed();
        if (answered && !e.code().startsWith(QLatin1String("PGRST")) && isArabicText(reason))
            return reason;
    } catch (...) {
    }
    return saveFailedMessage;
}

QString SchoolSettingsRules::instagramLink(const QString &typed)
{
    QString link = typed.trimmed();
    if (link.isEmpty() || link.startsWith(QLatin1String("https://")))
        return link;
    if (link.startsWith(QLatin1Char('@')))
        link.remove(0, 1);
    return instagramProfilePrefix + link + QLatin1Char('/');
}

bool SchoolSettingsRules::editsSchoolContent(const QString &role)
{
    return role == QLatin1String("manager") || role == QLatin1String("superAdmin");
}

QJsonObject SchoolSettingsRules::saveData(const QJsonObject &edited, const QString &role, const QString &typedLink,
                                          const QString &typedText)
{
    QJsonObject data = edited;
    if (editsSchoolContent(role)) {
        data.insert(QStringLiteral("instagramUrl"), instagramLink(typedLink));
        data.insert(QStringLiteral("instagramText"), typedText);
    }
    return data;
}

QJsonObject SchoolSettingsRules::changedKeys(const QJsonObject &loaded, const QJsonObject &data)
{
    // Keys that make one setting together travel together: the sending mode is manualClosed with scheduleEnabled,
    // the plan deadline its switch with its period. A change of one sends the others with it, so a change of the
    // setting made meanwhile by somebody else is caught on every key of it.
    static const QList<QStringList> together{{QStringLiteral("manualClosed"), QStringLiteral("scheduleEnabled")},
                                             {QStringLiteral("planDeadlineEnabled"), QStringLiteral("planPublishedAt"),
                                              QStringLiteral("planClosesAt")}};
    QJsonObject changed;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const QJsonValue before = loaded.contains(it.key()) ? loaded.value(it.key()) : defaultValue(it.key());
        if (before != it.value())
            changed.insert(it.key(), it.value());
    }
    for (const QStringList &group : together) {
        if (std::none_of(group.begin(), group.end(), [&](const QString &k) { return changed.contains(k); }))
            continue;
        for (const QString &k : group)
            if (data.contains(k))
                changed.insert(k, data.value(k));
    }
    return changed;
}

QJsonValue SchoolSettingsRules::defaultValue(const QString &key)
{
    static const QJsonObject defaults{{QStringLiteral("manualClosed"), false},
                                      {QStringLiteral("scheduleEnabled"), false},
                                      {QStringLiteral("pauseStartsAt"), QStringLiteral("13:00")},
                                      {QStringLiteral("pauseEndsAt"), QStringLiteral("00:00")},
                                      {QStringLiteral("absencePushEnabled"), false},
                                      {QStringLiteral("absenceEndAt"), QStringLiteral("13:00")},
                                      {QStringLiteral("pageExemptions"), QJsonArray()},
                                      {QStringLiteral("planDeadlineEnabled"), false},
                                      {QStringLiteral("instagramEnabled"), false},
                                      {QStringLiteral("instagramUrl"), QString()},
                                      {QStringLiteral("instagramText"), QString()},
                                      {QStringLiteral("resultCardTemplate"), QJsonValue(QJsonValue::Null)}};
    return defaults.value(key);
}

QJsonObject SchoolSettingsRules::readValues(const QJsonObject &stored, const QJsonObject &changed)
{
    QJsonObject read;
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        if (stored.contains(it.key()))
            read.insert(it.key(), stored.value(it.key()));
    }
    return read;
}

std::optional<int> SchoolSettingsRules::deadlineDays(const QString &typed)
{
    bool ok = false;
    const int days = typed.trimmed().toInt(&ok);
    if (!ok || days < 1 || days > 365)
        return std::nullopt;
    return days;
}

void SchoolSettingsRules::setDeadline(QJsonObject &settings, int days, const QDateTime &nowUtc)
{
    const QDateTime now = nowUtc.toUTC();
    settings.insert(QStringLiteral("planPublishedAt"), iso::fromDateTime(now));
    settings.insert(QStringLiteral("planClosesAt"), iso::fromDateTime(now.addSecs(qint64(days) * 24 * 3600)));
}

void SchoolSettingsRules::checkTemplate(const QByteArray &bytes)
{
    if (bytes.size() > maxTemplateBytes)
        throw SeftaError::state(templateTooLargeMessage);
    std::unique_ptr<SeftaQpdf::Document> doc = SeftaQpdf::open(bytes, {templateDamagedMessage, templateEncryptedMessage});
    double width = 0;
    double height = 0;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc->pdf).getAllPages();
        if (pages.size() != 1)
            throw SeftaError::state(templateOnePageMessage);
        QPDFObjectHandle::Rectangle box = pages.front().getCropBox(false, true).getArrayAsRectangle();
        width = std::fabs(box.urx - box.llx);
        height = std::fabs(box.ury - box.lly);
        QPDFObjectHandle rotate = pages.front().getAttribute("/Rotate", false);
        if (rotate.isInteger() && std::abs(rotate.getIntValue() / 90) % 2 == 1)
            std::swap(width, height);
    } catch (const SeftaError &) {
        throw;
    } catch (...) {
        SeftaQpdf::rethrowAs(templateDamagedMessage);
    }
    if (std::fabs(width - 595.28) > 3 || std::fabs(height - 841.89) > 3)
        throw SeftaError::state(templateA4Message);
}

QJsonObject SchoolSettingsRules::templateValue(const QJsonObject &uploadReply, const QString &fileName)
{
    QJsonObject value = uploadReply;
    value.insert(QStringLiteral("name"), fileName);
    value.insert(QStringLiteral("storage"), QStringLiteral("cloudflare"));
    return value;
}

bool SchoolSettingsRules::hasTemplate(const QJsonObject &settings) { return settings.value(kTemplate).isObject(); }

QString SchoolSettingsRules::templateName(const QJsonObject &settings)
{
    if (!hasTemplate(settings))
        return QStringLiteral("القالب الافتراضي");
    return json::text(settings.value(kTemplate).toObject().value(QStringLiteral("name")));
}

QCoro::Task<SchoolSettingsRules::Loaded> SchoolSettingsRules::load(QString schoolId, bool withSubjects)
{
    Loaded out;
    const QJsonObject settings = co_await SchoolRuntimeService::read(schoolId);
    const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QStringLiteral("schools"), schoolId);
    const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(QStringLiteral("users"), SeftaDocumentStore::currentUserId());
    out.role = user ? json::text(user->value(QStringLiteral("role"))) : QString();
    if (withSubjects) {
        // The grades' subject rows (each repeats its grade's name) and the school's subject sections.
        const QList<QJsonObject> grades = co_await GradeDataService::gradesForSchool(schoolId);
        for (const QJsonObject &g : grades) {
            if (GradeDataService::isGradeHeader(g))
                continue;
            QJsonObject row = g;
            if (json::text(row.value(QStringLiteral("gradeName"))).isEmpty())
                row.insert(QStringLiteral("gradeName"), json::text(g.value(QStringLiteral("name"))).trimmed());
            out.subjectRows << row;
        }
        const QJsonObject ofSchool{{QStringLiteral("schoolId"), schoolId}};
        const QList<QJsonObject> sections = co_await SeftaDocumentStore::where(QStringLiteral("sections"), ofSchool);
        for (const QJsonObject &s : sections) {
            const QString subject = firstText(s, {"subject", "subjectName"});
            if (!subject.trimmed().isEmpty())
                out.subjectRows << s;
        }
    }
    out.stored = settings;
    for (const QString &meta : SeftaDocumentStore::metaKeys())
        out.stored.remove(meta);
    out.settings = editedSettings(settings, school);
    co_return out;
}
