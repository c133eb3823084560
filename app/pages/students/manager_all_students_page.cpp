#include "pages/students/manager_all_students_page.h"

#include "pages/student_accounts/student_platform_actions.h"
#include "services/student_accounts/student_accounts_pdf.h"
#include "shell/routes/student_routes.h"
#include "widgets/common/sefta_page_task.h"

#include "pages/students/manager_student_edit_move_page.h"
#include "pages/students/student_page_parts.h"
#include "pages/students/student_search_dialog.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_shell_settings.h"
#include "platform/sefta_url_opener.h"
#include "services/students/academic_grade_order.h"
#include "core/clock.h"
#include "core/iso_time.h"
#include "services/students/student_name_keys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {


QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &doc)
{
    return text(doc, "_documentId");
}

QString gradeOf(const QJsonObject &doc)
{
    return (doc.contains(QLatin1String("name")) ? text(doc, "name") : text(doc, "gradeName")).trimmed();
}

QString studentGrade(const QJsonObject &s)
{
    return s.contains(QLatin1String("gradeName")) ? text(s, "gradeName") : text(s, "grade");
}


// A toggle header of a collapsible card.
QToolButton *toggleHeader(const QString &title, const QString &subtitle, bool open)
{
    auto *b = new QToolButton;
    b->setCheckable(true);
    b->setChecked(open);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setText((open ? QStringLiteral("▾ ") : QStringLiteral("◂ ")) + title + (subtitle.isEmpty() ? QString() : QLatin1Char('\n') + subtitle));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: right; border: none; font-weight: bold; padding: 6px; }"));
    return b;
}

// A dialog with one text field; the text on "حفظ", nothing on "إلغاء" or outside.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label, QString hint, QString current,
                                            bool multiLine, bool leftToRight)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("textDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(title));
    layout->addWidget(new QLabel(label));
    QLineEdit *line = nullptr;
    QPlainTextEdit *area = nullptr;
    if (multiLine) {
        area = new QPlainTextEdit(current);
        area->setPlaceholderText(hint);
        area->setFixedHeight(area->fontMetrics().lineSpacing() * 3 + 14);
        layout->addWidget(area);
        area->setFocus();
    } else {
        line = new QLineEdit(current);
        line->setPlaceholderText(hint);
        if (leftToRight)
            line->setLayoutDirection(Qt::LeftToRight);
        layout->addWidget(line);
        line->setFocus();
    }
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(QStringLiteral("حفظ"));
    yes->setObjectName(QStringLiteral("textSave"));
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    auto *modal = new SeftaModal(box);
    QObject::connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(yes, &QPushButton::clicked, modal, [modal, line, area] {
        modal->done(line ? line->text() : area->toPlainText());
    });
    SeftaModal::open(context, modal);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

// The students the search offers: those of each school of the page (of all schools when it names none), each
// with its id and its document kept beside its fields.
QCoro::Task<QList<QJsonObject>> searchRows(QStringList schools)
{
    QList<QJsonObject> rows;
    if (schools.isEmpty()) {
        rows = co_await SeftaDocumentStore::all(QStringLiteral("students"));
    } else {
        QSet<QString> seenSchools;
        for (const QString &school : schools) {
            if (seenSchools.contains(school))
                continue;
            seenSchools.insert(school);
            const QJsonObject equals{{QStringLiteral("schoolId"), school}};
            rows += co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
        }
    }
    QHash<QString, int> at;
    QList<QJsonObject> out;
    for (const QJsonObject &r : std::as_const(rows)) {
        QJsonObject copy = r;
        copy.insert(QStringLiteral("_searchStudentId"), idOf(r));
        copy.insert(QStringLiteral("_searchDocument"), r);
        if (at.contains(idOf(r))) {
            out[at.value(idOf(r))] = copy;
        } else {
            at.insert(idOf(r), int(out.size()));
            out << copy;
        }
    }
    co_return out;
}

} // namespace


