/*
 * Drives a chain of five choices (school, teacher, grade, section, subject) that ends in opening
 * the lesson composer and shows what was already sent for that assignment. The state is m_choice:
 * each choose method changes it, clears what depended on the old value and calls render(), which
 * refills the boxes from the loaded teachers and then updates the history. load() must deliver
 * schools and teachers before the boxes have anything to offer. The history is a live subscription
 * to one teacher's lesson_plans rows, narrowed here to the chosen assignment; its handlers redraw
 * the history alone.
 */
#include "pages/teachers/manager_teacher_send_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "widgets/lessons/lesson_cards.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/lessons_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using ExamScheduleParts::combo;
using ExamScheduleParts::fieldBlock;
using ExamScheduleParts::label;
namespace Send = ManagerTeacherSend;

// Builds every widget first, draws once with empty lists, then starts load(). render() uses the
// five boxes, the open button and the history column, so it cannot run before all of them exist.
ManagerTeacherSendPage::ManagerTeacherSendPage(QStringList schoolIds, QWidget *parent)
    : QWidget(parent), m_scope(Send::scope(schoolIds))
{
    setObjectName(QStringLiteral("managerTeacherSendPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);

    auto *formBody = new QWidget;
    auto *form = new QVBoxLayout(formBody);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(label(QStringLiteral("إرسال تحضير أو كوز باسم المدرس"), SeftaTextSize::title, QFont::Bold));
    form->addWidget(label(QStringLiteral("اختر الربط الدراسي أولاً، ثم تفتح لك نفس صفحة اليومي والكوز الخاصة بالمدرس."), SeftaTextSize::body));
    m_schoolField = combo(QStringLiteral("schoolField"));
    // QComboBox::activated is emitted for a user's pick and not for changes made in code, so
    // render() can refill the boxes without calling the choose methods again. The id is read from
    // the item's data, not from its visible text.
    connect(m_schoolField, &QComboBox::activated, this, [this](int i) { chooseSchool(m_schoolField->itemData(i).toString()); });
    form->addWidget(fieldBlock(QStringLiteral("المدرسة"), m_schoolField));
    m_teacherField = combo(QStringLiteral("teacherField"));
    connect(m_teacherField, &QComboBox::activated, this, [this](int i) { chooseTeacher(m_teacherField->itemData(i).toString()); });
    form->addWidget(fieldBlock(QStringLiteral("المدرس"), m_teacherField));
    m_gradeField = combo(QStringLiteral("gradeField"));
    connect(m_gradeField, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeField->itemData(i).toString()); });
    form->addWidget(fieldBlock(QStringLiteral("الصف"), m_gradeField));
    m_sectionField = combo(QStringLiteral("sectionField"));
    // The value passed here is an option key, not a section id; chooseSection() translates it into
    // the id and name that m_choice keeps.
    connect(m_sectionField, &QComboBox::activated, this, [this](int i) { chooseSection(m_sectionField->itemData(i).toString()); });
    form->addWidget(fieldBlock(QStringLiteral("الشعبة"), m_sectionField));
    m_subjectField = combo(QStringLiteral("subjectField"));
    connect(m_subjectField, &QComboBox::activated, this, [this](int i) { chooseSubject(m_subjectField->itemData(i).toString()); });
    form->addWidget(fieldBlock(QStringLiteral("المادة"), m_subjectField));
    column->addWidget(new SeftaWatermarkCard(formBody, QMargins(16, 14, 16, 14), QColor::fromRgba(SeftaTone::white), std::nullopt, 18, {}, content));

    m_open = new QPushButton(SeftaIcons::icon(SeftaIcon::Send, scheme.onPrimary), QStringLiteral("فتح التحضير والكوز"), content);
    m_open->setObjectName(QStringLiteral("openComposer"));
    connect(m_open, &QPushButton::clicked, this, [this] { openComposer(); });
    column->addWidget(m_open);
    QLabel *note = label(QStringLiteral("المحتوى الذي يرسله المدير من هنا يُحفظ باسم المدرس المختار ويظهر في سجل المدرس ولدى الطلاب بشكل طبيعي."), SeftaTextSize::small);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);

    // This layout has to be nested in the content column before render() runs, because
    // renderHistory() asks it for the parent widget of the cards.
    m_historyColumn = new QVBoxLayout;
    m_historyColumn->setSpacing(10);
    column->addLayout(m_historyColumn);
    column->addStretch(1);

    m_state = new SeftaStateView(content);
    m_state->setObjectName(QStringLiteral("pageState"));
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this] { return load(); }); });
    frame.column->addWidget(m_state);
    render();
    SeftaPageTask::run(this, nullptr, [this] { return load(); });
}

