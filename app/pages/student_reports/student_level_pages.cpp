#include "pages/student_reports/student_level_pages.h"

#include "pages/student_reports/manager_student_details_page.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "core/clock.h"
#include "core/sefta_error.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"

#include <QDebug>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QCoro::Task<> readUsers(QPointer<StudentLevelPage> page)
{
    QList<QJsonObject> users;
    try {
        users = co_await SeftaDocumentStore::all(QStringLiteral("users"));
    } catch (const SeftaError &e) {
        // Not reported: the last-seen times then come from the student records alone.
        qDebug() << "Student level users read failed: " << e.message();
        co_return;
    }
    if (page)
        page->setUsers(users);
}

} // namespace

StudentLevelPage::StudentLevelPage(Kind kind, QStringList schoolIds, bool followRegister, QWidget *parent)
    : QWidget(parent), _kind(kind), _schoolIds(std::move(schoolIds))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("مستوى الطالب"), SeftaPageFrame::Body::Scrolling,
                                                       SeftaPageFrame::Ground::Plain);
    QVBoxLayout *column = frame.column;
    QWidget *content = column->parentWidget();
    auto *intro = new QLabel(kind == Kind::Manager ? QStringLiteral("ملف شامل يجمع درجات الطالب وحضوره وتحضيره وسلوكه من جميع المدرسين.")
                                                   : QStringLiteral("مستوى الطالب مع آخر ظهور، الدرجات، الحضور، التحضير والسلوك."),
                             content);
    intro->setWordWrap(true);
    const SeftaStatusColors info = SeftaTheme::status(SeftaStatus::Info);
    intro->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 12px;")
                             .arg(SeftaTheme::css(info.container), SeftaTheme::css(info.onContainer)));
    column->addWidget(intro);
    auto *form = new QFormLayout;
    _grades = new QComboBox(content);
    _grades->setObjectName(QStringLiteral("grades"));
    _sections = new QComboBox(content);
    _sections->setObjectName(QStringLiteral("sections"));
    form->addRow(QStringLiteral("الصف"), _grades);
    form->addRow(QStringLiteral("الشعبة"), _sections);
    column->addLayout(form);
    _state = new QLabel(content);
    _state->setObjectName(QStringLiteral("state"));
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    column->addWidget(_state);
    _listHost = new QWidget(content);
    _list = new QVBoxLayout(_listHost);
    _list->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_listHost);
    column->addStretch(1);

    connect(_grades, &QComboBox::activated, this, [this](int index) {
        if (!_filling)
            chooseGrade(_grades->itemText(index));
    });
    connect(_sections, &QComboBox::activated, this, [this](int index) {
        if (!_filling)
            chooseSection(_sections->itemData(index).toString());
    });

    refresh();
    if (followRegister) {
        _subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"))
                            .listen(this, [this](const QList<QJsonObject> &rows) { setStudents(rows); },
                                    [this](const std::exception_ptr &e) { setStreamError(seftaErrorMessage(e)); });
        if (kind == Kind::Monitor)
            readUsers(QPointer<StudentLevelPage>(this));
    }
}

void StudentLevelPage::setStudents(const QList<QJsonObject> &students)
{
    _students = students;
    _received = true;
    _error.clear();
    refresh();
}

void StudentLevelPage::setStreamError(const QString &message)
{
    _error = message;
    refresh();
}

void StudentLevelPage::setUsers(const QList<QJsonObject> &users)
{
    _lastSeen = StudentLastSeen::tables(users, _schoolIds);
    refresh();
}

void StudentLevelPage::chooseGrade(const QString &grade)
{
    _grade = grade;
    _section.reset();
    refresh();
}

void StudentLevelPage::chooseSection(const QString &sectionId)
{
    _section = sectionId;
    refresh();
}

QList<StudentLevelPage::Card> StudentLevelPage::cards() const
{
    QList<Card> out;
    int n = 0;
    for (const QJsonObject &s : _view.students) {
        Card c;
        c.number = ++n;
        c.studentId = s.value(QStringLiteral("_documentId")).toString();
        c.name = StudentLevelBrowser::shownName(s);
        if (_kind == Kind::Monitor)
            c.lastSeen = StudentLastSeen::text(StudentLastSeen::resolve(s, _lastSeen));
        out.append(c);
    }
    return out;
}

QString StudentLevelPage::stateText() const
{
    return _state->text();
}

void StudentLevelPage::openStudent(const QString &studentId, const QString &name)
{
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this))
        navigator->push(new ManagerStudentDetailsPage(studentId, name));
}

void StudentLevelPage::refresh()
{
    _view = StudentLevelBrowser::view(_students, _schoolIds, _grade, _section);
    _filling = true;
    _grades->clear();
    _grades->addItems(_view.grades);
    _grades->setCurrentIndex(_view.gradeShown ? int(_view.grades.indexOf(*_grade)) : -1);
    _sections->clear();
    for (const auto &s : _view.sections)
        _sections->addItem(s.name, s.id);
    _sections->setEnabled(_grade.has_value());
    int sectionIndex = -1;
    for (int i = 0; _view.sectionShown && i < _view.sections.size(); ++i)
        if (_view.sections.at(i).id == *_section)
            sectionIndex = i;
    _sections->setCurrentIndex(sectionIndex);
    _filling = false;

    while (QLayoutItem *item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ:\n") + _error);
        return;
    }
    if (!_received) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        return;
    }
    _state->clear();
    if (!_section)
        return;
    auto *heading = new QLabel(QStringLiteral("اختر الطالب"), _listHost);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    _list->addWidget(heading);
    const QList<Card> shown = cards();
    if (shown.isEmpty()) {
        _list->addWidget(new QLabel(QStringLiteral("لا يوجد طلاب في هذه الشعبة"), _listHost));
        return;
    }
    const QDateTime now = Clock::currentDateTimeUtc();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Card &c = shown.at(i);
        QString text = QString::number(c.number) + QStringLiteral(" • ") + c.name;
        auto *button = new QPushButton(_listHost);
        button->setObjectName(QStringLiteral("student"));
        auto *inner = new QVBoxLayout(button);
        inner->addWidget(new QLabel(text, button));
        if (_kind == Kind::Monitor) {
            auto *seen = new QLabel(c.lastSeen, button);
            const QColor color = StudentLastSeen::color(StudentLastSeen::resolve(_view.students.at(i), _lastSeen), now);
            seen->setStyleSheet(QStringLiteral("font-weight: 800; color: %1;").arg(color.name()));
            inner->addWidget(seen);
        }
        inner->addWidget(new QLabel(QStringLiteral("عرض الدرجات والحضور والتحضير والسلوك"), button));
        button->setMinimumHeight(inner->sizeHint().height());
        connect(button, &QPushButton::clicked, this, [this, id = c.studentId, name = c.name] { openStudent(id, name); });
        _list->addWidget(button);
    }
}

ManagerStudentLevelPage::ManagerStudentLevelPage(QStringList schoolIds, bool followRegister, QWidget *parent)
    : StudentLevelPage(Kind::Manager, std::move(schoolIds), followRegister, parent)
{
    setObjectName(QStringLiteral("ManagerStudentLevelPage"));
}

MonitorStudentLevelPage::MonitorStudentLevelPage(QStringList schoolIds, bool followRegister, QWidget *parent)
    : StudentLevelPage(Kind::Monitor, std::move(schoolIds), followRegister, parent)
{
    setObjectName(QStringLiteral("MonitorStudentLevelPage"));
}
