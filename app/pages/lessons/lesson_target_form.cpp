/*
 * Runs the chain of school, grade, subject and sections for one teacher, with m_choice as the one
 * record that the pick slots write and the loaders read. A pick updates m_choice, emits its signal
 * and then restarts the loaders that depend on it. Grades arrive through a live subscription, the
 * other lists through coroutines that answer once per call. Subject and section loads carry a run
 * number, so an answer to an older choice is dropped. The ticked sections are held only by the
 * check boxes, not by m_choice.
 */
#include "widgets/lessons/lesson_feed_view.h"
#include "pages/lessons/lesson_target_form.h"

#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text, QWidget *parent) { return seftaTextLabel(text, parent, SeftaTextSize::body, QFont::DemiBold); }

} // namespace

LessonTargetForm::LessonTargetForm(QString teacherUid, Choice initial, QWidget *parent)
    : QWidget(parent), m_uid(std::move(teacherUid)), m_choice(std::move(initial))
{
    setObjectName(QStringLiteral("lessonTargets"));
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_progress = new LessonLoadingBar(this);
    // A range of 0 to 0 puts a Qt progress bar in its moving "busy" state, as no percentage is
    // known for these loads.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    m_progress->hide();
    column->addWidget(m_progress);

    column->addWidget(caption(QStringLiteral("المدرسة"), this));
    m_schools = new QComboBox(this);
    m_schools->setObjectName(QStringLiteral("school"));
    column->addWidget(m_schools);
    m_noSchool = seftaTextLabel(QStringLiteral("لا توجد مدرسة مرتبطة بحسابك بعد"), this, SeftaTextSize::body);
    m_noSchool->hide();
    column->addWidget(m_noSchool);
    m_reloadSchools = new QPushButton(QStringLiteral("إعادة تحميل المدارس"), this);
    m_reloadSchools->setObjectName(QStringLiteral("reloadSchools"));
    m_reloadSchools->setProperty("seftaVariant", QStringLiteral("outlined"));
    m_reloadSchools->hide();
    column->addWidget(m_reloadSchools);

    column->addWidget(caption(QStringLiteral("الصف"), this));
    m_grades = new QComboBox(this);
    m_grades->setObjectName(QStringLiteral("grade"));
    column->addWidget(m_grades);

    column->addWidget(caption(QStringLiteral("المادة"), this));
    m_subjects = new QComboBox(this);
    m_subjects->setObjectName(QStringLiteral("subject"));
    m_subjects->setPlaceholderText(QStringLiteral("اختر المادة المرتبطة بك"));
    column->addWidget(m_subjects);
    m_noSubject = seftaTextLabel(QStringLiteral("لا توجد مادة مرتبطة بك لهذا الصف والشعبة"), this, SeftaTextSize::body);
    m_noSubject->hide();
    column->addWidget(m_noSubject);

    m_sectionsHeading = caption(QStringLiteral("اختر الشعب المرتبطة بك"), this);
    column->addWidget(m_sectionsHeading);
    m_sectionColumn = new QVBoxLayout;
    column->addLayout(m_sectionColumn);
    m_sectionsNote = seftaTextLabel(QString(), this, SeftaTextSize::body);
    column->addWidget(m_sectionsNote);

    // QComboBox emits activated only when the user picks, not on setCurrentIndex, so refilling a
    // box does not start the chain. It also fires when the current item is picked again, which
    // clears the later choices just the same.
    connect(m_schools, qOverload<int>(&QComboBox::activated), this, &LessonTargetForm::pickSchool);
    connect(m_grades, qOverload<int>(&QComboBox::activated), this, &LessonTargetForm::pickGrade);
    connect(m_subjects, qOverload<int>(&QComboBox::activated), this, &LessonTargetForm::pickSubject);
    connect(m_reloadSchools, &QPushButton::clicked, this, [this] { loadSchools(); });
    // The loads come last because they touch the widgets built above. Each one checks m_choice
    // itself: with an empty initial choice only the schools are fetched, with a complete one all
    // four lists load side by side.
    loadSchools();
    watchGrades();
    loadSubjects();
    loadSections();
}

// Counts overlapping loads instead of keeping a flag. With four lists loading the count is 4, and
// the bar stays until the last one brings it back to 0, so each busy(1) needs exactly one
// busy(-1), also on failure or for a dropped answer.
void LessonTargetForm::busy(int delta)
{
    m_busy += delta;
    m_progress->setVisible(m_busy > 0);
}

