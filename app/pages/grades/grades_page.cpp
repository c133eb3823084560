#include "pages/grades/grades_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/grades/grade_page_parts.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/section_service.h"
#include "shell/routes/grades_routes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/pro_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using GradePageParts::textOf;
using GradePageParts::showListState;
using GradePageParts::idOf;
using GradePageParts::stateList;
using GradePageParts::clearCards;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// GradesPage

GradesPage::GradesPage(QString schoolId, QString schoolName, bool managerMode, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_managerMode(managerMode)
{
    setObjectName(QStringLiteral("gradesPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("صفوف ") + m_schoolName);
    m_add = GradePageParts::addButton(frame, this, QStringLiteral("إضافة صف"), QStringLiteral("addGrade"),
                                      [this] { return openAddGradePage(); });
    m_add->setVisible(m_managerMode);
    m_state = stateList(&m_list, 10);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);

    if (m_managerMode) {
        m_loading = false;
        cleanupLegacyMainSections();
    } else {
        loadTeacherAssignments();
    }
    m_subscription = GradeDataService::watchGrades(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_documents = rows;
            m_hasList = true;
            m_error.clear();
            renderContent();
        },
        [this](const std::exception_ptr &e) {
            m_error = seftaErrorMessage(e);
            renderContent();
        });
    renderContent();
}

QCoro::Task<> GradesPage::cleanupLegacyMainSections()
{
    try {
        co_await GradeDataService::cleanupLegacyMainSections(m_schoolId);
    } catch (...) {
        // The clean-up only marks rows the lists leave out anyway; a failure changes nothing on screen.
    }
}

QCoro::Task<> GradesPage::loadTeacherAssignments()
{
    QPointer<GradesPage> self(this);
    QList<QJsonObject> assignments;
    try {
        assignments = co_await SectionService::myAssignments();
    } catch (...) {
        qDebug().noquote() << "Teacher assignments load error: " << seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_assignments = assignments;
    m_loading = false;
    renderContent();
}

QList<QJsonObject> GradesPage::teacherCardAssignments(const GradeGroup &group) const
{
    QHash<QString, QJsonObject> docs;
    for (const QJsonObject &d : group.documents)
        docs.insert(idOf(d), d);
    QList<QJsonObject> out;
    for (const QJsonObject &a : m_assignments) {
        const QString gradeId = textOf(a, "gradeId");
        if (textOf(a, "schoolId") != m_schoolId || gradeId.isEmpty() || !docs.contains(gradeId))
            continue;
        QJsonObject copy = a;
        copy.insert(QStringLiteral("_subjectName"), textOf(docs.value(gradeId), "subject").trimmed());
        out.append(copy);
    }
    return out;
}

void GradesPage::renderContent()
{
    clearCards(m_cards);
    m_groups.clear();
    if (showListState(m_state, m_error, QStringLiteral("حدث خطأ:") + QLatin1Char('\n'), isLoading(), false, {}))
        return;
    QList<QJsonObject> shown = m_documents;
    if (!m_managerMode) {
        QSet<QString> ids;
        for (const QJsonObject &a : std::as_const(m_assignments))
            if (textOf(a, "schoolId") == m_schoolId && !textOf(a, "gradeId").isEmpty())
                ids.insert(textOf(a, "gradeId"));
        shown.erase(std::remove_if(shown.begin(), shown.end(), [&ids](const QJsonObject &d) { return !ids.contains(idOf(d)); }),
                    shown.end());
    }
    if (showListState(m_state, {}, {}, false, shown.isEmpty(),
                      QStringLiteral("لا توجد صفوف بعد.") + QLatin1Char('\n') +
                          (m_managerMode ? QStringLiteral("اضغط إضافة صف.") : QStringLiteral("لا توجد صفوف مرتبطة بك حالياً."))))
        return;
    m_groups = GradeDataService::groupGrades(shown);
    for (int i = 0; i < m_groups.size(); ++i) {
        const GradeGroup &g = m_groups.at(i);
        QString subtitle = QStringLiteral("اضغط لفتح المواد أو الطلاب");
        if (!m_managerMode) {
            QSet<QString> names;
            for (const QJsonObject &a : teacherCardAssignments(g))
                if (const QString n = textOf(a, "_subjectName"); !n.isEmpty())
                    names.insert(n);
            subtitle = QString::number(names.size()) + QStringLiteral(" مادة - اضغط للفتح");
        }
        auto *card = new ProCard(SeftaIcon::Tree, g.name, subtitle, [this, i] { openGrade(i); });
        card->setObjectName(QStringLiteral("gradeCard"));
        m_list->addWidget(card);
        m_cards << card;
    }
}

void GradesPage::openGrade(int index)
{
    if (index < 0 || index >= m_groups.size())
        return;
    const GradeGroup g = m_groups.at(index);
    if (m_managerMode)
        SeftaRoutes::open(this, SeftaGradeRoutes::gradeContents, {m_schoolId, m_schoolName, g.name, g.headerId()});
    else
        SeftaRoutes::open(this, SeftaGradeRoutes::teacherGradeSubjects, {m_schoolId, g.name, teacherCardAssignments(g)});
}

QCoro::Task<> GradesPage::openAddGradePage()
{
    if (!m_managerMode)
        co_return;
    SeftaRoutes::open(this, SeftaGradeRoutes::addGrade, {m_schoolId, m_schoolName});
}

// ---------------------------------------------------------------------------------------------------------------
// GradeContentsPage

GradeContentsPage::GradeContentsPage(QString schoolId, QString schoolName, QString gradeName, QString gradeId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName)),
      m_gradeId(std::move(gradeId))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_gradeName);
    m_subjects = new ProCard(SeftaIcon::Checklist, QStringLiteral("المواد"), QStringLiteral("عرض وإدارة مواد الصف"), [this] {
        SeftaRoutes::open(this, SeftaGradeRoutes::gradeSubjects, {m_schoolId, m_schoolName, m_gradeName, m_gradeId});
    });
    m_subjects->setObjectName(QStringLiteral("subjectsFolder"));
    m_students = new ProCard(SeftaIcon::Groups, QStringLiteral("الطلاب"), QStringLiteral("الشعب الدراسية"), [this] {
        SeftaRoutes::open(this, SeftaGradeRoutes::sections, {m_gradeId, m_gradeName, true});
    });
    m_students->setObjectName(QStringLiteral("studentsFolder"));
    frame.column->addWidget(m_subjects);
    frame.column->addWidget(m_students);
    frame.column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------------------------
