#include "pages/marks/teacher_marks_flow_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/marks_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_marks_palettes.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

using TeacherMarksFlow::Mode;

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

QString stepTitle(MarksFlowStepPage::Step step, Mode mode, const QString &schoolName, const QString &gradeName,
                  const QString &subjectName)
{
    switch (step) {
    case MarksFlowStepPage::Step::Schools: return TeacherMarksFlow::schoolsTitle(mode);
    case MarksFlowStepPage::Step::Grades: return TeacherMarksFlow::gradesTitlePrefix(mode) + schoolName;
    case MarksFlowStepPage::Step::Subjects: return gradeName;
    case MarksFlowStepPage::Step::Sections: return subjectName;
    }
    return {};
}

// The filter of the live students behind a count: the school, and the grade and section each only when not empty.
SeftaStreamFilters countFilters(const QString &schoolId, const QString &gradeName, const QString &sectionName)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId}};
    if (!gradeName.trimmed().isEmpty())
        filters.equals.insert(QStringLiteral("gradeName"), gradeName.trimmed());
    if (!sectionName.trimmed().isEmpty())
        filters.equals.insert(QStringLiteral("sectionName"), sectionName.trimmed());
    return filters;
}

void clearList(QVBoxLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// --- the kind of marks -----------------------------------------------------------------------------------------------

TeacherMarksFlowPage::TeacherMarksFlowPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("درجات الطلاب"));
    auto *content = new QWidget;
    content->setMaximumWidth(760);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 12, 16, 16);
    list->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("اختر نوع الدرجة"));
    heading->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    list->addWidget(heading);
    auto *note = new QLabel(QStringLiteral("درجات الكوزات تبقى كتقييم مستقل ولا تُجمع تلقائياً مع درجات الامتحانات."));
    note->setWordWrap(true);
    note->setFont(SeftaTheme::font(SeftaTextSize::body));
    list->addWidget(note);
    list->addWidget(seftaListCard(SeftaIcon::Insights, QStringLiteral("درجة امتحان"),
                                  QStringLiteral("درجات الشهر ونصف السنة والامتحان النهائي"),
                                  [this] { openMode(Mode::Exam); }));
    list->addWidget(seftaListCard(SeftaIcon::Checklist, QStringLiteral("درجة كوز"),
                                  QStringLiteral("كوز 1، كوز 2، كوز 3... مع التاريخ والدرجة"),
                                  [this] { openMode(Mode::Quiz); }));
    list->addWidget(seftaListCard(SeftaIcon::Pdf, QStringLiteral("درجة ورقة"),
                                  QStringLiteral("للاطلاع فقط، ولا تدخل في المعدل ولا في حساب الدرجات"),
                                  [this] { openMode(Mode::Paper); }));
    auto *centre = new QHBoxLayout;
    centre->addWidget(content, 1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);
}

void TeacherMarksFlowPage::openMode(Mode mode)
{
    SeftaRoutes::open(this, SeftaMarksRoutes::flowSchools,
                      {int(mode), {}, {}, {}, {}, TeacherMarksFlow::assignments(m_profile)});
}

// --- the steps ---------------------------------------------------------------------------------------------------------

MarksFlowStepPage::MarksFlowStepPage(Step step, int mode, QString schoolId, QString schoolName, QString gradeName,
                                     QString subjectName, QList<QJsonObject> assignments, QWidget *parent)
    : QWidget(parent), m_step(step), m_mode(Mode(std::clamp(mode, 0, 2))), m_schoolId(std::move(schoolId)),
      m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName)), m_subjectName(std::move(subjectName)),
      m_assignments(std::move(assignments))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame =
        SeftaPageFrame::build(this, stepTitle(m_step, m_mode, m_schoolName, m_gradeName, m_subjectName));
    seftaCentredStateContent(frame, this, &m_state, &m_list, QMargins(16, 12, 16, 16), 10);
    if (m_step == Step::Schools || m_step == Step::Grades) {
        m_state->setRetry([this] { follow(); });
        follow();
        return;
    }
    QPointer<MarksFlowStepPage> self(this);
    m_state->load([self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

void MarksFlowStepPage::follow()
{
    m_sub.cancel();
    if (m_step == Step::Schools) {
        const QSet<QString> ids = TeacherMarksFlow::schoolIds(m_assignments);
        if (ids.isEmpty()) {
            m_state->showEmpty(QStringLiteral("لا توجد مدارس مرتبطة بك حالياً."));
            return;
        }
        m_state->showLoading();
        SeftaStreamFilters filters;
        filters.documentIds = QStringList(ids.begin(), ids.end());
        m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters)
                    .listen(
                        this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
                        [this](const std::exception_ptr &e) {
                            m_state->showError(QStringLiteral("حدث خطأ أثناء تحميل المدارس: ") + seftaErrorMessage(e));
                        });
        return;
    }
    m_state->showLoading();
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), m_schoolId}};
    m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("grades"), filters)
                .listen(
                    this, [this](const QList<QJsonObject> &rows) { showGrades(rows); },
                    [this](const std::exception_ptr &e) {
                        m_state->showError(QStringLiteral("حدث خطأ: ") + seftaErrorMessage(e));
                    });
}

