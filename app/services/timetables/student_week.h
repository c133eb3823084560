#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How students see a section's weekly timetable (collection student_schedules): which document is their section's,
// the lessons, times, active lessons and rest days of a day, on the student's page and on the manager's preview.
class SEFTA_APP_EXPORT StudentWeek
{
public:
    // The three default lesson time labels, then three empty texts.
    static const QStringList &defaultTimes();

    // The day the page opens on: Saturday 0 … Thursday 5, and Friday 0.
    static int todayIndex(const QDate &date);

    // Whether a timetable is the profile's section's (profile keys schoolId, gradeName, sectionId, sectionName).
    static bool matches(const QJsonObject &profile, const QJsonObject &document);
    // The newest (updatedAt; missing or unreadable counts as 1970) matching document; the first delivered on a tie.
    static std::optional<QJsonObject> latestMatching(const QJsonObject &profile, const QList<QJsonObject> &documents);
    // Six trimmed time texts (the defaults when lessonTimes is no list; "" beyond a short list).
    static QStringList timesFor(const QJsonObject &document);
    // Six lesson texts of a day: the subject, and under it "أ. " and the teacher when an assignment names one.
    static QStringList lessonsFor(const QJsonObject &document, const QString &day);
    // Whole numbers 0–5 of activeLessonIndexes without repeats, ascending; else the slots with a time; else 0, 1, 2.
    static QList<int> activeLessonIndexes(const QJsonObject &document, const QStringList &times);
    static bool isRest(const QJsonObject &document, const QString &day);

    // The manager's preview after a save: the first document of the grade and section (exact texts).
    static std::optional<QJsonObject> previewDocument(const QList<QJsonObject> &documents, const QString &gradeName,
                                                      const QString &sectionId);
    // Times completed from the defaults where the list is short.
    static QStringList previewTimes(const QJsonObject &document);
    static QList<int> previewActive(const QJsonObject &document, const QStringList &times);
    // The subject of a slot, or "لا توجد مادة محددة".
    static QString previewLesson(const QJsonObject &document, const QString &day, int index);
};
