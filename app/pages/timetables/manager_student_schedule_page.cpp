#include "pages/timetables/manager_student_schedule_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "widgets/common/student_page_parts.h"
#include "pages/timetables/lesson_organizer_dialog.h"
#include "pages/timetables/timetable_page_parts.h"
#include "services/backend/stale_write.h"
#include "services/students/academic_grade_order.h"
#include "services/timetables/timetable_service.h"
#include "shell/routes/timetables_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_stale_notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using TimetableParts::restyle;
using TimetableParts::wrapped;

QComboBox *combo(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

} // namespace

ManagerStudentSchedulePage::ManagerStudentSchedulePage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("managerStudentSchedulePage"));
    m_tt.schoolId = m_schoolId;
    m_tt.schoolName = m_schoolName;
    m_tt.clearLessons();
    m_selectedDay = LessonTimes::schoolDays().first();
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("جدول الطلاب"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();

    // The three modes.
    auto *modes = new QHBoxLayout;
    const QList<QPair<QString, QString>> modeList{{QStringLiteral("weekly"), QStringLiteral("الجدول الأسبوعي")},
                                                 {QStringLiteral("exam"), QStringLiteral("جدول الامتحانات")},
                                                 {QStringLiteral("quiz"), QStringLiteral("الكوزات")}};
    for (const auto &[value, label] : modeList) {
        auto *b = new QPushButton(label);
        b->setObjectName(QStringLiteral("mode_") + value);
        connect(b, &QPushButton::clicked, this, [this, value = value] { setMode(value); });
        modes->addWidget(b, 1);
        m_modeButtons << b;
    }
    frame.column->addLayout(modes);

    // The exam and quiz timetables: a fresh editor panel each time one of those modes is chosen.
    m_otherModes = new QWidget;
    m_otherModes->setObjectName(QStringLiteral("examModes"));
    auto *otherModes = new QVBoxLayout(m_otherModes);
    otherModes->setContentsMargins(0, 0, 0, 0);
    m_otherModes->hide();
    frame.column->addWidget(m_otherModes);

    m_weekly = new QWidget;
    m_weekly->setObjectName(QStringLiteral("weeklyEditor"));
    auto *weekly = new QVBoxLayout(m_weekly);
    weekly->setContentsMargins(0, 0, 0, 0);
    weekly->setSpacing(12);
    frame.column->addWidget(m_weekly);

    // Header.
    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 44));
    auto *headerText = new QVBoxLayout;
    headerText->addWidget(wrapped(QStringLiteral("إعداد الجدول الأسبوعي"), SeftaTextSize::heading, QFont::Bold));
    headerText->addWidget(wrapped(m_schoolName));
    headerRow->addLayout(headerText, 1);
    weekly->addWidget(StudentPageParts::card(headerBox));

    // The lesson-times card.
    auto *timesBox = new QWidget;
    auto *timesRow = new QHBoxLayout(timesBox);
    timesRow->setContentsMargins(0, 0, 0, 0);
    m_timesIcon = new QLabel;
    m_timesIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Calendar, 28, scheme.primary));
    timesRow->addWidget(m_timesIcon, 0, Qt::AlignTop);
    auto *timesText = new QVBoxLayout;
    timesText->addWidget(wrapped(QStringLiteral("تنظيم أوقات الدروس"), SeftaTextSize::field, QFont::Bold));
    timesText->addWidget(wrapped(QStringLiteral("اختر عدد الدروس ووقت البداية والنهاية"), SeftaTextSize::body));
    timesRow->addLayout(timesText, 1);
    m_timesCard = StudentPageParts::card(timesBox, [this] { openLessonOrganizer(); });
    m_timesCard->setObjectName(QStringLiteral("lessonTimesCard"));
    weekly->addWidget(m_timesCard);
    m_timesStale = new SeftaStaleNotice;
    m_timesStale->setObjectName(QStringLiteral("lessonTimesStale"));
    connect(m_timesStale, &SeftaStaleNotice::reloadRequested, this, [this] { reloadLessonSettings(); });
    weekly->addWidget(m_timesStale);

    m_studentsState = wrapped(QString());
    m_studentsState->setObjectName(QStringLiteral("studentsState"));
    m_studentsState->setAlignment(Qt::AlignCenter);
    weekly->addWidget(m_studentsState);

    // Grade and section.
    weekly->addWidget(wrapped(QStringLiteral("الصف"), SeftaTextSize::text, QFont::Bold));
    m_gradeField = combo(QStringLiteral("gradeField"));
    connect(m_gradeField, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeField->itemData(i).toString()); });
    weekly->addWidget(m_gradeField);
    weekly->addWidget(wrapped(QStringLiteral("الشعبة"), SeftaTextSize::text, QFont::Bold));
    m_sectionField = combo(QStringLiteral("sectionField"));
    connect(m_sectionField, &QComboBox::activated, this, [this](int i) {
        chooseSection(m_sectionField->itemData(i).toString());
    });
    weekly->addWidget(m_sectionField);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("loadingBar"));
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(4);
    m_progress->setTextVisible(false);
    weekly->addWidget(m_progress);

    m_stale = new SeftaStaleNotice;
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { reloadSection(); });
    weekly->addWidget(m_stale);

    // The day editor.
    m_dayEditor = new QWidget;
    m_dayEditor->setObjectName(QStringLiteral("dayEditor"));
    auto *editor = new QVBoxLayout(m_dayEditor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(10);
    editor->addWidget(wrapped(QStringLiteral("اختر اليوم"), SeftaTextSize::text, QFont::Bold));
    auto *chips = new QGridLayout;
    for (int d = 0; d < 6; ++d) {
        auto *chip = new QPushButton(LessonTimes::schoolDays().at(d));
        chip->setObjectName(QStringLiteral("day%1").arg(d));
        connect(chip, &QPushButton::clicked, this, [this, d] { selectDay(d); });
        chips->addWidget(chip, d / 3, d % 3);
        m_dayChips << chip;
    }
    editor->addLayout(chips);
    m_rest = new QCheckBox;
    m_rest->setObjectName(QStringLiteral("restSwitch"));
    connect(m_rest, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_tt.isRestDay(m_selectedDay))
            return;
        m_tt.setRestDay(m_selectedDay, on);
        m_dirty = true;
        renderDay();
    });
    editor->addWidget(m_rest);
    auto *restHint = wrapped(QStringLiteral("عند تفعيله يظهر للطلاب يوم استراحة بدل المواد"), SeftaTextSize::small);
    restHint->setObjectName(QStringLiteral("restHint"));
    editor->addWidget(restHint);
    m_lessons = new QVBoxLayout;
    m_lessons->setSpacing(10);
    editor->addLayout(m_lessons);
    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Send, scheme.onPrimary), QStringLiteral("حفظ وإرسال للطلاب"));
    m_save->setObjectName(QStringLiteral("saveSchedule"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this, [this] { saveSchedule(); });
    editor->addWidget(m_save);
    weekly->addWidget(m_dayEditor);
    frame.column->addStretch(1);

    setMode(QStringLiteral("weekly"));
    renderLists();
    renderFlags();
    followStudents();
    loadLessonSettings();
}

