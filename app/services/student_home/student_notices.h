#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// How the student's app reads its notices (collection `notifications`): which belong to the student, their category's
// icon, colour and label, their time and age texts, and the latest events of the home screen.
namespace StudentNotices {

inline const QString collection = QStringLiteral("notifications");

// The category of a notice: one of thirteen fixed rows, chosen by keywords over its type, sender role and title; the
// pages draw each with its own icon.
enum class Category { GeneralAdmin, Homework, Payments, Absence, Schedule, QuizMark, Marks, ExamNotice, LessonMedia, LessonPlan,
                      Manager, Teacher, Other };
struct SEFTA_APP_EXPORT Visual
{
    Category category = Category::Other;
    QRgb color = 0xFFD14D78;
    QString label;
    bool operator==(const Visual &) const = default;
};

// Lower case, no diacritics, one alef, ي for ى and ئ, و for ؤ, ه for ة, every other character a separator (runs of
// them one space), trimmed.
SEFTA_APP_EXPORT QString normalizeArabic(const QString &text);
SEFTA_APP_EXPORT Visual visualOf(const QJsonObject &notice);

// isRead is the boolean true (the text "true" does not count).
SEFTA_APP_EXPORT bool isRead(const QJsonObject &notice);

// The notice's createdAt as a local date-time (ISO-8601 text), or none.
SEFTA_APP_EXPORT std::optional<QDateTime> timeOf(const QJsonValue &value);
// "الآن", "قبل N د", "قبل N س", "أمس", "قبل N أيام", else the local date year/month/day; "" without a time.
SEFTA_APP_EXPORT QString agoText(const std::optional<QDateTime> &time, const QDateTime &now);

// The home screen's strip: the notices without a page of their own (not behavior, tuitionPayment, scheduleUpdate or
// managerAbsence), newest first (a notice without a readable time last), at most four.
SEFTA_APP_EXPORT QList<QJsonObject> latestEvents(const QList<QJsonObject> &notices);

// Where a tapped event leads: the marks page (with the tab of its kind and the subject), the lesson plans, or the
// notification list.
struct SEFTA_APP_EXPORT EventTarget
{
    enum class Page { Marks, LessonPlans, Notifications };
    Page page = Page::Notifications;
    int marksTab = 0;
    QString subjectName;
    bool operator==(const EventTarget &) const = default;
};
SEFTA_APP_EXPORT EventTarget targetOf(const QJsonObject &notice);

} // namespace StudentNotices
