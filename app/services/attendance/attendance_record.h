#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One record of the collection `attendance`: a manager's daily record ("dailyGeneral", one per student, school and
// day) or a teacher's lesson record (any other `attendanceType`). Read once; every field is the stored value as text
// (a number gives its plain form, a missing key or null the empty text), exactly as the attendance pages compare
// and show them.
class SEFTA_APP_EXPORT AttendanceRecord
{
public:
    AttendanceRecord() = default;
    static AttendanceRecord fromJson(const QJsonObject &document);

    QString id() const { return m_id; }  // `_documentId`
    QString studentId() const { return m_studentId; }
    QString studentName() const { return m_studentName; }
    QString schoolId() const { return m_schoolId; }
    QString schoolName() const { return m_schoolName; }
    QString gradeName() const { return m_gradeName; }
    QString sectionId() const { return m_sectionId; }
    QString sectionName() const { return m_sectionName; }
    QString lessonTitle() const { return m_lessonTitle; }
    QString date() const { return m_date; }  // "yyyy-MM-dd"
    QString status() const { return m_status; }  // as stored (not trimmed)
    // True when the stored status is a JSON text (the live register takes no other).
    bool statusIsText() const { return m_statusIsText; }
    QString attendanceType() const { return m_type; }
    QString source() const { return m_source; }

    // A daily record of the manager's register: type "dailyGeneral" (whoever wrote it).
    bool isDaily() const;
    // The student's own view keeps only these: daily and written by the manager.
    bool isManagerDaily() const;
    // Any record that is not daily: a teacher's lesson record.
    bool isLesson() const { return !isDaily(); }
    // The status as the lists show it: "بعذر" shows as "مجاز".
    QString shownStatus() const;

    // When it was last written, in microseconds: `updatedAt`, or `createdAt` when the record has no `updatedAt`
    // key; none when that time does not parse.
    std::optional<qint64> writtenMicros() const { return m_written; }

    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data;
    QString m_id, m_studentId, m_studentName, m_schoolId, m_schoolName, m_gradeName, m_sectionId, m_sectionName, m_lessonTitle,
        m_date, m_status, m_type, m_source;
    std::optional<qint64> m_written;
    bool m_statusIsText = false;
};
