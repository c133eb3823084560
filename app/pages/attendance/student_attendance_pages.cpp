#include "pages/attendance/student_attendance_pages.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "pages/attendance/attendance_card.h"
#include "services/attendance/attendance_records.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

QString t(const QJsonObject &m, const char *key)
{
    return attendanceText(m, QString::fromLatin1(key));
}

qint64 updatedMicros(const QJsonObject &r)
{
    QString at = t(r, "updatedAt");
    if (!r.contains(QStringLiteral("updatedAt")))
        at = t(r, "createdAt");
    return iso::parseMicros(at).value_or(QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000);
}

QWidget *card(QLayout *inner)
{
    return attendanceCard(inner);
}

QColor statusColour(const QString &s)
{
    if (s == AttendanceWords::present)
        return SeftaTheme::success();
    if (s == AttendanceWords::absent)
        return SeftaTheme::danger();
    if (s == AttendanceWords::excused || s == AttendanceWords::withExcuse)
        return SeftaTheme::warning();
    if (s == AttendanceWords::late)
        return SeftaTheme::info();
    return QColor::fromRgba(SeftaAttendancePalette::otherStatus);
}

QWidget *countCard(const QString &label, int count, const QColor &colour)
{
    auto *v = new QVBoxLayout;
    auto *n = new QLabel(QString::number(count));
    n->setObjectName(QStringLiteral("count_") + label);
    n->setFont(SeftaTheme::font(24, QFont::Black));
    n->setAlignment(Qt::AlignCenter);
    SeftaLook::set(n, SeftaBox().ink(colour));
    auto *l = new QLabel(label);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(n);
    v->addWidget(l);
    return card(v);
}

QLabel *centred(const QString &text)
{
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// The page's state view in the frame's column, around the column the cards go in (handed back through `list`).
SeftaStateView *stateList(const SeftaPageFrame &frame, QVBoxLayout **list)
{
    auto *column = new QWidget;
    *list = new QVBoxLayout(column);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(8);
    auto *state = new SeftaStateView(column);
    state->setObjectName(QStringLiteral("state"));
    frame.column->addWidget(state);
    frame.column->addStretch(1);
    return state;
}

// One student's attendance records, live: each answer picked into `shown` (marking `loaded`), a failure kept in
// `error`, and the page drawn again after each. The answers reach the page only while it lives, so its members are
// held by reference.
using PickRecords = std::function<QList<QJsonObject>(const QList<QJsonObject> &)>;
StreamSubscription followRecords(QWidget *page, const QString &studentId, PickRecords pick, QList<QJsonObject> &shown, bool &loaded,
                                 QString &error, std::function<void()> render)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("studentId"), studentId}};
    return SeftaDocumentStore::streamCollection(AttendanceWords::collection, filters)
        .listen(
            page,
            [pick, &shown, &loaded, &error, render](const QList<QJsonObject> &rows) {
                shown = pick(rows);
                loaded = true;
                error.clear();
                render();
            },
            [&error, render](const std::exception_ptr &e) {
                error = seftaErrorMessage(e);
                render();
            });
}

// The start of drawing a view: the list emptied, then the failure shown, or nothing more until the first answer;
// true when the view draws no records.
bool waitingOrFailed(QVBoxLayout *list, SeftaStateView *state, const QString &error, bool loaded)
{
    seftaClearLayout(list);
    if (!error.isEmpty()) {
        state->showError(QStringLiteral("حدث خطأ:\n") + error);
        return true;
    }
    return !loaded;
}

// One record's card: its status in the status's colour over the lines under it.
QWidget *recordCard(const QString &status, const QString &lines, bool wrap)
{
    auto *v = new QVBoxLayout;
    auto *title = new QLabel(status);
    title->setFont(SeftaTheme::font(16, QFont::Bold));
    SeftaLook::set(title, SeftaBox().ink(statusColour(status)));
    v->addWidget(title);
    auto *sub = new QLabel(lines);
    sub->setWordWrap(wrap);
    v->addWidget(sub);
    return card(v);
}

} // namespace

