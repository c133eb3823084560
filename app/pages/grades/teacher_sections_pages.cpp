#include "pages/grades/teacher_sections_pages.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/grades/grade_page_parts.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/section_service.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/student_routes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using GradePageParts::textOf;
using GradePageParts::showListState;
using GradePageParts::stateList;
using GradePageParts::clearCards;

QString sectionTitle(const QString &sectionName)
{
    return sectionName.isEmpty() ? QStringLiteral("بدون شعبة") : QStringLiteral("الشعبة ") + sectionName;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TeacherAssignedSectionsPage

TeacherAssignedSectionsPage::TeacherAssignedSectionsPage(QString gradeId, QString gradeName, QWidget *parent)
    : QWidget(parent), m_gradeId(std::move(gradeId)), m_gradeName(std::move(gradeName))
{
    setObjectName(QStringLiteral("teacherAssignedSectionsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_gradeName + QStringLiteral(" - "));
    m_bar = frame.appBar;
    m_state = stateList(&m_list, 10);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    renderContent();
    load();
}

QCoro::Task<> TeacherAssignedSectionsPage::load()
{
    QPointer<TeacherAssignedSectionsPage> self(this);
    QJsonObject grade;
    QList<QJsonObject> mine;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("grades"), m_gradeId);
        if (doc)
            grade = *doc;
        mine = co_await SectionService::myAssignments();
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر تحميل الشعب: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    m_grade = grade;
    for (const QJsonObject &a : std::as_const(mine))
        if (textOf(a, "gradeId") == m_gradeId && !textOf(a, "sectionId").isEmpty() && !textOf(a, "sectionName").trimmed().isEmpty())
            m_assignments.append(a);
    m_loading = false;
    if (m_bar)
        m_bar->setTitle(m_gradeName + QStringLiteral(" - ") + textOf(m_grade, "subject"));
    renderContent();
}

void TeacherAssignedSectionsPage::renderContent()
{
    clearCards(m_cards);
    if (showListState(m_state, {}, {}, m_loading, m_assignments.isEmpty(), QStringLiteral("لا توجد شعب مرتبطة بك لهذه المادة")))
        return;
    for (int i = 0; i < m_assignments.size(); ++i) {
        const QJsonObject &a = m_assignments.at(i);
        auto *card = new ProCard(SeftaIcon::Groups, QStringLiteral("الشعبة ") + textOf(a, "sectionName"),
                                 QStringLiteral("المادة: ") + textOf(a, "subject"), [this, i] {
                                     SeftaPageTask::run(this, nullptr, [this, i] { return openAssignment(i); },
                                                        QStringLiteral("تعذر فتح الشعبة: "));
                                 });
        card->setObjectName(QStringLiteral("assignmentCard"));
        m_list->addWidget(card);
        m_cards << card;
    }
}

QCoro::Task<> TeacherAssignedSectionsPage::openAssignment(int index)
{
    if (m_opening || index < 0 || index >= m_assignments.size())
        co_return;
    QPointer<TeacherAssignedSectionsPage> self(this);
    m_opening = true;
    struct Reset {
        QPointer<TeacherAssignedSectionsPage> page;
        ~Reset()
        {
            if (page)
                page->m_opening = false;
        }
    } reset{self};
    const QJsonObject assignment = m_assignments.at(index);
    const QString sectionName = textOf(assignment, "sectionName");
    const std::optional<QString> roster = co_await SectionService::findRosterSection(m_grade, m_gradeName, sectionName);
    if (!self)
        co_return;
    if (!roster) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة بعد"));
        co_return;
    }
    const QString subject = SectionService::assignmentSubject(assignment, m_grade).trimmed();
    const QString subjectSection = co_await SectionService::teacherSubjectSection(m_gradeId, assignment, subject, *roster);
    if (!self)
        co_return;
    for (QJsonObject &a : m_assignments) {
        if (textOf(a, "sectionName").trimmed() == sectionName.trimmed() &&
            SectionService::assignmentSubject(a, m_grade).trimmed() == subject) {
            a.insert(QStringLiteral("sectionId"), subjectSection);
            a.insert(QStringLiteral("rosterSectionId"), *roster);
        }
    }
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionStudents,
                      {subjectSection, *roster, m_gradeName + QStringLiteral(" - ") + sectionName + QStringLiteral(" - ") + subject});
}

