/*
 * Loads the teachers and archive records of the profile's schools and draws them as one searchable
 * list of expandable cards. The lists are replaced only in refresh(); draw() rebuilds the cards
 * from them and from m_query, so typing in the search field costs no new load. Tapping a course
 * pushes its archive page and the upload button opens a dialog; the first is followed by
 * refresh(), the second only after a save. Loads can overlap, so each takes a number from
 * m_generation and only the newest may touch the page.
 */
#include "pages/questions/exam_teacher_question_archive_page.h"

#include "widgets/committee/exam_committee_visuals.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "pages/questions/question_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/questions/exam_question_archive_service.h"
#include "services/questions/question_archive_periods.h"
#include "shell/routes/question_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

namespace P = QuestionArchivePeriods;

// Prefers fullName and falls back to name when that is empty, so a teacher stored with only one of
// the two can still be found.
QString nameForSearch(const QJsonObject &teacher)
{
    const QString full = json::text(teacher.value(QStringLiteral("fullName")));
    return full.isEmpty() ? json::text(teacher.value(QStringLiteral("name"))) : full;
}

} // namespace

// Builds the fixed parts once: header, upload button, search field and an empty m_list. The cards
// come later from draw(), so nothing here depends on loaded data, and the first load starts as the
// last step, when every widget it touches exists.
ExamTeacherQuestionArchivePage::ExamTeacherQuestionArchivePage(QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("ExamTeacherQuestionArchivePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &m_state, &column);

    QVBoxLayout *head = nullptr;
    QWidget *header = seftaCard(nullptr, &head, QStringLiteral("archiveHeader"));
    auto *headRow = new QHBoxLayout;
    QColor tile = SeftaTheme::info();
    tile.setAlphaF(0.10f);
    headRow->addWidget(new ExamCommitteePulseIcon(SeftaIcon::Restart, SeftaTheme::info(), tile, 52, header), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(seftaTextLabel(QStringLiteral("أرشيف أسئلة المدرسين"), header, SeftaTextSize::heading, QFont::Bold));
    texts->addWidget(seftaTextLabel(QStringLiteral("سنوات سابقة، امتحانات شهرية ونصف السنة، معاينة وطباعة ومقارنة."), header, SeftaTextSize::body,
                                    QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    headRow->addLayout(texts, 1);
    auto *badge = new QVBoxLayout;
    // Holds 0 until the first load; draw() then writes the number of records into it.
    m_count = seftaTextLabel(QStringLiteral("0"), header, SeftaTextSize::notice, QFont::Bold);
    m_count->setObjectName(QStringLiteral("archiveCount"));
    m_count->setAlignment(Qt::AlignCenter);
    badge->addWidget(m_count);
    QLabel *word = seftaTextLabel(QStringLiteral("أرشيف"), header, SeftaTextSize::small);
    word->setAlignment(Qt::AlignCenter);
    badge->addWidget(word);
    headRow->addLayout(badge);
    head->addLayout(headRow);
    column->addWidget(new ExamCommitteeReveal(header, 0));

    m_upload = new QPushButton(QStringLiteral("رفع أسئلة سابقة"));
    m_upload->setObjectName(QStringLiteral("uploadArchive"));
    m_upload->setProperty("variant", QStringLiteral("filled"));
    m_upload->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Add, 18, SeftaTheme::colorScheme().onPrimary)));
    // Stays disabled until a load has succeeded, because openUpload() hands m_teachers to the
    // dialog and that list is empty before then.
    m_upload->setEnabled(false);
    connect(m_upload, &QPushButton::clicked, this, [this] {
        SeftaPageTask::run(this, m_upload, [this]() -> QCoro::Task<> { co_await openUpload(); });
    });
    column->addWidget(m_upload, 0, Qt::AlignLeading);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("ابحث عن مدرس..."));
    m_search->addAction(QIcon(SeftaIcons::pixmap(SeftaIcon::Visibility, 18, SeftaTheme::colorScheme().onSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // A change that only adds or removes outer spaces leaves the trimmed query as it was, so
        // the cards are not rebuilt for it.
        if (text.trimmed() == m_query)
            return;
        m_query = text.trimmed();
        draw();
    });
    column->addWidget(m_search);
    auto *listBox = new QWidget;
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    column->addWidget(listBox);
    column->addStretch();
    m_state->showLoading();
    // The retry runs the same refresh() as the first load. A failed first load leaves m_loaded
    // false, so a second failure shows the error view again.
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await refresh(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await refresh(); });
}

