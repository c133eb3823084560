#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// What the school accounts page derives from each list of the school's students (its "folder"): which students belong
// to it, which wait for the manager, the totals, the grade groups and their sections. Pure functions of the lists.
class SEFTA_APP_EXPORT SchoolAccountsModel
{
public:
    static inline const QString deletedGrade = QStringLiteral("طلاب محذوفين");
    static inline const QString unknownGrade = QStringLiteral("صف غير محدد");
    static inline const QString noSection = QStringLiteral("بدون شعبة");

    // Intake tests.
    static bool isReturnedStudent(const QJsonObject &student);
    static bool looksLikeUnassignedPendingStudent(const QJsonObject &student);
    static bool isPendingStudent(const QJsonObject &student);

    // School names compared without the generic words ("مدرسة", "ثانوية", …) and in matching form.
    static QString canonicalSchoolName(const QString &name);
    static bool sameSchoolName(const QString &a, const QString &b);
    static bool belongsToFolder(const QJsonObject &student, const QString &schoolId, const QString &schoolName);

    struct Totals {
        int count = 0;
        double fees = 0, paid = 0, remaining = 0;
    };
    struct Folder {
        QList<QJsonObject> students;  // the folder's students, sorted by name (matching form)
        QList<QJsonObject> pending;   // the pending ones among them, same order
        Totals totals;
        QStringList gradeKeys;        // display order, deleted students last
        QMap<QString, QList<QJsonObject>> grades;
    };
    static Folder build(const QList<QJsonObject> &rows, const QString &schoolId, const QString &schoolName,
                        const QStringList &definedGrades);
    // The folder of `now` made from the folder built of `before` (the same school and defined grades), when the lists
    // hold the same students in the same order and every changed student keeps its place: whether it belongs to the
    // folder, its name, its grade group and whether it waits for the manager (a payment, a fee, a discount). The
    // changed records take their places and the totals are summed again; the result is what build(now) makes. False,
    // with the folder as it was, when a change moves a student: the folder is then built again. changed, when given,
    // receives the folder's changed records by id.
    static bool update(Folder &folder, const QList<QJsonObject> &before, const QList<QJsonObject> &now, const QString &schoolId,
                       const QString &schoolName, QHash<QString, QJsonObject> *changed = nullptr);

    // The section key of a student in a grade group ("بدون شعبة" when none; the previous section for deleted students).
    static QString sectionName(const QJsonObject &student, const QString &grade);
    // Section keys in display order ("بدون شعبة" last) with their students.
    static QStringList sectionKeys(const QList<QJsonObject> &students, const QString &grade);
    static QList<QJsonObject> sectionStudents(const QList<QJsonObject> &students, const QString &grade, const QString &section);
    // Grid columns of the browser for an available width: 3 from 1120, 2 from 720, else 1.
    static int browserColumns(int width);

    // The name search: the folder students whose name in matching form contains the typed text in matching form.
    static QList<QJsonObject> searchByName(const QList<QJsonObject> &students, const QString &typed);
};