ManagerAllStudentsPage::ManagerAllStudentsPage(QStringList schoolIds, QWidget *parent)
    : QWidget(parent), _schoolIds(std::move(schoolIds))
{
    const auto frame = StudentPageParts::buildFrame(this, QStringLiteral("إدارة الطلاب"));
    auto *actions = new QHBoxLayout;
    auto tool = [&](const QString &tip, SeftaIcon icon) {
        auto *b = new QToolButton;
        b->setIcon(SeftaIcons::icon(icon, QColor(0xFF334155)));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        actions->addWidget(b);
        return b;
    };
    _searchButton = tool(QStringLiteral("البحث عن طالب"), SeftaIcon::Person);
    _refreshButton = tool(QStringLiteral("تحديث الطلاب"), SeftaIcon::Refresh);
    QToolButton *changes = tool(QStringLiteral("سجل تغييرات الدرجات"), SeftaIcon::Info);
    QToolButton *exportButton = tool(QStringLiteral("تصدير حسابات الطلاب PDF"), SeftaIcon::Send);
    actions->addStretch(1);
    frame.column->addLayout(actions);
    connect(_searchButton, &QToolButton::clicked, this, [this] { _searchStudents(); });
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _refresh(); });
    connect(changes, &QToolButton::clicked, this, [this] {
        SeftaRoutes::open(this, SeftaStudentRoutes::gradeChanges, {_schoolIds});
    });
    connect(exportButton, &QToolButton::clicked, this, [this, exportButton] {
        const QStringList ids = _schoolIds;
        SeftaPageTask::run(this, exportButton, [ids]() -> QCoro::Task<> {
            co_await StudentAccountsPdf::exportStudentAccountsPdf(ids);
        });
    });

    _state = new QLabel;
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    frame.column->addWidget(_state);
    _body = new QVBoxLayout;
    _body->setSpacing(8);
    frame.column->addLayout(_body);
    frame.column->addStretch(1);

    _pendingSub = SeftaDocumentStore::streamCollection(QStringLiteral("students"))
                      .listen(
                          this,
                          [this](const QList<QJsonObject> &rows) {
                              _allStudents = rows;
                              _pendingFailed = false;
                              _scheduleRender();
                          },
                          [this](const std::exception_ptr &e) {
                              _pendingFailed = true;
                              _pendingError = StudentPageParts::errorText(e);
                              _scheduleRender();
                          });
    _initializeDataFutures();
}

bool ManagerAllStudentsPage::_inSchools(const QJsonObject &doc) const
{
    return _schoolIds.isEmpty() || _schoolIds.contains(text(doc, "schoolId"));
}

QString ManagerAllStudentsPage::sectionKey(const QJsonObject &section, const QString &grade)
{
    return text(section, "schoolId") + QLatin1Char('|') + grade + QLatin1Char('|') + idOf(section);
}

void ManagerAllStudentsPage::_initializeDataFutures()
{
    const quint64 generation = ++_generation;
    _gradesDone = _sectionsDone = false;
    _gradesError.clear();
    _sectionsError.clear();
    _loadStructure(QStringLiteral("grades"), generation);
    _loadStructure(QStringLiteral("sections"), generation);
    _scheduleRender();
}

QCoro::Task<> ManagerAllStudentsPage::_loadStructure(QString collection, quint64 generation)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QJsonObject equals;
    if (_schoolIds.size() == 1)
        equals.insert(QStringLiteral("schoolId"), _schoolIds.first());
    QList<QJsonObject> rows;
    QString error;
    try {
        rows = co_await SeftaDocumentStore::where(collection, equals);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self || generation != _generation)
        co_return;
    const bool grades = collection == QLatin1String("grades");
    (grades ? _grades : _sections) = rows;
    (grades ? _gradesError : _sectionsError) = error;
    (grades ? _gradesDone : _sectionsDone) = true;
    _scheduleRender();
}

void ManagerAllStudentsPage::_scheduleRender()
{
    if (_renderQueued)
        return;
    _renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        _renderQueued = false;
        _render();
    });
}

void ManagerAllStudentsPage::_refresh()
{
    _sectionCache.clear();
    _lastSeenLoaded.clear();
    _lastSeen.clear();
    _initializeDataFutures();
}

void ManagerAllStudentsPage::setGradeOpen(const QString &grade, bool open)
{
    if (open) {
        _expandedGrades.insert(grade);
        _loadGradeLastSeen(grade);
    } else {
        _expandedGrades.remove(grade);
    }
    _scheduleRender();
}

void ManagerAllStudentsPage::setSectionOpen(const QString &key, const QString &grade, bool open)
{
    if (open) {
        _expandedSections.insert(key);
        _loadGradeLastSeen(grade);
    } else {
        _expandedSections.remove(key);
    }
    _scheduleRender();
}

bool ManagerAllStudentsPage::sectionLoaded(const QString &key) const
{
    return _sectionCache.contains(key) && _sectionCache.value(key).done;
}

QList<QJsonObject> ManagerAllStudentsPage::sectionStudents(const QString &key) const
{
    return _sectionCache.value(key).rows;
}

QList<QJsonObject> ManagerAllStudentsPage::pendingStudents() const
{
    return StudentRegisterService::pendingStudents(_allStudents, _schoolIds, true);
}

