/*
 * Shows a page that links a teacher to a school, grade, subject and section, and lists the links
 * the teacher has, each with a delete button. A choice flows downward: the school decides which
 * grade rows are read into m_grades, the grade and subject lists are both filled from those rows,
 * and the sections are then read from the store. Refilling one list refills those below it, so a
 * lower choice does not outlive the one it depends on. A school id handed to the constructor locks
 * the page to that school; otherwise a live school list offers the choice. Reads and writes are
 * coroutines that check a QPointer to the page after waiting, because the page may close
 * meanwhile. The record that comes back from linking or unlinking replaces m_current.
 */
#include "pages/teachers/link_teacher_assignment_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/academic_grade_order.h"
#include "services/teachers/teacher_accounts_service.h"
#include "services/teachers/teacher_cards.h"
#include "services/teachers/teacher_timetable_fill.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include "widgets/common/sefta_layout_kit.h"
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The label is made without a parent; the layout it is added to gives it one.
QLabel *wrapped(const QString &text, int size = SeftaTextSize::text, QFont::Weight weight = QFont::Normal)
{
    return seftaTextLabel(text, nullptr, size, weight);
}

// Callers take an empty string as "no value", and trim first where spaces must not count as
// content.
QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A value that is absent or not a whole number counts as 9999, so unnumbered rows come after the
// usual small numbers: "2", "" and "1" sort as 1, 2, 9999.
int sortOrder(const QJsonObject &o)
{
    bool ok = false;
    const int n = field(o, "sortOrder").trimmed().toInt(&ok);
    return ok ? n : 9999;
}

// A grade row counts as a header when it is flagged or when its subject is blank, so a row with
// only a name is a header even without the flag. A flag that is not a JSON boolean reads as false.
bool isHeader(const QJsonObject &o)
{
    return o.value(QStringLiteral("isGradeHeader")).toBool(false) || field(o, "subject").trimmed().isEmpty();
}

// The width hint comes from a minimum of 8 characters instead of the longest item, so a long
// school or subject name does not widen the page.
QComboBox *combo(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
    return c;
}

} // namespace

// Passes an empty school id, which selects the mode with a school list. With no teacher data
// either, the name label shows the fallback word until load() has the stored record.
LinkTeacherAssignmentPage::LinkTeacherAssignmentPage(QString teacherId, QWidget *parent)
    : LinkTeacherAssignmentPage(std::move(teacherId), QJsonObject(), QString(), QString(), parent)
{
}

