#pragma once

#include "core/sefta_export.h"
#include "services/student_accounts/student_account_service.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The login sheet of the students ("حسابات_الطلاب.pdf"): one section per school and grade, each starting on a new
// page with its header repeated on every page, and a table of the students with username, password and the login QR
// code of every account. Hidden students (isDeleted) and removed documents are left out: the sheet hands out
// working passwords, so it lists only students who are on the register.
class SEFTA_APP_EXPORT StudentAccountsPdf
{
public:
    struct Group {
        QString schoolName;
        QString gradeName;
        QList<QJsonObject> students;   // sorted by fullName (plain code-unit order)
    };

    static QString fileName();   // "حسابات_الطلاب.pdf"

    // The records to list: of the given schools (all when the list is empty), not hidden.
    static QList<QJsonObject> listed(const QList<QJsonObject> &students, const QStringList &schoolIds);
    // Groups by (school name, grade name), ordered by school name, then grade with compareAcademicGrades.
    static QList<Group> groups(const QList<QJsonObject> &students);
    // The five cells of one student's row as text (the QR cell: the QR text, or "" when no code is drawn).
    struct Row {
        QString number, name, username, password, qrText;
    };
    // passwords: the issued passwords by student id.
    static Row row(const QJsonObject &student, int index, const QHash<QString, QString> &passwords);

    // The document's bytes. Throws SeftaError when the layout fails (fonts).
    static QByteArray build(const QList<Group> &groups, const QHash<QString, QString> &passwords);

    // Reads the students of the schools and their login data, builds the sheet and hands it to the PDF output.
    // Throws SeftaError (state) "لا يوجد طلاب للتصدير" when there is nobody to list.
    static QCoro::Task<> exportStudentAccountsPdf(QStringList schoolIds);
};