// ---------------------------------------------------------------------------------------------------------------
// TeacherSubjectPage

TeacherSubjectPage::TeacherSubjectPage(QString schoolId, QString gradeName, QString subjectName, QList<QJsonObject> assignments,
                                       QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_gradeName(std::move(gradeName)), m_subjectName(std::move(subjectName)),
      m_given(std::move(assignments))
{
    setObjectName(QStringLiteral("teacherSubjectPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_gradeName + QStringLiteral(" - ") + m_subjectName);
    m_state = stateList(&m_list, 10);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    renderContent();
    loadSections();
}

QCoro::Task<> TeacherSubjectPage::loadSections()
{
    QPointer<TeacherSubjectPage> self(this);
    QList<QJsonObject> out;
    QString error;
    try {
        for (const QJsonObject &a : std::as_const(m_given)) {
            QJsonObject copy = a;
            const QString sectionName = textOf(a, "sectionName").trimmed();
            QJsonObject equals{{QStringLiteral("schoolId"), m_schoolId}, {QStringLiteral("gradeName"), m_gradeName}};
            if (!sectionName.isEmpty())
                equals.insert(QStringLiteral("sectionName"), sectionName);
            const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
            if (!self)
                co_return;
            QString roster;
            for (const QJsonObject &st : students) {
                if (st.value(QLatin1String("isDeleted")).toBool(false) || textOf(st, "sectionId").trimmed().isEmpty())
                    continue;
                roster = textOf(st, "sectionId");
                break;
            }
            copy.insert(QStringLiteral("_rosterId"), roster);
            out.append(copy);
        }
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_sections = out;
    m_error = error;
    m_loading = false;
    renderContent();
}

void TeacherSubjectPage::renderContent()
{
    clearCards(m_cards);
    if (showListState(m_state, m_error, QStringLiteral("تعذر تحميل الشعب: "), m_loading, m_sections.isEmpty(),
                      QStringLiteral("لا توجد شعب لهذه المادة")))
        return;
    for (int i = 0; i < m_sections.size(); ++i) {
        const QJsonObject &s = m_sections.at(i);
        const bool hasRoster = !textOf(s, "_rosterId").isEmpty();
        auto *card = new ProCard(SeftaIcon::Groups, sectionTitle(textOf(s, "sectionName").trimmed()),
                                 hasRoster ? QStringLiteral("اضغط لفتح الطلاب") : QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة"),
                                 [this, i] { openStudents(i); });
        card->setObjectName(QStringLiteral("sectionCard"));
        m_list->addWidget(card);
        m_cards << card;
    }
}

void TeacherSubjectPage::openStudents(int index)
{
    if (index < 0 || index >= m_sections.size())
        return;
    const QJsonObject s = m_sections.at(index);
    const QString roster = textOf(s, "_rosterId");
    if (roster.isEmpty())
        return;
    SeftaRoutes::open(this, SeftaGradeRoutes::teacherSectionStudents,
                      {m_gradeName, textOf(s, "sectionName").trimmed(), m_subjectName, textOf(s, "gradeId").trimmed(),
                       textOf(s, "sectionId"), roster});
}

// ---------------------------------------------------------------------------------------------------------------
// TeacherSectionStudentsPage

TeacherSectionStudentsPage::TeacherSectionStudentsPage(QString gradeName, QString sectionName, QString subjectName,
                                                       QString gradeId, QString sectionId, QString rosterId, QWidget *parent)
    : QWidget(parent), m_gradeName(std::move(gradeName)), m_sectionName(sectionName.trimmed()), m_subjectName(std::move(subjectName)),
      m_gradeId(std::move(gradeId)), m_sectionId(std::move(sectionId)), m_rosterId(std::move(rosterId))
{
    setObjectName(QStringLiteral("teacherSectionStudentsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_subjectName + QStringLiteral(" - ") + sectionTitle(m_sectionName));
    m_buttons = new QWidget;
    auto *rows = new QVBoxLayout(m_buttons);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    rows->addLayout(row);
    m_attendance = new QPushButton(SeftaIcons::icon(SeftaIcon::Checklist, SeftaTheme::colorScheme().primary),
                                  QStringLiteral("الحضور والنشاط"));
    m_attendance->setObjectName(QStringLiteral("attendance"));
    m_pdf = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::colorScheme().primary), QStringLiteral("درجات الطلاب PDF"));
    m_pdf->setObjectName(QStringLiteral("pdf"));
    connect(m_attendance, &QPushButton::clicked, this, [this] { openAttendance(); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { openPdf(); });
    // The class's exam marks sheet (the school is the one its students are enrolled in).
    auto *marks = new QPushButton(SeftaIcons::icon(SeftaIcon::Insights, SeftaTheme::colorScheme().primary), QStringLiteral("إضافة درجات"));
    marks->setObjectName(QStringLiteral("marks"));
    connect(marks, &QPushButton::clicked, this, [this] {
        if (!m_loading && m_error.isEmpty() && !m_loaded.isEmpty())
            SeftaRoutes::open(this, SeftaMarksRoutes::examSheet,
                              {textOf(m_loaded.first(), "schoolId"), m_gradeName, m_sectionName, m_rosterId, m_sectionId, m_subjectName});
    });
    row->addWidget(m_attendance, 1);
    row->addWidget(m_pdf, 1);
    rows->addWidget(marks);
    frame.column->addWidget(m_buttons);
    m_state = stateList(&m_list, 8);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    renderContent();
    loadStudents();
}

QCoro::Task<> TeacherSectionStudentsPage::loadStudents()
{
    QPointer<TeacherSectionStudentsPage> self(this);
    QList<QJsonObject> rows;
    QString error;
    try {
        const QJsonObject equals{{QStringLiteral("sectionId"), m_rosterId}};
        rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_loaded = rows;
    m_sorted = rows;
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return textOf(a, "fullName") < textOf(b, "fullName"); });
    m_error = error;
    m_loading = false;
    renderContent();
}

void TeacherSectionStudentsPage::renderContent()
{
    clearCards(m_cards);
    m_buttons->setVisible(!m_loading && m_error.isEmpty());
    if (showListState(m_state, m_error, QStringLiteral("تعذر تحميل الطلاب: "), m_loading, m_sorted.isEmpty(),
                      QStringLiteral("لا يوجد طلاب في هذه الشعبة")))
        return;
    for (int i = 0; i < m_sorted.size(); ++i) {
        const QString name = textOf(m_sorted.at(i), "fullName").trimmed();
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(StudentPageParts::placeBadge(i + 1));
        row->addWidget(new SeftaIconBadge(SeftaIcon::Person, SeftaTheme::colorScheme().primary, 32));
        row->addWidget(StudentPageParts::boldLabel(name.isEmpty() ? QStringLiteral("طالب") : name), 1);
        QWidget *card = StudentPageParts::card(box, [this, i] { openStudent(i); });
        m_list->addWidget(card);
        m_cards << card;
    }
}

void TeacherSectionStudentsPage::openAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionAttendance,
                      {m_sectionId, m_rosterId, m_gradeName + QStringLiteral(" - ") + sectionTitle(m_sectionName), m_subjectName,
                       m_gradeId});
}

void TeacherSectionStudentsPage::openPdf()
{
    if (m_loading || !m_error.isEmpty())
        return;
    SeftaRoutes::open(this, SeftaPdfRoutes::reports, {m_loaded, m_sectionId, m_gradeId, m_subjectName});
}

void TeacherSectionStudentsPage::openStudent(int index)
{
    if (index < 0 || index >= m_sorted.size())
        return;
    const QJsonObject &s = m_sorted.at(index);
    QString id = textOf(s, "_documentId");
    SeftaRoutes::open(this, SeftaStudentRoutes::studentHub,
                      {id, textOf(s, "fullName").trimmed(), m_sectionId, m_subjectName, m_gradeId});
}

#include "moc_teacher_sections_pages.cpp"