// Derived from the profile at each call rather than stored, so the load, the cards, the upload and
// the course page work from the same school list.
QStringList ExamTeacherQuestionArchivePage::schoolIds() const
{
    return ExamCommitteeService::schoolIdsFromProfile(m_profile);
}

// A blank query matches every teacher. Both sides are lowered and the query is trimmed here too,
// since callers other than draw() may pass raw text: " ALI " finds "Khalil Ali".
bool ExamTeacherQuestionArchivePage::matchesTeacher(const QJsonObject &teacher, const QString &query)
{
    return query.trimmed().isEmpty() || nameForSearch(teacher).toLower().contains(query.trimmed().toLower());
}

QCoro::Task<> ExamTeacherQuestionArchivePage::refresh()
{
    // While a reload runs the page keeps the data it shows; only the newest load is drawn.
    QPointer<ExamTeacherQuestionArchivePage> guard(this);
    // Numbers this load before the first suspension. If loads 4 and 5 overlap and 4 ends last, it
    // finds m_generation at 5 and its result is dropped.
    const quint64 generation = ++m_generation;
    const QStringList ids = schoolIds();
    // Both results wait in locals until both calls have succeeded, so a failure of the second
    // never leaves new teachers beside old records.
    QList<QJsonObject> teachers, records;
    try {
        teachers = co_await ExamCommitteeService::teachersForSchoolIds(ids);
        records = co_await ExamQuestionArchiveService::listForSchools(ids);
    } catch (...) {
        // The error view replaces the page only while nothing has been loaded. After that the
        // newest load passes its error on to the caller and the cards stay, while a superseded
        // load or one whose page is gone ends quietly.
        if (guard && generation == m_generation && !m_loaded)
            m_state->showError(QStringLiteral("تعذر تحميل الأرشيف: ") + seftaErrorMessage(std::current_exception()));
        else if (guard && generation == m_generation)
            throw;
        co_return;
    }
    // The page may have been destroyed during the awaits, so guard is tested before any member is
    // read.
    if (!guard || generation != m_generation)
        co_return;
    m_teachers = teachers;
    m_records = records;
    m_loaded = true;
    m_upload->setEnabled(true);
    draw();
}

// Rebuilds the whole list from the members without loading anything. It runs after a load and
// after each change of the search text.
void ExamTeacherQuestionArchivePage::draw()
{
    m_state->showContent();
    // Counts the records of all loaded schools; the search narrows the cards but not this number.
    m_count->setText(QString::number(m_records.size()));
    seftaClearLayout(m_list);
    // Counts the cards placed, not the position in m_teachers, so the entrance delays have no
    // gaps: matches at positions 0, 4 and 9 take places 0, 1 and 2. Zero at the end means the list
    // needs the "no match" line.
    int shown = 0;
    for (const QJsonObject &t : m_teachers) {
        if (!matchesTeacher(t, m_query))
            continue;
        // Each card enters a little after the one above it (35 ms a place, at most 280 ms).
        m_list->addWidget(new ExamCommitteeReveal(teacherCard(t), ExamCommitteeReveal::listDelay(shown)));
        ++shown;
    }
    if (shown == 0) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا يوجد مدرسون مطابقون"), this, SeftaTextSize::field, QFont::Normal,
                                      SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        none->setObjectName(QStringLiteral("noTeachers"));
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
    }
}

