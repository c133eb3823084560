/*
 * Runs the notice form: pick a target, narrow down school, grade, section and student, write the
 * text and send, after which the history below is replaced. The choices live in optionals, and the
 * combo boxes are refilled from them and from two live lists, the schools and the chosen school's
 * students. A change at one level clears the levels below it before the boxes are filled again.
 * send() checks the input, asks before a send to all and keeps its event id after a failure for
 * the next try. Two flags guard this: m_filling marks a refill, and m_sending blocks a second send
 * or a change of target.
 */
#include "pages/notices/manager_student_notice_page.h"

#include "style/sefta_look.h"

#include "core/clock.h"
#include "core/sefta_error.h"
#include "pages/notices/manager_notice_history.h"
#include "pages/notices/notice_form_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace MN = ManagerNotices;

namespace {

using NoticeFormParts::fill;
using NoticeFormParts::selector;

} // namespace

// The default set, used by the constructor that takes no Sources: the streams of NoticeFormParts,
// the remote backend and the time from Clock.
ManagerStudentNoticePage::Sources ManagerStudentNoticePage::Sources::documents()
{
    Sources s;
    s.schools = NoticeFormParts::schoolsStream;
    s.students = NoticeFormParts::schoolStudentsStream;
    s.backend = MN::Backend::remote();
    s.nowMicros = [] { return Clock::currentMicros(); };
    return s;
}

ManagerStudentNoticePage::ManagerStudentNoticePage(const QStringList &schoolIds, QWidget *parent)
    : ManagerStudentNoticePage(schoolIds, Sources::documents(), parent)
{
}

// Builds the widgets first and starts the school stream near the end, because the stream's
// callback fills m_schoolBox and calls rebuildTargetArea(), which touches most of the form.
ManagerStudentNoticePage::ManagerStudentNoticePage(const QStringList &schoolIds, Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolIds(schoolIds), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("ManagerStudentNoticePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = NoticeFormParts::centredColumn(frame.column);
    QWidget *holder = column->parentWidget();

    QVBoxLayout *formColumn = nullptr;
    QWidget *form = seftaCard(holder, &formColumn, QStringLiteral("noticeForm"));
    formColumn->setSpacing(10);
    // The two targets as one segmented control.
    m_oneButton = new QPushButton(oneStudentText, form);
    m_oneButton->setObjectName(QStringLiteral("targetOne"));
    m_allButton = new QPushButton(allStudentsText, form);
    m_allButton->setObjectName(QStringLiteral("targetAll"));
    QHBoxLayout *segments = NoticeFormParts::segments(this, m_oneButton, m_allButton);
    // Matches the initial value of m_target, as setTarget() has not run yet.
    m_oneButton->setChecked(true);
    connect(m_oneButton, &QPushButton::clicked, this, [this] { setTarget(MN::Target::OneStudent); });
    connect(m_allButton, &QPushButton::clicked, this, [this] { setTarget(MN::Target::AllStudents); });
    formColumn->addLayout(segments);

    m_allNote = seftaTextLabel(allStudentsNote, form, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(SeftaTheme::status(SeftaStatus::Info).onContainer));
    m_allNote->setObjectName(QStringLiteral("allStudentsNote"));
    SeftaLook::add(m_allNote, SeftaBox().ground(SeftaTheme::status(SeftaStatus::Info).container)
            .radius(SeftaRadius::control).padding(10));
    formColumn->addWidget(m_allNote);

    m_selectors = new QWidget(form);
    auto *sel = new QVBoxLayout(m_selectors);
    sel->setContentsMargins(0, 0, 0, 0);
    sel->setSpacing(8);
    sel->addWidget(selector(m_selectors, QStringLiteral("المدرسة"), QStringLiteral("schoolBox"), &m_schoolBox, &m_schoolsLoading));
    // Grades, sections and students all come from the one student list, so only this row carries a
    // loading bar for it.
    m_gradeRow = selector(m_selectors, QStringLiteral("الصف"), QStringLiteral("gradeBox"), &m_gradeBox, &m_studentsLoading);
    sel->addWidget(m_gradeRow);
    // Section and student share a container, so they are shown and hidden together.
    m_sectionRow = new QWidget(m_selectors);
    auto *sectionColumn = new QVBoxLayout(m_sectionRow);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(8);
    sectionColumn->addWidget(selector(m_sectionRow, QStringLiteral("الشعبة"), QStringLiteral("sectionBox"), &m_sectionBox));
    sectionColumn->addWidget(selector(m_sectionRow, QStringLiteral("الطالب"), QStringLiteral("studentBox"), &m_studentBox));
    sel->addWidget(m_sectionRow);
    formColumn->addWidget(m_selectors);

    // Qt emits activated only for a choice made by the user, not when code changes the index. The
    // item's data holds the id or key; its text is only for display.
    connect(m_schoolBox, &QComboBox::activated, this, [this](int i) { chooseSchool(m_schoolBox->itemData(i).toString()); });
    connect(m_gradeBox, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeBox->itemData(i).toString()); });
    connect(m_sectionBox, &QComboBox::activated, this, [this](int i) { chooseSection(m_sectionBox->itemData(i).toString()); });
    connect(m_studentBox, &QComboBox::activated, this, [this](int i) { chooseStudent(m_studentBox->itemData(i).toString()); });

    const NoticeFormParts::MessageFields fields = NoticeFormParts::messageFields(form, formColumn, sendOneText);
    m_title = fields.title;
    m_body = fields.body;
    m_send = fields.send;
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return send(); }); });
    column->addWidget(form);

    m_historySlot = new QVBoxLayout;
    // Must come before newHistory(): a layout that is not yet in a widget has no parentWidget() to
    // give the history.
    column->addLayout(m_historySlot);
    newHistory();

    // Each delivery replaces the whole list and refills the box, so the schools can change while
    // the page is open.
    m_schoolsSub = m_sources.schools(m_schoolIds).listen(this, [this](const QList<QJsonObject> &docs) {
        m_schoolDocs = docs;
        fillSchools();
    });
    // Sets the first visibility without relying on a delivery; until one comes, the school loading
    // bar shows.
    rebuildTargetArea();
}

