#pragma once

#include "core/sefta_export.h"
#include "services/staff_attendance/monitor_teacher_summary.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// The monitor's read-only summary of the staff attendance that reception and the school administration record: for
// every school of the scope each teacher's recorded present days, absent days and the two together. No date range,
// no live update: the refresh button reads everything again.
class SEFTA_APP_EXPORT MonitorTeacherAttendanceSummaryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حضور المدرسين");
    static inline const QString notice = QStringLiteral("ملخص قراءة فقط من سجل حضور المدرسين الذي تسجله الإدارة.");
    static inline const QString loadError = QStringLiteral("تعذر تحميل حضور المدرسين:\n");
    static inline const QString noRecords = QStringLiteral("لا توجد سجلات حضور للمدرسين");

    explicit MonitorTeacherAttendanceSummaryPage(QStringList schoolIds, QWidget *parent = nullptr);

    QStringList schoolIds() const { return m_schoolIds; }
    const MonitorTeacherSummary &summary() const { return m_summary; }
    SeftaStateView *stateView() const { return m_state; }
    QToolButton *refreshButton() const { return m_refresh; }
    // What the list shows, line by line: the notice, each school heading, each teacher as "name: present/absent/days".
    QStringList shownLines() const;
    QCoro::Task<> refresh();

private:
    QCoro::Task<> load();
    void rebuild();

    QStringList m_schoolIds;
    MonitorTeacherSummary m_summary;
    SeftaStateView *m_state = nullptr;
    QToolButton *m_refresh = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_rows;
    QStringList m_lines;
};
