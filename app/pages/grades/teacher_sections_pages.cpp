#include "pages/grades/teacher_sections_pages.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/students/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/section_service.h"
#include "shell/routes/grades_routes.h"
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

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QLabel *stateLabel()
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("state"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

void clearCards(QList<QWidget *> &cards)
{
    for (QWidget *w : std::as_const(cards))
        w->deleteLater();
    cards.clear();
}

QString sectionTitle(const QString &sectionName)
{
    return sectionName.isEmpty() ? QStringLiteral("بدون شعبة") : QStringLiteral("الشعبة ") + sectionName;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TeacherAssignedSectionsPage

TeacherAssignedSectionsPage::TeacherAssignedSectionsPage(QString gradeId, QString gradeName, QWidget *parent)
    : QWidget(parent), _gradeId(std::move(gradeId)), _gradeName(std::move(gradeName))
{
    setObjectName(QStringLiteral("teacherAssignedSectionsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, _gradeName + QStringLiteral(" - "));
    _bar = frame.appBar;
    _state = stateLabel();
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(10);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);
    _render();
    _load();
}

QCoro::Task<> TeacherAssignedSectionsPage::_load()
{
    QPointer<TeacherAssignedSectionsPage> self(this);
    QJsonObject grade;
    QList<QJsonObject> mine;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("grades"), _gradeId);
        if (doc)
            grade = *doc;
        mine = co_await SectionService::myAssignments();
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر تحميل الشعب: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    _grade = grade;
    for (const QJsonObject &a : std::as_const(mine))
        if (textOf(a, "gradeId") == _gradeId && !textOf(a, "sectionId").isEmpty() && !textOf(a, "sectionName").trimmed().isEmpty())
            _assignments.append(a);
    _loading = false;
    if (_bar)
        _bar->setTitle(_gradeName + QStringLiteral(" - ") + textOf(_grade, "subject"));
    _render();
}

void TeacherAssignedSectionsPage::_render()
{
    clearCards(_cards);
    if (_loading) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    if (_assignments.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد شعب مرتبطة بك لهذه المادة"));
        _state->show();
        return;
    }
    _state->hide();
    for (int i = 0; i < _assignments.size(); ++i) {
        const QJsonObject &a = _assignments.at(i);
        auto *card = new ProCard(SeftaIcon::Groups, QStringLiteral("الشعبة ") + textOf(a, "sectionName"),
                                 QStringLiteral("المادة: ") + textOf(a, "subject"), [this, i] {
                                     SeftaPageTask::run(this, nullptr, [this, i] { return _openAssignment(i); },
                                                        QStringLiteral("تعذر فتح الشعبة: "));
                                 });
        card->setObjectName(QStringLiteral("assignmentCard"));
        _list->addWidget(card);
        _cards << card;
    }
}

QCoro::Task<> TeacherAssignedSectionsPage::_openAssignment(int index)
{
    if (_opening || index < 0 || index >= _assignments.size())
        co_return;
    QPointer<TeacherAssignedSectionsPage> self(this);
    _opening = true;
    struct Reset {
        QPointer<TeacherAssignedSectionsPage> page;
        ~Reset()
        {
            if (page)
                page->_opening = false;
        }
    } reset{self};
    const QJsonObject assignment = _assignments.at(index);
    const QString sectionName = textOf(assignment, "sectionName");
    const std::optional<QString> roster = co_await SectionService::findRosterSection(_grade, _gradeName, sectionName);
    if (!self)
        co_return;
    if (!roster) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة بعد"));
        co_return;
    }
    const QString subject = SectionService::assignmentSubject(assignment, _grade).trimmed();
    const QString subjectSection = co_await SectionService::teacherSubjectSection(_gradeId, assignment, subject, *roster);
    if (!self)
        co_return;
    for (QJsonObject &a : _assignments) {
        if (textOf(a, "sectionName").trimmed() == sectionName.trimmed() &&
            SectionService::assignmentSubject(a, _grade).trimmed() == subject) {
            a.insert(QStringLiteral("sectionId"), subjectSection);
            a.insert(QStringLiteral("rosterSectionId"), *roster);
        }
    }
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionStudents,
                      {subjectSection, *roster, _gradeName + QStringLiteral(" - ") + sectionName + QStringLiteral(" - ") + subject});
}

// ---------------------------------------------------------------------------------------------------------------
// TeacherSubjectPage

