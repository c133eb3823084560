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

    ProCard *attendanceCard() const { return _attendance; }
    ProCard *behaviorCard() const { return _behavior; }

    void _openAttendance();
    void _openBehavior();

private:
    QString _studentId, _studentName, _sectionId, _subjectName;
    ProCard *_attendance = nullptr;
    ProCard *_behavior = nullptr;
};