// Collects schools and teachers in locals and publishes both only after both requests succeed, so
// a failed retry leaves the earlier lists as they were. Errors end here as text in the state view
// with its retry, instead of reaching the page task. The page can be destroyed during either wait,
// hence a check of self after each one and before any member is touched.
QCoro::Task<> ManagerTeacherSendPage::load()
{
    QPointer<ManagerTeacherSendPage> self(this);
    m_loading = true;
    m_state->showLoading();
    QList<Send::Option> schools;
    QList<QJsonObject> teachers;
    try {
        schools = co_await Send::loadSchools(m_scope);
        if (!self)
            co_return;
        teachers = co_await Send::loadTeachers(m_scope);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self) {
            m_loading = false;
            m_state->showError(loadErrorPrefix + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    m_schools = schools;
    m_teachers = teachers;
    m_loading = false;
    // A manager with a single school is spared the first step: with one school "s1" and nothing
    // chosen, schoolId becomes "s1" and the teacher box is filled by the render() below. With two
    // or more schools, or after a reload with a school already chosen, the choice is left alone.
    if (m_schools.size() == 1 && m_choice.schoolId.isEmpty())
        m_choice.schoolId = m_schools.first().id;
    m_state->showContent();
    render();
}

QList<QJsonObject> ManagerTeacherSendPage::teachersForSchool() const
{
    return Send::teachersOfSchool(m_teachers, m_choice.schoolId);
}

// Looks the chosen uid up in the loaded teachers. An empty uid matches nobody, not even a record
// whose own uid is empty, and the result is then an empty object, which assignments() turns into
// an empty list.
QJsonObject ManagerTeacherSendPage::selectedTeacher() const
{
    for (const QJsonObject &t : m_teachers)
        if (!m_choice.teacherUid.isEmpty() && Send::teacherUid(t) == m_choice.teacherUid)
            return t;
    return {};
}

// The source from which the grade, section and subject boxes are all derived. It is worked out
// anew on each call from the teacher and school in m_choice, so there is no cached copy to keep in
// step.
QList<QJsonObject> ManagerTeacherSendPage::assignments() const
{
    const QJsonObject teacher = selectedTeacher();
    return teacher.isEmpty() ? QList<QJsonObject>() : Send::assignments(teacher, m_choice.schoolId);
}

// The one condition shared by the open button, openComposer(), the history subscription and the
// history display, so these four cannot disagree about whether the choice is complete.
bool ManagerTeacherSendPage::canOpen() const
{
    return Send::canOpen(assignments(), m_choice);
}

// Falls back to the id itself when the school is not among the loaded ones, so the composer still
// receives a non-blank label for a non-blank id.
QString ManagerTeacherSendPage::schoolNameOf(const QString &id) const
{
    for (const Send::Option &s : m_schools)
        if (s.id == id)
            return s.name;
    return id;
}

// Starts from a blank choice, because teacher, grade, section and subject were picked among those
// of the previous school.
void ManagerTeacherSendPage::chooseSchool(const QString &id)
{
    m_choice = Send::Choice{};
    m_choice.schoolId = id;
    render();
}

void ManagerTeacherSendPage::chooseTeacher(const QString &uid)
{
    // The school id is copied out first since the next line wipes the whole choice; only the
    // school survives a change of teacher.
    const QString school = m_choice.schoolId;
    m_choice = Send::Choice{};
    m_choice.schoolId = school;
    m_choice.teacherUid = uid;
    render();
}

// School and teacher stay, everything below the grade goes. The section is cleared in both its
// forms, because render() accepts either an id or a name as a chosen section.
void ManagerTeacherSendPage::chooseGrade(const QString &grade)
{
    m_choice.gradeName = grade;
    m_choice.sectionId.clear();
    m_choice.sectionName.clear();
    m_choice.subjectKey.clear();
    render();
}

// Finds the option with this key among the sections of the chosen grade and stores its id and
// name. Both are cleared beforehand, so a key that matches nothing leaves no section chosen. The
// subject is dropped because the subjects on offer are computed from the whole choice, section
// included.
void ManagerTeacherSendPage::chooseSection(const QString &key)
{
    m_choice.sectionId.clear();
    m_choice.sectionName.clear();
    for (const Send::Option &o : Send::sections(assignments(), m_choice.gradeName))
        if (o.key == key) {
            m_choice.sectionId = o.id;
            m_choice.sectionName = o.name;
        }
    m_choice.subjectKey.clear();
    render();
}

// Only the key is stored; openComposer() and renderHistory() resolve it to the full option through
// Send::selectedSubject() when they need its id or name.
void ManagerTeacherSendPage::chooseSubject(const QString &key)
{
    m_choice.subjectKey = key;
    render();
}

// Checks the choice again instead of relying on the disabled button, since the method is public
// and can be called directly. The nine values are passed by position, so reordering them would
// hand the composer, for example, a section name in place of a section id.
void ManagerTeacherSendPage::openComposer()
{
    const std::optional<Send::Option> subject = Send::selectedSubject(assignments(), m_choice);
    if (!canOpen() || !subject)
        return;
    SeftaRoutes::open(this, SeftaLessonRoutes::managerProxy,
                      {m_choice.teacherUid, Send::teacherName(selectedTeacher()), m_choice.schoolId, schoolNameOf(m_choice.schoolId),
                       m_choice.gradeName, m_choice.sectionId, m_choice.sectionName, subject->id, subject->name});
}

// Redraws everything from m_choice and the loaded lists, top level first. Each box gets the
// entries allowed by the choices above it, the current value, and a flag saying whether the level
// above has been chosen; the school box has no level above and passes true.
void ManagerTeacherSendPage::render()
{
    QList<std::pair<QString, QString>> schools;
    for (const Send::Option &s : m_schools)
        schools.append({s.id, s.name});
    ExamScheduleParts::fillChoices(m_schoolField, schools, m_choice.schoolId, true);
    QList<std::pair<QString, QString>> teachers;
    for (const QJsonObject &t : teachersForSchool())
        teachers.append({Send::teacherUid(t), Send::teacherName(t)});
    ExamScheduleParts::fillChoices(m_teacherField, teachers, m_choice.teacherUid, !m_choice.schoolId.isEmpty());
    const QList<QJsonObject> mine = assignments();
    QList<std::pair<QString, QString>> grades;
    for (const QString &g : Send::gradeNames(mine))
        grades.append({g, g});
    ExamScheduleParts::fillChoices(m_gradeField, grades, m_choice.gradeName, !m_choice.teacherUid.isEmpty());
    QList<std::pair<QString, QString>> sections;
    QString sectionKey;
    for (const Send::Option &o : Send::sections(mine, m_choice.gradeName)) {
        sections.append({o.key, o.name});
        // The id decides when the choice has one; the name is compared only when the id is empty.
        // With sectionId empty and sectionName "B", the option named "B" supplies the key. With
        // both empty nothing matches and sectionKey stays empty.
        if (!m_choice.sectionId.isEmpty() ? o.id == m_choice.sectionId : (!m_choice.sectionName.isEmpty() && o.name == m_choice.sectionName))
            sectionKey = o.key;
    }
    ExamScheduleParts::fillChoices(m_sectionField, sections, sectionKey, !m_choice.gradeName.isEmpty());
    QList<std::pair<QString, QString>> subjects;
    for (const Send::Option &o : Send::subjects(mine, m_choice))
        subjects.append({o.key, o.name});
    // Either an id or a name counts as a chosen section, in line with the matching above, so a
    // section stored without an id still leads on to its subjects.
    ExamScheduleParts::fillChoices(m_subjectField, subjects, m_choice.subjectKey, !m_choice.sectionId.isEmpty() || !m_choice.sectionName.isEmpty());
    m_open->setEnabled(canOpen());
    // The order matters: followHistory() first discards rows of a teacher who is no longer chosen,
    // then renderHistory() draws. Reversed, the old teacher's rows would be drawn once under the
    // new choice.
    followHistory();
    renderHistory();
}

// Keeps one subscription per teacher, not per assignment. An incomplete choice counts as an empty
// uid and ends the subscription. Going from one subject directly to another with the choice still
// complete keeps the uid, so the rows already received are simply filtered again.
void ManagerTeacherSendPage::followHistory()
{
    const QString uid = canOpen() ? m_choice.teacherUid : QString();
    // Without this return each render() would restart the stream and fall back to the loading bar.
    if (uid == m_historyUid)
        return;
    // Rows and error go together with the old subscription. An unset m_entries means that no
    // answer has come yet, which differs from an empty list, the answer that there are no rows.
    m_historySub.cancel();
    m_historyUid = uid;
    m_entries.reset();
    m_historyError.clear();
    if (uid.isEmpty())
        return;
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("teacherId"), uid}};
    try {
        m_historySub = SeftaDocumentStore::streamCollection(QStringLiteral("lesson_plans"), filters)
                           .listen(
                               this,
                               [this](const QList<QJsonObject> &rows) {
                                   // A delivery replaces the whole list and clears an earlier
                                   // error, so the history recovers by itself when the stream
                                   // does.
                                   m_entries = rows;
                                   m_historyError.clear();
                                   renderHistory();
                               },
                               [this](const std::exception_ptr &e) {
                                   // The rows received so far are kept, but renderHistory() looks
                                   // at the error first and shows it in their place until the next
                                   // delivery.
                                   m_historyError = seftaErrorMessage(e);
                                   renderHistory();
                               });
    } catch (...) {
        // Covers a failure while subscribing. No redraw is needed here because render() calls
        // renderHistory() straight after this method.
        m_historyError = seftaErrorMessage(std::current_exception());
    }
}