void ManagerAllStudentsPage::_render()
{
    // Keep the card lists that are still good; drop the rest.
    if (!_shelf) {
        _shelf = new QWidget(this);
        _shelf->hide();
    }
    for (auto it = _builtLists.begin(); it != _builtLists.end();) {
        const auto load = _sectionCache.constFind(it.key());
        const bool good = it->widget && load != _sectionCache.cend() && load->version == it->version;
        if (good) {
            it->widget->setParent(_shelf);
            ++it;
        } else {
            if (it->widget)
                it->widget->deleteLater();
            it = _builtLists.erase(it);
        }
    }
    if (_content)
        _content->deleteLater();
    _gradeCards.clear();
    _pendingPanel = nullptr;
    _content = new QWidget;
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _body->addWidget(_content);

    if (!_gradesDone || (_gradesError.isEmpty() && !_sectionsDone)) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        emit rendered();
        return;
    }
    if (!_gradesError.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ في تحميل الصفوف:") + QLatin1Char('\n') + _gradesError);
        _state->show();
        emit rendered();
        return;
    }
    if (!_sectionsError.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ في تحميل الشعب:") + QLatin1Char('\n') + _sectionsError);
        _state->show();
        emit rendered();
        return;
    }
    QSet<QString> names;
    for (const QJsonObject &g : std::as_const(_grades))
        if (_inSchools(g) && !gradeOf(g).isEmpty())
            names.insert(gradeOf(g));
    _gradeNames = QStringList(names.cbegin(), names.cend());
    std::sort(_gradeNames.begin(), _gradeNames.end(),
              [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    _groups.clear();
    for (const QJsonObject &s : std::as_const(_sections)) {
        if (!_inSchools(s) || s.value(QLatin1String("isNoSection")) == QJsonValue(true))
            continue;
        const QString grade = text(s, "gradeName").trimmed();
        if (grade.isEmpty() || text(s, "name").trimmed().isEmpty())
            continue;
        _groups[grade].append(s);
    }
    for (auto it = _groups.begin(); it != _groups.end(); ++it)
        std::stable_sort(it->begin(), it->end(), [](const QJsonObject &a, const QJsonObject &b) { return text(a, "name") < text(b, "name"); });
    if (_gradeNames.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد صفوف"));
        _state->show();
        emit rendered();
        return;
    }
    _state->hide();
    for (const QString &grade : std::as_const(_gradeNames)) {
        const QList<QJsonObject> group = _groups.value(grade);
        const bool open = _expandedGrades.contains(grade);
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        QToolButton *head = toggleHeader(QStringLiteral("طلاب ") + grade, QString::number(group.size()) + QStringLiteral(" شعبة"), open);
        head->setObjectName(QStringLiteral("gradeHeader"));
        connect(head, &QToolButton::toggled, this, [this, grade](bool on) { setGradeOpen(grade, on); });
        layout->addWidget(head);
        if (open)
            for (const QJsonObject &section : group)
                layout->addWidget(_buildSectionStudents(section, grade));
        QWidget *c = StudentPageParts::card(box);
        _gradeCards.insert(grade, c);
        column->addWidget(c);
    }
    if (QWidget *panel = _pendingRequestsPanel())
        column->addWidget(panel);
    emit rendered();
}

QWidget *ManagerAllStudentsPage::_buildSectionStudents(const QJsonObject &section, const QString &grade)
{
    const QString key = sectionKey(section, grade);
    if (!_sectionCache.contains(key)) {
        _sectionCache.insert(key, SectionLoad{});
        _loadSectionStudents(key, section, grade, _generation);
    }
    const bool open = _expandedSections.contains(key);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 0, 8, 0);
    QToolButton *head = toggleHeader(QStringLiteral("الشعبة: ") + text(section, "name").trimmed(), QString(), open);
    head->setObjectName(QStringLiteral("sectionHeader"));
    connect(head, &QToolButton::toggled, this, [this, key, grade](bool on) { setSectionOpen(key, grade, on); });
    layout->addWidget(head);
    if (open) {
        const SectionLoad load = _sectionCache.value(key);
        if (!load.done) {
            layout->addWidget(new QLabel(QStringLiteral("جاري التحميل...")));
        } else if (load.failed) {
            layout->addWidget(new QLabel(QStringLiteral("تعذر تحميل طلاب الشعبة: ") + load.error));
        } else if (load.rows.isEmpty()) {
            layout->addWidget(new QLabel(QStringLiteral("لا يوجد طلاب في هذه الشعبة")));
        } else {
            layout->addWidget(_studentList(key, grade, load));
        }
    }
    return box;
}

