/*
 * Shows the form for adding or editing one student and runs its save and reload as coroutines. The
 * presence of m_studentId decides between the two modes. For an edit, m_read keeps the record as
 * it was read and m_shown the field texts made from it; a save passes m_read along, and a reload
 * compares the fields with m_shown to tell what the user typed. m_saving keeps a second save or a
 * reload from starting while a save runs.
 */
#include "pages/students/add_edit_student_page.h"

#include "widgets/common/student_page_parts.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_stale_notice.h"
#include "services/backend/stale_write.h"
#include "services/students/student_register_service.h"
#include "services/students/student_name_keys.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPlainTextEdit *multiLine(int lines)
{
    auto *edit = new QPlainTextEdit;
    // Tab moves to the next field; by default a plain text edit would take it as a typed
    // character.
    edit->setTabChangesFocus(true);
    StudentPageParts::setMultiLineHeight(edit, lines);
    return edit;
}

} // namespace

QString AddEditStudentPage::headerLines(const QJsonObject &section)
{
    auto field = [&](const char *key) { return studentValueText(section.value(QLatin1String(key))); };
    QStringList lines;
    if (!field("schoolName").isEmpty())
        lines << QStringLiteral("المدرسة: ") + field("schoolName");
    if (!field("gradeName").isEmpty())
        lines << QStringLiteral("الصف: ") + field("gradeName");
    // The section line is added in both cases, so the header text is not empty even for an empty
    // section object.
    lines << (field("name").isEmpty() ? QStringLiteral("الشعبة الرئيسية") : QStringLiteral("الشعبة: ") + field("name"));
    if (!field("subject").isEmpty())
        lines << QStringLiteral("المادة: ") + field("subject");
    if (!field("teacherName").isEmpty())
        lines << QStringLiteral("المدرس: ") + field("teacherName");
    return lines.join(QLatin1Char('\n'));
}

AddEditStudentPage::AddEditStudentPage(QString sectionId, QString sectionTitle, QJsonObject section,
                                       std::optional<QString> studentId, QJsonObject studentData, QWidget *parent)
    : QWidget(parent), m_sectionId(std::move(sectionId)), m_section(std::move(section)), m_studentId(std::move(studentId)),
      m_read(studentData)
{
    const auto frame = SeftaPageFrame::build(this, isEdit() ? QStringLiteral("تعديل طالب") : QStringLiteral("إضافة طالب"));

    auto *headerBox = new QWidget;
    auto *headerLayout = new QVBoxLayout(headerBox);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(StudentPageParts::boldLabel(sectionTitle));
    m_header = new QLabel(headerLines(m_section));
    m_header->setWordWrap(true);
    headerLayout->addWidget(m_header);
    frame.column->addWidget(StudentPageParts::card(headerBox));

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    m_name = new QLineEdit;
    m_phone = new QLineEdit;
    m_phone->setPlaceholderText(QStringLiteral("07XXXXXXXXX"));
    m_phone->setLayoutDirection(Qt::LeftToRight);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = multiLine(2);
    m_address->setPlaceholderText(QStringLiteral("مثال: البصرة - الجزائر - قرب ..."));
    m_note = multiLine(3);
    form->addRow(QStringLiteral("اسم الطالب"), m_name);
    form->addRow(QStringLiteral("رقم ولي الأمر"), m_phone);
    form->addRow(QStringLiteral("عنوان الطالب"), m_address);
    form->addRow(QStringLiteral("ملاحظة"), m_note);
    auto *formBox = new QWidget;
    formBox->setLayout(form);
    frame.column->addWidget(StudentPageParts::card(formBox));

    m_stale = new SeftaStaleNotice;
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { reloadStudent(); });
    frame.column->addWidget(m_stale);

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("saveStudent"));
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, [this] { saveStudent(); });
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
    // Besides enabling the button this gives it its first text, so it has to come after m_save is
    // made.
    setSaving(false);

    // When adding, the data is empty, so m_shown keeps its default value and the fields start
    // blank.
    if (!studentData.isEmpty()) {
        m_shown = StudentRegisterService::shownForm(studentData);
        m_name->setText(m_shown.fullName);
        m_note->setPlainText(m_shown.note);
        m_phone->setText(m_shown.guardianPhone);
        m_address->setPlainText(m_shown.address);
    }
}