// GradeSubjectsPage

GradeSubjectsPage::GradeSubjectsPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("مواد ") + m_gradeName);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("addSubject"));
    m_add->setText(QStringLiteral("+ إضافة مادة"));
    m_add->setToolTip(QStringLiteral("إضافة مادة"));
    m_add->setAccessibleName(QStringLiteral("إضافة مادة"));  // read without the "+"
    connect(m_add, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, m_add, [this] { return openAddSubjectPage(); }); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_add);
    frame.column->addLayout(top);
    m_state = stateList(&m_list, 10);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    m_subscription = GradeDataService::watchGrades(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_subjects.clear();
            for (const GradeGroup &g : GradeDataService::groupGrades(rows))
                if (g.name == m_gradeName.trimmed())
                    m_subjects = g.subjects;
            m_hasList = true;
            m_error.clear();
            renderContent();
        },
        [this](const std::exception_ptr &e) {
            m_error = seftaErrorMessage(e);
            renderContent();
        });
    renderContent();
}

void GradeSubjectsPage::renderContent()
{
    clearCards(m_cards);
    m_menus.clear();
    if (showListState(m_state, m_error, QStringLiteral("حدث خطأ:") + QLatin1Char('\n'), !m_hasList, m_subjects.isEmpty(),
                      QStringLiteral("لا توجد مواد لهذا الصف بعد")))
        return;
    for (int i = 0; i < m_subjects.size(); ++i) {
        const QJsonObject &s = m_subjects.at(i);
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(StudentPageParts::placeBadge(GradeDataService::shownPosition(s, i)));
        row->addWidget(StudentPageParts::boldLabel(textOf(s, "subject")), 1);
        auto *menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("subjectMenu"));
        menuButton->setText(QStringLiteral("⋮"));
        menuButton->setToolTip(QStringLiteral("خيارات المادة"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        SeftaLook::hideMenuArrow(menuButton);
        auto *menu = new QMenu(menuButton);
        menu->setLayoutDirection(Qt::RightToLeft);
        QAction *edit = menu->addAction(QStringLiteral("تعديل المادة"));
        edit->setData(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this, i] { SeftaPageTask::run(this, nullptr, [this, i] { return openEditSubjectPage(i); }); });
        QAction *del = menu->addAction(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::status(SeftaStatus::Danger).color),
                                       QStringLiteral("حذف المادة"));
        del->setData(QStringLiteral("delete"));
        connect(del, &QAction::triggered, this, [this, i] { SeftaPageTask::run(this, nullptr, [this, i] { return deleteSubject(i); }); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
        QWidget *card = StudentPageParts::card(box);
        m_list->addWidget(card);
        m_cards << card;
        m_menus << menuButton;
    }
}

QCoro::Task<> GradeSubjectsPage::openAddSubjectPage()
{
    SeftaRoutes::open(this, SeftaGradeRoutes::addSubject, {m_schoolId, m_schoolName, m_gradeName, QString()});
    co_return;
}

QCoro::Task<> GradeSubjectsPage::openEditSubjectPage(int index)
{
    if (index < 0 || index >= m_subjects.size())
        co_return;
    const QJsonObject s = m_subjects.at(index);
    SeftaRoutes::open(this, SeftaGradeRoutes::editSubject,
                      {idOf(s), m_gradeName, textOf(s, "subject"), GradeDataService::shownPosition(s, index), s});
}

QCoro::Task<> GradeSubjectsPage::deleteSubject(int index)
{
    if (index < 0 || index >= m_subjects.size())
        co_return;
    QPointer<GradeSubjectsPage> self(this);
    const QJsonObject s = m_subjects.at(index);
    const QString subject = textOf(s, "subject");
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف المادة");
    spec.message = QStringLiteral("هل تريد حذف مادة \"") + subject + QStringLiteral("\" من صف \"") + m_gradeName +
                   QStringLiteral("\"؟\n\n") + QStringLiteral("سيتم حذف الشعب والطلاب والبيانات المرتبطة بهذه المادة.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.confirmIcon = SeftaIcon::Close;
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteSubject");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!yes || !self)
        co_return;
    try {
        co_await GradeDataService::deleteGradeCascade(idOf(s));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("حدث خطأ أثناء الحذف: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (self)
        SeftaMessageBar::show(self, QStringLiteral("تم حذف المادة والبيانات المرتبطة بها"));
}

// ---------------------------------------------------------------------------------------------------------------
// TeacherGradeSubjectsPage

QList<QPair<QString, QList<QJsonObject>>> TeacherGradeSubjectsPage::subjectsOf(const QList<QJsonObject> &assignments)
{
    QMap<QString, QList<QJsonObject>> bySubject;
    for (const QJsonObject &a : assignments) {
        const QString subject =
            (a.contains(QLatin1String("subject")) ? textOf(a, "subject") : textOf(a, "_subjectName")).trimmed();
        if (!subject.isEmpty())
            bySubject[subject].append(a);
    }
    QList<QPair<QString, QList<QJsonObject>>> out;
    for (auto it = bySubject.cbegin(); it != bySubject.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

TeacherGradeSubjectsPage::TeacherGradeSubjectsPage(QString schoolId, QString gradeName, QList<QJsonObject> assignments,
                                                   QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_gradeName(std::move(gradeName)), m_subjects(subjectsOf(assignments))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_gradeName);
    for (int i = 0; i < m_subjects.size(); ++i) {
        const QString subject = m_subjects.at(i).first;
        auto *card = new ProCard(SeftaIcon::Checklist, subject, QStringLiteral("اضغط لعرض الشعب"), [this, i] {
            const auto &entry = m_subjects.at(i);
            SeftaRoutes::open(this, SeftaGradeRoutes::teacherSubject, {m_schoolId, m_gradeName, entry.first, entry.second});
        });
        card->setObjectName(QStringLiteral("subjectCard"));
        frame.column->addWidget(card);
        m_cards << card;
    }
    frame.column->addStretch(1);
}

#include "moc_grades_page.cpp"
