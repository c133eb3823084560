#include "pages/grades/grades_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/students/student_page_parts.h"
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

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &o)
{
    return o.value(QLatin1String("_documentId")).toString();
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

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// GradesPage

GradesPage::GradesPage(QString schoolId, QString schoolName, bool managerMode, QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _schoolName(std::move(schoolName)), _managerMode(managerMode)
{
    setObjectName(QStringLiteral("gradesPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("صفوف ") + _schoolName);
    _add = new QPushButton(SeftaIcons::icon(SeftaIcon::PersonAdd, SeftaTheme::colorScheme().onPrimary), QStringLiteral("إضافة صف"));
    _add->setObjectName(QStringLiteral("addGrade"));
    _add->setProperty("seftaVariant", QStringLiteral("filled"));
    _add->setVisible(_managerMode);
    connect(_add, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, _add, [this] { return _openAddGradePage(); }); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(_add);
    frame.column->addLayout(top);
    _state = stateLabel();
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(10);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);

    if (_managerMode) {
        _loading = false;
        _cleanupLegacyMainSections();
    } else {
        _loadTeacherAssignments();
    }
    _subscription = GradeDataService::watchGrades(_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            _documents = rows;
            _hasList = true;
            _error.clear();
            _render();
        },
        [this](const std::exception_ptr &e) {
            _error = seftaErrorMessage(e);
            _render();
        });
    _render();
}

QCoro::Task<> GradesPage::_cleanupLegacyMainSections()
{
    try {
        co_await GradeDataService::cleanupLegacyMainSections(_schoolId);
    } catch (...) {
        // The clean-up only marks rows the lists leave out anyway; a failure changes nothing on screen.
    }
}

QCoro::Task<> GradesPage::_loadTeacherAssignments()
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
    _assignments = assignments;
    _loading = false;
    _render();
}

QList<QJsonObject> GradesPage::teacherCardAssignments(const GradeGroup &group) const
{
    QHash<QString, QJsonObject> docs;
    for (const QJsonObject &d : group.documents)
        docs.insert(idOf(d), d);
    QList<QJsonObject> out;
    for (const QJsonObject &a : _assignments) {
        const QString gradeId = textOf(a, "gradeId");
        if (textOf(a, "schoolId") != _schoolId || gradeId.isEmpty() || !docs.contains(gradeId))
            continue;
        QJsonObject copy = a;
        copy.insert(QStringLiteral("_subjectName"), textOf(docs.value(gradeId), "subject").trimmed());
        out.append(copy);
    }
    return out;
}

void GradesPage::_render()
{
    clearCards(_cards);
    _groups.clear();
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + _error);
        _state->show();
        return;
    }
    if (isLoading()) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    QList<QJsonObject> shown = _documents;
    if (!_managerMode) {
        QSet<QString> ids;
        for (const QJsonObject &a : std::as_const(_assignments))
            if (textOf(a, "schoolId") == _schoolId && !textOf(a, "gradeId").isEmpty())
                ids.insert(textOf(a, "gradeId"));
        shown.erase(std::remove_if(shown.begin(), shown.end(), [&ids](const QJsonObject &d) { return !ids.contains(idOf(d)); }),
                    shown.end());
    }
    if (shown.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد صفوف بعد.") + QLatin1Char('\n') +
                        (_managerMode ? QStringLiteral("اضغط إضافة صف.") : QStringLiteral("لا توجد صفوف مرتبطة بك حالياً.")));
        _state->show();
        return;
    }
    _state->hide();
    _groups = GradeDataService::groupGrades(shown);
    for (int i = 0; i < _groups.size(); ++i) {
        const GradeGroup &g = _groups.at(i);
        QString subtitle = QStringLiteral("اضغط لفتح المواد أو الطلاب");
        if (!_managerMode) {
            QSet<QString> names;
            for (const QJsonObject &a : teacherCardAssignments(g))
                if (const QString n = textOf(a, "_subjectName"); !n.isEmpty())
                    names.insert(n);
            subtitle = QString::number(names.size()) + QStringLiteral(" مادة - اضغط للفتح");
        }
        auto *card = new ProCard(SeftaIcon::Tree, g.name, subtitle, [this, i] { _openGrade(i); });
        card->setObjectName(QStringLiteral("gradeCard"));
        _list->addWidget(card);
        _cards << card;
    }
}

void GradesPage::_openGrade(int index)
{
    if (index < 0 || index >= _groups.size())
        return;
    const GradeGroup g = _groups.at(index);
    if (_managerMode)
        SeftaRoutes::open(this, SeftaGradeRoutes::gradeContents, {_schoolId, _schoolName, g.name, g.headerId()});
    else
        SeftaRoutes::open(this, SeftaGradeRoutes::teacherGradeSubjects, {_schoolId, g.name, teacherCardAssignments(g)});
}

QCoro::Task<> GradesPage::_openAddGradePage()
{
    if (!_managerMode)
        co_return;
    SeftaRoutes::open(this, SeftaGradeRoutes::addGrade, {_schoolId, _schoolName});
}

// ---------------------------------------------------------------------------------------------------------------
// GradeContentsPage

