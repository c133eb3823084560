#include "pages/students/student_details_page.h"

#include "shell/routes/student_routes.h"

#include "widgets/common/student_page_parts.h"
#include "widgets/common/sefta_page_frame.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/brand/pro_card.h"

#include <QVBoxLayout>

StudentDetailsPage::StudentDetailsPage(QString studentId, QString studentName, QString sectionId, QString subjectName,
                                       QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName)),
      m_sectionId(std::move(sectionId)), m_subjectName(std::move(subjectName))
{
    const auto frame = SeftaPageFrame::build(this, m_studentName);
    m_attendance = new ProCard(SeftaIcon::Check, QStringLiteral("الحضور"), QStringLiteral("حاضر، غائب، بعذر، متأخر"),
                              [this] { openAttendance(); });
    m_behavior = new ProCard(SeftaIcon::Shield, QStringLiteral("السلوك"), QStringLiteral("ملاحظات يومية للطالب"),
                            [this] { openBehavior(); });
    frame.column->addWidget(m_attendance);
    frame.column->addWidget(m_behavior);
    frame.column->addStretch(1);
}

void StudentDetailsPage::openAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::studentAttendance, {m_studentId, m_studentName, m_sectionId, m_subjectName, QString()});
}

void StudentDetailsPage::openBehavior()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::studentBehavior, {m_studentId, m_studentName, m_sectionId, m_subjectName, QString()});
}

#include "moc_student_details_page.cpp"
