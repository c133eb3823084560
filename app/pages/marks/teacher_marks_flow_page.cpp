/*
 * Leads a teacher from the kind of marks through school, grade, subject and section to a marks
 * sheet. The first page only picks the kind; a single step page class then serves all four levels,
 * and each tap opens the next level as a new route with the names chosen so far and the row's
 * assignments. A model delivers the rows, and the page keeps one card per row in the same order,
 * so row numbers in model signals can index the cards. At the last level the roster of the section
 * is worked out before the sheet opens.
 */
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

// Each level after the first is titled by the choice made just before it: grades show the school
// behind a prefix, subjects the grade, sections the subject.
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
    // The values follow the step page's parameters: mode, school id, school name, grade, subject,
    // assignments. Nothing is chosen yet, so the four texts are empty. The mode travels as an int,
    // and the step page clamps it to 0 to 2, so 7 would become 2.
    SeftaRoutes::open(this, SeftaMarksRoutes::flowSchools,
                      {int(mode), {}, {}, {}, {}, TeacherMarksFlow::assignments(m_profile)});
}

// --- the steps ---------------------------------------------------------------------------------------------------------

MarksFlowStepPage::MarksFlowStepPage(Step step, int mode, QString schoolId, QString schoolName, QString gradeName,
                                     QString subjectName, QList<QJsonObject> assignments, QWidget *parent)
    : QWidget(parent), m_step(step), m_mode(Mode(std::clamp(mode, 0, 2))), m_schoolId(std::move(schoolId)),
      m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName)), m_subjectName(std::move(subjectName))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame =
        SeftaPageFrame::build(this, stepTitle(m_step, m_mode, m_schoolName, m_gradeName, m_subjectName));
    // Fills m_state and m_list, which the slots connected below use, so it has to come before the
    // model starts.
    seftaCentredStateContent(frame, this, &m_state, &m_list, QMargins(16, 12, 16, 16), 10);
    m_model = new MarksFlowStepModel(m_step, m_mode, m_schoolId, m_schoolName, m_gradeName, std::move(assignments), this);
    connect(m_model, &MarksFlowStepModel::stateChanged, this, &MarksFlowStepPage::showState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MarksFlowStepPage::showAll);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                for (int row = from.row(); row <= to.row(); ++row) {
                    // A change of the count alone only rewrites the pill's text and leaves the
                    // card in place. Any other role list, including the empty one Qt uses for
                    // "everything may have changed", rebuilds the card.
                    if (roles == QList<int>{MarksFlowStepModel::CountRole}) {
                        if (auto *pill = m_cards.value(row) ? m_cards.value(row)->findChild<QLabel *>(QStringLiteral("studentCount")) : nullptr)
                            pill->setText(QString::number(m_model->rowAt(row).count) + QStringLiteral(" طالب"));
                    } else {
                        showRow(row);
                    }
                }
            });
    m_state->setRetry([this] { m_model->follow(); });
    // Started last, so that the signals of the first load already find their slots connected.
    m_model->follow();
}

void MarksFlowStepPage::showState()
{
    // The order matters: an error wins over rows that are already there, and an unloaded model
    // shows as loading rather than as empty, although both have no rows.
    if (!m_model->error().isEmpty())
        m_state->showError(m_model->error());
    else if (!m_model->isLoaded())
        m_state->showLoading();
    else if (m_model->rowCount() == 0)
        m_state->showEmpty(m_model->emptyText());
    else
        m_state->showContent();
}

void MarksFlowStepPage::showAll()
{
    // Deleting a widget also removes it from its layout, so m_list needs no clean-up of its own.
    for (QWidget *c : std::as_const(m_cards))
        delete c;
    m_cards.clear();
    for (const MarksFlowStepModel::Row &r : m_model->rows()) {
        QWidget *c = card(r);
        m_list->addWidget(c);
        // Appended in model order: m_cards[i] must stay the card of row i, since later data
        // changes find their card by row number.
        m_cards.append(c);
    }
    showState();
}

void MarksFlowStepPage::showRow(int row)
{
    QWidget *old = m_cards.value(row);
    // value() gives null for a row that has no card, and then there is nothing to replace.
    if (!old)
        return;
    QWidget *fresh = card(m_model->rowAt(row));
    // replaceWidget() keeps the position in the list and returns the old layout item, which the
    // caller owns. It does not delete the old widget, so that is done separately below.
    delete m_list->replaceWidget(old, fresh);
    m_cards[row] = fresh;
    delete old;
}