// Puts a new history widget into the slot and points m_history at it. The old one goes by
// deleteLater(), which waits for the event loop, so code of it still on the call stack is not cut
// off.
void ManagerStudentNoticePage::newHistory()
{
    if (m_history)
        m_history->deleteLater();
    m_history = new ManagerNoticeHistory(m_sources.backend, m_historySlot->parentWidget());
    // Tells one history widget from the next: 0 on the first, 1 on the one made after the first
    // successful send.
    m_history->setProperty("version", m_historyVersion);
    m_historySlot->addWidget(m_history);
}

// Derives what is visible from the current state alone, so it can follow any change. For one
// student, the school box stands alone at first, a chosen school adds the grade row, and a chosen
// grade adds section and student.
void ManagerStudentNoticePage::rebuildTargetArea()
{
    const bool one = m_target == MN::Target::OneStudent;
    m_allNote->setVisible(!one);
    m_selectors->setVisible(one);
    m_gradeRow->setVisible(one && m_school.has_value());
    m_sectionRow->setVisible(one && m_school && m_grade);
    // A list without a value has not arrived yet. An empty list that did arrive has a value and
    // ends the loading bar too.
    m_schoolsLoading->setVisible(!m_schoolDocs);
    m_studentsLoading->setVisible(m_school && !m_studentDocs);
    // A live list can arrive during a send and lead here; the button must then keep its busy text
    // until setSending(false).
    if (!m_sending)
        m_send->setText(one ? sendOneText : sendAllText);
}

void ManagerStudentNoticePage::fillSchools()
{
    // The choose methods return at once while this is set, so a refill cannot be taken for a
    // choice and clear the levels below.
    m_filling = true;
    fill(m_schoolBox, MN::schoolItems(m_schoolDocs.value_or(QList<QJsonObject>()), m_schoolIds), m_school);
    m_filling = false;
    rebuildTargetArea();
}