// Builds the widgets, then starts the reads. m_schoolChoice and m_schoolState are created only
// when the page is not locked, so code that touches them must run only in that mode, as
// followSchools() and chooseSchool() do.
LinkTeacherAssignmentPage::LinkTeacherAssignmentPage(QString teacherId, QJsonObject teacherData, QString schoolId,
                                                     QString schoolName, QWidget *parent)
    : QWidget(parent), m_teacherId(std::move(teacherId)), m_teacher(std::move(teacherData)), m_schoolId(std::move(schoolId)),
      m_schoolName(std::move(schoolName))
{
    // An id of spaces only counts as no school. The name is then dropped too, so that a name
    // without an id cannot stay behind.
    m_locked = !m_schoolId.trimmed().isEmpty();
    if (!m_locked) {
        m_schoolId.clear();
        m_schoolName.clear();
    }
    setObjectName(QStringLiteral("linkTeacherAssignmentPage"));
    setLayoutDirection(Qt::RightToLeft);
    // These handed-in links are what the list falls back on if the stored record cannot be read.
    m_current = TeacherCards::readAssignments(m_teacher.value(QStringLiteral("assignments")));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("ربط المدرس"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();

    auto *headBox = new QWidget;
    auto *head = new QHBoxLayout(headBox);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(new SeftaIconBadge(SeftaIcon::Link, scheme.primary, 40));
    auto *headTexts = new QVBoxLayout;
    headTexts->addWidget(wrapped(QStringLiteral("ربط مدرس بمدرسة / مادة"), SeftaTextSize::heading, QFont::Bold));
    m_nameLabel = wrapped(teacherName(), SeftaTextSize::text);
    m_nameLabel->setObjectName(QStringLiteral("teacherName"));
    headTexts->addWidget(m_nameLabel);
    head->addLayout(headTexts, 1);
    frame.column->addWidget(StudentPageParts::card(headBox));

    auto *note = wrapped(QStringLiteral("اختر المدرسة ثم الصف ثم المادة ثم الشعبة. بعد الحفظ سيظهر المدرس داخل صفحة المدرسين عند المدير."), SeftaTextSize::body);
    const SeftaStatusColors warn = SeftaTheme::status(SeftaStatus::Warning);
    SeftaLook::set(note, SeftaBox().ground(warn.container).ink(warn.onContainer).radius(SeftaRadius::chip).padding(8));
    frame.column->addWidget(note);

    if (m_locked) {
        auto *schoolBox = new QWidget;
        auto *school = new QHBoxLayout(schoolBox);
        school->setContentsMargins(0, 0, 0, 0);
        school->addWidget(new SeftaIconBadge(SeftaIcon::School, scheme.primary, 32));
        auto *schoolTexts = new QVBoxLayout;
        schoolTexts->addWidget(wrapped(m_schoolName.isEmpty() ? QStringLiteral("المدرسة الحالية") : m_schoolName, SeftaTextSize::field, QFont::Bold));
        schoolTexts->addWidget(wrapped(QStringLiteral("الربط محصور بهذه المدرسة"), SeftaTextSize::small));
        school->addLayout(schoolTexts, 1);
        frame.column->addWidget(StudentPageParts::card(schoolBox));
    } else {
        frame.column->addWidget(wrapped(QStringLiteral("المدرسة"), SeftaTextSize::body, QFont::Bold));
        m_schoolChoice = combo(QStringLiteral("school"));
        // Stays disabled until followSchools() delivers at least one school.
        m_schoolChoice->setEnabled(false);
        frame.column->addWidget(m_schoolChoice);
        m_schoolState = wrapped(QStringLiteral("جاري تحميل المدارس..."), SeftaTextSize::body);
        m_schoolState->setObjectName(QStringLiteral("schoolState"));
        frame.column->addWidget(m_schoolState);
        connect(m_schoolChoice, &QComboBox::currentIndexChanged, this, [this] { chooseSchool(); });
    }

    frame.column->addWidget(wrapped(QStringLiteral("الصف"), SeftaTextSize::body, QFont::Bold));
    m_grade = combo(QStringLiteral("grade"));
    frame.column->addWidget(m_grade);
    frame.column->addWidget(wrapped(QStringLiteral("المادة"), SeftaTextSize::body, QFont::Bold));
    m_subject = combo(QStringLiteral("subject"));
    frame.column->addWidget(m_subject);
    frame.column->addWidget(wrapped(QStringLiteral("الشعبة"), SeftaTextSize::body, QFont::Bold));
    m_section = combo(QStringLiteral("section"));
    frame.column->addWidget(m_section);
    m_sectionNote = wrapped(QString(), SeftaTextSize::body);
    m_sectionNote->setObjectName(QStringLiteral("sectionNote"));
    m_sectionNote->hide();
    frame.column->addWidget(m_sectionNote);
    connect(m_grade, &QComboBox::currentIndexChanged, this, [this] { fillSubjects(); });
    // Each change of subject runs fillSections() again as a page task, since it has to wait for
    // the store.
    connect(m_subject, &QComboBox::currentIndexChanged, this, [this] { SeftaPageTask::run(this, nullptr, [this]() { return fillSections(); }, QStringLiteral("خطأ في تحميل الشعب:\n")); });

    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, scheme.onPrimary), QStringLiteral("حفظ الربط"));
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    m_save->setMinimumHeight(54);
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_save->setText(QStringLiteral("جاري الحفظ..."));
        // The button text is put back on both ways out, success and error, and the error is thrown
        // on so that the task runner receives it. The check of self is needed because a successful
        // save can pop this page.
        SeftaPageTask::run(this, m_save, [this]() -> QCoro::Task<> {
            QPointer<LinkTeacherAssignmentPage> self(this);
            try {
                co_await saveAssignment();
            } catch (...) {
                if (self)
                    m_save->setText(QStringLiteral("حفظ الربط"));
                throw;
            }
            if (self)
                m_save->setText(QStringLiteral("حفظ الربط"));
        }, QStringLiteral("حدث خطأ أثناء الربط: "));
    });
    frame.column->addWidget(m_save);

    // The current links get a box of their own, so renderCurrent() can clear that layout without
    // touching the form above it.
    auto *currentBox = new QWidget;
    m_currentList = new QVBoxLayout(currentBox);
    m_currentList->setContentsMargins(0, 8, 0, 0);
    frame.column->addWidget(currentBox);
    frame.column->addStretch(1);
    renderCurrent();
    // A locked page does not fill the grade list here: its school is set while m_grades is still
    // empty, so the first entry would say that the school has no grades. Its lists are filled once
    // loadGrades() has answered.
    if (!m_locked) {
        fillGrades();
        followSchools();
    }
    // The error prefix speaks of grades because load() handles a failed teacher read itself; what
    // can still escape from it is a failure of loadGrades().
    SeftaPageTask::run(this, nullptr, [this]() { return load(); }, QStringLiteral("خطأ في تحميل الصفوف:\n"));
}

