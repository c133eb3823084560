#pragma once

#include "sefta_app.h"

#include <QString>
#include <QWidget>

#include <functional>

class ProCard;

// A teacher's hub for one student of a section: the student's attendance history and behaviour notes, each on a
// page of the attendance area.
class SEFTA_APP_EXPORT StudentDetailsPage : public QWidget
{
    Q_OBJECT
public:
    StudentDetailsPage(QString studentId, QString studentName, QString sectionId, QString subjectName,
                       QWidget *parent = nullptr);

    // The attendance page (student id, name, section id) and the behaviour page (student id, name, section id,
    // subject name, subject id) come with the attendance area of the program.
    using AttendanceFactory = std::function<QWidget *(const QString &, const QString &, const QString &)>;
    using BehaviorFactory = std::function<QWidget *(const QString &, const QString &, const QString &, const QString &,
                                                    const QString &)>;
    static void setAttendancePage(AttendanceFactory factory);
    static void setBehaviorPage(BehaviorFactory factory);

    ProCard *attendanceCard() const { return _attendance; }
    ProCard *behaviorCard() const { return _behavior; }

    void _openAttendance();
    void _openBehavior();

private:
    void _push(QWidget *page);

    QString _studentId, _studentName, _sectionId, _subjectName;
    ProCard *_attendance = nullptr;
    ProCard *_behavior = nullptr;
};
