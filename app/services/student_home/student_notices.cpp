#include "services/student_home/student_notices.h"

#include <QTimeZone>

#include <algorithm>

namespace StudentNotices {

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return QString();
    return v.toVariant().toString();
}

bool isArabicLetter(char32_t c)
{
    return (c >= 0x0621 && c <= 0x063A) || (c >= 0x0641 && c <= 0x064A);
}

struct Group
{
    QStringList keywords;
    Visual visual;
};

const QList<Group> &groups()
{
    static const QList<Group> list{
        {{"superadmin", "general manager", "المدير العام", "الاداره العامه"}, {Category::GeneralAdmin, 0xFF6B42C8, "الإدارة العامة"}},
        {{"homework", "assignment", "واجب"}, {Category::Homework, 0xFFE47A22, "واجب"}},
        {{"payment", "tuition", "دفع", "قسط"}, {Category::Payments, 0xFF15975E, "المدفوعات"}},
        {{"absence", "غياب"}, {Category::Absence, 0xFFD84B56, "الغياب"}},
        {{"schedule", "جدول"}, {Category::Schedule, 0xFF405CC5, "الجدول"}},
        {{"quizmark", "درجة كوز", "كوز"}, {Category::QuizMark, 0xFFE18719, "درجة كوز"}},
        {{"marks", "درجات", "تحديث درجات"}, {Category::Marks, 0xFF4D62C8, "تحديث درجات"}},
        {{"examnotice", "امتحان"}, {Category::ExamNotice, 0xFFE47A22, "إشعار امتحان"}},
        {{"lessonmedia", "توثيق درس"}, {Category::LessonMedia, 0xFF8A6438, "توثيق درس"}},
        {{"lessonplan", "تحضير"}, {Category::LessonPlan, 0xFF168A72, "تحضير يومي"}},
        {{"manager", "managernotice", "مدير المدرسه"}, {Category::Manager, 0xFF176FC1, "مدير المدرسة"}},
        {{"teacher", "teachergroupnotice", "مدرس"}, {Category::Teacher, 0xFF168A72, "المدرس"}},
    };
    return list;
}

const Visual &defaultVisual()
{
    static const Visual v{Category::Other, 0xFFD14D78, QStringLiteral("إشعار")};
    return v;
}

} // namespace

QString normalizeArabic(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (char32_t c : text.toLower().toUcs4()) {
        if ((c >= 0x064B && c <= 0x065F) || c == 0x0670)
            continue;
        switch (c) {
        case 0x0623: case 0x0625: case 0x0622: case 0x0671: c = 0x0627; break;
        case 0x0649: c = 0x064A; break;
        case 0x0624: c = 0x0648; break;
        case 0x0626: c = 0x064A; break;
        case 0x0629: c = 0x0647; break;
        default: break;
        }
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || isArabicLetter(c);
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out.append(QLatin1Char(' '));
        gap = false;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

Visual visualOf(const QJsonObject &notice)
{
    const QString probe = normalizeArabic(textOf(notice, "type")) + QLatin1Char(' ') + normalizeArabic(textOf(notice, "senderRole"))
                          + QLatin1Char(' ') + normalizeArabic(textOf(notice, "title"));
    for (const Group &g : groups())
        for (const QString &k : g.keywords)
            if (probe.contains(normalizeArabic(k)))
                return g.visual;
    return defaultVisual();
}

bool isRead(const QJsonObject &notice)
{
    const QJsonValue v = notice.value(QLatin1String("isRead"));
    return v.isBool() && v.toBool();
}

std::optional<QDateTime> timeOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

QString agoText(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time)
        return QString();
    const qint64 seconds = time->secsTo(now);
    if (seconds < 60)
        return QStringLiteral("الآن");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("قبل ") + QString::number(minutes) + QStringLiteral(" د");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("قبل ") + QString::number(hours) + QStringLiteral(" س");
    const qint64 days = hours / 24;
    if (days == 1)
        return QStringLiteral("أمس");
    if (days < 7)
        return QStringLiteral("قبل ") + QString::number(days) + QStringLiteral(" أيام");
    const QDate d = time->toLocalTime().date();
    return QString::number(d.year()) + QLatin1Char('/') + QString::number(d.month()) + QLatin1Char('/') + QString::number(d.day());
}

QList<QJsonObject> latestEvents(const QList<QJsonObject> &notices)
{
    static const QStringList ownPages{QStringLiteral("behavior"), QStringLiteral("tuitionPayment"), QStringLiteral("scheduleUpdate"),
                                      QStringLiteral("managerAbsence")};
    QList<QPair<qint64, QJsonObject>> kept;
    for (const QJsonObject &n : notices) {
        if (ownPages.contains(textOf(n, "type").trimmed()))
            continue;
        const std::optional<QDateTime> t = timeOf(n.value(QLatin1String("createdAt")));
        kept.append({t ? t->toMSecsSinceEpoch() : 0, n});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QJsonObject> out;
    for (int i = 0; i < kept.size() && i < 4; ++i)
        out.append(kept[i].second);
    return out;
}

EventTarget targetOf(const QJsonObject &notice)
{
    const QString type = textOf(notice, "type").trimmed();
    const QString subject = textOf(notice, "subjectName").trimmed();
    if (type == QLatin1String("marks"))
        return {EventTarget::Page::Marks, 0, subject};
    if (type == QLatin1String("quizMark"))
        return {EventTarget::Page::Marks, 1, subject};
    if (type == QLatin1String("paperMark"))
        return {EventTarget::Page::Marks, 2, subject};
    static const QStringList plans{QStringLiteral("lessonPlan"), QStringLiteral("examNotice"), QStringLiteral("quizNotice"),
                                   QStringLiteral("lessonMedia")};
    if (plans.contains(type))
        return {EventTarget::Page::LessonPlans, 0, QString()};
    return {};
}

} // namespace StudentNotices
