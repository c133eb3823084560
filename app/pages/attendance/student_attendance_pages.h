#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QVBoxLayout;
class SeftaStateView;

// The rules of the two student attendance views, without widgets.
class SEFTA_APP_EXPORT StudentAttendanceViews
{
public:
    // The student's own view: the manager's daily records, one per school and day (the later updated one), newest
    // day first, optionally only those of one status.
    static QList<QJsonObject> ownDailyRecords(const QList<QJsonObject> &records, const QString &statusFilter);
    // The staff view: lesson records of the section, newest day first.
    static QList<QJsonObject> lessonRecords(const QList<QJsonObject> &records, const QString &sectionId);
    static int count(const QList<QJsonObject> &records, const QStringList &statuses);
};

// "حضوري": the signed-in student's (and the parents') own record of the school's daily attendance, live.
class SEFTA_APP_EXPORT StudentAttendancePage : public QWidget
{
    Q_OBJECT
public:
    StudentAttendancePage(QJsonObject profile, QString statusFilter = {}, QWidget *parent = nullptr);
    QString studentId() const { return m_studentId; }
    const QList<QJsonObject> &shown() const { return m_shown; }
    SeftaStateView *stateView() const { return m_state; }

private:
    QCoro::Task<> loadProfile();
    void start();
    void render();

    QString m_studentId, m_filter;
    QList<QJsonObject> m_shown;
    bool m_loaded = false;
    QString m_error;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    StreamSubscription m_sub;
};

// "حضور …": the staff view of one student's lesson attendance in one section, live, with the four totals.
class SEFTA_APP_EXPORT StudentLessonAttendancePage : public QWidget
{
    Q_OBJECT
public:
    StudentLessonAttendancePage(QString studentId, QString studentName, QString sectionId, QWidget *parent = nullptr);
    const QList<QJsonObject> &shown() const { return m_shown; }
    SeftaStateView *stateView() const { return m_state; }

private:
    QCoro::Task<> loadStudent();
    void follow();
    void render();

    QString m_studentId, m_studentName, m_sectionId;
    QJsonObject m_student;
    QList<QJsonObject> m_shown;
    bool m_loaded = false;
    QString m_error;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    StreamSubscription m_sub;
};