QWidget *ManagerAllStudentsPage::_studentList(const QString &key, const QString &grade, const SectionLoad &load)
{
    const bool withSeen = _lastSeenLoaded.contains(grade);
    BuiltList &built = _builtLists[key];
    if (built.widget && built.version == load.version && built.withSeen == withSeen)
        return built.widget;
    if (built.widget)
        built.widget->deleteLater();
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    built = BuiltList{list, load.version, withSeen};
    QList<QJsonObject> rows = load.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return text(a, "fullName") < text(b, "fullName"); });
    // The cards are made a few at a time, each batch in its own turn of the event loop, so that a large
    // section never holds the screen still.
    constexpr int batch = 25;
    auto fill = std::make_shared<std::function<void(int)>>();
    QPointer<QWidget> guard(list);
    *fill = [this, guard, layout, rows, grade, fill](int from) {
        if (!guard) {
            *fill = nullptr;
            return;
        }
        const int to = std::min<int>(rows.size(), from + batch);
        for (int i = from; i < to; ++i)
            layout->addWidget(_studentCard(rows.at(i), grade));
        if (to < rows.size())
            QTimer::singleShot(0, guard, [fill, to] {
                const std::function<void(int)> step = *fill; // a copy: the stored one ends itself at the last batch
                if (step)
                    step(to);
            });
        else
            *fill = nullptr; // ends the self-reference
    };
    const std::function<void(int)> first = *fill;
    first(0);
    return list;
}

QCoro::Task<> ManagerAllStudentsPage::_loadSectionStudents(QString key, QJsonObject section, QString grade, quint64 generation)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QJsonObject equals{{QStringLiteral("schoolId"), text(section, "schoolId")},
                             {QStringLiteral("gradeName"), grade},
                             {QStringLiteral("sectionId"), idOf(section)}};
    SectionLoad load;
    try {
        load.rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        load.failed = true;
        load.error = StudentPageParts::errorText(std::current_exception());
    }
    load.done = true;
    if (!self || generation != _generation || !_sectionCache.contains(key))
        co_return;
    load.version = ++_loadVersion;
    _sectionCache.insert(key, load);
    _scheduleRender();
}

QColor ManagerAllStudentsPage::_lastSeenColor(const std::optional<QDateTime> &seen, const QDateTime &now)
{
    if (!seen)
        return QColor(0xFFDC2626);
    const qint64 days = seen->msecsTo(now) / (24LL * 3600 * 1000);
    if (days <= 3)
        return QColor(0xFF16A34A);
    if (days <= 7)
        return QColor(0xFFFFA000);
    return QColor(0xFFDC2626);
}

QString ManagerAllStudentsPage::_lastSeenHint(const std::optional<QDateTime> &seen)
{
    if (!seen)
        return QStringLiteral("لا يوجد ظهور مسجل");
    const QDateTime local = seen->toLocalTime();
    return QStringLiteral("آخر ظهور: ") + local.toString(QStringLiteral("dd/MM/yyyy - HH:mm"));
}

QCoro::Task<> ManagerAllStudentsPage::_loadGradeLastSeen(QString grade)
{
    if (_lastSeenLoaded.contains(grade) || _lastSeenLoading.contains(grade))
        co_return;
    _lastSeenLoading.insert(grade);
    QPointer<ManagerAllStudentsPage> self(this);
    QHash<QString, std::optional<QDateTime>> found;
    QStringList ids;
    QString error;
    try {
        const QJsonObject byGrade{{QStringLiteral("gradeName"), grade}};
        const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), byGrade);
        QList<QJsonObject> users = co_await SeftaDocumentStore::where(QStringLiteral("users"), byGrade);
        if (users.isEmpty()) {
            for (const QString &school : std::as_const(_schoolIds)) {
                const QJsonObject bySchool{{QStringLiteral("schoolId"), school}};
                users += co_await SeftaDocumentStore::where(QStringLiteral("users"), bySchool);
            }
        }
        QHash<QString, QJsonObject> byId, byStudent, byUsername;
        for (const QJsonObject &u : std::as_const(users)) {
            const QString school = text(u, "schoolId");
            if (!_schoolIds.isEmpty() && !school.isEmpty() && !_schoolIds.contains(school))
                continue;
            byId.insert(idOf(u), u);
            if (!text(u, "uid").trimmed().isEmpty())
                byId.insert(text(u, "uid").trimmed(), u);
            if (!text(u, "studentId").trimmed().isEmpty())
                byStudent.insert(text(u, "studentId").trimmed(), u);
            if (!text(u, "username").trimmed().isEmpty())
                byUsername.insert(text(u, "username").trimmed().toLower(), u);
        }
        auto seenOf = [](const QJsonObject &doc) {
            return iso::dateTimeOfValue(doc.contains(QLatin1String("lastSeenAt")) ? doc.value(QLatin1String("lastSeenAt"))
                                                                       : doc.value(QLatin1String("lastSeen")));
        };
        for (const QJsonObject &s : students) {
            if (!_inSchools(s))
                continue;
            std::optional<QDateTime> seen = seenOf(s);
            if (!seen) {
                const QString id = idOf(s);
                const QString uid = text(s, "userUid").trimmed();
                const QString username = text(s, "username").trimmed().toLower();
                if (byStudent.contains(id))
                    seen = seenOf(byStudent.value(id));
                else if (!uid.isEmpty() && byId.contains(uid))
                    seen = seenOf(byId.value(uid));
                else if (!username.isEmpty() && byUsername.contains(username))
                    seen = seenOf(byUsername.value(username));
            }
            found.insert(idOf(s), seen);
            ids << idOf(s);
        }
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    _lastSeenLoading.remove(grade);
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("تعذر جلب آخر ظهور لطلاب ") + grade + QStringLiteral(": ") + error);
        co_return;
    }
    for (const QString &id : std::as_const(ids))
        _lastSeen.remove(id);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        _lastSeen.insert(it.key(), it.value());
    _lastSeenLoaded.insert(grade);
    _scheduleRender();
}

