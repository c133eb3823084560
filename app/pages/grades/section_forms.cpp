#include "pages/grades/section_forms.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/grades/grade_forms.h"
#include "pages/grades/grade_page_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/section_service.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>

namespace {

using GradePageParts::textOf;

SeftaTextField *makeNameField()
{
    auto *f = new SeftaTextField(QStringLiteral("اسم الشعبة"));
    f->setObjectName(QStringLiteral("sectionName"));
    f->input()->setPlaceholderText(QStringLiteral("مثال: أ أو ب أو ج"));
    f->input()->setLayoutDirection(Qt::RightToLeft);
    return f;
}

} // namespace

AddSectionPage::AddSectionPage(QString gradeId, QString gradeName, QString teacherId, bool managerMode, QWidget *parent)
    : QWidget(parent), m_gradeId(std::move(gradeId)), m_gradeName(std::move(gradeName)), m_teacherId(std::move(teacherId)),
      m_managerMode(managerMode)
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("إضافة شعبة"));
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(StudentPageParts::boldLabel(m_gradeName));
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setWordWrap(true);
    col->addWidget(m_info);
    frame.column->addWidget(StudentPageParts::card(box));
    m_name = makeNameField();
    frame.column->addWidget(m_name);
    m_save = GradePageParts::saveButton(QStringLiteral("حفظ الشعبة"));
    m_save->setWork(this, [this] { return saveSection(); }, QStringLiteral("حدث خطأ أثناء الحفظ: "));
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
    showInfo();
    loadGradeData();
    if (m_managerMode) {
        m_loadingTeacher = false;
        showInfo();
    } else {
        loadTeacherData();
    }
}

QCoro::Task<> AddSectionPage::loadGradeData()
{
    QPointer<AddSectionPage> self(this);
    std::optional<QJsonObject> grade;
    QString error;
    try {
        grade = co_await SeftaDocumentStore::get(QStringLiteral("grades"), m_gradeId);
        if (!grade)
            error = gradeMissingMessage;
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_grade = grade.value_or(QJsonObject{});
    m_gradeError = error;
    m_loadingGrade = false;
    showInfo();
}

QCoro::Task<> AddSectionPage::loadTeacherData()
{
    QPointer<AddSectionPage> self(this);
    QString name = QStringLiteral("مدرس");
    const QString uid = SeftaDocumentStore::currentUserId();
    if (!uid.isEmpty()) {
        try {
            const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
            if (user) {
                for (const char *key : {"fullName", "name", "email"}) {
                    if (user->contains(QLatin1String(key))) {
                        name = textOf(*user, key);
                        break;
                    }
                }
            }
        } catch (...) {
            name = QStringLiteral("مدرس");
        }
    }
    if (!self)
        co_return;
    m_teacherName = name.isEmpty() ? QStringLiteral("مدرس") : name;
    m_loadingTeacher = false;
    showInfo();
}

void AddSectionPage::showInfo()
{
    const bool loading = isLoading();
    m_save->setEnabled(!loading && m_gradeError.isEmpty());
    if (loading) {
        m_info->setText(QStringLiteral("جاري تحميل البيانات..."));
        return;
    }
    if (!m_gradeError.isEmpty()) {
        m_info->setText(gradeErrorPrefix + m_gradeError);
        m_info->setVisible(true);
        return;
    }
    QStringList lines;
    if (const QString school = textOf(m_grade, "schoolName"); !school.isEmpty())
        lines << QStringLiteral("المدرسة: ") + school;
    if (const QString subject = textOf(m_grade, "subject"); !subject.isEmpty())
        lines << QStringLiteral("المادة: ") + subject;
    if (!m_teacherName.isEmpty())
        lines << QStringLiteral("المدرس: ") + m_teacherName;
    m_info->setText(lines.join(QLatin1Char('\n')));
    m_info->setVisible(!lines.isEmpty());
}

QCoro::Task<> AddSectionPage::saveSection()
{
    QPointer<AddSectionPage> self(this);
    if (isLoading())
        co_return;
    if (!m_gradeError.isEmpty()) {
        SeftaMessageBar::show(this, gradeErrorPrefix + m_gradeError);
        co_return;
    }
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم الشعبة أولاً"));
        co_return;
    }
    if (!m_managerMode && m_teacherId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("خطأ: لم يتم العثور على معرف المدرس. سجل خروج وادخل من جديد."));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    NewSection section;
    section.name = name;
    section.gradeId = m_gradeId;
    section.gradeName = m_gradeName;
    section.grade = m_grade;
    section.managerMode = m_managerMode;
    section.teacherId = m_teacherId;
    section.teacherName = m_teacherName;
    const std::optional<QString> id = co_await SectionService::addSection(section);
    if (!self)
        co_return;
    if (!id) {
        SeftaMessageBar::show(this, SectionService::duplicateMessage);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, QStringLiteral("تمت إضافة الشعبة بنجاح"));
}

// ---------------------------------------------------------------------------------------------------------------

EditSectionPage::EditSectionPage(QString sectionId, QString name, QWidget *parent)
    : QWidget(parent), m_sectionId(std::move(sectionId))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("تعديل الشعبة"));
    m_name = makeNameField();
    m_name->setText(name);
    frame.column->addWidget(m_name);
    m_save = GradePageParts::saveButton(QStringLiteral("حفظ التعديل"));
    m_save->setWork(this, [this] { return updateSection(); }, QStringLiteral("حدث خطأ أثناء التعديل: "));
    frame.column->addWidget(m_save);
    frame.column->addStretch(1);
}

QCoro::Task<> EditSectionPage::updateSection()
{
    QPointer<EditSectionPage> self(this);
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم الشعبة أولاً"));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    co_await SectionService::renameSection(m_sectionId, name);
    if (self)
        StudentPageParts::closeWithMessage(this, QStringLiteral("تم تعديل الشعبة بنجاح"));
}

#include "moc_section_forms.cpp"