// Listens to the school collection and rebuilds the whole list on each delivery, keeping the
// choice by document id and not by position, since a new or renamed school can shift the rows.
void LinkTeacherAssignmentPage::followSchools()
{
    m_schoolsSub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"))
                       .listen(
                           this,
                           [this](const QList<QJsonObject> &rows) {
                               QList<QJsonObject> schools = rows;
                               std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
                                   return field(a, "name") < field(b, "name");
                               });
                               const QString chosen = m_schoolId;
                               {
                                   // Without the blocker, clear() would signal an index change,
                                   // chooseSchool() would run in the middle of the rebuild, and
                                   // the chosen school and its grades would be lost.
                                   const QSignalBlocker block(m_schoolChoice);
                                   m_schoolChoice->clear();
                                   m_schoolChoice->addItem(QStringLiteral("اختر المدرسة"));
                                   for (const QJsonObject &sc : schools) {
                                       const QString name = field(sc, "name");
                                       m_schoolChoice->addItem(name.isEmpty() ? QStringLiteral("مدرسة بدون اسم") : name, field(sc, "_documentId"));
                                   }
                                   // findData() gives -1 for an id that is no longer listed, and
                                   // max(0, -1) then selects the prompt at index 0.
                                   const int at = chosen.isEmpty() ? 0 : m_schoolChoice->findData(chosen);
                                   m_schoolChoice->setCurrentIndex(std::max(0, at));
                                   m_schoolChoice->setEnabled(!schools.isEmpty());
                               }
                               // The same label first held the loading text and may hold an error
                               // from an earlier delivery; both are replaced here, and the label
                               // is hidden once there are schools.
                               m_schoolState->setVisible(schools.isEmpty());
                               m_schoolState->setText(QStringLiteral("لا توجد مدارس حالياً"));
                               // A chosen school that is gone clears what depended on it.
                               if (!chosen.isEmpty() && m_schoolChoice->currentData().toString() != chosen)
                                   chooseSchool();
                           },
                           [this](const std::exception_ptr &e) {
                               // The list keeps the entries it already has; only the line below it
                               // changes.
                               m_schoolState->setText(QStringLiteral("خطأ في تحميل المدارس:\n") + seftaErrorMessage(e));
                               m_schoolState->show();
                           });
}

// Takes the id and name from the list and restarts everything below. The prompt entry carries no
// data, so choosing it gives an empty id, and its text must not be taken for a school name.
void LinkTeacherAssignmentPage::chooseSchool()
{
    m_schoolId = m_schoolChoice->currentData().toString();
    m_schoolName = m_schoolId.isEmpty() ? QString() : m_schoolChoice->currentText();
    // Emptied before the refill, so that the grades of the previous school are not offered while
    // the new ones are being read.
    m_grades.clear();
    fillGrades();
    if (!m_schoolId.isEmpty())
        SeftaPageTask::run(this, nullptr, [this]() { return loadGrades(); }, QStringLiteral("خطأ في تحميل الصفوف:\n"));
}

// Reads the grade rows of the current school into m_grades and refills the lists from them.
// chooseSchool() starts it on an open page, load() on a locked one.
QCoro::Task<> LinkTeacherAssignmentPage::loadGrades()
{
    QPointer<LinkTeacherAssignmentPage> self(this);
    // The number tells apart two reads of the same school. Choosing A, then B, then A again starts
    // reads 1, 2 and 3; a late answer to read 1 matches the school but not the number, and is
    // dropped.
    const int generation = ++m_gradesGeneration;
    const QString school = m_schoolId;
    const QJsonObject equals{{QStringLiteral("schoolId"), school}};
    const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(QStringLiteral("grades"), equals);
    // A page gone, or another school chosen meanwhile, keeps what it has.
    if (!self || generation != m_gradesGeneration || school != m_schoolId)
        co_return;
    m_grades = grades;
    fillGrades();
}

