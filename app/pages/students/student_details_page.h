#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QWidget>

#include <functional>

class ProCard;

// A teacher's hub for one student of a section: the student's attendance history and behaviour notes, each on a
// page of the attendance area (routes "attendance.student" and "attendance.behavior").
class SEFTA_APP_EXPORT StudentDetailsPage : public QWidget
{
    Q_OBJECT
public:
    StudentDetailsPage(QString studentId, QString studentName, QString sectionId, QString subjectName,
                       QWidget *parent = nullptr);

    ProCard *attendanceCard() const { return m_attendance; }
    ProCard *behaviorCard() const { return m_behavior; }

    void openAttendance();
    void openBehavior();

private:
    QString m_studentId, m_studentName, m_sectionId, m_subjectName;
    ProCard *m_attendance = nullptr;
    ProCard *m_behavior = nullptr;
};
