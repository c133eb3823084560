/*
 * Shows one course's archive as a comparison banner and a card for each year, with a row for each
 * exam period. refresh() loads the schools' records, keeps those of this teacher and course in
 * m_records and clears m_selection; draw() merges them into periods and rebuilds all widgets.
 * Adding, managing and deleting end in refresh() once something has changed, whereas choosing
 * exams to compare only redraws, so that the choice survives. Periods are identified throughout by
 * their "_comparisonKey", and m_generation keeps a slow older load from overwriting a newer one.
 */
#include "pages/questions/exam_teacher_question_subject_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/questions/question_archive_compare_page.h"
#include "pages/questions/question_archive_manage_dialog.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "pages/questions/question_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/questions/exam_question_archive_service.h"
#include "services/questions/question_archive_periods.h"
#include "shell/routes/question_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

namespace P = QuestionArchivePeriods;

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// The one definition of a period's year group. draw() uses it both to collect the years and to
// pick each year's periods; if the two differed, a period could fall out of the list.
QString yearGroupOf(const QJsonObject &period)
{
    return P::yearLabel(period);
}

} // namespace

// Keeps the teacher and course for the life of the page, builds the add button and an empty list,
// then starts the first load.
ExamTeacherQuestionSubjectPage::ExamTeacherQuestionSubjectPage(QJsonObject profile, QStringList schoolIds, QJsonObject teacher,
                                                               QJsonObject course, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_schoolIds(std::move(schoolIds)), m_teacher(std::move(teacher)),
      m_course(std::move(course))
{
    setObjectName(QStringLiteral("ExamTeacherQuestionSubjectPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Derived once here and used by every refresh() to filter the records, so it has to be set
    // before the first load at the end of the constructor.
    m_teacherUid = P::teacherUid(m_teacher);
    m_teacherName = ExamCommitteeService::teacherDisplayName(m_teacher);
    // Reads m_course and m_teacherName, not the parameters, which have already been moved from.
    const SeftaPageFrame frame = SeftaPageFrame::build(this, text(m_course, "subjectName") + QStringLiteral(" - ") + m_teacherName);
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &m_state, &column);
    auto *addButton = new QPushButton(QStringLiteral("إضافة أسئلة"));
    addButton->setObjectName(QStringLiteral("addQuestions"));
    addButton->setProperty("variant", QStringLiteral("filled"));
    addButton->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Add, 18, SeftaTheme::colorScheme().onPrimary)));
    connect(addButton, &QPushButton::clicked, this, [this, addButton] {
        // From the top of the page neither year nor exam is preset, and both stay open for the
        // user to choose.
        SeftaPageTask::run(this, addButton, [this]() -> QCoro::Task<> { co_await add(QString(), QString(), false, false); });
    });
    column->addWidget(addButton, 0, Qt::AlignLeading);
    auto *listBox = new QWidget;
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    column->addWidget(listBox);
    column->addStretch();
    m_state->showLoading();
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await refresh(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await refresh(); });
}

// Loads the records of all the schools and narrows them to this course afterwards. Every load that
// is applied rebuilds the page from scratch.
QCoro::Task<> ExamTeacherQuestionSubjectPage::refresh()
{
    QPointer<ExamTeacherQuestionSubjectPage> guard(this);
    // Taken before the await, so that a later call makes this number out of date and the check
    // after the load can tell.
    const quint64 generation = ++m_generation;
    QList<QJsonObject> records;
    try {
        records = co_await ExamQuestionArchiveService::listForSchools(m_schoolIds);
    } catch (...) {
        // Only a failed first load turns into the error view with its retry. In other cases the
        // error is passed on to the awaiting caller and this function changes nothing on the page.
        if (guard && generation == m_generation && !m_loaded) {
            m_state->showError(QStringLiteral("تعذر تحميل الأرشيف: ") + seftaErrorMessage(std::current_exception()));
            co_return;
        }
        throw;
    }
    if (!guard || generation != m_generation)
        co_return;
    m_records = P::recordsOfCourse(records, m_teacherUid, QuestionArchiveCourse::fromMap(m_course));
    // The chosen keys belong to the periods of the previous load, and a period may have been
    // deleted since. Clearing them keeps the banner from counting exams that are no longer there.
    m_selection.clear();
    m_loaded = true;
    draw();
}

