#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

class ManagerExamSchedulePanel;

// One school's exam or quiz timetables on a page of their own ("جدول الامتحانات" / "جدول الكوزات"), for the exam
// committee: the editor panel with the school's classes read from the server.
class SEFTA_APP_EXPORT ExamSchedulePage : public QWidget
{
    Q_OBJECT
public:
    ExamSchedulePage(QString schoolId, QString schoolName, QString scheduleType, QWidget *parent = nullptr);

    ManagerExamSchedulePanel *panel() const { return m_panel; }

private:
    ManagerExamSchedulePanel *m_panel = nullptr;
};

// One timetable as its students read it, on a page titled with the timetable's title (no back link of its own).
class SEFTA_APP_EXPORT ExamScheduleDetailsPage : public QWidget
{
    Q_OBJECT
public:
    ExamScheduleDetailsPage(const QJsonObject &schedule, const QString &title, QWidget *parent = nullptr);
};
