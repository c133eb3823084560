/*
 * Holds the forms that add a grade, add a subject to a grade and edit a subject, with the field
 * building and checks they share. Grades and subjects are rows of one kind: a grade's own row has
 * isGradeHeader set and an empty subject, and a subject's row repeats the grade's name. Each save
 * is a coroutine run by the save button: it checks the typing, writes through GradeDataService and
 * closes the page with a message. The two adding forms first read the school's rows to refuse a
 * duplicate. The editing form sends the row as it was read along with the change, and offers a
 * reload when that row is out of date.
 */
#include "pages/grades/grade_forms.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/grades/grade_page_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/backend/stale_write.h"
#include "services/grades/grade_data_service.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace {

using GradePageParts::textOf;

// QWidget::focusWidget gives the child that last took focus inside this page, or null when none
// did, so focus elsewhere in the program is left alone.
void takeFocus(QWidget *page)
{
    if (QWidget *focused = page->focusWidget())
        focused->clearFocus();
}

// The subject form's two fields, added to the column: the name ("subject") and its place in the grade ("position",
// digits).
void subjectFields(QVBoxLayout *column, SeftaTextField **subject, SeftaTextField **position, const QString &subjectHint,
                   const QString &positionHint)
{
    *subject = GradePageParts::textField(QStringLiteral("اسم المادة"), subjectHint);
    (*subject)->setObjectName(QStringLiteral("subject"));
    *position = GradePageParts::textField(QStringLiteral("ترتيب المادة"), positionHint);
    (*position)->setObjectName(QStringLiteral("position"));
    (*position)->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(*subject);
    column->addWidget(*position);
}

// The typed subject name (trimmed) and place, checked; none when either is wrong (told on the page). The field in
// focus lets go, so the page reads as saved.
std::optional<std::pair<QString, int>> typedSubject(QWidget *page, SeftaTextField *subjectField, SeftaTextField *positionField)
{
    // The checks stop at the first problem, so the user sees one message at a time, the name's
    // before the position's.
    const QString subject = subjectField->text().trimmed();
    if (subject.isEmpty()) {
        SeftaMessageBar::show(page, QStringLiteral("اكتب اسم المادة أولاً"));
        return std::nullopt;
    }
    // An empty answer from the service means the name is acceptable; otherwise the answer is
    // itself the text to show.
    if (const QString problem = GradeDataService::subjectNameProblem(subject); !problem.isEmpty()) {
        SeftaMessageBar::show(page, problem);
        return std::nullopt;
    }
    int position = 0;
    if (!GradePageParts::readPosition(page, positionField->text(), &position))
        return std::nullopt;
    // Done only when both values are good. After a failed check the focus stays where it was, so
    // the user can go on correcting.
    takeFocus(page);
    return std::pair{subject, position};
}

} // namespace

namespace GradePageParts {

// The box is built without a parent and handed to StudentPageParts::card. The text column takes
// the stretch, so the badge keeps its size and long captions wrap beside it.
QWidget *infoCard(SeftaIcon icon, const QString &title, const QString &caption)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(icon, SeftaTheme::colorScheme().primary, 44));
    auto *col = new QVBoxLayout;
    col->addWidget(StudentPageParts::boldLabel(title));
    auto *sub = new QLabel(caption);
    sub->setWordWrap(true);
    col->addWidget(sub);
    row->addLayout(col, 1);
    return StudentPageParts::card(box);
}

// Writes to the position only on success. On failure the caller's value is untouched, the reason
// is already on the page's message bar, and the caller just has to stop.
bool readPosition(QWidget *page, const QString &typed, int *position)
{
    const std::optional<int> p = GradeDataService::parsePosition(typed);
    if (!p) {
        SeftaMessageBar::show(page, QStringLiteral("اكتب ترتيب المادة رقماً صحيحاً، أو اتركه فارغاً"));
        return false;
    }
    *position = *p;
    return true;
}

} // namespace GradePageParts

// ---------------------------------------------------------------------------------------------------------------

AddGradePage::AddGradePage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("إضافة صف"));
    frame.column->addWidget(GradePageParts::infoCard(SeftaIcon::School, m_schoolName, QStringLiteral("المدرسة الحالية")));
    m_name = GradePageParts::textField(QStringLiteral("اسم الصف"), QStringLiteral("مثال: الرابع الأدبي"));
    m_name->setObjectName(QStringLiteral("gradeName"));
    frame.column->addWidget(m_name);
    m_save = GradePageParts::saveButton(QStringLiteral("حفظ الصف"));
    // A save that throws is not caught in saveGrade: the exception leaves through the task given
    // here, and this text is the prefix for its message. The other forms wire their buttons in the
    // same way.
    m_save->setWork(this, [this] { return saveGrade(); }, QStringLiteral("حدث خطأ أثناء الحفظ: "));
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
    // Return presses the button and does not call saveGrade itself, so both ways run the work set
    // above. QPushButton::click does nothing while the button is disabled.
    connect(m_name->input(), &QLineEdit::returnPressed, m_save, &QPushButton::click);
}