// Presence decides, not content: a fullName that is there but empty still wins over name. The
// fallback word is used when both are absent or null.
QString LinkTeacherAssignmentPage::teacherName() const
{
    const QJsonValue full = m_teacher.value(QStringLiteral("fullName")), plain = m_teacher.value(QStringLiteral("name"));
    if (!full.isUndefined() && !full.isNull())
        return json::text(full);
    if (!plain.isUndefined() && !plain.isNull())
        return json::text(plain);
    return QStringLiteral("مدرس");
}

// Replaces the handed-in teacher data with the stored record, then draws the list. A failed read
// is reported and does not stop the rest, so a locked page still gets its grades.
QCoro::Task<> LinkTeacherAssignmentPage::load()
{
    QPointer<LinkTeacherAssignmentPage> self(this);
    try {
        const std::optional<QJsonObject> stored = co_await TeacherAccountsService::teacherRecord(m_teacherId);
        if (!self)
            co_return;
        // When no record is stored, the name and links handed to the constructor stay in place.
        if (stored) {
            m_teacher = *stored;
            m_current = TeacherCards::readAssignments(stored->value(QStringLiteral("assignments")));
        }
    } catch (...) {
        // The bindings handed in stay (the save reads the stored record on the server anyway); the reason is shown.
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر قراءة بيانات المدرس: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    // Set after a failed read as well; otherwise renderCurrent() would go on showing the loading
    // line instead of the handed-in links.
    m_loaded = true;
    m_nameLabel->setText(teacherName());
    renderCurrent();
    if (m_locked)
        co_await loadGrades();
}

// Several grade rows share one name, one for each subject and possibly a header, so the names are
// reduced to distinct trimmed ones. Rows "Five"/Maths, "Five "/Science and a "Five" header give a
// single entry.
void LinkTeacherAssignmentPage::fillGrades()
{
    QStringList names;
    for (const QJsonObject &g : m_grades) {
        const QString n = field(g, "name").trimmed();
        if (!n.isEmpty() && !names.contains(n))
            names << n;
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    // clear() and the first addItem() both change the index; blocked, they do not each start
    // fillSubjects(), which is called once at the end instead.
    const QSignalBlocker block(m_grade);
    m_grade->clear();
    // The first entry carries no data. An empty currentData() therefore means "nothing chosen",
    // and fillSubjects(), fillSections() and saveAssignment() all rely on that.
    m_grade->addItem(m_schoolId.isEmpty() ? QStringLiteral("اختر المدرسة حتى تظهر الصفوف")
                     : names.isEmpty()    ? QStringLiteral("لا توجد صفوف لهذه المدرسة")
                                          : QStringLiteral("اختر الصف"));
    for (const QString &n : names)
        m_grade->addItem(n, n);
    m_grade->setEnabled(!names.isEmpty());
    fillSubjects();
}

// Lists the rows of m_grades that have the chosen grade name and a subject. The data of an entry
// is the id of that grade row, which saveAssignment() later passes on as the subject choice.
void LinkTeacherAssignmentPage::fillSubjects()
{
    const QString grade = m_grade->currentData().toString();
    QList<QJsonObject> rows;
    for (const QJsonObject &g : m_grades)
        if (!grade.isEmpty() && field(g, "name").trimmed() == grade && !field(g, "subject").trimmed().isEmpty())
            rows << g;
    // Rows with equal order go by subject text, and rows equal in both keep the order in which
    // they were read.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        if (sortOrder(a) != sortOrder(b))
            return sortOrder(a) < sortOrder(b);
        return field(a, "subject") < field(b, "subject");
    });
    {
        const QSignalBlocker block(m_subject);
        m_subject->clear();
        m_subject->addItem(grade.isEmpty() ? QStringLiteral("اختر الصف حتى تظهر المواد")
                           : rows.isEmpty() ? QStringLiteral("لا توجد مواد لهذا الصف") : QStringLiteral("اختر المادة"));
        for (const QJsonObject &r : rows)
            m_subject->addItem(field(r, "subject"), field(r, "_documentId"));
        m_subject->setEnabled(!rows.isEmpty());
    }
    // Called directly because the signals of the subject list were blocked during the refill. It
    // also runs with no subject chosen, which resets the section list to its prompt.
    SeftaPageTask::run(this, nullptr, [this]() { return fillSections(); }, QStringLiteral("خطأ في تحميل الشعب:\n"));
}

