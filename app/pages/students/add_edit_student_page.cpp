#include "pages/students/add_edit_student_page.h"

#include "widgets/common/student_page_parts.h"
#include "widgets/common/sefta_page_frame.h"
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

QString firstPresent(const QJsonObject &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = map.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return studentValueText(v);
    }
    return {};
}

QPlainTextEdit *multiLine(int lines)
{
    auto *edit = new QPlainTextEdit;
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
    lines << (field("name").isEmpty() ? QStringLiteral("الشعبة الرئيسية") : QStringLiteral("الشعبة: ") + field("name"));
    if (!field("subject").isEmpty())
        lines << QStringLiteral("المادة: ") + field("subject");
    if (!field("teacherName").isEmpty())
        lines << QStringLiteral("المدرس: ") + field("teacherName");
    return lines.join(QLatin1Char('\n'));
}

AddEditStudentPage::AddEditStudentPage(QString sectionId, QString sectionTitle, QJsonObject section,
                                       std::optional<QString> studentId, QJsonObject studentData, QWidget *parent)
    : QWidget(parent), m_sectionId(std::move(sectionId)), m_section(std::move(section)), m_studentId(std::move(studentId))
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

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("saveStudent"));
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, [this] { saveStudent(); });
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
    setSaving(false);

    if (!studentData.isEmpty()) {
        m_name->setText(firstPresent(studentData, {"fullName"}));
        m_note->setPlainText(firstPresent(studentData, {"note"}));
        m_phone->setText(firstPresent(studentData, {"guardianPhone", "parentPhone", "fatherPhone"}));
        m_address->setPlainText(firstPresent(studentData, {"address", "studentAddress", "homeAddress", "residentialAddress"}));
    }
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
    StudentForm form{m_name->text().trimmed(), m_note->toPlainText().trimmed(), m_phone->text().trimmed(),
                     m_address->toPlainText().trimmed()};
    if (form.fullName.isEmpty()) {
        StudentPageParts::message(this, StudentRegisterService::emptyNameMessage());
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    setSaving(true);
    QPointer<AddEditStudentPage> self(this);
    std::exception_ptr error;
    try {
        if (m_studentId)
            co_await StudentRegisterService::editStudent(*m_studentId, m_sectionId, m_section, form);
        else
            co_await StudentRegisterService::addStudent(m_sectionId, m_section, form);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        setSaving(false);
        const QString text = StudentPageParts::errorText(error);
        if (text == StudentRegisterService::duplicateInGradeMessage())
            StudentPageParts::message(this, text);
        else
            StudentPageParts::message(this, QStringLiteral("حدث خطأ أثناء الحفظ: ") + text);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, isEdit() ? QStringLiteral("تم تعديل الطالب") : QStringLiteral("تمت إضافة الطالب"));
}

#include "moc_add_edit_student_page.cpp"
