#include "pages/students/students_page.h"

#include "shell/routes/pdf_routes.h"
#include "shell/routes/student_routes.h"

#include "pages/students/student_page_parts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"
#include "pages/students/student_search_dialog.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "services/students/student_name_keys.h"
#include "widgets/common/sefta_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {


QString nameOf(const QJsonObject &s)
{
    return studentValueText(s.value(QLatin1String("fullName"))).trimmed();
}

QCoro::Task<QList<QJsonObject>> sectionRows(QString roster)
{
    const QJsonObject equals{{QStringLiteral("sectionId"), roster}};
    co_return co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
}


} // namespace


QString StudentsPage::studentRosterSectionId(const QString &sectionId, const QString &rosterSectionId)
{
    const QString roster = rosterSectionId.trimmed();
    return roster.isEmpty() ? sectionId : roster;
}

bool StudentsPage::_compareArabicNames(const QJsonObject &a, const QJsonObject &b)
{
    return nameOf(a) < nameOf(b);
}

StudentsPage::StudentsPage(QString sectionId, QString rosterSectionId, QString title, QWidget *parent)
    : QWidget(parent), _sectionId(std::move(sectionId)), _roster(studentRosterSectionId(_sectionId, rosterSectionId)),
      _title(std::move(title))
{
    const auto frame = SeftaPageFrame::build(this, _title);
    _searchAction = new QToolButton(frame.appBar);
    _searchAction->setText(QStringLiteral("بحث"));
    _searchAction->setToolTip(QStringLiteral("البحث عن طالب"));
    connect(_searchAction, &QToolButton::clicked, this, [this] { _searchStudents(); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(_searchAction);
    frame.column->addLayout(top);

    _attendance = new QPushButton(QStringLiteral("الحضور والنشاط اليومي"));
    _pdf = new QPushButton(QStringLiteral("تصدير قائمة الطلاب PDF"));
    connect(_attendance, &QPushButton::clicked, this, [this] { _openSectionAttendance(); });
    connect(_pdf, &QPushButton::clicked, this, [this] { _openStudentsPdf(); });
    frame.column->addWidget(_attendance);
    frame.column->addWidget(_pdf);
    _state = new QLabel;
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    frame.column->addWidget(_state);
    _cards = new QVBoxLayout;
    frame.column->addLayout(_cards);
    frame.column->addStretch(1);
    auto *home = new QPushButton(QStringLiteral("Home"));
    home->setIcon(SeftaIcons::icon(SeftaIcon::School, SeftaTheme::colorScheme().onSurfaceVariant));
    connect(home, &QPushButton::clicked, this, [this] {
        if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
            while (nav->canPop())
                nav->pop();
    });
    frame.column->addWidget(home);

    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("sectionId"), _roster}};
    _subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                        .listen(
                            this,
                            [this](const QList<QJsonObject> &rows) {
                                _students = rows;
                                std::stable_sort(_students.begin(), _students.end(), _compareArabicNames);
                                _hasList = true;
                                _error.clear();
                                _render();
                            },
                            [this](const std::exception_ptr &e) {
                                _error = StudentPageParts::errorText(e);
                                _render();
                            });
    _render();
    _loadSection();
}

QCoro::Task<> StudentsPage::_loadSection()
{
    QPointer<StudentsPage> self(this);
    try {
        co_await SeftaDocumentStore::get(QStringLiteral("sections"), _sectionId);
    } catch (...) {
        // Nothing of the section is shown: a failed read only ends the loading.
    }
    if (!self)
        co_return;
    _loading = false;
    _render();
}

void StudentsPage::_render()
{
    for (QWidget *w : std::as_const(_cardWidgets))
        w->deleteLater();
    _cardWidgets.clear();
    _pdf->setEnabled(!_loading);
    _attendance->setEnabled(!_loading);
    const bool ready = _error.isEmpty() && _hasList && !_loading;
    _attendance->setVisible(ready);
    _pdf->setVisible(ready);
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + _error);
        _state->show();
        return;
    }
    if (!ready) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    _state->setVisible(_students.isEmpty());
    _state->setText(QStringLiteral("لا يوجد طلاب"));
    for (int i = 0; i < _students.size(); ++i) {
        QWidget *c = _studentCard(_students.at(i), i);
        _cards->addWidget(c);
        _cardWidgets << c;
    }
}

QWidget *StudentsPage::_studentCard(const QJsonObject &student, int index)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel *badge = StudentPageParts::placeBadge(index + 1);
    row->addWidget(badge);
    auto *col = new QVBoxLayout;
    col->addWidget(StudentPageParts::boldLabel(nameOf(student)));
    const QString note = studentValueText(student.value(QLatin1String("note")));
    col->addWidget(new QLabel(note.isEmpty() ? QStringLiteral("لا توجد ملاحظات") : note));
    row->addLayout(col, 1);
    return StudentPageParts::card(box, [this, student] { _openReport(student); });
}

void StudentsPage::_openReport(const QJsonObject &student)
{
    SeftaRoutes::open(this, SeftaStudentRoutes::fullReport,
                      {studentValueText(student.value(QLatin1String("_documentId"))), nameOf(student)});
}

QCoro::Task<> StudentsPage::_searchStudents()
{
    QPointer<StudentsPage> self(this);
    const QString roster = _roster;
    StudentSearchLoader load = [roster] { return sectionRows(roster); };
    const std::optional<QJsonObject> chosen = co_await showOstrelStudentSearch(this, std::move(load));
    if (!chosen || !self)
        co_return;
    StudentPageParts::showCardDialog(this, _studentCard(*chosen, 0), 560);
}

QCoro::Task<> StudentsPage::_openStudentsPdf()
{
    QPointer<StudentsPage> self(this);
    QList<QJsonObject> students;
    try {
        const QJsonObject equals{{QStringLiteral("sectionId"), _roster}};
        students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        if (self)
            StudentPageParts::message(self, QStringLiteral("حدث خطأ أثناء تحميل قائمة الطلاب: ")
                                                + StudentPageParts::errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    SeftaRoutes::open(this, SeftaPdfRoutes::reports, {students, _sectionId, QString(), QString()});
}

void StudentsPage::_openSectionAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionAttendance, {_sectionId, _roster, _title, QString(), QString()});
}