QCoro::Task<> LessonTargetForm::loadSchools()
{
    QPointer<LessonTargetForm> self(this);
    m_reloadSchools->hide();
    busy(1);
    QList<LessonChoice> schools;
    bool failed = false;
    try {
        schools = co_await LessonTargets::teacherSchools();
    } catch (const std::exception &) {
        failed = true;
    }
    // The form may be destroyed during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    busy(-1);
    m_schoolList = schools;
    m_filling = true;
    m_schools->clear();
    for (const LessonChoice &s : schools)
        m_schools->addItem(s.name, s.id);
    // findData gives -1 for a school that is not in the list, which leaves the box without a
    // selection.
    m_schools->setCurrentIndex(m_schools->findData(m_choice.schoolId));
    m_filling = false;
    m_reloadSchools->setVisible(failed);
    m_schools->setVisible(!failed && !schools.isEmpty());
    m_noSchool->setVisible(!failed && schools.isEmpty());
    m_schools->setEnabled(schools.size() != 1);
    // A single school is picked for the teacher, but only if none was chosen before, since
    // pickSchool would wipe a restored grade and subject. The zero timer delays it to the event
    // loop, so schoolChanged is not emitted from inside the constructor, where the owner could not
    // have connected yet.
    if (schools.size() == 1 && m_choice.schoolId.isEmpty()) {
        QTimer::singleShot(0, this, [this] { pickSchool(0); });
    }
}

void LessonTargetForm::pickSchool(int index)
{
    if (m_filling || index < 0 || index >= m_schoolList.size())
        return;
    m_choice.schoolId = m_schoolList.at(index).id;
    m_choice.schoolName = m_schoolList.at(index).name;
    // The later choices are cleared before the signal goes out, so a slot that reads choice()
    // never sees the new school with the old grade.
    m_choice.gradeName.clear();
    m_choice.subjectId.clear();
    m_choice.subjectText.clear();
    m_schools->setCurrentIndex(index);
    emit schoolChanged();
    watchGrades();
    loadSubjects();
    loadSections();
}

void LessonTargetForm::watchGrades()
{
    m_gradesSub.cancel();
    // A cancelled subscription that has not delivered yet still holds one busy count, which is
    // given back here; otherwise the bar would never hide.
    if (m_gradesWaiting) {
        m_gradesWaiting = false;
        busy(-1);
    }
    m_grades->clear();
    m_grades->setEnabled(!m_choice.schoolId.isEmpty());
    if (m_choice.schoolId.isEmpty())
        return;
    busy(1);
    m_gradesWaiting = true;
    m_gradesSub = LessonTargets::gradesStream(m_choice.schoolId).listen(this, [this](const QList<QJsonObject> &rows) {
        // The stream can deliver many times, but busy(1) was called once, so only the first
        // delivery lowers the count.
        if (m_gradesWaiting) {
            m_gradesWaiting = false;
            busy(-1);
        }
        const QStringList names = LessonTargets::gradeNames(rows);
        m_filling = true;
        m_grades->clear();
        m_grades->addItems(names);
        // Each delivery rebuilds the box, so the selection is found again by name; a grade no
        // longer listed gives -1, an empty selection.
        m_grades->setCurrentIndex(names.indexOf(m_choice.gradeName));
        m_filling = false;
    });
}

void LessonTargetForm::pickGrade(int index)
{
    if (m_filling || index < 0)
        return;
    m_choice.gradeName = m_grades->itemText(index);
    m_choice.subjectId.clear();
    m_choice.subjectText.clear();
    emit gradeChanged();
    loadSubjects();
    loadSections();
}