void ManagerAllStudentsPage::setAccountBeingCreated(const QString &studentId, bool running)
{
    if (running)
        _accountsBeingCreated.insert(studentId);
    else
        _accountsBeingCreated.remove(studentId);
}

StudentPlatformActions *ManagerAllStudentsPage::accountActions()
{
    // One set of account actions per page, made on first use: its in-progress set lives as long as the page and keeps
    // a student's "إضافة للمنصة" entry disabled while that account is being made.
    if (!_accountActions) {
        _accountActions = new StudentPlatformActions(this);
        connect(_accountActions, &StudentPlatformActions::inProgressChanged, this,
                &ManagerAllStudentsPage::setAccountBeingCreated);
    }
    return _accountActions;
}

void ManagerAllStudentsPage::_createAccount(const QJsonObject &student)
{
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        if (actions)
            co_await actions->_addStudentToPlatform(StudentRecord(student).id(), student);
    });
}

void ManagerAllStudentsPage::_changeUsername(const QJsonObject &student)
{
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        if (actions)
            co_await actions->_changeStudentUsername(StudentRecord(student).id(), student);
    });
}

void ManagerAllStudentsPage::_showLogin(const QJsonObject &student)
{
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        const StudentRecord record(student);
        if (actions)
            co_await actions->_showStudentLogin(record.id(), student, record.fullName());
    });
}

QWidget *ManagerAllStudentsPage::_studentCard(const QJsonObject &student, const QString &grade)
{
    const StudentRecord record(student);
    const QString id = record.id();
    const QString phone = record.anyGuardianPhone();
    const QString address = record.address();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    QString title = student.contains(QLatin1String("fullName")) ? record.fullName() : QStringLiteral("بدون اسم");
    QStringList lines;
    if (!record.text(StudentField::username).isEmpty())
        lines << QStringLiteral("اليوزر: ") + record.text(StudentField::username);
    lines << (record.hasAppAccount() ? QStringLiteral("الحساب: منشأ") : QStringLiteral("الحساب: غير منشأ"));
    const bool seenLoaded = _lastSeenLoaded.contains(grade);
    if (seenLoaded) {
        const std::optional<QDateTime> seen = _lastSeen.value(id);
        auto *dot = new QLabel(QStringLiteral("●"));
        dot->setObjectName(QStringLiteral("lastSeenDot"));
        dot->setStyleSheet(QStringLiteral("color: %1;").arg(_lastSeenColor(seen, Clock::currentDateTimeUtc()).name()));
        dot->setToolTip(_lastSeenHint(seen));
        head->addWidget(dot);
        lines << _lastSeenHint(seen);
    }
    auto *names = new QVBoxLayout;
    names->addWidget(StudentPageParts::boldLabel(title));
    auto *sub = new QLabel(lines.join(QLatin1Char('\n')));
    sub->setObjectName(QStringLiteral("studentLines"));
    names->addWidget(sub);
    head->addLayout(names, 1);
    auto *menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setObjectName(QStringLiteral("recordMenu"));
    // The menu is made when it is opened: a register shows hundreds of cards.
    connect(menuButton, &QToolButton::clicked, this, [this, student, menuButton] {
        QMenu menu;
        _fillRecordMenu(&menu, student);
        menu.exec(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    head->addWidget(menuButton);
    layout->addLayout(head);

    auto *actions = new QHBoxLayout;
    const QString noPhone = QStringLiteral("أضف رقم هاتف أولاً");
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Phone, phone.isEmpty() ? noPhone : QStringLiteral("اتصال"),
                                                      QColor(0xFF2563EB), !phone.isEmpty(), [this, phone] { _callGuardian(phone); }));
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Chat, phone.isEmpty() ? noPhone : QStringLiteral("مراسلة واتساب"),
                                                      QColor(0xFF16A34A), !phone.isEmpty(),
                                                      [this, phone] { _openGuardianWhatsApp(phone); }));
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::Person, phone.isEmpty() ? QStringLiteral("إضافة رقم الهاتف") : QStringLiteral("تعديل رقم الهاتف"),
        phone.isEmpty() ? QColor(0xFFDC2626) : QColor(0xFF16A34A), true, [this, student] { _editGuardianPhone(student); }));
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::School, address.isEmpty() ? QStringLiteral("إضافة عنوان الطالب") : QStringLiteral("العنوان: ") + address,
        address.isEmpty() ? QColor(0xFFDC2626) : QColor(0xFF2563EB), true, [this, student] { _editStudentAddress(student); }));
    actions->addStretch(1);
    layout->addLayout(actions);
    QWidget *card = StudentPageParts::card(box, [this, student] { _showLogin(student); });
    card->setObjectName(QStringLiteral("studentCard"));
    _studentCards.insert(id, card);
    return card;
}