QCoro::Task<> AddGradePage::saveGrade()
{
    QPointer<AddGradePage> self(this);
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم الصف أولاً"));
        co_return;
    }
    takeFocus(this);
    const QList<QJsonObject> existing = co_await GradeDataService::gradesForSchool(m_schoolId);
    // The form may be closed while the rows are read. Without this test the lines below would use
    // members of a destroyed page.
    if (!self)
        co_return;
    for (const QJsonObject &d : existing) {
        // Both sides are trimmed, then compared exactly, so case matters. Subject rows count too
        // because they carry the grade's name: a name found only on a subject row also stops the
        // save.
        if (textOf(d, "name").trimmed() == name) {
            SeftaMessageBar::show(this, QStringLiteral("هذا الصف موجود سابقاً"));
            co_return;
        }
    }
    // The row of the grade itself: an empty subject, no position and isGradeHeader set.
    // AddSubjectPage writes the same keys with the subject filled in and the flag cleared.
    const QJsonObject data{
        {QStringLiteral("name"), name},          {QStringLiteral("subject"), QString()},
        {QStringLiteral("sortOrder"), GradeDataService::kNoPosition},
        {QStringLiteral("isGradeHeader"), true}, {QStringLiteral("schoolId"), m_schoolId},
        {QStringLiteral("schoolName"), m_schoolName}, {QStringLiteral("teacherId"), QString()},
        {QStringLiteral("teacherName"), QString()},
    };
    co_await GradeDataService::addGrade(data);
    // The row is stored by now, even if the page has gone; only the closing message needs the
    // page.
    if (self)
        StudentPageParts::closeWithMessage(this, QStringLiteral("تمت إضافة الصف بنجاح"));
}

// ---------------------------------------------------------------------------------------------------------------

AddSubjectPage::AddSubjectPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("إضافة مادة"));
    frame.column->addWidget(GradePageParts::infoCard(SeftaIcon::Tree, m_gradeName, QStringLiteral("المدرسة: ") + m_schoolName));
    subjectFields(frame.column, &m_subject, &m_position, QStringLiteral("مثال: جغرافية أو تاريخ"), QStringLiteral("مثال: 1 ثم 2 ثم 3"));
    m_save = GradePageParts::saveButton(QStringLiteral("حفظ المادة"));
    m_save->setWork(this, [this] { return saveSubject(); }, QStringLiteral("حدث خطأ أثناء الحفظ: "));
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
}

QCoro::Task<> AddSubjectPage::saveSubject()
{
    QPointer<AddSubjectPage> self(this);
    const std::optional<std::pair<QString, int>> typed = typedSubject(this, m_subject, m_position);
    if (!typed)
        co_return;
    // The names refer into the typed value, which lives in the coroutine's frame, so they stay
    // valid across the waits below.
    const auto &[subject, position] = *typed;
    const QList<QJsonObject> existing = co_await GradeDataService::gradesForSchool(m_schoolId);
    if (!self)
        co_return;
    for (const QJsonObject &d : existing) {
        // A duplicate needs the same grade and the same subject. With "Math" stored under grade A,
        // adding "Math" to grade B passes and adding it to A again is refused. The grade's own row
        // cannot match, as its subject is empty and the typed one is not.
        if (textOf(d, "name").trimmed() == m_gradeName.trimmed() && textOf(d, "subject").trimmed() == subject) {
            SeftaMessageBar::show(this, QStringLiteral("هذه المادة موجودة داخل الصف سابقاً"));
            co_return;
        }
    }
    // The grade's name is stored as the page received it, untrimmed, which is why the comparison
    // above trims both sides. It is also what ties the subject to its grade, since no grade id is
    // written.
    const QJsonObject data{
        {QStringLiteral("name"), m_gradeName},     {QStringLiteral("subject"), subject},
        {QStringLiteral("sortOrder"), position},  {QStringLiteral("isGradeHeader"), false},
        {QStringLiteral("schoolId"), m_schoolId},  {QStringLiteral("schoolName"), m_schoolName},
        {QStringLiteral("teacherId"), QString()}, {QStringLiteral("teacherName"), QString()},
    };
    co_await GradeDataService::addGrade(data);
    if (self)
        StudentPageParts::closeWithMessage(this, QStringLiteral("تمت إضافة المادة إلى الصف بنجاح"));
}