QCoro::Task<> AddEditStudentPage::reloadStudent()
{
    // There is nothing to read again when adding, and during a save neither the fields nor m_read
    // may be exchanged.
    if (!m_studentId || m_saving)
        co_return;
    // The page can be closed while the read is awaited. The guarded pointer lives in the
    // coroutine, so it can be tested before a member is touched.
    QPointer<AddEditStudentPage> self(this);
    std::optional<QJsonObject> stored;
    std::exception_ptr error;
    try {
        stored = co_await StudentRegisterService::student(*m_studentId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        StudentPageParts::message(this, QStringLiteral("تعذر تحميل سجل الطالب: ") + StudentPageParts::errorText(error));
        co_return;
    }
    // Only a stored JSON true counts as deleted; a record without the flag is taken as present.
    if (!stored || stored->value(QLatin1String("isDeleted")) == QJsonValue(true)) {
        m_stale->showText(StudentRegisterService::missingRecordMessage());
        co_return;
    }
    // A field the user left as it was read shows the record as it is now; a field the user changed keeps the typing.
    const StudentForm now = StudentRegisterService::shownForm(*stored);
    // If "A" was shown and "B" is stored now, a field still holding "A" turns to "B", while a
    // field in which the user typed "C" keeps it. The comparisons need the old m_shown, so it is
    // replaced only after all four.
    if (m_name->text() == m_shown.fullName)
        m_name->setText(now.fullName);
    if (m_note->toPlainText() == m_shown.note)
        m_note->setPlainText(now.note);
    if (m_phone->text() == m_shown.guardianPhone)
        m_phone->setText(now.guardianPhone);
    if (m_address->toPlainText() == m_shown.address)
        m_address->setPlainText(now.address);
    // Both move to the new record together, so the next save and the next reload start from it.
    m_shown = now;
    m_read = *stored;
    m_stale->dismiss();
}

void AddEditStudentPage::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("جاري الحفظ...")
                          : (isEdit() ? QStringLiteral("حفظ التعديل") : QStringLiteral("حفظ الطالب")));
}

QCoro::Task<> AddEditStudentPage::saveStudent()
{
    if (m_saving)
        co_return;
    // The values go in as name, note, phone, address, which is not their order on screen. Trimming
    // comes first, so a name of spaces alone is refused as empty.
    StudentForm form{m_name->text().trimmed(), m_note->toPlainText().trimmed(), m_phone->text().trimmed(),
                     m_address->toPlainText().trimmed()};
    if (form.fullName.isEmpty()) {
        StudentPageParts::message(this, StudentRegisterService::emptyNameMessage());
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Set before the first await, so a second click during the save ends at the check above.
    setSaving(true);
    QPointer<AddEditStudentPage> self(this);
    std::exception_ptr error;
    try {
        if (m_studentId)
            co_await StudentRegisterService::editStudent(*m_studentId, m_sectionId, m_section, form, m_read);
        else
            co_await StudentRegisterService::addStudent(m_sectionId, m_section, form);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        // Only a failure enables the button again; after a success it stays disabled while the
        // page closes.
        setSaving(false);
        const QString text = StudentPageParts::errorText(error);
        // A stale write goes to the band, which offers the reload. A duplicate name is shown in
        // its own words, and other failures get the general prefix.
        if (seftaStaleWrite(error))
            m_stale->showText(text);   // what was typed stays; the band reads the record again
        else if (text == StudentRegisterService::duplicateInGradeMessage())
            StudentPageParts::message(this, text);
        else
            StudentPageParts::message(this, QStringLiteral("حدث خطأ أثناء الحفظ: ") + text);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, isEdit() ? QStringLiteral("تم تعديل الطالب") : QStringLiteral("تمت إضافة الطالب"));
}

#include "moc_add_edit_student_page.cpp"
