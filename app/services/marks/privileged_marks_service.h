#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

// The exam committee's write of exam marks (server procedure sefta_privileged_mark_write): the server admits only
// the school's active exam committee, checks the student against the school and the id, and accepts only exam and
// derived keys with whole numbers 0..100 or null (null removes the key). The teacher's edit counts are never touched.
class SEFTA_APP_EXPORT PrivilegedMarksService
{
public:
    // The procedure's parameters, exactly as sent.
    static QJsonObject parameters(const QString &documentId, const QJsonObject &patch, const QString &schoolId,
                                  const QString &sectionId, const QString &studentId, const QString &studentName,
                                  const QString &subjectId, const QString &subjectName);
    // Waits for the reply; a backend error reaches the caller unchanged.
    static QCoro::Task<> writeMark(QString documentId, QJsonObject patch, QString schoolId, QString sectionId,
                                   QString studentId, QString studentName, QString subjectId, QString subjectName);
};