// ---------------------------------------------------------------------------------------------------------------

EditSubjectPage::EditSubjectPage(QString subjectId, QString gradeName, QString oldSubject, int oldPosition, QJsonObject read,
                                 QWidget *parent)
    : QWidget(parent), m_subjectId(std::move(subjectId)), m_gradeName(std::move(gradeName)), m_read(std::move(read))
{
    // Without the row as read, the values shown stand for it.
    if (m_read.isEmpty())
        m_read = QJsonObject{{QStringLiteral("subject"), oldSubject}, {QStringLiteral("sortOrder"), oldPosition}};
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("تعديل المادة"));
    frame.column->addWidget(GradePageParts::infoCard(SeftaIcon::Tree, m_gradeName, QStringLiteral("الصف الحالي")));
    subjectFields(frame.column, &m_subject, &m_position, QString(), QString());
    m_subject->setText(oldSubject);
    m_position->setText(QString::number(oldPosition));
    // Read back from the fields and not from the arguments, so that reloadSubject compares like
    // with like when it decides whether the user has changed a field.
    m_shownSubject = m_subject->text();
    m_shownPosition = m_position->text();
    m_stale = new SeftaStaleNotice;
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { reloadSubject(); });
    frame.column->addWidget(m_stale);
    m_save = GradePageParts::saveButton(QStringLiteral("حفظ التعديل"));
    m_save->setWork(this, [this] { return updateSubject(); }, QStringLiteral("حدث خطأ أثناء التعديل: "));
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
}

QCoro::Task<> EditSubjectPage::updateSubject()
{
    QPointer<EditSubjectPage> self(this);
    const std::optional<std::pair<QString, int>> typed = typedSubject(this, m_subject, m_position);
    if (!typed)
        co_return;
    const auto &[subject, position] = *typed;
    const QString id = m_subjectId;
    // Only these two fields are sent as the change; the grade's name and the other values of the
    // row are not part of it.
    const QJsonObject edited{{QStringLiteral("subject"), subject}, {QStringLiteral("sortOrder"), position}};
    // The update works on copies in the coroutine's frame, so the values last through the wait
    // even if the page is destroyed.
    const QJsonObject read = m_read;
    try {
        co_await GradeDataService::updateGrade(id, edited, read);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Only a stale write met by a living page is handled here. Other failures go on to the
        // save button's error prefix, and with the page gone there is no notice left to show.
        if (!self || !seftaStaleWrite(error))
            throw;
        // Another manager changed the subject since this form read it: nothing was stored, the typing stays.
        m_stale->showText(seftaErrorMessage(error));
        // Ends the task normally, so the notice is the only message and the form stays open for a
        // reload or more typing.
        co_return;
    }
    if (self)
        StudentPageParts::closeWithMessage(this, QStringLiteral("تم تعديل المادة بنجاح"));
}

// Example: the form read "Math" at 2, the user typed 3 as the place, and someone else stored
// "Maths" at 5. The first reload shows "Maths" and keeps the 3, so the next save sends "Maths" at
// 3.
QCoro::Task<> EditSubjectPage::reloadSubject()
{
    QPointer<EditSubjectPage> self(this);
    // The read ends as an error text, as an empty optional when there is no such row, or as the
    // row. The outcomes are sorted out after the try block, so one test of the page covers them
    // all.
    std::optional<QJsonObject> stored;
    QString error;
    try {
        stored = co_await GradeDataService::grade(m_subjectId);
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل المادة: ") + error);
        co_return;
    }
    // m_read and both fields stay as they were, and the notice remains with the new text.
    if (!stored) {
        m_stale->showText(QStringLiteral("الصف أو المادة غير موجودة، ربما حذفت من قبل"));
        co_return;
    }
    // A field the user left as it was read shows the row as it is now; a field the user changed keeps the typing.
    if (m_subject->text() == m_shownSubject)
        m_subject->setText(textOf(*stored, "subject"));
    if (const int place = GradeDataService::sortOrderOf(*stored);
        m_position->text() == m_shownPosition && place != GradeDataService::kNoPosition)
        m_position->setText(QString::number(place));
    m_shownSubject = m_subject->text();
    m_shownPosition = m_position->text();
    // The next save is measured against the row just read. With the old one still in place, it
    // would be refused as stale again.
    m_read = *stored;
    m_stale->dismiss();
}

#include "moc_grade_forms.cpp"