void ManagerAllStudentsPage::_fillRecordMenu(QMenu *menu, const QJsonObject &student)
{
    const StudentRecord record(student);
    const QString id = record.id();
    menu->addAction(QStringLiteral("تعديل / نقل"), this, [this, student] { _openEditMove(student); })->setData(QStringLiteral("edit"));
    if (!record.hasAppAccount()) {
        QAction *platform = menu->addAction(QStringLiteral("إضافة للمنصة"), this,
                                            [this, student] { _createAccount(student); });
        platform->setData(QStringLiteral("platform"));
        platform->setEnabled(!_accountsBeingCreated.contains(id));
    } else {
        menu->addAction(QStringLiteral("تغيير اسم المستخدم"), this, [this, student] { _changeUsername(student); })
            ->setData(QStringLiteral("username"));
    }
    menu->addAction(SeftaIcons::icon(SeftaIcon::Close, QColor(0xFFDC2626)), QStringLiteral("حذف"), this,
                    [this, student] { _deleteStudent(student); })
        ->setData(QStringLiteral("delete"));
}

QWidget *ManagerAllStudentsPage::_pendingRequestsPanel()
{
    if (_pendingFailed) {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("طلبات الطلاب المعلقة")));
        layout->addWidget(new QLabel(QStringLiteral("تعذر التحميل: ") + _pendingError));
        _pendingPanel = StudentPageParts::card(box);
        return _pendingPanel;
    }
    const QList<QJsonObject> pending = pendingStudents();
    if (pending.isEmpty())
        return nullptr;
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    auto *head = new QHBoxLayout;
    auto *badge = new QLabel(QString::number(pending.size()));
    badge->setObjectName(QStringLiteral("pendingCount"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(28, 28);
    badge->setStyleSheet(QStringLiteral("#pendingCount { background: #f59e0b; color: white; border-radius: 14px; font-weight: bold; }"));
    head->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->addWidget(StudentPageParts::boldLabel(QStringLiteral("طلبات معلقة")));
    titles->addWidget(new QLabel(QStringLiteral("طلاب أضافتهم الحسابات ويحتاجون اختيار شعبة")));
    head->addLayout(titles, 1);
    layout->addLayout(head);
    for (const QJsonObject &s : pending) {
        const StudentRecord r(s);
        QString name = r.nameOrOlderName();
        if (name.isEmpty())
            name = QStringLiteral("طالب");
        layout->addWidget(StudentPageParts::boldLabel(name));
        QStringList lines;
        if (!r.text(StudentField::schoolName).isEmpty())
            lines << r.text(StudentField::schoolName);
        if (!studentGrade(s).isEmpty())
            lines << QStringLiteral("الصف: ") + studentGrade(s);
        if (!r.anyGuardianPhone().isEmpty())
            lines << QStringLiteral("ولي الأمر: ") + r.anyGuardianPhone();
        if (!r.address().isEmpty())
            lines << QStringLiteral("العنوان: ") + r.address();
        if (!lines.isEmpty())
            layout->addWidget(new QLabel(lines.join(QLatin1Char('\n'))));
        auto *row = new QHBoxLayout;
        auto *approve = new QPushButton(QStringLiteral("موافقة واختيار شعبة"));
        approve->setObjectName(QStringLiteral("approve_") + r.id());
        auto *ret = new QPushButton(QStringLiteral("إرجاع للحسابات"));
        ret->setObjectName(QStringLiteral("return_") + r.id());
        ret->setStyleSheet(QStringLiteral("QPushButton { color: #dc2626; }"));
        connect(approve, &QPushButton::clicked, this, [this, s] { _approvePendingStudent(s); });
        connect(ret, &QPushButton::clicked, this, [this, s] { _returnPendingStudentToAccounts(s); });
        row->addWidget(approve);
        row->addWidget(ret);
        layout->addLayout(row);
    }
    _pendingPanel = StudentPageParts::card(box);
    _pendingPanel->setObjectName(QStringLiteral("pendingPanel"));
    return _pendingPanel;
}

QCoro::Task<> ManagerAllStudentsPage::_approvePendingStudent(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QString school = text(student, "schoolId").trimmed();
    const QString grade = studentGrade(student).trimmed();
    QString name = StudentRecord(student).nameOrOlderName();
    if (name.isEmpty())
        name = QStringLiteral("الطالب");
    const QList<QJsonObject> candidates = StudentRegisterService::approvalCandidates(student, _sections);
    if (candidates.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("لا توجد شعبة مضافة للصف ") + grade
                                            + QStringLiteral(". أضف شعبة أولاً ثم اعتمد الطالب."));
        co_return;
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("approvalDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("اعتماد ") + name));
    layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("الصف: ") + grade));
    layout->addWidget(new QLabel(QStringLiteral("اختيار الشعبة إلزامي")));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("approvalSection"));
    combo->addItem(QString());
    for (const QJsonObject &c : candidates) {
        const QString n = text(c, "name");
        combo->addItem(n.isEmpty() ? QStringLiteral("شعبة") : n, idOf(c));
    }
    layout->addWidget(combo);
    layout->addWidget(new QLabel(QStringLiteral("لن يتحول الطالب إلى فعال إلا بعد اختيار الشعبة.")));
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(QStringLiteral("اعتماد وإضافة للشعبة"));
    yes->setObjectName(QStringLiteral("approvalYes"));
    yes->setEnabled(false);
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    connect(combo, &QComboBox::currentIndexChanged, yes, [yes](int i) { yes->setEnabled(i > 0); });
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(520);
    modal->setDismissOnOutsideTap(false);
    connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(yes, &QPushButton::clicked, modal, [modal, combo] { modal->done(combo->currentData()); });
    SeftaModal::open(this, modal);
    const QVariant chosen = co_await modal->waitForResult();
    if (!chosen.isValid() || !self)
        co_return;
    const auto it = std::find_if(candidates.cbegin(), candidates.cend(),
                                 [&](const QJsonObject &c) { return idOf(c) == chosen.toString(); });
    if (it == candidates.cend())
        co_return;
    const QString sectionId = idOf(*it);
    const QString sectionName = text(*it, "name").trimmed();
    QString error;
    try {
        co_await StudentRegisterService::approveIntake(idOf(student), student, sectionId, sectionName);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("تعذر اعتماد الطالب: ") + error);
        co_return;
    }
    _sectionCache.remove(school + QLatin1Char('|') + grade + QLatin1Char('|') + sectionId);
    _lastSeenLoaded.remove(grade);
    _lastSeen.remove(idOf(student));
    _scheduleRender();
    StudentPageParts::message(this, QStringLiteral("تم اعتماد ") + name + QStringLiteral(" ونقله إلى شعبة ") + sectionName);
}