// Fills three boxes from one list, each narrowed by the choice above: all students give the
// grades, those of the grade give the sections, and grade with section gives the students. Before
// the list arrives it works from an empty one.
void ManagerStudentNoticePage::fillStudentChoices()
{
    m_filling = true;
    const QList<QJsonObject> all = m_studentDocs.value_or(QList<QJsonObject>());
    fill(m_gradeBox, MN::gradeItems(all), m_grade);
    const QList<QJsonObject> ofGrade = NoticeFormParts::studentsOfGrade(all, m_grade);
    const QList<MN::Item> sections = MN::sectionItems(ofGrade);
    // With a section chosen and present among the items, the box shows it. With none chosen, it
    // shows the allGradeKey entry and studentItems() below gets an empty key.
    bool sectionShown = false;
    for (const MN::Item &i : sections)
        sectionShown = sectionShown || (m_section && i.value == *m_section);
    fill(m_sectionBox, sections, sectionShown ? m_section : std::optional<QString>(MN::allGradeKey));
    fill(m_studentBox, MN::studentItems(ofGrade, m_section.value_or(QString())), m_studentId);
    // A chosen student keeps the document the live list holds now.
    if (m_studentId)
        m_student = NoticeFormParts::studentById(ofGrade, m_studentId);
    m_filling = false;
    rebuildTargetArea();
}

// Moves the student stream to the current school. Cancelling the old subscription keeps a late
// list of the previous school out of the boxes, and the reset brings the loading bar back.
void ManagerStudentNoticePage::followStudents()
{
    m_studentsSub.cancel();
    m_studentDocs.reset();
    // Without a school the grade and section rows are hidden, so old items can stay in their boxes
    // unseen.
    if (!m_school) {
        rebuildTargetArea();
        return;
    }
    m_studentsSub = m_sources.students(*m_school).listen(this, [this](const QList<QJsonObject> &docs) {
        m_studentDocs = docs;
        fillStudentChoices();
    });
    // Clears out the previous school's entries while the new list is on its way.
    fillStudentChoices();
}

// Clicking the target already set clears nothing. After a switch to all students and back, the
// selectors start without a choice.
void ManagerStudentNoticePage::setTarget(MN::Target target)
{
    if (m_sending)
        return;
    if (target != m_target && target == MN::Target::AllStudents) {
        // send() hands the school, grade and section on for either target, so an old choice must
        // not survive the switch to all students.
        m_school.reset();
        m_grade.reset();
        m_section.reset();
        m_studentId.reset();
        m_student.reset();
        followStudents();
        fillSchools();
    }
    m_target = target;
    m_oneButton->setChecked(target == MN::Target::OneStudent);
    m_allButton->setChecked(target == MN::Target::AllStudents);
    rebuildTargetArea();
}

// Clears the three levels below, since they belong to one school. m_school has to be set before
// followStudents(), which reads it.
void ManagerStudentNoticePage::chooseSchool(const QString &schoolId)
{
    if (m_filling)
        return;
    m_school = schoolId.isEmpty() ? std::nullopt : std::optional<QString>(schoolId);
    m_grade.reset();
    m_section.reset();
    m_studentId.reset();
    m_student.reset();
    fillSchools();
    followStudents();
}

// The school stays the same, so its student list is filtered again and no new subscription is
// needed.
void ManagerStudentNoticePage::chooseGrade(const QString &grade)
{
    if (m_filling)
        return;
    m_grade = grade.isEmpty() ? std::nullopt : std::optional<QString>(grade);
    m_section.reset();
    m_studentId.reset();
    m_student.reset();
    fillStudentChoices();
}

// The student is cleared even if the new section would contain them too, and has to be chosen
// again.
void ManagerStudentNoticePage::chooseSection(const QString &key)
{
    if (m_filling)
        return;
    m_section = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    m_studentId.reset();
    m_student.reset();
    fillStudentChoices();
}

// Stores the id; fillStudentChoices() then finds the student's document, which send() requires for
// this target.
void ManagerStudentNoticePage::chooseStudent(const QString &studentId)
{
    if (m_filling)
        return;
    m_studentId = studentId.isEmpty() ? std::nullopt : std::optional<QString>(studentId);
    fillStudentChoices();
}

