#pragma once

#include "core/sefta_export.h"
#include "pages/attendance/attendance_records_model.h"
#include "services/attendance/attendance_record.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SeftaStateView;

// The rules of the two student attendance views, without widgets.
class SEFTA_APP_EXPORT StudentAttendanceViews
{
public:
    // The student's own view: the manager's daily records, one per school and day (the later updated one), newest
    // day first, optionally only those of one status.
    static QList<AttendanceRecord> ownDailyRecords(const QList<AttendanceRecord> &records, const QString &statusFilter);
    // The staff view: lesson records of the section, newest day first.
    static QList<AttendanceRecord> lessonRecords(const QList<AttendanceRecord> &records, const QString &sectionId);
    static int count(const QList<AttendanceRecord> &records, const QStringList &statuses);
};

// "حضوري": the signed-in student's (and the parents') own record of the school's daily attendance, live. The
// records are an AttendanceRecordsModel; a change of one record redraws that record's card and the totals only.
class SEFTA_APP_EXPORT StudentAttendancePage : public QWidget
{
    Q_OBJECT
public:
    StudentAttendancePage(QJsonObject profile, QString statusFilter = {}, QWidget *parent = nullptr);
    QString studentId() const { return m_studentId; }
    const QList<AttendanceRecord> &shown() const { return m_records->records(); }
    AttendanceRecordsModel *records() const { return m_records; }
    SeftaStateView *stateView() const { return m_state; }
    // The record cards in the list's order.
    QList<QWidget *> cards() const { return m_cards; }

private:
    QCoro::Task<> loadProfile();
    void start();
    void render();
    void updateCounts();
    QWidget *cardAt(int row) const;

    QString m_studentId, m_filter;
    AttendanceRecordsModel *m_records = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QLabel *> m_counts;
    QList<QWidget *> m_cards;
};

// "حضور …": the staff view of one student's lesson attendance in one section, live, with the four totals.
// The records are an AttendanceRecordsModel as on the student's own page.
class SEFTA_APP_EXPORT StudentLessonAttendancePage : public QWidget
{
    Q_OBJECT
public:
    StudentLessonAttendancePage(QString studentId, QString studentName, QString sectionId, QWidget *parent = nullptr);
    const QList<AttendanceRecord> &shown() const { return m_records->records(); }
    AttendanceRecordsModel *records() const { return m_records; }
    SeftaStateView *stateView() const { return m_state; }
    QList<QWidget *> cards() const { return m_cards; }

private:
    QCoro::Task<> loadStudent();
    void render();
    void updateCounts();

    QString m_studentId, m_studentName, m_sectionId;
    QJsonObject m_student;
    AttendanceRecordsModel *m_records = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QLabel *> m_counts;
    QList<QWidget *> m_cards;
};
