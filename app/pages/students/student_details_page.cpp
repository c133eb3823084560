#include "pages/students/student_details_page.h"

#include "pages/students/student_page_parts.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/brand/pro_card.h"

#include <QVBoxLayout>

namespace {

StudentDetailsPage::AttendanceFactory &attendanceFactory()
{
    static StudentDetailsPage::AttendanceFactory f;
    return f;
}

StudentDetailsPage::BehaviorFactory &behaviorFactory()
{
    static StudentDetailsPage::BehaviorFactory f;
    return f;
}

} // namespace

void StudentDetailsPage::setAttendancePage(AttendanceFactory factory)
{
    attendanceFactory() = std::move(factory);
}

void StudentDetailsPage::setBehaviorPage(BehaviorFactory factory)
{
    behaviorFactory() = std::move(factory);
}

StudentDetailsPage::StudentDetailsPage(QString studentId, QString studentName, QString sectionId, QString subjectName,
                                       QWidget *parent)
    : QWidget(parent), _studentId(std::move(studentId)), _studentName(std::move(studentName)),
      _sectionId(std::move(sectionId)), _subjectName(std::move(subjectName))
{
    const auto frame = StudentPageParts::buildFrame(this, _studentName);
    _attendance = new ProCard(SeftaIcon::Check, QStringLiteral("الحضور"), QStringLiteral("حاضر، غائب، بعذر، متأخر"),
                              [this] { _openAttendance(); });
    _behavior = new ProCard(SeftaIcon::Shield, QStringLiteral("السلوك"), QStringLiteral("ملاحظات يومية للطالب"),
                            [this] { _openBehavior(); });
    frame.column->addWidget(_attendance);
    frame.column->addWidget(_behavior);
    frame.column->addStretch(1);
}

void StudentDetailsPage::_push(QWidget *page)
{
    if (!page) {
        StudentPageParts::message(this, QStringLiteral("هذه الصفحة غير متاحة بعد في هذا الإصدار"));
        return;
    }
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

void StudentDetailsPage::_openAttendance()
{
    _push(attendanceFactory() ? attendanceFactory()(_studentId, _studentName, _sectionId) : nullptr);
}

void StudentDetailsPage::_openBehavior()
{
    _push(behaviorFactory() ? behaviorFactory()(_studentId, _studentName, _sectionId, _subjectName, QString()) : nullptr);
}