// Sections belong to the grade's header rows, not to its subject rows, so they are found by grade
// name; the subject only decides whether they are offered at all. Two headers of the same name
// have their sections joined in one list.
QCoro::Task<> LinkTeacherAssignmentPage::fillSections()
{
    QPointer<LinkTeacherAssignmentPage> self(this);
    const QString grade = m_grade->currentData().toString();
    const bool subjectChosen = !m_subject->currentData().toString().isEmpty();
    // No blocker is needed here, because nothing is connected to the section list.
    m_section->clear();
    m_sectionNote->hide();
    if (!subjectChosen) {
        m_section->addItem(QStringLiteral("اختر المادة حتى تظهر الشعب"));
        m_section->setEnabled(false);
        co_return;
    }
    m_section->addItem(QStringLiteral("جاري تحميل الشعب..."));
    m_section->setEnabled(false);
    QList<QJsonObject> sections;
    for (const QJsonObject &g : m_grades) {
        if (field(g, "name").trimmed() != grade || !isHeader(g))
            continue;
        // One read for each header row, one after the other. If the grade has no header, nothing
        // is read and the branch for no sections below applies.
        const QJsonObject equals{{QStringLiteral("gradeId"), field(g, "_documentId")}};
        const QList<QJsonObject> found = co_await SeftaDocumentStore::where(QStringLiteral("sections"), equals);
        if (!self)
            co_return;
        sections << found;
    }
    // Sections marked isNoSection and those with a blank name are left out, as they give the user
    // nothing to pick.
    QList<QJsonObject> kept;
    for (const QJsonObject &s : sections)
        if (!s.value(QStringLiteral("isNoSection")).toBool(false) && !field(s, "name").trimmed().isEmpty())
            kept << s;
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject &a, const QJsonObject &b) {
        if (sortOrder(a) != sortOrder(b))
            return sortOrder(a) < sortOrder(b);
        return field(a, "name") < field(b, "name");
    });
    m_section->clear();
    // The single entry has no data and the list stays disabled, so saveAssignment() stops at its
    // section check.
    if (kept.isEmpty()) {
        m_section->addItem(QStringLiteral("لا توجد شعب"));
        m_sectionNote->setText(QStringLiteral("لا توجد قائمة طلاب لهذا الصف بعد. أضف الطلاب من تطبيق المدير أولاً."));
        m_sectionNote->show();
        co_return;
    }
    m_section->addItem(QStringLiteral("اختر الشعبة"));
    for (const QJsonObject &s : kept)
        m_section->addItem(field(s, "name").trimmed(), field(s, "_documentId"));
    m_section->setEnabled(true);
}

// Checks the choices from top to bottom and names the first one that is open, so the user is led
// through the form in order. An open choice is a message and a normal return, not an error.
QCoro::Task<> LinkTeacherAssignmentPage::saveAssignment()
{
    QPointer<LinkTeacherAssignmentPage> self(this);
    if (m_schoolId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر المدرسة أولاً"));
        co_return;
    }
    if (m_grade->currentData().toString().isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر الصف أولاً"));
        co_return;
    }
    if (m_subject->currentData().toString().isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر المادة أولاً"));
        co_return;
    }
    if (m_section->currentData().toString().isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر الشعبة أولاً"));
        co_return;
    }
    // Sends ids rather than names. The subject argument is the id of the grade row, which stands
    // for grade and subject together.
    const TeacherLinkResult result = co_await TeacherAccountsService::link(m_teacherId, m_schoolId, m_subject->currentData().toString(),
                                                                          m_section->currentData().toString());
    if (!self)
        co_return;
    m_current = TeacherCards::readAssignments(result.record.value(QStringLiteral("assignments")));
    const QString message = result.existed ? QStringLiteral("هذا الربط موجود سابقاً") : QStringLiteral("تم ربط المدرس بنجاح");
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    // The page may have been left or covered by another while the link was being saved. Popping
    // then would close the wrong page, so it is done only when this page is on top and has one
    // below it.
    const bool onTop = nav && nav->currentPage() == this && nav->depth() > 1;
    // At depth 2 this is index 0, the page directly below. The message goes there because one
    // shown on this page would leave the screen with it.
    QWidget *below = onTop ? nav->pageAt(nav->depth() - 2) : nullptr;
    SeftaMessageBar::show(below ? below : this, message);
    // Kept as the last step, so that nothing here uses the page after the navigator has taken it
    // away.
    if (onTop)
        nav->pop();
}

