#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the manager's and the monitor's student-level pages show of the live student register: the grade choices,
// the section choices of the chosen grade and the students of the chosen section.
class SEFTA_APP_EXPORT StudentLevelBrowser
{
public:
    struct Section {
        QString id;
        QString name;
        bool operator==(const Section &) const = default;
    };
    struct View {
        QStringList grades;                 // trimmed, without repeats, ascending
        QList<Section> sections;            // of the chosen grade, by first occurrence
        QList<QJsonObject> students;        // of the chosen section, by name
        bool gradeShown = false;            // the chosen grade is among the choices
        bool sectionShown = false;          // the chosen section is among the choices
    };

    // An empty school list restricts nothing; otherwise the student's schoolId (as text) must be in it.
    static bool allowed(const QJsonObject &student, const QStringList &schoolIds);
    static View view(const QList<QJsonObject> &students, const QStringList &schoolIds, const std::optional<QString> &grade,
                     const std::optional<QString> &sectionId);
    // The name a card shows: fullName as text, "طالب بدون اسم" when the field is missing.
    static QString shownName(const QJsonObject &student);
};

// The monitor's "last seen" of a student: from the student record, else from the student's users record.
class SEFTA_APP_EXPORT StudentLastSeen
{
public:
    struct Tables {
        QHash<QString, QJsonObject> byAccount;   // document id and uid
        QHash<QString, QJsonObject> byStudent;   // studentId
        QHash<QString, QJsonObject> byUsername;  // username, lower case
    };
    static Tables tables(const QList<QJsonObject> &users, const QStringList &schoolIds);

    static std::optional<QDateTime> resolve(const QJsonObject &student, const Tables &tables);
    // "آخر ظهور: dd/MM/yyyy - HH:mm" in local time, or "آخر ظهور: لا يوجد ظهور مسجل".
    static QString text(const std::optional<QDateTime> &time);
    // Green up to 3 whole days, amber 4 to 7, red beyond and without a time.
    static QColor color(const std::optional<QDateTime> &time, const QDateTime &now);
};