void ManagerStudentNoticePage::setSending(bool sending)
{
    m_sending = sending;
    m_oneButton->setEnabled(!sending);
    m_allButton->setEnabled(!sending);
    m_title->setEnabled(!sending);
    m_body->setEnabled(!sending);
    m_send->setEnabled(!sending);
    m_send->setText(sending ? sendingText : (m_target == MN::Target::OneStudent ? sendOneText : sendAllText));
}

// Checks the input, confirms a send to all, builds the MN::Send and waits for the backend. Once
// setSending(true) has run, an exit with the page still there must call setSending(false), or the
// form stays locked.
QCoro::Task<> ManagerStudentNoticePage::send()
{
    if (m_sending)
        co_return;
    QPointer<ManagerStudentNoticePage> self(this);
    MN::Send s;
    s.target = m_target;
    // Trimmed before the check, so a title or message of spaces alone counts as missing.
    s.title = m_title->text().trimmed();
    s.message = m_body->toPlainText().trimmed();
    if (s.title.isEmpty() || s.message.isEmpty()) {
        SeftaMessageBar::show(this, missingTextsText);
        co_return;
    }
    if (m_target == MN::Target::OneStudent && !m_student) {
        SeftaMessageBar::show(this, chooseStudentText);
        co_return;
    }
    // Set before the dialog opens, so another send() during the question returns at the top.
    setSending(true);
    try {
        if (m_target == MN::Target::AllStudents) {
            SeftaConfirmDialogSpec spec;
            spec.title = QStringLiteral("تأكيد الإرسال الجماعي");
            spec.message = QStringLiteral("سيصل هذا الإشعار إلى جميع طلاب المدارس المرتبطة بحسابك فقط. هل تريد المتابعة؟");
            spec.cancelText = QStringLiteral("إلغاء");
            spec.confirmText = QStringLiteral("إرسال للجميع");
            spec.objectName = QStringLiteral("confirmSendToAll");
            // The page can be deleted while the question is open, so self is checked before the
            // answer is used.
            const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
            if (!self)
                co_return;
            if (!yes) {
                setSending(false);
                co_return;
            }
        }
        // Without a result here nothing is sent, and the form is unlocked for another choice.
        const std::optional<QStringList> schools = MN::sendSchools(m_target, m_schoolIds, m_student, m_school);
        if (!schools) {
            SeftaMessageBar::show(this, chooseSchoolText);
            setSending(false);
            co_return;
        }
        s.schoolIds = *schools;
        s.grade = m_grade;
        s.sectionKey = m_section;
        if (m_target == MN::Target::OneStudent)
            s.studentId = m_studentId;
        const QString key = s.key();
        // The event id stays with its content. If a send fails and is repeated unchanged, the key
        // matches and the same id goes out again; if an edit changes the key, a new id is made.
        if (key != m_lastKey || !m_pendingEventId) {
            m_lastKey = key;
            m_pendingEventId = MN::eventId(m_sources.backend.currentUid ? m_sources.backend.currentUid() : QString(), m_sources.nowMicros());
        }
        const QString eventId = *m_pendingEventId;
        const int count = co_await MN::sendNotice(m_sources.backend, eventId, s);
        if (m_sources.backend.release)
            m_sources.backend.release(QStringLiteral("notice:") + eventId);
        if (!self)
            co_return;
        m_title->clear();
        m_body->clear();
        // Forgetting the id makes the next send a notice of its own, even with the same text.
        m_pendingEventId.reset();
        m_lastKey.clear();
        // Raised before newHistory(), which writes it to the new widget.
        ++m_historyVersion;
        newHistory();
        SeftaMessageBar::show(this, QStringLiteral("تم حفظ التبليغ داخل التطبيق لـ ") + QString::number(count) +
                                        QStringLiteral(" طالب؛ حالة البوش والقراءة تظهر في السجل"));
        setSending(false);
    } catch (...) {
        if (!self)
            co_return;
        // The notice may have been stored before the error came, so the texts and the event id are
        // left alone and a repeat goes out under the same id.
        SeftaMessageBar::show(this, failedText);
        setSending(false);
    }
}

#include "moc_manager_student_notice_page.cpp"