void ManagerStudentSchedulePage::setMode(const QString &mode)
{
    const bool typeChanged = mode != m_mode || !m_examPanel;
    m_mode = mode;
    if (mode == QLatin1String("weekly")) {
        delete m_examPanel;
    } else if (typeChanged) {
        delete m_examPanel;
        m_examPanel = new ManagerExamSchedulePanel(m_schoolId, m_schoolName, mode);
        m_otherModes->layout()->addWidget(m_examPanel);
    }
    const QStringList values{QStringLiteral("weekly"), QStringLiteral("exam"), QStringLiteral("quiz")};
    for (int i = 0; i < m_modeButtons.size(); ++i)
        restyle(m_modeButtons.at(i), values.value(i) == mode);
    m_weekly->setVisible(mode == QLatin1String("weekly"));
    m_otherModes->setVisible(mode != QLatin1String("weekly"));
}

void ManagerStudentSchedulePage::followStudents()
{
    m_studentsSub = TimetableService::watchSchoolStudents(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_students = rows;
            m_hasStudents = true;
            renderLists();
            renderFlags();
            // The chosen section has no student left: the editor no longer stands for a section of the grade.
            if (!m_tt.gradeName.isEmpty() && m_loadGeneration > 0 && m_sectionField->currentIndex() < 0)
                m_stale->showText(sectionGoneText);
        },
        [this](const std::exception_ptr &e) {
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل الطلاب: ") + seftaErrorMessage(e));
        });
}