// Asks first, then unlinks and redraws from the record that comes back. The entry is taken by
// value because the coroutine outlasts the click that started it.
QCoro::Task<> LinkTeacherAssignmentPage::deleteAssignment(QJsonObject entry)
{
    QPointer<LinkTeacherAssignmentPage> self(this);
    // The empty second string leaves a blank line between the question and the details.
    QStringList lines{QStringLiteral("هل تريد حذف هذا الربط؟"), QString()};
    const QList<QPair<QString, const char *>> parts{{QStringLiteral("المدرسة: "), "schoolName"}, {QStringLiteral("الصف: "), "gradeName"},
                                                    {QStringLiteral("المادة: "), "subject"}, {QStringLiteral("الشعبة: "), "sectionName"}};
    // Details without a value are skipped, so a link with only a subject shows one line and no
    // bare labels.
    for (const auto &p : parts)
        if (!field(entry, p.second).isEmpty())
            lines << p.first + field(entry, p.second);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الربط");
    spec.message = lines.join(QLatin1Char('\n'));
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("unlinkConfirm");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // A refusal ends here with the link untouched.
    if (!self || !yes)
        co_return;
    const QJsonObject record = co_await TeacherAccountsService::unlink(m_teacherId, entry);
    if (!self)
        co_return;
    m_current = TeacherCards::readAssignments(record.value(QStringLiteral("assignments")));
    renderCurrent();
    SeftaMessageBar::show(this, QStringLiteral("تم حذف الربط بدون حذف الطلاب أو الدرجات"));
}

// Rebuilds the list from m_current, so it has to be called after a change that should be seen.
// Until load() has finished with the teacher record it shows only a loading line.
void LinkTeacherAssignmentPage::renderCurrent()
{
    seftaClearLayout(m_currentList);
    if (!m_loaded) {
        m_currentList->addWidget(wrapped(QStringLiteral("جاري التحميل..."), SeftaTextSize::body));
        return;
    }
    QList<QJsonObject> shown;
    // A locked page shows the links of its own school only, compared without outer spaces, so "s1
    // " matches "s1". An open page shows every link, whichever school is chosen in the form.
    for (const QJsonObject &e : m_current)
        if (!m_locked || field(e, "schoolId").trimmed() == m_schoolId.trimmed())
            shown << e;
    // With nothing to list, the heading is left out too.
    if (shown.isEmpty())
        return;
    m_currentList->addWidget(wrapped(QStringLiteral("الربط الحالي"), SeftaTextSize::field, QFont::Bold));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    for (const QJsonObject &e : shown) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SeftaIconBadge(SeftaIcon::CheckCircle, scheme.primary, 30), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(wrapped(field(e, "subject").isEmpty() ? QStringLiteral("مادة غير محددة") : field(e, "subject"), SeftaTextSize::text, QFont::Bold));
        QStringList lines;
        // School and grade stand without a label; the section gets one below, since its name alone
        // may be as short as a letter.
        for (const char *key : {"schoolName", "gradeName"})
            if (!field(e, key).isEmpty())
                lines << field(e, key);
        if (!field(e, "sectionName").isEmpty())
            lines << QStringLiteral("الشعبة: ") + field(e, "sectionName");
        texts->addWidget(wrapped(lines.join(QLatin1Char('\n')), SeftaTextSize::small));
        row->addLayout(texts, 1);
        auto *remove = new QPushButton(SeftaIcons::icon(SeftaIcon::Delete, SeftaTheme::danger()), QStringLiteral("حذف الربط"));
        remove->setObjectName(QStringLiteral("unlink"));
        remove->setProperty("seftaVariant", QStringLiteral("text"));
        remove->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // The entry is captured as a copy, because e refers into the local list shown, which is
        // gone by the time the button is clicked.
        connect(remove, &QPushButton::clicked, this, [this, e, remove] {
            SeftaPageTask::run(this, remove, [this, e]() { return deleteAssignment(e); }, QStringLiteral("حدث خطأ أثناء حذف الربط: "));
        });
        row->addWidget(remove, 0, Qt::AlignTop);
        QWidget *c = StudentPageParts::card(box);
        c->setObjectName(QStringLiteral("assignmentCard"));
        m_currentList->addWidget(c);
    }
}

#include "moc_link_teacher_assignment_page.cpp"
