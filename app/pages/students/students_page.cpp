#include "pages/students/students_page.h"

#include "widgets/common/sefta_layout_kit.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/student_routes.h"

#include "widgets/common/student_page_parts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/students/student_search_dialog.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "services/students/student_name_keys.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_state_view.h"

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

bool StudentsPage::compareArabicNames(const QJsonObject &a, const QJsonObject &b)
{
    return nameOf(a) < nameOf(b);
}

StudentsPage::StudentsPage(QString sectionId, QString rosterSectionId, QString title, QWidget *parent)
    : QWidget(parent), m_sectionId(std::move(sectionId)), m_roster(studentRosterSectionId(m_sectionId, rosterSectionId)),
      m_title(std::move(title))
{
    const auto frame = SeftaPageFrame::build(this, m_title);
    m_searchAction = new QToolButton(frame.appBar);
    m_searchAction->setText(QStringLiteral("بحث"));
    m_searchAction->setToolTip(QStringLiteral("البحث عن طالب"));
    connect(m_searchAction, &QToolButton::clicked, this, [this] { searchStudents(); });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_searchAction);
    frame.column->addLayout(top);

    m_attendance = new QPushButton(QStringLiteral("الحضور والنشاط اليومي"));
    m_pdf = new QPushButton(QStringLiteral("تصدير قائمة الطلاب PDF"));
    connect(m_attendance, &QPushButton::clicked, this, [this] { openSectionAttendance(); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { openStudentsPdf(); });
    frame.column->addWidget(m_attendance);
    frame.column->addWidget(m_pdf);
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_state = new SeftaStateView(list, this);
    frame.column->addWidget(m_state);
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
    filters.equals = QJsonObject{{QStringLiteral("sectionId"), m_roster}};
    m_subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                        .listen(
                            this,
                            [this](const QList<QJsonObject> &rows) {
                                m_students = rows;
                                std::stable_sort(m_students.begin(), m_students.end(), compareArabicNames);
                                m_hasList = true;
                                m_error.clear();
                                renderContent();
                            },
                            [this](const std::exception_ptr &e) {
                                m_error = StudentPageParts::errorText(e);
                                renderContent();
                            });
    renderContent();
    loadSection();
}

QCoro::Task<> StudentsPage::loadSection()
{
    QPointer<StudentsPage> self(this);
    try {
        co_await SeftaDocumentStore::get(QStringLiteral("sections"), m_sectionId);
    } catch (...) {
        // Nothing of the section is shown: a failed read only ends the loading.
    }
    if (!self)
        co_return;
    m_loading = false;
    renderContent();
}

void StudentsPage::renderContent()
{
    for (QWidget *w : std::as_const(m_cardWidgets))
        w->deleteLater();
    m_cardWidgets.clear();
    m_pdf->setEnabled(!m_loading);
    m_attendance->setEnabled(!m_loading);
    const bool ready = m_error.isEmpty() && m_hasList && !m_loading;
    m_attendance->setVisible(ready);
    m_pdf->setVisible(ready);
    if (!m_error.isEmpty()) {
        m_state->showError(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + m_error);
        return;
    }
    if (!ready) {
        m_state->showLoading();
        return;
    }
    if (m_students.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا يوجد طلاب"));
        return;
    }
    m_state->showContent();
    for (int i = 0; i < m_students.size(); ++i) {
        QWidget *c = studentCard(m_students.at(i), i);
        m_cards->addWidget(c);
        m_cardWidgets << c;
    }
}

QWidget *StudentsPage::studentCard(const QJsonObject &student, int index)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel *badge = StudentPageParts::placeBadge(index + 1);
    row->addWidget(badge);
    auto *col = new QVBoxLayout;
    col->addWidget(StudentPageParts::boldLabel(nameOf(student)));
    const QString note = studentValueText(student.value(QLatin1String("note")));
    auto *noteLine = new QLabel(note.isEmpty() ? QStringLiteral("لا توجد ملاحظات") : note);
    noteLine->setTextFormat(Qt::PlainText);
    seftaFitLongText(noteLine);
    col->addWidget(noteLine);
    row->addLayout(col, 1);
    return StudentPageParts::card(box, [this, student] { openReport(student); });
}

void StudentsPage::openReport(const QJsonObject &student)
{
    SeftaRoutes::open(this, SeftaStudentRoutes::fullReport,
                      {studentValueText(student.value(QLatin1String("_documentId"))), nameOf(student)});
}

QCoro::Task<> StudentsPage::searchStudents()
{
    QPointer<StudentsPage> self(this);
    const QString roster = m_roster;
    StudentSearchLoader load = [roster] { return sectionRows(roster); };
    const std::optional<QJsonObject> chosen = co_await showOstrelStudentSearch(this, std::move(load));
    if (!chosen || !self)
        co_return;
    StudentPageParts::showCardDialog(this, studentCard(*chosen, 0), 560);
}

QCoro::Task<> StudentsPage::openStudentsPdf()
{
    QPointer<StudentsPage> self(this);
    QList<QJsonObject> students;
    try {
        const QJsonObject equals{{QStringLiteral("sectionId"), m_roster}};
        students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        if (self)
            StudentPageParts::message(self, QStringLiteral("حدث خطأ أثناء تحميل قائمة الطلاب: ")
                                                + StudentPageParts::errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    SeftaRoutes::open(this, SeftaPdfRoutes::reports, {students, m_sectionId, QString(), QString()});
}

void StudentsPage::openSectionAttendance()
{
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionAttendance, {m_sectionId, m_roster, m_title, QString(), QString()});
}

#include "moc_students_page.cpp"