QCoro::Task<> ManagerAllStudentsPage::_returnPendingStudentToAccounts(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QString name = StudentRecord(student).nameOrOlderName();
    if (name.isEmpty())
        name = QStringLiteral("الطالب");
    const std::optional<QString> reason = co_await askText(
        this, QStringLiteral("إرجاع الطلب للحسابات"),
        QStringLiteral("سيبقى ") + name + QStringLiteral(" محفوظاً بالكامل مع القسط والدفعات وحساب المنصة إن كان منشأ. لن يتم حذف أي شيء.")
            + QLatin1Char('\n') + QStringLiteral("سبب الإرجاع - اختياري"),
        QStringLiteral("مثال: تصحيح الاسم أو الصف أو رقم الهاتف"), QString(), true, false);
    if (!reason || !self)
        co_return;
    QString error;
    try {
        co_await StudentRegisterService::returnIntake(idOf(student), *reason);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (self)
        StudentPageParts::message(self, error.isEmpty() ? QStringLiteral("تم إرجاع الطلب للحسابات بدون حذف الطالب أو أي دفعة")
                                                        : QStringLiteral("تعذر إرجاع الطلب: ") + error);
}

QCoro::Task<> ManagerAllStudentsPage::_searchStudents()
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QStringList schools = _schoolIds;
    StudentSearchLoader load = [schools] { return searchRows(schools); };
    const std::optional<QJsonObject> chosen = co_await showOstrelStudentSearch(this, std::move(load));
    if (!chosen || !self)
        co_return;
    const QJsonObject doc = chosen->value(QLatin1String("_searchDocument")).toObject();
    StudentPageParts::showCardDialog(this, _studentCard(doc, studentGrade(doc)), 600);
}