// Draws the first state that applies: nothing for an incomplete choice, then the error, the
// loading bar, the empty notice, and last the cards. Both render() and the stream handlers call
// it, so it relies on members only.
void ManagerTeacherSendPage::renderHistory()
{
    // The shown list is emptied along with the widgets, so historyShown() reports no entries in
    // the cases that return early.
    seftaClearLayout(m_historyColumn);
    m_history.clear();
    if (!canOpen())
        return;
    QWidget *host = m_historyColumn->parentWidget();
    if (!m_historyError.isEmpty()) {
        QVBoxLayout *c = nullptr;
        QWidget *card = seftaCard(host, &c, QStringLiteral("historyError"));
        c->addWidget(seftaTextLabel(QStringLiteral("تعذر تحميل سجل الإرسال: ") + m_historyError, card, SeftaTextSize::text, QFont::Normal,
                                    SeftaTheme::css(SeftaTheme::danger())));
        m_historyColumn->addWidget(card);
        return;
    }
    if (!m_entries) {
        m_historyColumn->addWidget(new LessonLoadingBar(host));
        return;
    }
    // The stream is filtered by teacher alone; this call reduces its rows to the chosen grade,
    // section and subject.
    m_history = Send::history(*m_entries, m_choice, Send::selectedSubject(assignments(), m_choice));
    m_historyColumn->addWidget(seftaTextLabel(QStringLiteral("سجل الإرسال"), host, SeftaTextSize::title, QFont::Bold));
    if (m_history.isEmpty()) {
        QVBoxLayout *c = nullptr;
        QWidget *card = seftaCard(host, &c, QStringLiteral("historyEmpty"));
        c->addWidget(seftaTextLabel(emptyHistoryText, card, SeftaTextSize::text));
        m_historyColumn->addWidget(card);
        return;
    }
    // The card callbacks hold a guarded pointer, so a click handled after the page is gone does
    // nothing.
    QPointer<ManagerTeacherSendPage> self(this);
    for (const QJsonObject &entry : std::as_const(m_history)) {
        auto *card = new LessonPlanCard(
            entry,
            [self](QString id, bool completed) {
                if (self)
                    SeftaPageTask::run(self, nullptr, [self, id, completed] { return self->toggleCompleted(id, completed); },
                                       QStringLiteral("تعذر تحديث الإنجاز: "));
            },
            [self](QString id) {
                if (self)
                    SeftaPageTask::run(self, nullptr, [self, id] { return self->deleteEntry(id); }, QStringLiteral("تعذر حذف الإرسال: "));
            },
            host);
        m_historyColumn->addWidget(card);
    }
}