void MarksFlowStepPage::showSchools(QList<QJsonObject> schools)
{
    const QSet<QString> ids = TeacherMarksFlow::schoolIds(m_assignments);
    schools.removeIf([&ids](const QJsonObject &s) { return !ids.contains(textOf(s, "_documentId")); });
    const auto nameOf = [](const QJsonObject &s) {
        const QString n = textOf(s, "name");
        return n.isEmpty() ? textOf(s, "schoolName") : n;
    };
    std::stable_sort(schools.begin(), schools.end(),
                     [&nameOf](const QJsonObject &a, const QJsonObject &b) { return nameOf(a) < nameOf(b); });
    clearList(m_list);
    if (schools.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد مدارس مرتبطة بك حالياً."));
        return;
    }
    for (const QJsonObject &s : schools) {
        const QString id = textOf(s, "_documentId");
        const QString name = nameOf(s).trimmed();
        const QList<QJsonObject> ofSchool = TeacherMarksFlow::ofSchool(m_assignments, id);
        const int mode = int(m_mode);
        m_list->addWidget(card(name.isEmpty() ? QStringLiteral("مدرسة") : name, TeacherMarksFlow::schoolsLine(m_mode),
                               countBadge(id, {}, {}), [this, mode, id, name, ofSchool] {
                                   SeftaRoutes::open(this, SeftaMarksRoutes::flowGrades, {mode, id, name, {}, {}, ofSchool});
                               }));
    }
    m_state->showContent();
}

void MarksFlowStepPage::showGrades(const QList<QJsonObject> &grades)
{
    const QList<TeacherMarksFlow::GradeGroup> groups = TeacherMarksFlow::grades(m_assignments, grades);
    clearList(m_list);
    if (groups.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد صفوف ومواد مرتبطة بك حالياً."));
        return;
    }
    for (const TeacherMarksFlow::GradeGroup &g : groups) {
        const int mode = int(m_mode);
        const QString schoolId = m_schoolId, schoolName = m_schoolName;
        m_list->addWidget(card(g.gradeName, QStringLiteral("اضغط لعرض المواد"), countBadge(m_schoolId, g.gradeName, {}),
                               [this, mode, schoolId, schoolName, g] {
                                   SeftaRoutes::open(this, SeftaMarksRoutes::flowSubjects,
                                                     {mode, schoolId, schoolName, g.gradeName, {}, g.assignments});
                               }));
    }
    m_state->showContent();
}

QWidget *MarksFlowStepPage::countBadge(const QString &schoolId, const QString &gradeName, const QString &sectionName)
{
    auto *pill = new QLabel(QStringLiteral("0 طالب"));
    pill->setObjectName(QStringLiteral("studentCount"));
    pill->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::Bold));
    SeftaLook::set(pill, SeftaSheet().rule(QStringLiteral("QLabel"), SeftaBox()
                                                                     .ground(SeftaMarksPalette::countGround)
                                                                     .ink(SeftaMarksPalette::countInk)
                                                                     .radius(SeftaRadius::chip)
                                                                     .padding(2, 10)));
    // The count follows the students live; the pill bounds the subscription, so a rebuilt list ends its old counts.
    // The school's own id: on the schools step the page has no school of its own yet (its count read 0).
    SeftaDocumentStore::streamCollection(QStringLiteral("students"), countFilters(schoolId, gradeName, sectionName))
        .listen(
            pill,
            [pill](const QList<QJsonObject> &rows) {
                const auto live = std::count_if(rows.begin(), rows.end(), [](const QJsonObject &s) {
                    return !s.value(QStringLiteral("isDeleted")).toBool();
                });
                pill->setText(QString::number(live) + QStringLiteral(" طالب"));
            },
            [pill](const std::exception_ptr &) { pill->setText(QStringLiteral("0 طالب")); });  // a failed count shows 0
    return pill;
}