void ManagerStudentSchedulePage::followTimetable()
{
    m_liveDoc.reset();
    m_liveSeen = false;
    const QString school = m_schoolId, grade = m_tt.gradeName, section = m_tt.sectionId;
    m_timetableSub = TimetableService::watchClassTimetables(school, grade).listen(
        this,
        [this, school, grade, section](const QList<QJsonObject> &rows) {
            if (grade != m_tt.gradeName || section != m_tt.sectionId)
                return;
            m_liveDoc = WeeklyTimetable::find(rows, school, grade, section);
            m_liveSeen = true;
            judgeLive();
        },
        [this](const std::exception_ptr &e) {
            SeftaMessageBar::show(this, QStringLiteral("تعذر متابعة تغييرات الجدول: ") + seftaErrorMessage(e));
        });
}

// Judged on the live list's answers only, which come in the order of the changes: judged right after a read or a
// save, an answer still on its way would pass for another person's change.
void ManagerStudentSchedulePage::judgeLive()
{
    if (!m_liveSeen || m_loading || m_saving || m_loadGeneration == 0)
        return;
    const std::optional<QJsonObject> live =
        m_liveDoc ? std::optional<QJsonObject>(WeeklyTimetable::weekOf(*m_liveDoc)) : std::nullopt;
    if (live == m_tt.readWeek)
        return;
    if (m_dirty) {
        m_stale->showText(m_liveDoc ? staleText : goneText);
        return;
    }
    // Nothing of this editor's own is lost: it shows the stored week as it is now.
    m_tt.clearLessons();
    if (m_liveDoc)
        m_tt.applyDocument(*m_liveDoc, m_choices);
    m_stale->dismiss();
    renderDay();
    SeftaMessageBar::show(this, liveText);
}

QCoro::Task<> ManagerStudentSchedulePage::reloadSection()
{
    if (m_saving || m_tt.gradeName.isEmpty() || m_loadGeneration == 0)
        co_return;
    if (m_sectionField->currentIndex() < 0) {
        // The section went: the choice is made again.
        m_stale->dismiss();
        chooseGrade(m_tt.gradeName);
        co_return;
    }
    co_await loadSchedule();
}