QCoro::Task<> LessonTargetForm::loadSubjects()
{
    QPointer<LessonTargetForm> self(this);
    // Raised even when the form is not ready, so that clearing the grade also outdates a load
    // still under way.
    const int run = ++m_subjectsRun;
    m_subjects->clear();
    m_subjectList.clear();
    const bool ready = !m_choice.schoolId.isEmpty() && !m_choice.gradeName.isEmpty();
    m_subjects->setEnabled(ready);
    m_noSubject->hide();
    if (!ready)
        co_return;
    busy(1);
    QList<LessonChoice> subjects;
    try {
        subjects = co_await LessonTargets::teacherSubjects(m_uid, m_choice.schoolId, m_choice.gradeName);
    } catch (const std::exception &) {
        subjects.clear();
    }
    if (!self)
        co_return;
    // The count is lowered before the run check, because an outdated run raised it too. If grade A
    // is run 1 and grade B run 2, a late answer for A finds m_subjectsRun at 2 and leaves without
    // filling the box.
    busy(-1);
    if (run != m_subjectsRun)
        co_return;
    m_subjectList = subjects;
    m_filling = true;
    for (const LessonChoice &s : subjects)
        m_subjects->addItem(s.name, s.id);
    int current = -1;
    for (int i = 0; i < subjects.size(); ++i)
        if (subjects.at(i).id == m_choice.subjectId)
            current = i;
    m_subjects->setCurrentIndex(current);
    m_filling = false;
    m_subjects->setVisible(!subjects.isEmpty());
    m_noSubject->setVisible(subjects.isEmpty());
}

void LessonTargetForm::pickSubject(int index)
{
    if (m_filling || index < 0 || index >= m_subjectList.size())
        return;
    m_choice.subjectId = m_subjectList.at(index).id;
    m_choice.subjectText = m_subjectList.at(index).name;
    emit subjectChanged();
    loadSections();
}

QCoro::Task<> LessonTargetForm::loadSections()
{
    QPointer<LessonTargetForm> self(this);
    const int run = ++m_sectionsRun;
    // Ticks are read by section id before the boxes go, so they survive a change of subject. With
    // ids 1 and 3 ticked and a new subject offering 2 and 3, only 3 comes back ticked.
    const QStringList kept = [this] {
        QStringList out;
        for (QCheckBox *b : m_boxes)
            if (b->isChecked())
                out.append(b->property("sectionKey").toString());
        return out;
    }();
    seftaClearLayout(m_sectionColumn);
    m_boxes.clear();
    m_sectionList.clear();
    // Sections are looked up by the subject's text, not its id, so it is the text that must be
    // filled.
    const bool ready = !m_choice.schoolId.isEmpty() && !m_choice.gradeName.isEmpty() && !m_choice.subjectText.trimmed().isEmpty();
    m_sectionsHeading->setVisible(ready);
    m_sectionsNote->setVisible(false);
    if (!ready) {
        // Reported here too, since the earlier ticks are gone and the owner has to read sections()
        // again.
        emit sectionsChanged();
        co_return;
    }
    busy(1);
    QList<LessonChoice> sections;
    bool failed = false;
    try {
        sections = co_await LessonTargets::teacherSections(m_uid, m_choice.schoolId, m_choice.gradeName, m_choice.subjectText);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self)
        co_return;
    busy(-1);
    if (run != m_sectionsRun)
        co_return;
    m_sectionList = sections;
    for (const LessonChoice &s : sections) {
        auto *box = new QCheckBox(QStringLiteral("شعبة ") + s.name, this);
        box->setProperty("sectionKey", s.id);
        box->setProperty("sectionName", s.name);
        // Restored before toggled is connected, so the old ticks cause no signals of their own;
        // the single sectionsChanged at the end covers them all.
        box->setChecked(kept.contains(s.id));
        connect(box, &QCheckBox::toggled, this, [this] { emit sectionsChanged(); });
        m_sectionColumn->addWidget(box);
        m_boxes.append(box);
    }
    m_sectionsNote->setText(failed ? QStringLiteral("تعذر تحميل الشعب المرتبطة") : QStringLiteral("لا توجد شعب مرتبطة بهذه المادة والصف"));
    m_sectionsNote->setVisible(failed || sections.isEmpty());
    emit sectionsChanged();
}

// Built from the boxes at each call, so it is empty while a section load is running.
LessonSectionChoice LessonTargetForm::sections() const
{
    LessonSectionChoice out;
    for (QCheckBox *b : m_boxes)
        if (b->isChecked())
            out.append({b->property("sectionKey").toString(), b->property("sectionName").toString()});
    return out;
}

QStringList LessonTargetForm::offeredSections() const
{
    QStringList out;
    for (const LessonChoice &s : m_sectionList)
        out.append(s.name);
    return out;
}

// Goes through setChecked, so a real change emits sectionsChanged as a click would. A name that is
// not offered, or not loaded yet, changes nothing.
void LessonTargetForm::setSectionChecked(const QString &name, bool checked)
{
    for (QCheckBox *b : m_boxes)
        if (b->property("sectionName").toString() == name)
            b->setChecked(checked);
}

#include "moc_lesson_target_form.cpp"
