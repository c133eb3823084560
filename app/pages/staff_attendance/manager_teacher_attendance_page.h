#pragma once

#include "core/sefta_export.h"
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "services/documents/live_stream.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_teachers_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// One teacher's card of the manager's log: the recorded days by status over every day on record.
struct SEFTA_APP_EXPORT StaffTeacherTotals
{
    StaffTeacher teacher;
    int present = 0;
    int absent = 0;
    int leave = 0;
    int total() const { return present + absent + leave; }

    static QList<StaffTeacherTotals> of(const QList<StaffTeacher> &teachers, const QList<SeftaTeacherAttendanceEntry> &entries);
};

// The manager's "السجل": one card per teacher of the school with the counts of its records.
class SEFTA_APP_EXPORT ManagerTeacherAttendanceLog : public QWidget
{
    Q_OBJECT
public:
    static inline const QString teachersError = QStringLiteral("تعذر تحميل المدرسين: ");
    static inline const QString recordsError = QStringLiteral("تعذر تحميل السجل: ");
    static inline const QString noTeachers = QStringLiteral("لا يوجد مدرسون مرتبطون بهذه المدرسة");

    explicit ManagerTeacherAttendanceLog(QString schoolId, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QList<StaffTeacherTotals> totals() const { return m_totals; }
    // Each card's lines: name, "المحدد: N يوم", and the three badges.
    QList<QStringList> cardTexts() const;

private:
    QCoro::Task<> load();
    void show(const QList<SeftaTeacherAttendanceEntry> &entries);

    QString m_schoolId;
    QList<StaffTeacher> m_teachers;
    QList<StaffTeacherTotals> m_totals;
    StreamSubscription m_records;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<QWidget *> m_cardWidgets;
};

// The manager's teacher attendance of one school: the daily register (reception's register, embedded) and the log.
// Leaving a segment discards it; coming back opens it afresh.
class SEFTA_APP_EXPORT ManagerTeacherAttendancePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حضور المدرسين");

    ManagerTeacherAttendancePage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    bool showsLog() const { return m_showLog; }
    void showLog(bool log);
    QPushButton *dailyButton() const { return m_daily; }
    QPushButton *logButton() const { return m_logButton; }
    InquiryTeacherAttendancePage *register_() const { return m_register; }
    ManagerTeacherAttendanceLog *log() const { return m_log; }

private:
    QString m_schoolId;
    QString m_schoolName;
    bool m_showLog = false;
    bool m_built = false;
    QPushButton *m_daily = nullptr;
    QPushButton *m_logButton = nullptr;
    QVBoxLayout *m_slot = nullptr;
    QPointer<InquiryTeacherAttendancePage> m_register;
    QPointer<ManagerTeacherAttendanceLog> m_log;
};