QList<QJsonObject> StudentAttendanceViews::ownDailyRecords(const QList<QJsonObject> &records, const QString &statusFilter)
{
    QList<QJsonObject> kept;
    QHash<QString, qsizetype> byKey;
    for (const QJsonObject &r : records) {
        if (t(r, "attendanceType") != AttendanceWords::dailyType || t(r, "source") != AttendanceWords::managerSource)
            continue;
        const QString key = t(r, "schoolId") + QLatin1Char('_') + t(r, "date");
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            byKey.insert(key, kept.size());
            kept.append(r);
        } else if (updatedMicros(r) > updatedMicros(kept.at(*it))) {
            kept[*it] = r;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject &a, const QJsonObject &b) { return t(a, "date") > t(b, "date"); });
    if (statusFilter.isEmpty())
        return kept;
    QList<QJsonObject> out;
    for (const QJsonObject &r : kept)
        if (t(r, "status") == statusFilter)
            out.append(r);
    return out;
}

QList<QJsonObject> StudentAttendanceViews::lessonRecords(const QList<QJsonObject> &records, const QString &sectionId)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : records)
        if (t(r, "attendanceType") != AttendanceWords::dailyType && t(r, "sectionId") == sectionId)
            out.append(r);
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) { return t(a, "date") > t(b, "date"); });
    return out;
}

int StudentAttendanceViews::count(const QList<QJsonObject> &records, const QStringList &statuses)
{
    return int(std::count_if(records.begin(), records.end(), [&](const QJsonObject &r) { return statuses.contains(t(r, "status")); }));
}

// ---------------------------------------------------------------------------------------------------------------