QCoro::Task<> ManagerAllStudentsPage::_openEditMove(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    co_await nav->pushForResult(new ManagerStudentEditMovePage(_schoolIds, student));
    if (!self)
        co_return;
    _sectionCache.clear();
    _scheduleRender();
}

QCoro::Task<> ManagerAllStudentsPage::_deleteStudent(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QString name = text(student, "fullName");
    if (!student.contains(QLatin1String("fullName")))
        name = QStringLiteral("الطالب");
    const bool yes = co_await StudentPageParts::confirm(
        this, QStringLiteral("حذف الطالب"),
        QStringLiteral("هل تريد حذف \"") + name + QStringLiteral("\"؟\n\nسيتم إخفاء الطالب من الإدارة وتعطيل حساب الدخول مع بقاء سجله المالي محفوظاً."),
        QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!yes || !self)
        co_return;
    QString error;
    try {
        co_await StudentRegisterService::hideStudent(idOf(student), false);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (self)
        StudentPageParts::message(self, error.isEmpty()
                                            ? QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي وتعطيل حسابه")
                                            : QStringLiteral("حدث خطأ أثناء الحذف: ") + error);
}

void ManagerAllStudentsPage::_refreshStudentSection(const QJsonObject &student)
{
    const QString school = text(student, "schoolId"), grade = text(student, "gradeName"), section = text(student, "sectionId");
    if (school.isEmpty() || grade.isEmpty() || section.isEmpty())
        _sectionCache.clear();
    else
        _sectionCache.remove(school + QLatin1Char('|') + grade + QLatin1Char('|') + section);
    _scheduleRender();
}

QCoro::Task<> ManagerAllStudentsPage::_editStudentAddress(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const std::optional<QString> typed =
        co_await askText(this, QStringLiteral("عنوان الطالب"), QStringLiteral("العنوان"),
                         QStringLiteral("مثال: البصرة - الجزائر - قرب ..."), StudentRecord(student).address(), true, false);
    if (!typed || !self)
        co_return;
    QString error;
    try {
        co_await StudentRegisterService::saveAddress(idOf(student), *typed);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("تعذر حفظ عنوان الطالب: ") + error);
        co_return;
    }
    _refreshStudentSection(student);
    StudentPageParts::message(this, typed->trimmed().isEmpty() ? QStringLiteral("تم حذف عنوان الطالب") : QStringLiteral("تم حفظ عنوان الطالب"));
}

QCoro::Task<> ManagerAllStudentsPage::_editGuardianPhone(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const std::optional<QString> typed =
        co_await askText(this, QStringLiteral("رقم ولي الأمر"), QStringLiteral("رقم الهاتف"), QStringLiteral("07XXXXXXXXX"),
                         StudentRecord(student).anyGuardianPhone(), false, true);
    if (!typed || !self)
        co_return;
    const QString refusal = StudentRegisterService::phoneRefusal(*typed);
    if (!refusal.isEmpty()) {
        StudentPageParts::message(this, refusal);
        co_return;
    }
    QString error;
    try {
        co_await StudentRegisterService::saveGuardianPhone(idOf(student), *typed);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("تعذر حفظ رقم ولي الأمر: ") + error);
        co_return;
    }
    _refreshStudentSection(student);
    StudentPageParts::message(this, QStringLiteral("تم حفظ رقم ولي الأمر"));
}

QCoro::Task<> ManagerAllStudentsPage::_openGuardianWhatsApp(QString phone)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QString number = StudentRegisterService::whatsappNumber(phone);
    if (number.isEmpty())
        co_return;
    bool opened = false;
    try {
        opened = co_await SeftaUrlOpener::instance().open(
            StudentRegisterService::whatsappUrl(SeftaShellSettings::current().whatsappUrl, number, true));
    } catch (...) {
        opened = false;
    }
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح واتساب"));
}

QCoro::Task<> ManagerAllStudentsPage::_callGuardian(QString phone)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QString digits = StudentRegisterService::dialDigits(phone);
    if (digits.isEmpty())
        co_return;
    try {
        co_await SeftaUrlOpener::instance().open(QUrl(QStringLiteral("tel:") + digits));
    } catch (...) {
        if (self)
            StudentPageParts::message(self, QStringLiteral("تعذر فتح تطبيق الاتصال"));
    }
}