// Takes the state the card has now and asks the server for the opposite: an entry shown as done
// arrives with true and is sent as false. Nothing is redrawn here; the card changes when the
// history stream delivers the entry again.
QCoro::Task<> ManagerTeacherSendPage::toggleCompleted(QString entryId, bool completed)
{
    // The server's done mark: it admits the school's manager, and a waiting entry is never marked done.
    QJsonObject params;
    params.insert(QStringLiteral("p_document_id"), entryId);
    params.insert(QStringLiteral("p_completed"), !completed);
    const QString procedure = QStringLiteral("sefta_preparation_completion_v1");
    co_await SeftaBackend::client().rpc(procedure, params);
}

// Asks for confirmation, then deletes from the same collection followHistory() listens to, so the
// card goes with the next delivery and not by any code here. The dialog is a wait during which the
// page can be closed, which is why self is checked along with the answer.
QCoro::Task<> ManagerTeacherSendPage::deleteEntry(QString entryId)
{
    QPointer<ManagerTeacherSendPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الإرسال");
    spec.message = QStringLiteral("سيتم حذف هذا التحضير أو الكوز من سجل المدرس والطلاب. هل تريد المتابعة؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteSendDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    const QString collection = QStringLiteral("lesson_plans");
    co_await SeftaDocumentStore::delete_(collection, entryId);
}

#include "moc_manager_teacher_send_page.cpp"