StudentAttendancePage::StudentAttendancePage(QJsonObject profile, QString statusFilter, QWidget *parent)
    : QWidget(parent), m_studentId(t(profile, "studentId").trimmed()), m_filter(std::move(statusFilter))
{
    setObjectName(QStringLiteral("studentAttendancePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_filter.isEmpty() ? QStringLiteral("حضوري") : m_filter);
    m_state = stateList(frame, &m_list);
    if (profile.isEmpty()) {
        // Opened from a tapped push: the signed-in student's own profile names the student.
        m_state->showLoading();
        loadProfile();
        return;
    }
    start();
}

QCoro::Task<> StudentAttendancePage::loadProfile()
{
    QPointer<StudentAttendancePage> self(this);
    std::optional<QJsonObject> profile;
    try {
        profile = co_await AuthService::myProfile();
    } catch (...) {
        if (self)
            m_state->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    m_studentId = profile ? t(*profile, "studentId").trimmed() : QString();
    start();
}

void StudentAttendancePage::start()
{
    if (m_studentId.isEmpty()) {
        m_state->showError(QStringLiteral("تعذر تحديد الطالب"));
        return;
    }
    m_state->showLoading();
    const QString filter = m_filter;
    m_sub = followRecords(
        this, m_studentId, [filter](const QList<QJsonObject> &rows) { return StudentAttendanceViews::ownDailyRecords(rows, filter); },
        m_shown, m_loaded, m_error, [this] { render(); });
}

void StudentAttendancePage::render()
{
    if (waitingOrFailed(m_list, m_state, m_error, m_loaded))
        return;
    if (m_shown.isEmpty()) {
        m_state->showEmpty(m_filter.isEmpty() ? QStringLiteral("لا توجد سجلات حضور حالياً")
                                              : QStringLiteral("لا توجد سجلات ") + m_filter + QStringLiteral(" حالياً"));
        return;
    }
    m_state->showContent();
    auto *counts = new QHBoxLayout;
    if (m_filter.isEmpty()) {
        counts->addWidget(countCard(AttendanceWords::present, StudentAttendanceViews::count(m_shown, {AttendanceWords::present}),
                                    SeftaTheme::success()));
        counts->addWidget(countCard(AttendanceWords::absent, StudentAttendanceViews::count(m_shown, {AttendanceWords::absent}),
                                    SeftaTheme::danger()));
        counts->addWidget(countCard(AttendanceWords::excused,
                                    StudentAttendanceViews::count(m_shown, {AttendanceWords::withExcuse, AttendanceWords::excused}),
                                    SeftaTheme::warning()));
    } else {
        counts->addWidget(countCard(m_filter, int(m_shown.size()), statusColour(m_filter)));
    }
    m_list->addLayout(counts);
    for (const QJsonObject &r : m_shown) {
        QString status = t(r, "status");
        if (status == AttendanceWords::withExcuse)
            status = AttendanceWords::excused;
        m_list->addWidget(recordCard(status, t(r, "date"), false));
    }
}

// ---------------------------------------------------------------------------------------------------------------

StudentLessonAttendancePage::StudentLessonAttendancePage(QString studentId, QString studentName, QString sectionId, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName)), m_sectionId(std::move(sectionId))
{
    setObjectName(QStringLiteral("studentLessonAttendancePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("حضور ") + m_studentName);
    m_state = stateList(frame, &m_list);
    m_state->showLoading();
    loadStudent();
}

QCoro::Task<> StudentLessonAttendancePage::loadStudent()
{
    QPointer<StudentLessonAttendancePage> self(this);
    QJsonObject student;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("students"), m_studentId);
        if (doc)
            student = *doc;
    } catch (...) {
        // The page still opens; its student card then shows only the name.
    }
    if (!self)
        co_return;
    m_student = student;
    follow();
}

void StudentLessonAttendancePage::follow()
{
    const QString section = m_sectionId;
    m_sub = followRecords(
        this, m_studentId, [section](const QList<QJsonObject> &rows) { return StudentAttendanceViews::lessonRecords(rows, section); },
        m_shown, m_loaded, m_error, [this] { render(); });
}

void StudentLessonAttendancePage::render()
{
    if (waitingOrFailed(m_list, m_state, m_error, m_loaded))
        return;
    m_state->showContent();
    auto *info = new QVBoxLayout;
    auto *name = new QLabel(m_studentName);
    name->setFont(SeftaTheme::font(17, QFont::Bold));
    info->addWidget(name);
    for (const auto &[label, key] : {std::pair{"المدرسة: ", "schoolName"}, std::pair{"الصف: ", "gradeName"}, std::pair{"الشعبة: ", "sectionName"}}) {
        const QString v = t(m_student, key);
        if (!v.isEmpty())
            info->addWidget(new QLabel(QString::fromUtf8(label) + v));
    }
    m_list->addWidget(card(info));
    auto *counts = new QHBoxLayout;
    counts->addWidget(countCard(AttendanceWords::present, StudentAttendanceViews::count(m_shown, {AttendanceWords::present}), SeftaTheme::success()));
    counts->addWidget(countCard(AttendanceWords::absent, StudentAttendanceViews::count(m_shown, {AttendanceWords::absent}), SeftaTheme::danger()));
    counts->addWidget(countCard(AttendanceWords::excused,
                                StudentAttendanceViews::count(m_shown, {AttendanceWords::excused, AttendanceWords::withExcuse}),
                                SeftaTheme::warning()));
    counts->addWidget(countCard(AttendanceWords::late, StudentAttendanceViews::count(m_shown, {AttendanceWords::late}), SeftaTheme::info()));
    m_list->addLayout(counts);
    if (m_shown.isEmpty()) {
        m_list->addWidget(centred(QStringLiteral("لا توجد سجلات حضور للحصص")));
        return;
    }
    for (const QJsonObject &r : m_shown) {
        QStringList lines{t(r, "date")};
        for (const auto &[label, key] : {std::pair{"الحصة: ", "lessonTitle"}, std::pair{"المدرسة: ", "schoolName"},
                                         std::pair{"الصف: ", "gradeName"}, std::pair{"الشعبة: ", "sectionName"}}) {
            const QString value = t(r, key);
            if (!value.isEmpty())
                lines << QString::fromUtf8(label) + value;
        }
        m_list->addWidget(recordCard(t(r, "status"), lines.join(QLatin1Char('\n')), true));
    }
}

#include "moc_student_attendance_pages.cpp"