// Rebuilds banner, year cards and rows from m_records and m_selection. The banner comes first and
// appears even when there are no periods.
void ExamTeacherQuestionSubjectPage::draw()
{
    m_state->showContent();
    seftaClearLayout(m_list);
    // Several records can belong to the same exam, so the page works on merged periods.
    // managePages() and deletePeriod() go back from a period to its records.
    const QList<QJsonObject> periods = P::mergedPeriods(m_records);
    QVBoxLayout *bannerColumn = nullptr;
    QWidget *banner = seftaCard(nullptr, &bannerColumn, QStringLiteral("comparisonBanner"));
    bannerColumn->addWidget(seftaTextLabel(QStringLiteral("المقارنة بين الأسئلة"), banner, SeftaTextSize::field, QFont::Bold));
    bannerColumn->addWidget(seftaTextLabel(m_selection.isEmpty()
                                               ? QStringLiteral("اختر فصلاً أو شهراً، ثم حدد سنتين أو 5 سنوات أو أكثر للمقارنة")
                                               : QStringLiteral("تم اختيار ") + QString::number(m_selection.size()) + QStringLiteral(" امتحانات للمقارنة"),
                                           banner, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    auto *bannerButtons = new QHBoxLayout;
    auto *pick = new QPushButton(QStringLiteral("اختيار"), banner);
    pick->setObjectName(QStringLiteral("pickComparison"));
    connect(pick, &QPushButton::clicked, this, [this, pick] {
        SeftaPageTask::run(this, pick, [this]() -> QCoro::Task<> { co_await openComparisonPicker(); });
    });
    bannerButtons->addWidget(pick);
    // The button that opens the comparison exists only from two chosen exams on; openCompare()
    // itself does not check the number.
    if (m_selection.size() >= 2) {
        auto *show = new QPushButton(QStringLiteral("عرض"), banner);
        show->setObjectName(QStringLiteral("showComparison"));
        show->setProperty("variant", QStringLiteral("filled"));
        connect(show, &QPushButton::clicked, this, [this] { openCompare(); });
        bannerButtons->addWidget(show);
    }
    bannerButtons->addStretch();
    bannerColumn->addLayout(bannerButtons);
    m_list->addWidget(banner);
    if (periods.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد أسئلة محفوظة لهذه المادة بعد"), this, SeftaTextSize::field, QFont::Normal,
                                      SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        none->setObjectName(QStringLiteral("noQuestions"));
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    // Years in descending text order, the periods of one year by label (the order mergedPeriods gives within a year).
    QStringList years;
    for (const QJsonObject &p : periods)
        if (!years.contains(yearGroupOf(p)))
            years << yearGroupOf(p);
    // Compared as text, so "2024-2025" comes before "2023-2024". A label of Arabic words would
    // come before both, since Arabic letters have higher code points than digits.
    std::sort(years.begin(), years.end(), std::greater<QString>());
    for (qsizetype y = 0; y < years.size(); ++y) {
        const QString year = years.at(y);
        QList<QJsonObject> mine;
        int pages = 0;
        for (const QJsonObject &p : periods)
            if (yearGroupOf(p) == year) {
                mine << p;
                // A missing or non-numeric imageCount adds 0. Periods with 3 and 4 images give 7
                // pages on the year's card.
                pages += p.value(QStringLiteral("imageCount")).toInt();
            }
        std::stable_sort(mine.begin(), mine.end(), [](const QJsonObject &a, const QJsonObject &b) { return P::periodLabel(a) < P::periodLabel(b); });
        auto *card = new SeftaExpandableCard(SeftaIcon::Calendar, year,
                                             QString::number(mine.size()) + QStringLiteral(" فترات محفوظة • ") + QString::number(pages)
                                                 + QStringLiteral(" صفحة"),
                                             y == 0);
        card->setObjectName(QStringLiteral("year_") + year);
        for (const QJsonObject &p : mine)
            card->rows()->addWidget(periodRow(p));
        // The year is wrapped for display only, to keep its direction inside the Arabic sentence;
        // the click handler passes on the unwrapped text.
        auto *more = new QPushButton(QStringLiteral("إضافة أسئلة أخرى لسنة ") + SeftaQuestionParts::leftToRight(year), card);
        more->setObjectName(QStringLiteral("addForYear"));
        connect(more, &QPushButton::clicked, this, [this, more, year] {
            // The year is preset and locked, while the exam is left empty and open.
            SeftaPageTask::run(this, more, [this, year]() -> QCoro::Task<> { co_await add(year, QString(), true, false); });
        });
        card->rows()->addWidget(more);
        m_list->addWidget(card);
    }
}

// Builds one period's card: a tappable top part, the school name and three buttons. The period is
// copied into each handler that needs it, so the handlers do not depend on the list draw() built
// it from.
QWidget *ExamTeacherQuestionSubjectPage::periodRow(const QJsonObject &period)
{
    QVBoxLayout *col = nullptr;
    QWidget *row = seftaCard(nullptr, &col, QStringLiteral("period"));
    row->setProperty("periodKey", text(period, "_comparisonKey"));
    auto *top = new QWidget(row);
    top->setObjectName(QStringLiteral("openPeriod"));
    auto *line = new QHBoxLayout(top);
    line->setContentsMargins(0, 0, 0, 0);
    // The row reads the selection only while it is built, which is why a changed m_selection needs
    // a draw() before the highlight is right.
    const bool selected = m_selection.contains(text(period, "_comparisonKey"));
    if (selected)
        SeftaLook::set(row, SeftaSheet()
            .rule(QStringLiteral("QWidget#period"), SeftaBox().border(SeftaTheme::info(), 2)
                .ground(SeftaTheme::colorScheme().surfaceVariant)));
    row->setProperty("selected", selected);
    auto *icon = new QLabel(top);
    icon->setPixmap(SeftaIcons::pixmap(selected ? SeftaIcon::Insights : SeftaIcon::Calendar, 20, SeftaTheme::info()));
    line->addWidget(icon);
    QLabel *label = seftaTextLabel(P::periodLabel(period), top, SeftaTextSize::field, QFont::Bold);
    // Caps the label at two lines plus 4 pixels: a line spacing of 20 gives 44.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 4);
    line->addWidget(label, 1);
    QLabel *chip = seftaTextLabel(QString::number(period.value(QStringLiteral("imageCount")).toInt()) + QStringLiteral(" صفحة"), top, SeftaTextSize::small,
                                  QFont::Bold);
    chip->setObjectName(QStringLiteral("pageCount"));
    line->addWidget(chip);
    col->addWidget(top);
    // The period's own school name wins; the course's stands in when the period has none.
    const QString school = text(period, "schoolName").isEmpty() ? text(m_course, "schoolName") : text(period, "schoolName");
    col->addWidget(seftaTextLabel(school, row, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    const QString subject = text(m_course, "subjectName");
    // The tap is bound to the top part, not to the whole card, so the buttons below keep their
    // clicks to themselves.
    SeftaQuestionParts::onTap(top, [this, period, subject] {
        SeftaRoutes::open(this, SeftaQuestionRoutes::archivePreview, {period, m_teacherName, subject});
    });
    auto *buttons = new QHBoxLayout;
    auto *addPages = new QPushButton(QStringLiteral("إضافة"), row);
    addPages->setObjectName(QStringLiteral("addPages"));
    auto *manage = new QPushButton(QStringLiteral("تعديل"), row);
    manage->setObjectName(QStringLiteral("managePages"));
    auto *remove = new QPushButton(QStringLiteral("حذف"), row);
    remove->setObjectName(QStringLiteral("deletePeriod"));
    SeftaLook::set(remove, SeftaBox().ink(SeftaTheme::danger()));
    buttons->addWidget(addPages);
    buttons->addWidget(manage);
    buttons->addWidget(remove);
    buttons->addStretch();
    col->addLayout(buttons);
    const QString year = text(period, "academicYear").trimmed(), exam = P::periodLabel(period);
    // Adding to an existing period presets year and exam and locks both, so the new pages are
    // meant for this same exam.
    connect(addPages, &QPushButton::clicked, this, [this, addPages, year, exam] {
        SeftaPageTask::run(this, addPages, [this, year, exam]() -> QCoro::Task<> { co_await add(year, exam, true, true); });
    });
    connect(manage, &QPushButton::clicked, this, [this, manage, period] {
        SeftaPageTask::run(this, manage, [this, period]() -> QCoro::Task<> { co_await managePages(period); });
    });
    connect(remove, &QPushButton::clicked, this, [this, remove, period] {
        SeftaPageTask::run(this, remove, [this, period]() -> QCoro::Task<> { co_await deletePeriod(period); });
    });
    return row;
}

// All three ways of adding end here and differ only in what is preset and locked. Teacher and
// course are fixed in each of them. The strings are taken by value because the coroutine outlives
// the click that started it.
QCoro::Task<> ExamTeacherQuestionSubjectPage::add(QString year, QString exam, bool yearLocked, bool examLocked)
{
    QPointer<ExamTeacherQuestionSubjectPage> guard(this);
    QuestionArchiveUploadSpec spec;
    spec.profile = m_profile;
    spec.schoolIds = m_schoolIds;
    // The dialog gets a list of just this teacher, matching fixedTeacher below.
    spec.teachers = QList<QJsonObject>() << m_teacher;
    spec.fixedTeacher = m_teacher;
    spec.fixedCourse = QuestionArchiveCourse::fromMap(m_course);
    spec.initialYear = year;
    spec.initialExam = exam;
    spec.yearLocked = yearLocked;
    spec.examLocked = examLocked;
    const bool saved = co_await QuestionArchiveUploadDialog::ask(this, spec);
    if (guard && saved)
        co_await refresh();
}

QCoro::Task<> ExamTeacherQuestionSubjectPage::openComparisonPicker()
{
    QPointer<ExamTeacherQuestionSubjectPage> guard(this);
    const QList<QJsonObject> periods = P::mergedPeriods(m_records);
    // With fewer than two periods there is nothing to compare, so a notice replaces the picker.
    if (periods.size() < 2) {
        SeftaQuestionParts::notice(this, QStringLiteral("تحتاج امتحانين محفوظين على الأقل حتى تستخدم المقارنة"));
        co_return;
    }
    const std::optional<QSet<QString>> chosen = co_await QuestionArchiveComparePicker::ask(this, periods, m_selection);
    // No value means the picker was left without an answer, and the earlier selection stays as it
    // was.
    if (!guard || !chosen)
        co_return;
    m_selection = *chosen;
    // Redraws instead of calling refresh(), which would clear the selection that was just made.
    draw();
}

// Turns the selected keys back into periods. The selection is an unordered set, so the order of
// the panels comes from the merged list and the stable sort: periods that rank equal by year keep
// their merged order.
void ExamTeacherQuestionSubjectPage::openCompare()
{
    QList<QJsonObject> chosen;
    for (const QJsonObject &p : P::mergedPeriods(m_records))
        if (m_selection.contains(text(p, "_comparisonKey")))
            chosen << p;
    std::stable_sort(chosen.begin(), chosen.end(), P::newerYearFirst);
    SeftaRoutes::open(this, SeftaQuestionRoutes::archiveCompare, {chosen});
}

// Edits the stored records behind a merged period, not the merged object. The page reloads only if
// the dialog reports a change.
QCoro::Task<> ExamTeacherQuestionSubjectPage::managePages(QJsonObject period)
{
    QPointer<ExamTeacherQuestionSubjectPage> guard(this);
    const QList<QJsonObject> sources = P::sourceRecordsForPeriod(m_records, period);
    const QString year = text(period, "academicYear");
    const QString label = P::periodLabel(period);
    const bool changed = co_await QuestionArchiveManageDialog::ask(this, year, label, sources);
    if (guard && changed)
        co_await refresh();
}

// Asks first, then deletes every stored record behind the period and reloads, which also drops the
// comparison selection.
QCoro::Task<> ExamTeacherQuestionSubjectPage::deletePeriod(QJsonObject period)
{
    QPointer<ExamTeacherQuestionSubjectPage> guard(this);
    // Collected before the question is asked, so a reload while the dialog is open cannot change
    // which records the answer applies to.
    const QList<QJsonObject> sources = P::sourceRecordsForPeriod(m_records, period);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الأسئلة");
    spec.message = QStringLiteral("سيتم حذف كل صفحات \"") + P::periodLabel(period) + QStringLiteral("\" للسنة ") + text(period, "academicYear")
                 + QStringLiteral(" من الأرشيف. هل تريد المتابعة؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.confirmIcon = SeftaIcon::Delete;
    spec.objectName = QStringLiteral("deletePeriodDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!guard || !yes)
        co_return;
    try {
        // Deletes one record after another; the first failure ends the loop and goes to the notice
        // below. The loop uses only locals, so the page need not be checked between deletes. A
        // record without an id is skipped, as there is nothing to address it by.
        for (const QJsonObject &r : sources) {
            const QString id = text(r, "_documentId").trimmed();
            if (!id.isEmpty())
                co_await ExamQuestionArchiveService::deleteDocument(id);
        }
    } catch (...) {
        if (guard)
            SeftaQuestionParts::notice(this, QStringLiteral("تعذر حذف الأسئلة: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // The deletes suspend, so the page may be gone by now; it is checked again before the notice
    // and the reload.
    if (!guard)
        co_return;
    SeftaQuestionParts::notice(this, QStringLiteral("تم حذف الأسئلة من الأرشيف"));
    co_await refresh();
}

#include "moc_exam_teacher_question_subject_page.cpp"
