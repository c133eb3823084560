#include "pages/exam_schedules/exam_schedule_pages.h"

#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "widgets/exam_schedules/student_exam_schedule_panel.h"
#include "widgets/common/sefta_page_frame.h"

#include <QVBoxLayout>

ExamSchedulePage::ExamSchedulePage(QString schoolId, QString schoolName, QString scheduleType, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("examSchedulePage"));
    const QString title = scheduleType == QLatin1String("quiz") ? QStringLiteral("جدول الكوزات") : QStringLiteral("جدول الامتحانات");
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_panel = new ManagerExamSchedulePanel(std::move(schoolId), std::move(schoolName), std::move(scheduleType),
                                           ManagerExamSchedulePanel::Classes::SchoolClasses);
    frame.column->addWidget(m_panel);
    frame.column->addStretch(1);
}

ExamScheduleDetailsPage::ExamScheduleDetailsPage(const QJsonObject &schedule, const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("examScheduleDetailsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    frame.column->addWidget(new ExamScheduleDetailsView(schedule, {}, true));
    frame.column->addStretch(1);
}

#include "moc_exam_schedule_pages.cpp"