// Builds the card for one row. The tap handlers copy what they need from the row, so they stay
// valid after the model replaces its rows.
QWidget *MarksFlowStepPage::card(const MarksFlowStepModel::Row &r)
{
    const SeftaIcon icon = m_step == Step::Schools ? SeftaIcon::School
        : m_step == Step::Grades                   ? SeftaIcon::Tree
        : m_step == Step::Subjects                 ? SeftaIcon::Presenter
                                                   : SeftaIcon::Groups;
    QLabel *pill = nullptr;
    if (r.counted) {
        pill = new QLabel(QString::number(r.count) + QStringLiteral(" طالب"));
        // The data change handler in the constructor finds the pill by this name; the two must
        // match.
        pill->setObjectName(QStringLiteral("studentCount"));
        pill->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::Bold));
        SeftaLook::set(pill, SeftaSheet().rule(QStringLiteral("QLabel"), SeftaBox()
                                                                         .ground(SeftaMarksPalette::countGround)
                                                                         .ink(SeftaMarksPalette::countInk)
                                                                         .radius(SeftaRadius::chip)
                                                                         .padding(2, 10)));
    }
    const int mode = int(m_mode);
    std::function<void()> onTap;
    switch (m_step) {
    case Step::Schools:
        onTap = [this, mode, r] {
            SeftaRoutes::open(this, SeftaMarksRoutes::flowGrades, {mode, r.schoolId, r.schoolName, {}, {}, r.assignments});
        };
        break;
    // The row's title becomes the grade name of the levels below, where rosterOf() compares it
    // with the students' gradeName. It is therefore data as well as display text.
    case Step::Grades:
        onTap = [this, mode, r] {
            SeftaRoutes::open(this, SeftaMarksRoutes::flowSubjects, {mode, r.schoolId, r.schoolName, r.title, {}, r.assignments});
        };
        break;
    // The grade comes from this page, and the row's key, not its title, goes on as the subject
    // name that heads the next level and reaches the sheet.
    case Step::Subjects:
        onTap = [this, mode, r] {
            SeftaRoutes::open(this, SeftaMarksRoutes::flowSections,
                              {mode, r.schoolId, r.schoolName, m_gradeName, r.key, r.assignments});
        };
        break;
    case Step::Sections:
        // A section row stands for a single assignment, and finding its roster may need the
        // server, so the tap starts a task instead of opening a route directly.
        onTap = [this, a = r.assignment] {
            SeftaPageTask::run(this, nullptr, [self = QPointer<MarksFlowStepPage>(this), a]() -> QCoro::Task<> {
                if (self)
                    co_await self->open(a);
            });
        };
        break;
    }
    return seftaListCard(icon, r.title, r.line, std::move(onTap), pill);
}

// Finds the id of the class whose students belong on the sheet, or an empty string. The structure
// is asked first, the students only if it gives nothing. It works on its own copies and touches no
// member, so it can finish after the page is gone.
QCoro::Task<QString> MarksFlowStepPage::rosterOf(QJsonObject assignment, QString schoolId, QString gradeName)
{
    const QString subjectSection = textOf(assignment, "sectionId").trimmed();
    QJsonObject section;
    // The section document is read only when the assignment has no roster id of its own but does
    // name a section. A document that does not exist counts as an empty object.
    if (textOf(assignment, "rosterSectionId").trimmed().isEmpty() && !subjectSection.isEmpty()) {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("sections"), subjectSection);
        section = doc.value_or(QJsonObject());
    }
    QString roster = TeacherMarksFlow::rosterFromStructure(assignment, section);
    if (!roster.isEmpty())
        co_return roster;
    // A class whose structure names no roster: the class its live students of this school and grade are placed in.
    const QString sectionName = textOf(assignment, "sectionName").trimmed();
    // Without a section name the query could not tell one class of the grade from another.
    if (sectionName.isEmpty())
        co_return QString();
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}, {QStringLiteral("gradeName"), gradeName},
                             {QStringLiteral("sectionName"), sectionName}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    for (const QJsonObject &s : students) {
        const QString id = textOf(s, "sectionId").trimmed();
        // The first usable student decides. With a deleted student in A, one with a blank section,
        // then students in B and C, the result is B. A student with no isDeleted field counts as
        // live, because toBool() is then false.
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
    // The page may have been closed during the lookup; the members read below need it alive.
    if (!self)
        co_return;
    if (roster.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة"), 4000);
        co_return;
    }
    // The roster id and the assignment's own section id are passed separately, because they can
    // differ: with section s1 and a roster found through a student placed in c7, the sheet gets
    // both c7 and s1.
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