QCoro::Task<> MarksFlowStepPage::load()
{
    switch (m_step) {
    case Step::Schools:
    case Step::Grades:
        co_return;  // followed live (follow())
    case Step::Subjects: {
        const auto subjects = TeacherMarksFlow::subjects(m_assignments);
        if (subjects.isEmpty()) {
            m_state->showEmpty(QStringLiteral("لا توجد صفوف ومواد مرتبطة بك حالياً."));
            co_return;
        }
        for (const auto &s : subjects) {
            const int mode = int(m_mode);
            const QString schoolId = m_schoolId, schoolName = m_schoolName, gradeName = m_gradeName;
            const QString subject = s.first;
            const QList<QJsonObject> list = s.second;
            m_list->addWidget(card(subject, QStringLiteral("اضغط لعرض الشعب"), nullptr,
                                   [this, mode, schoolId, schoolName, gradeName, subject, list] {
                                       SeftaRoutes::open(this, SeftaMarksRoutes::flowSections,
                                                         {mode, schoolId, schoolName, gradeName, subject, list});
                                   }));
        }
        co_return;
    }
    case Step::Sections: {
        const QList<QJsonObject> sections = TeacherMarksFlow::sections(m_assignments);
        if (sections.isEmpty()) {
            m_state->showEmpty(QStringLiteral("لا توجد شعب مرتبطة بك حالياً."));
            co_return;
        }
        for (const QJsonObject &a : sections) {
            const QString sectionName = textOf(a, "sectionName");
            m_list->addWidget(card(TeacherMarksFlow::sectionTitle(sectionName), TeacherMarksFlow::sectionsLine(m_mode),
                                   countBadge(m_schoolId, m_gradeName, sectionName), [this, a] {
                                       SeftaPageTask::run(this, nullptr, [self = QPointer<MarksFlowStepPage>(this), a]() -> QCoro::Task<> {
                                           if (self)
                                               co_await self->open(a);
                                       });
                                   }));
        }
        co_return;
    }
    }
}

QWidget *MarksFlowStepPage::card(const QString &title, const QString &line, QWidget *badge, std::function<void()> onTap)
{
    const SeftaIcon icon = m_step == Step::Schools ? SeftaIcon::School
        : m_step == Step::Grades                   ? SeftaIcon::Tree
        : m_step == Step::Subjects                 ? SeftaIcon::Presenter
                                                   : SeftaIcon::Groups;
    return seftaListCard(icon, title, line, std::move(onTap), badge);
}

QCoro::Task<QString> MarksFlowStepPage::rosterOf(QJsonObject assignment, QString schoolId, QString gradeName)
{
    const QString subjectSection = textOf(assignment, "sectionId").trimmed();
    QJsonObject section;
    if (textOf(assignment, "rosterSectionId").trimmed().isEmpty() && !subjectSection.isEmpty()) {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("sections"), subjectSection);
        section = doc.value_or(QJsonObject());
    }
    QString roster = TeacherMarksFlow::rosterFromStructure(assignment, section);
    if (!roster.isEmpty())
        co_return roster;
    // A class whose structure names no roster: the class its live students of this school and grade are placed in.
    const QString sectionName = textOf(assignment, "sectionName").trimmed();
    if (sectionName.isEmpty())
        co_return QString();
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}, {QStringLiteral("gradeName"), gradeName},
                             {QStringLiteral("sectionName"), sectionName}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    for (const QJsonObject &s : students) {
        const QString id = textOf(s, "sectionId").trimmed();
        if (!s.value(QStringLiteral("isDeleted")).toBool() && !id.isEmpty())
            co_return id;
    }
    co_return QString();
}

QCoro::Task<> MarksFlowStepPage::open(QJsonObject assignment)
{
    QPointer<MarksFlowStepPage> self(this);
    const QString schoolId = m_schoolId, gradeName = m_gradeName;
    const QString roster = co_await rosterOf(assignment, schoolId, gradeName);
    if (!self)
        co_return;
    if (roster.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة"), 4000);
        co_return;
    }
    const MarksSheetArgs args{m_schoolId, m_gradeName, textOf(assignment, "sectionName").trimmed(), roster,
                              textOf(assignment, "sectionId"), m_subjectName};
    if (m_mode == Mode::Paper)
        SeftaRoutes::open(this, SeftaMarksRoutes::paperSheet, args);
    else if (m_mode == Mode::Quiz)
        SeftaRoutes::open(this, SeftaMarksRoutes::quizSheet, args);
    else
        SeftaRoutes::open(this, SeftaMarksRoutes::examSheet, args);
}

#include "moc_teacher_marks_flow_page.cpp"