GradeContentsPage::GradeContentsPage(QString schoolId, QString schoolName, QString gradeName, QString gradeId, QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _schoolName(std::move(schoolName)), _gradeName(std::move(gradeName)),
      _gradeId(std::move(gradeId))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, _gradeName);
    _subjects = new ProCard(SeftaIcon::Checklist, QStringLiteral("المواد"), QStringLiteral("عرض وإدارة مواد الصف"), [this] {
        SeftaRoutes::open(this, SeftaGradeRoutes::gradeSubjects, {_schoolId, _schoolName, _gradeName, _gradeId});
    });
    _subjects->setObjectName(QStringLiteral("subjectsFolder"));
    _students = new ProCard(SeftaIcon::Groups, QStringLiteral("الطلاب"), QStringLiteral("الشعب الدراسية"), [this] {
        SeftaRoutes::open(this, SeftaGradeRoutes::sections, {_gradeId, _gradeName, true});
    });
    _students->setObjectName(QStringLiteral("studentsFolder"));
    frame.column->addWidget(_subjects);
    frame.column->addWidget(_students);
    frame.column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------------------------
// GradeSubjectsPage

GradeSubjectsPage::GradeSubjectsPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId)), _schoolName(std::move(schoolName)), _gradeName(std::move(gradeName))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("مواد ") + _gradeName);
    _add = new QToolButton;
    _add->setObjectName(QStringLiteral("addSubject"));
    _add->setText(QStringLiteral("+ إضافة مادة"));
    _add->setToolTip(QStringLiteral("إضافة مادة"));
    connect(_add, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, _add, [this] { return _openAddSubjectPage(); }); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(_add);
    frame.column->addLayout(top);
    _state = stateLabel();
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(10);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);
    _subscription = GradeDataService::watchGrades(_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            _subjects.clear();
            for (const GradeGroup &g : GradeDataService::groupGrades(rows))
                if (g.name == _gradeName.trimmed())
                    _subjects = g.subjects;
            _hasList = true;
            _error.clear();
            _render();
        },
        [this](const std::exception_ptr &e) {
            _error = seftaErrorMessage(e);
            _render();
        });
    _render();
}

void GradeSubjectsPage::_render()
{
    clearCards(_cards);
    _menus.clear();
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + _error);
        _state->show();
        return;
    }
    if (!_hasList) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    if (_subjects.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد مواد لهذا الصف بعد"));
        _state->show();
        return;
    }
    _state->hide();
    for (int i = 0; i < _subjects.size(); ++i) {
        const QJsonObject &s = _subjects.at(i);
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
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto *menu = new QMenu(menuButton);
        menu->setLayoutDirection(Qt::RightToLeft);
        QAction *edit = menu->addAction(QStringLiteral("تعديل المادة"));
        edit->setData(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this, i] { SeftaPageTask::run(this, nullptr, [this, i] { return _openEditSubjectPage(i); }); });
        QAction *del = menu->addAction(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::status(SeftaStatus::Danger).color),
                                       QStringLiteral("حذف المادة"));
        del->setData(QStringLiteral("delete"));
        connect(del, &QAction::triggered, this, [this, i] { SeftaPageTask::run(this, nullptr, [this, i] { return _deleteSubject(i); }); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
        QWidget *card = StudentPageParts::card(box);
        _list->addWidget(card);
        _cards << card;
        _menus << menuButton;
    }
}

QCoro::Task<> GradeSubjectsPage::_openAddSubjectPage()
{
    SeftaRoutes::open(this, SeftaGradeRoutes::addSubject, {_schoolId, _schoolName, _gradeName, QString()});
    co_return;
}

QCoro::Task<> GradeSubjectsPage::_openEditSubjectPage(int index)
{
    if (index < 0 || index >= _subjects.size())
        co_return;
    const QJsonObject s = _subjects.at(index);
    SeftaRoutes::open(this, SeftaGradeRoutes::editSubject,
                      {idOf(s), _gradeName, textOf(s, "subject"), GradeDataService::shownPosition(s, index)});
}

QCoro::Task<> GradeSubjectsPage::_deleteSubject(int index)
{
    if (index < 0 || index >= _subjects.size())
        co_return;
    QPointer<GradeSubjectsPage> self(this);
    const QJsonObject s = _subjects.at(index);
    const QString subject = textOf(s, "subject");
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف المادة");
    spec.message = QStringLiteral("هل تريد حذف مادة \"") + subject + QStringLiteral("\" من صف \"") + _gradeName +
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
    : QWidget(parent), _schoolId(std::move(schoolId)), _gradeName(std::move(gradeName)), _subjects(subjectsOf(assignments))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, _gradeName);
    for (int i = 0; i < _subjects.size(); ++i) {
        const QString subject = _subjects.at(i).first;
        auto *card = new ProCard(SeftaIcon::Checklist, subject, QStringLiteral("اضغط لعرض الشعب"), [this, i] {
            const auto &entry = _subjects.at(i);
            SeftaRoutes::open(this, SeftaGradeRoutes::teacherSubject, {_schoolId, _gradeName, entry.first, entry.second});
        });
        card->setObjectName(QStringLiteral("subjectCard"));
        frame.column->addWidget(card);
        _cards << card;
    }
    frame.column->addStretch(1);
}