void ManagerStudentSchedulePage::renderLists()
{
    QSet<QString> seen;
    m_grades.clear();
    for (const QJsonObject &s : m_students) {
        const QString g = json::text(s.value(QStringLiteral("gradeName"))).trimmed();
        if (!g.isEmpty() && !seen.contains(g)) {
            seen.insert(g);
            m_grades << g;
        }
    }
    std::sort(m_grades.begin(), m_grades.end(),
              [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    m_sections.clear();
    if (!m_tt.gradeName.isEmpty()) {
        QStringList order;
        QHash<QString, QString> labels;
        for (const QJsonObject &s : m_students) {
            if (json::text(s.value(QStringLiteral("gradeName"))) != m_tt.gradeName)
                continue;
            const QString id = json::text(s.value(QStringLiteral("sectionId")));
            if (!labels.contains(id))
                order << id;
            const QString name = json::text(s.value(QStringLiteral("sectionName"))).trimmed();
            labels.insert(id, name.isEmpty() ? WeeklyTimetable::noSectionLabel : name);
        }
        for (const QString &id : order)
            m_sections.append({id, labels.value(id)});
    }
    const QSignalBlocker b1(m_gradeField), b2(m_sectionField);
    m_gradeField->clear();
    m_gradeField->setPlaceholderText(QStringLiteral("الصف"));
    for (const QString &g : m_grades)
        m_gradeField->addItem(g, g);
    m_gradeField->setCurrentIndex(int(m_grades.indexOf(m_tt.gradeName)));
    m_sectionField->clear();
    m_sectionField->setPlaceholderText(QStringLiteral("الشعبة"));
    int current = -1;
    for (int i = 0; i < m_sections.size(); ++i) {
        m_sectionField->addItem(m_sections.at(i).second, m_sections.at(i).first);
        if (!m_tt.gradeName.isEmpty() && m_loadGeneration > 0 && m_sections.at(i).first == m_tt.sectionId)
            current = i;
    }
    m_sectionField->setCurrentIndex(current);
    m_sectionField->setEnabled(!m_tt.gradeName.isEmpty());
}

void ManagerStudentSchedulePage::renderFlags()
{
    const bool sectionChosen = !m_tt.gradeName.isEmpty() && m_loadGeneration > 0 && m_sectionField->currentIndex() >= 0;
    m_studentsState->setVisible(!m_hasStudents || m_grades.isEmpty());
    m_studentsState->setText(!m_hasStudents ? QStringLiteral("جاري تحميل الطلاب...")
                                            : QStringLiteral("لا يوجد طلاب في هذه المدرسة بعد."));
    m_gradeField->setVisible(m_hasStudents);
    m_sectionField->setVisible(m_hasStudents);
    m_progress->setVisible(m_loading);
    m_dayEditor->setVisible(sectionChosen && !m_loading);
    m_timesCard->setEnabled(!m_loadingSettings);
    m_timesIcon->setPixmap(SeftaIcons::pixmap(m_loadingSettings ? SeftaIcon::Refresh : SeftaIcon::Calendar, 28,
                                              SeftaTheme::colorScheme().primary));
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ وإرسال للطلاب"));
}

QCoro::Task<> ManagerStudentSchedulePage::loadLessonSettings()
{
    QPointer<ManagerStudentSchedulePage> self(this);
    QString error;
    std::optional<QJsonObject> doc;
    bool read = false;
    try {
        doc = co_await TimetableService::loadSettings(m_schoolId);
        read = true;
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (read) {
        m_tt.times = LessonTimes::readSettings(doc, m_tt.times);
        m_readLessons = TimetableService::readLessons(doc);
        m_lessonsRead = true;
    } else
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل تنظيم الدروس: ") + error);
    m_loadingSettings = false;
    renderFlags();
    renderDay();
}

void ManagerStudentSchedulePage::showError(const QString &message)
{
    SeftaMessageBar::show(this, message);
}

QCoro::Task<> ManagerStudentSchedulePage::reloadLessonSettings()
{
    if (m_loadingSettings)
        co_return;
    QPointer<ManagerStudentSchedulePage> self(this);
    m_loadingSettings = true;
    m_lessonsRead = false;
    renderFlags();
    co_await loadLessonSettings();
    if (!self || !m_lessonsRead)
        co_return;
    m_timesStale->dismiss();
    renderDay();
    // The organizer opens again with the times the refused save held, to be saved over the times read now.
    if (const std::optional<LessonTimeSet> typed = std::exchange(m_refusedTimes, std::nullopt))
        co_await organizeLessons(*typed);
}

QCoro::Task<> ManagerStudentSchedulePage::openLessonOrganizer()
{
    if (m_loadingSettings)
        co_return;
    const LessonTimeSet shown = m_tt.times;
    co_await organizeLessons(shown);
}

QCoro::Task<> ManagerStudentSchedulePage::organizeLessons(LessonTimeSet shown)
{
    QPointer<ManagerStudentSchedulePage> self(this);
    SeftaModal *modal = LessonOrganizerDialog::open(this, shown);
    const QVariant result = co_await modal->waitForResult();
    if (!self)
        co_return;
    const std::optional<LessonOrganizerDialog::Choice> choice = LessonOrganizerDialog::choiceOf(result);
    if (!choice)
        co_return;
    const auto checked = LessonTimes::validateOrganizer(choice->count, choice->starts, choice->ends);
    if (const QString *reason = std::get_if<QString>(&checked)) {
        showError(*reason);
        co_return;
    }
    const LessonTimeSet times = std::get<LessonTimeSet>(checked);
    const QJsonValue readLessons = m_readLessons;
    try {
        co_await TimetableService::saveSettings(m_schoolId, times, readLessons);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString message = seftaErrorMessage(error);
        if (!self)
            co_return;
        if (seftaStaleWrite(error)) {
            // Another manager saved the times since this page read them: nothing was stored; the choice is kept for
            // the organizer that the band's reload opens again.
            m_refusedTimes = times;
            m_timesStale->showText(message);
        } else {
            showError(QStringLiteral("تعذر حفظ تنظيم الدروس: ") + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    m_tt.times = times;
    m_readLessons = LessonTimes::settingsLessons(times);
    m_refusedTimes.reset();
    m_timesStale->dismiss();
    renderDay();
    SeftaMessageBar::show(this, QStringLiteral("تم حفظ تنظيم الدروس للمدرسة"));
}

void ManagerStudentSchedulePage::chooseGrade(const QString &grade)
{
    m_tt.gradeName = grade;
    m_tt.sectionId.clear();
    m_tt.sectionLabel.clear();
    m_tt.clearLessons();
    m_choices.clear();
    m_loadGeneration = 0;
    m_timetableSub.cancel();
    m_liveDoc.reset();
    m_liveSeen = false;
    m_dirty = false;
    m_stale->dismiss();
    renderLists();
    renderFlags();
}

QCoro::Task<> ManagerStudentSchedulePage::chooseSection(const QString &sectionId)
{
    QPointer<ManagerStudentSchedulePage> self(this);
    QString label;
    for (const auto &s : m_sections)
        if (s.first == sectionId)
            label = s.second;
    m_tt.sectionId = sectionId;
    m_tt.sectionLabel = label;
    m_tt.assignments.clear();
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_dirty = false;
    m_stale->dismiss();
    renderLists();
    renderFlags();
    followTimetable();
    co_await loadAssignmentChoices();
    if (!self || generation != m_loadGeneration)
        co_return;
    co_await loadSchedule();
}

QCoro::Task<> ManagerStudentSchedulePage::loadAssignmentChoices()
{
    QPointer<ManagerStudentSchedulePage> self(this);
    if (m_tt.gradeName.isEmpty()) {
        m_choices.clear();
        co_return;
    }
    const QString grade = m_tt.gradeName, section = m_tt.sectionId, label = m_tt.sectionLabel;
    try {
        const QList<QJsonObject> teachers = co_await TimetableService::schoolTeachers(m_schoolId);
        if (!self)
            co_return;
        m_choices = ScheduleChoices::gather(teachers, m_schoolId, grade, section, label);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل المدرسين: ") + message);
    }
}

QCoro::Task<> ManagerStudentSchedulePage::loadSchedule()
{
    QPointer<ManagerStudentSchedulePage> self(this);
    if (m_tt.gradeName.isEmpty())
        co_return;
    const quint64 generation = m_loadGeneration;
    m_loading = true;
    m_tt.clearLessons();
    renderFlags();
    try {
        const QList<QJsonObject> docs = co_await TimetableService::schoolTimetables(m_schoolId);
        // A later choice of section overtook this load: its own load fills the editor.
        if (!self || generation != m_loadGeneration)
            co_return;
        if (const auto doc = WeeklyTimetable::find(docs, m_schoolId, m_tt.gradeName, m_tt.sectionId))
            m_tt.applyDocument(*doc, m_choices);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (!self || generation != m_loadGeneration)
            co_return;
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل الجدول: ") + message);
    }
    m_loading = false;
    m_dirty = false;
    m_stale->dismiss();
    renderFlags();
    renderDay();
}

void ManagerStudentSchedulePage::selectDay(int day)
{
    m_selectedDay = LessonTimes::schoolDays().value(day, LessonTimes::schoolDays().first());
    renderDay();
}

QComboBox *ManagerStudentSchedulePage::lessonField(int index) const
{
    const int at = int(m_lessonIndexes.indexOf(index));
    return at < 0 ? nullptr : m_lessonFields.value(at);
}

QPushButton *ManagerStudentSchedulePage::undoButton(int index) const
{
    const int at = int(m_lessonIndexes.indexOf(index));
    return at < 0 ? nullptr : m_undoButtons.value(at);
}

void ManagerStudentSchedulePage::chooseLesson(int index, const QString &value)
{
    if (m_tt.isRestDay(m_selectedDay))
        return;
    if (value == clearValue) {
        m_tt.clearSlot(m_selectedDay, index);
    } else {
        for (const ScheduleAssignmentChoice &c : m_choices)
            if (c.id() == value)
                m_tt.setSlot(m_selectedDay, index, c);
    }
    m_dirty = true;
    renderDay();
}

void ManagerStudentSchedulePage::renderDay()
{
    const int dayIndex = LessonTimes::dayOrder(m_selectedDay);
    for (int d = 0; d < m_dayChips.size(); ++d)
        restyle(m_dayChips.at(d), d == dayIndex);
    const bool rest = m_tt.isRestDay(m_selectedDay);
    {
        const QSignalBlocker block(m_rest);
        m_rest->setText(m_selectedDay + QStringLiteral(" يوم استراحة للشعبة"));
        m_rest->setChecked(rest);
    }
    while (QLayoutItem *item = m_lessons->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_lessonFields.clear();
    m_undoButtons.clear();
    m_lessonIndexes = LessonTimes::activeLessonIndexes(m_tt.times);
    for (int i : m_lessonIndexes) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("lesson%1").arg(i));
        auto *box = new QVBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto *label = wrapped(QString::number(i + 1) + QStringLiteral(". ") + LessonTimes::lessonName(i) +
                                  QStringLiteral(" - ") + LessonTimes::timeLabel(m_tt.times, i),
                              SeftaTextSize::body, QFont::Bold);
        box->addWidget(label);
        auto *line = new QHBoxLayout;
        QComboBox *field = combo(QStringLiteral("lessonField%1").arg(i));
        field->setPlaceholderText(m_choices.isEmpty() ? QStringLiteral("لا توجد مادة مرتبطة بمدرس لهذه الشعبة")
                                                      : QStringLiteral("اختر المادة والمدرس"));
        field->addItem(QStringLiteral("تراجع — حصة فارغة"), clearValue);
        const auto assigned = m_tt.assignment(m_selectedDay, i);
        int current = -1;
        for (const ScheduleAssignmentChoice &c : m_choices) {
            field->addItem(c.label(), c.id());
            if (assigned && assigned->id() == c.id())
                current = field->count() - 1;
        }
        field->setCurrentIndex(current);
        field->setEnabled(!rest);
        // The caption stands above the drop-down's own line: readers hear the lesson and its time as its name.
        const QString lesson = LessonTimes::lessonName(i) + QStringLiteral(" - ") + LessonTimes::timeLabel(m_tt.times, i);
        field->setAccessibleName(lesson);
        connect(field, &QComboBox::activated, this, [this, i, field](int at) {
            chooseLesson(i, field->itemData(at).toString());
        });
        line->addWidget(field, 1);
        QPushButton *undo = nullptr;
        if (assigned || !m_tt.dayText(m_selectedDay, i).trimmed().isEmpty()) {
            undo = new QPushButton(QStringLiteral("تراجع"));
            undo->setObjectName(QStringLiteral("undo%1").arg(i));
            undo->setAccessibleName(QStringLiteral("تراجع - ") + LessonTimes::lessonName(i));
            undo->setProperty("seftaVariant", QStringLiteral("text"));
            undo->setEnabled(!m_saving && !rest);
            connect(undo, &QPushButton::clicked, this, [this, i] { chooseLesson(i, clearValue); });
            line->addWidget(undo);
        }
        box->addLayout(line);
        m_lessons->addWidget(row);
        m_lessonFields << field;
        m_undoButtons << undo;
    }
}

QCoro::Task<> ManagerStudentSchedulePage::saveSchedule()
{
    if (m_saving || m_loading)
        co_return;
    if (m_tt.gradeName.isEmpty() || m_loadGeneration == 0) {
        SeftaMessageBar::show(this, QStringLiteral("اختر الصف والشعبة أولاً"));
        co_return;
    }
    if (LessonTimes::activeLessonIndexes(m_tt.times).isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("نظّم أوقات الدروس أولاً"));
        co_return;
    }
    QPointer<ManagerStudentSchedulePage> self(this);
    m_saving = true;
    renderFlags();
    renderDay();
    const WeeklyTimetable snapshot = m_tt;
    TimetableSaveResult saved;
    try {
        saved = co_await TimetableService::save(snapshot);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString message = seftaErrorMessage(error);
        if (!self)
            co_return;
        // Refused because the section's week changed or went since it was read: nothing was stored; the notice
        // offers to read it again.
        if (seftaStaleWrite(error)) {
            m_stale->showText(message);
            showError(message);
        } else {
            showError(QStringLiteral("تعذر حفظ الجدول: ") + message);
        }
        m_saving = false;
        renderFlags();
        renderDay();
        co_return;
    }
    // The push runs on its own; the save does not wait for it and is not failed by it.
    TimetableService::notifyStudents(snapshot.schoolId, snapshot.gradeName, snapshot.sectionId);
    if (!self)
        co_return;
    m_tt.documentId = saved.scheduleId;
    // What was saved is now the week this editor stands on.
    if (snapshot.gradeName == m_tt.gradeName && snapshot.sectionId == m_tt.sectionId) {
        m_tt.readWeek = WeeklyTimetable::weekOf(snapshot.documentData());
        m_dirty = false;
        m_stale->dismiss();
    }
    SeftaMessageBar::show(this, QStringLiteral("تم حفظ جدول الشعبة؛ يجري إرسال الإشعار للطلاب"));
    try {
        const SeftaTimetableRoutes::PreviewArgs args{snapshot.schoolId, snapshot.gradeName, snapshot.sectionId};
        co_await SeftaRoutes::push(this, SeftaTimetableRoutes::preview, args);
    } catch (...) {
        // The timetable is saved: a preview that cannot open is said as such, not as a failed save.
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تم حفظ الجدول، وتعذر فتح المعاينة: ") + message);
    }
    if (!self)
        co_return;
    m_saving = false;
    renderFlags();
    renderDay();
}

#include "moc_manager_student_schedule_page.cpp"
