#include "pages/students/student_details_page.h"

#include "shell/routes/student_routes.h"

#include "pages/students/student_page_parts.h"
#include "widgets/common/sefta_page_frame.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/brand/pro_card.h"

#include <QVBoxLayout>

StudentDetailsPage::StudentDetailsPage(QString studentId, QString studentName, QString sectionId, QString subjectName,
                                       QWidget *parent)
    : QWidget(parent), _studentId(std::move(studentId)), _studentName(std::move(studentName)),
      _sectionId(std::move(sectionId)), _subjectName(std::move(subjectName))
{
    const auto frame = SeftaPageFrame::build(this, _studentName);
    _attendance = new ProCard(SeftaIcon::Check, QStringLiteral("الحضور"), QStringLiteral("حاضر، غائب، بعذر، متأخر"),
                              [this] { _openAttendance(); });
    _behavior = new ProCard(SeftaIcon::Shield, QStringLiteral("السلوك"), QStringLiteral("ملاحظات يومية للطالب"),
                            [this] { _openBehavior(); });
    frame.column->addWidget(_attendance);
    frame.column->addWidget(_behavior);
    frame.column->addStretch(1);
}

void StudentDetailsPage::_openAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::studentAttendance, {_studentId, _studentName, _sectionId, _subjectName, QString()});
}

void StudentDetailsPage::_openBehavior()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::studentBehavior, {_studentId, _studentName, _sectionId, _subjectName, QString()});
}