// Makes one teacher's card with a row for each course. Everything is computed from m_records at
// this moment, so the numbers are only as fresh as the last draw().
QWidget *ExamTeacherQuestionArchivePage::teacherCard(const QJsonObject &teacher)
{
    const QString uid = P::teacherUid(teacher);
    const QList<QuestionArchiveCourse> courses = P::coursesFor(teacher, schoolIds(), false);
    // Counted by teacher alone, while the rows below count by course, so this total need not equal
    // the sum of the rows.
    const int all = int(std::count_if(m_records.begin(), m_records.end(),
                                      [&](const QJsonObject &r) { return json::text(r.value(QStringLiteral("teacherUid"))) == uid; }));
    auto *card = new SeftaExpandableCard(SeftaIcon::Person, ExamCommitteeService::teacherDisplayName(teacher),
                                         QString::number(courses.size()) + QStringLiteral(" مادة/صف • ") + QString::number(all)
                                             + QStringLiteral(" أرشيف"),
                                         false);
    card->setObjectName(QStringLiteral("teacher_") + uid);
    // Such a teacher keeps a card with an explanation instead of disappearing from the list.
    if (courses.isEmpty()) {
        card->rows()->addWidget(seftaTextLabel(QStringLiteral("لا توجد مواد مرتبطة بهذا المدرس ضمن نطاق اللجنة"), card, SeftaTextSize::body));
        return card;
    }
    for (const QuestionArchiveCourse &course : courses) {
        const int count = int(P::recordsOfCourse(m_records, uid, course).size());
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("course_") + course.key);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *icon = new QLabel(row);
        // The same count picks the icon's name and its colour: above zero it is "kept" and in the
        // success colour, otherwise "empty" and in the outline colour.
        icon->setObjectName(count > 0 ? QStringLiteral("kept") : QStringLiteral("empty"));
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Checklist, 22,
                                           count > 0 ? SeftaTheme::success() : SeftaTheme::colorScheme().outline));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(course.subjectName, row, SeftaTextSize::text, QFont::Bold));
        texts->addWidget(seftaTextLabel((course.gradeName.isEmpty() ? QStringLiteral("بدون صف") : course.gradeName) + QStringLiteral(" • ")
                                            + course.schoolName + QStringLiteral(" • ") + QString::number(count) + QStringLiteral(" محفوظ"),
                                        row, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
        line->addLayout(texts, 1);
        auto *chevron = new QLabel(row);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 18, SeftaTheme::colorScheme().onSurfaceVariant));
        line->addWidget(chevron);
        const QJsonObject courseMap = course.toMap();
        // Teacher and course are captured as copies, because the reference passed in points into
        // m_teachers, which a later refresh() replaces.
        SeftaQuestionParts::onTap(row, [this, teacher, courseMap] {
            SeftaPageTask::run(this, nullptr, [this, teacher, courseMap]() -> QCoro::Task<> { co_await openCourse(teacher, courseMap); });
        });
        card->rows()->addWidget(row);
    }
    return card;
}

// Hands the dialog the current teachers and reloads only after a save; a cancelled upload leaves
// the page untouched.
QCoro::Task<> ExamTeacherQuestionArchivePage::openUpload()
{
    QPointer<ExamTeacherQuestionArchivePage> guard(this);
    QuestionArchiveUploadSpec spec;
    spec.profile = m_profile;
    spec.schoolIds = schoolIds();
    spec.teachers = m_teachers;
    const bool saved = co_await QuestionArchiveUploadDialog::ask(this, spec);
    if (guard && saved)
        co_await refresh();
}

// The arguments are taken by value so that the coroutine keeps its own copies while it is
// suspended. The push reports nothing about changes made on the course page, so the reload follows
// in every case and brings the counts up to date.
QCoro::Task<> ExamTeacherQuestionArchivePage::openCourse(QJsonObject teacher, QJsonObject course)
{
    QPointer<ExamTeacherQuestionArchivePage> guard(this);
    const SeftaQuestionRoutes::ArchiveSubjectArgs args{m_profile, schoolIds(), teacher, course};
    co_await SeftaRoutes::push(this, SeftaQuestionRoutes::archiveSubject, args);
    if (guard)
        co_await refresh();
}

#include "moc_exam_teacher_question_archive_page.cpp"
