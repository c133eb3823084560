#include "pages/students/add_edit_student_page.h"

#include "pages/students/student_page_parts.h"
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
    : QWidget(parent), _sectionId(std::move(sectionId)), _section(std::move(section)), _studentId(std::move(studentId))
{
    const auto frame = SeftaPageFrame::build(this, isEdit() ? QStringLiteral("تعديل طالب") : QStringLiteral("إضافة طالب"));

    auto *headerBox = new QWidget;
    auto *headerLayout = new QVBoxLayout(headerBox);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(StudentPageParts::boldLabel(sectionTitle));
    _header = new QLabel(headerLines(_section));
    _header->setWordWrap(true);
    headerLayout->addWidget(_header);
    frame.column->addWidget(StudentPageParts::card(headerBox));

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    _name = new QLineEdit;
    _phone = new QLineEdit;
    _phone->setPlaceholderText(QStringLiteral("07XXXXXXXXX"));
    _phone->setLayoutDirection(Qt::LeftToRight);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _address = multiLine(2);
    _address->setPlaceholderText(QStringLiteral("مثال: البصرة - الجزائر - قرب ..."));
    _note = multiLine(3);
    form->addRow(QStringLiteral("اسم الطالب"), _name);
    form->addRow(QStringLiteral("رقم ولي الأمر"), _phone);
    form->addRow(QStringLiteral("عنوان الطالب"), _address);
    form->addRow(QStringLiteral("ملاحظة"), _note);
    auto *formBox = new QWidget;
    formBox->setLayout(form);
    frame.column->addWidget(StudentPageParts::card(formBox));

    _save = new QPushButton;
    _save->setObjectName(QStringLiteral("saveStudent"));
    _save->setMinimumHeight(44);
    connect(_save, &QPushButton::clicked, this, [this] { _saveStudent(); });
    frame.column->addWidget(_save);
    frame.column->addStretch(1);
    _setSaving(false);

    if (!studentData.isEmpty()) {
        _name->setText(firstPresent(studentData, {"fullName"}));
        _note->setPlainText(firstPresent(studentData, {"note"}));
        _phone->setText(firstPresent(studentData, {"guardianPhone", "parentPhone", "fatherPhone"}));
        _address->setPlainText(firstPresent(studentData, {"address", "studentAddress", "homeAddress", "residentialAddress"}));
    }
}

void AddEditStudentPage::_setSaving(bool saving)
{
    _saving = saving;
    _save->setEnabled(!saving);
    _save->setText(saving ? QStringLiteral("جاري الحفظ...")
                          : (isEdit() ? QStringLiteral("حفظ التعديل") : QStringLiteral("حفظ الطالب")));
}

QCoro::Task<> AddEditStudentPage::_saveStudent()
{
    if (_saving)
        co_return;
    StudentForm form{_name->text().trimmed(), _note->toPlainText().trimmed(), _phone->text().trimmed(),
                     _address->toPlainText().trimmed()};
    if (form.fullName.isEmpty()) {
        StudentPageParts::message(this, StudentRegisterService::emptyNameMessage());
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _setSaving(true);
    QPointer<AddEditStudentPage> self(this);
    std::exception_ptr error;
    try {
        if (_studentId)
            co_await StudentRegisterService::editStudent(*_studentId, _sectionId, _section, form);
        else
            co_await StudentRegisterService::addStudent(_sectionId, _section, form);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        _setSaving(false);
        const QString text = StudentPageParts::errorText(error);
        if (text == StudentRegisterService::duplicateInGradeMessage())
            StudentPageParts::message(this, text);
        else
            StudentPageParts::message(this, QStringLiteral("حدث خطأ أثناء الحفظ: ") + text);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, isEdit() ? QStringLiteral("تم تعديل الطالب") : QStringLiteral("تمت إضافة الطالب"));
}