TeacherSubjectPage::TeacherSubjectPage(QString schoolId, QString gradeName, QString subjectName, QList<QJsonObject> assignments,
                                       QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _gradeName(std::move(gradeName)), _subjectName(std::move(subjectName)),
      _given(std::move(assignments))
{
    setObjectName(QStringLiteral("teacherSubjectPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, _gradeName + QStringLiteral(" - ") + _subjectName);
    _state = stateLabel();
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(10);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);
    _render();
    _loadSections();
}

QCoro::Task<> TeacherSubjectPage::_loadSections()
{
    QPointer<TeacherSubjectPage> self(this);
    QList<QJsonObject> out;
    QString error;
    try {
        for (const QJsonObject &a : std::as_const(_given)) {
            QJsonObject copy = a;
            const QString sectionName = textOf(a, "sectionName").trimmed();
            QJsonObject equals{{QStringLiteral("schoolId"), _schoolId}, {QStringLiteral("gradeName"), _gradeName}};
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
    _sections = out;
    _error = error;
    _loading = false;
    _render();
}

void TeacherSubjectPage::_render()
{
    clearCards(_cards);
    if (_loading) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("تعذر تحميل الشعب: ") + _error);
        _state->show();
        return;
    }
    if (_sections.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد شعب لهذه المادة"));
        _state->show();
        return;
    }
    _state->hide();
    for (int i = 0; i < _sections.size(); ++i) {
        const QJsonObject &s = _sections.at(i);
        const bool hasRoster = !textOf(s, "_rosterId").isEmpty();
        auto *card = new ProCard(SeftaIcon::Groups, sectionTitle(textOf(s, "sectionName").trimmed()),
                                 hasRoster ? QStringLiteral("اضغط لفتح الطلاب") : QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة"),
                                 [this, i] { _openStudents(i); });
        card->setObjectName(QStringLiteral("sectionCard"));
        _list->addWidget(card);
        _cards << card;
    }
}

void TeacherSubjectPage::_openStudents(int index)
{
    if (index < 0 || index >= _sections.size())
        return;
    const QJsonObject s = _sections.at(index);
    const QString roster = textOf(s, "_rosterId");
    if (roster.isEmpty())
        return;
    SeftaRoutes::open(this, SeftaGradeRoutes::teacherSectionStudents,
                      {_gradeName, textOf(s, "sectionName").trimmed(), _subjectName, textOf(s, "gradeId").trimmed(),
                       textOf(s, "sectionId"), roster});
}

// ---------------------------------------------------------------------------------------------------------------
// TeacherSectionStudentsPage

TeacherSectionStudentsPage::TeacherSectionStudentsPage(QString gradeName, QString sectionName, QString subjectName,
                                                       QString gradeId, QString sectionId, QString rosterId, QWidget *parent)
    : QWidget(parent), _gradeName(std::move(gradeName)), _sectionName(sectionName.trimmed()), _subjectName(std::move(subjectName)),
      _gradeId(std::move(gradeId)), _sectionId(std::move(sectionId)), _rosterId(std::move(rosterId))
{
    setObjectName(QStringLiteral("teacherSectionStudentsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, _subjectName + QStringLiteral(" - ") + sectionTitle(_sectionName));
    _buttons = new QWidget;
    auto *row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    _attendance = new QPushButton(SeftaIcons::icon(SeftaIcon::Checklist, SeftaTheme::colorScheme().primary),
                                  QStringLiteral("الحضور والنشاط"));
    _attendance->setObjectName(QStringLiteral("attendance"));
    _pdf = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::colorScheme().primary), QStringLiteral("درجات الطلاب PDF"));
    _pdf->setObjectName(QStringLiteral("pdf"));
    connect(_attendance, &QPushButton::clicked, this, [this] { _openAttendance(); });
    connect(_pdf, &QPushButton::clicked, this, [this] { _openPdf(); });
    row->addWidget(_attendance, 1);
    row->addWidget(_pdf, 1);
    frame.column->addWidget(_buttons);
    _state = stateLabel();
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(8);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);
    _render();
    _loadStudents();
}

QCoro::Task<> TeacherSectionStudentsPage::_loadStudents()
{
    QPointer<TeacherSectionStudentsPage> self(this);
    QList<QJsonObject> rows;
    QString error;
    try {
        const QJsonObject equals{{QStringLiteral("sectionId"), _rosterId}};
        rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    _loaded = rows;
    _sorted = rows;
    std::stable_sort(_sorted.begin(), _sorted.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return textOf(a, "fullName") < textOf(b, "fullName"); });
    _error = error;
    _loading = false;
    _render();
}

void TeacherSectionStudentsPage::_render()
{
    clearCards(_cards);
    _buttons->setVisible(!_loading && _error.isEmpty());
    if (_loading) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("تعذر تحميل الطلاب: ") + _error);
        _state->show();
        return;
    }
    if (_sorted.isEmpty()) {
        _state->setText(QStringLiteral("لا يوجد طلاب في هذه الشعبة"));
        _state->show();
        return;
    }
    _state->hide();
    for (int i = 0; i < _sorted.size(); ++i) {
        const QString name = textOf(_sorted.at(i), "fullName").trimmed();
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(StudentPageParts::placeBadge(i + 1));
        row->addWidget(new SeftaIconBadge(SeftaIcon::Person, SeftaTheme::colorScheme().primary, 32));
        row->addWidget(StudentPageParts::boldLabel(name.isEmpty() ? QStringLiteral("طالب") : name), 1);
        QWidget *card = StudentPageParts::card(box, [this, i] { _openStudent(i); });
        _list->addWidget(card);
        _cards << card;
    }
}

void TeacherSectionStudentsPage::_openAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionAttendance,
                      {_sectionId, _rosterId, _gradeName + QStringLiteral(" - ") + sectionTitle(_sectionName), _subjectName,
                       _gradeId});
}

void TeacherSectionStudentsPage::_openPdf()
{
    if (_loading || !_error.isEmpty())
        return;
    SeftaRoutes::open(this, SeftaPdfRoutes::reports, {_loaded, _sectionId, _gradeId, _subjectName});
}

void TeacherSectionStudentsPage::_openStudent(int index)
{
    if (index < 0 || index >= _sorted.size())
        return;
    const QJsonObject &s = _sorted.at(index);
    QString id = textOf(s, "_documentId");
    SeftaRoutes::open(this, SeftaStudentRoutes::studentHub,
                      {id, textOf(s, "fullName").trimmed(), _sectionId, _subjectName, _gradeId});
}
