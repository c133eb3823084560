#include "pages/grades/section_forms.h"

#include "core/json_values.h"
#include "pages/grades/grade_forms.h"
#include "pages/students/student_page_parts.h"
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

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

SeftaTextField *makeNameField()
{
    auto *f = new SeftaTextField(QStringLiteral("اسم الشعبة"));
    f->setObjectName(QStringLiteral("sectionName"));
    f->input()->setPlaceholderText(QStringLiteral("مثال: أ أو ب أو ج"));
    f->input()->setLayoutDirection(Qt::RightToLeft);
    return f;
}

SeftaBusyButton *makeSaveButton(const QString &text)
{
    auto *b = new SeftaBusyButton(text);
    b->setObjectName(QStringLiteral("save"));
    b->setIcon(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().onPrimary));
    b->setBusyText(QStringLiteral("جاري الحفظ..."));
    b->setProperty("seftaVariant", QStringLiteral("filled"));
    return b;
}

} // namespace

AddSectionPage::AddSectionPage(QString gradeId, QString gradeName, QString teacherId, bool managerMode, QWidget *parent)
    : QWidget(parent), _gradeId(std::move(gradeId)), _gradeName(std::move(gradeName)), _teacherId(std::move(teacherId)),
      _managerMode(managerMode)
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("إضافة شعبة"));
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(StudentPageParts::boldLabel(_gradeName));
    _info = new QLabel;
    _info->setObjectName(QStringLiteral("info"));
    _info->setWordWrap(true);
    col->addWidget(_info);
    frame.column->addWidget(StudentPageParts::card(box));
    _name = makeNameField();
    frame.column->addWidget(_name);
    _save = makeSaveButton(QStringLiteral("حفظ الشعبة"));
    _save->setWork(this, [this] { return _saveSection(); }, QStringLiteral("حدث خطأ أثناء الحفظ: "));
    frame.column->addWidget(_save);
    frame.column->addStretch(1);
    _showInfo();
    _loadGradeData();
    if (_managerMode) {
        _loadingTeacher = false;
        _showInfo();
    } else {
        _loadTeacherData();
    }
}

QCoro::Task<> AddSectionPage::_loadGradeData()
{
    QPointer<AddSectionPage> self(this);
    QJsonObject grade;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("grades"), _gradeId);
        if (doc)
            grade = *doc;
    } catch (...) {
        // The section is still saved, with empty school and subject.
    }
    if (!self)
        co_return;
    _grade = grade;
    _loadingGrade = false;
    _showInfo();
}

QCoro::Task<> AddSectionPage::_loadTeacherData()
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
    _teacherName = name.isEmpty() ? QStringLiteral("مدرس") : name;
    _loadingTeacher = false;
    _showInfo();
}

void AddSectionPage::_showInfo()
{
    const bool loading = isLoading();
    _save->setEnabled(!loading);
    if (loading) {
        _info->setText(QStringLiteral("جاري تحميل البيانات..."));
        return;
    }
    QStringList lines;
    if (const QString school = textOf(_grade, "schoolName"); !school.isEmpty())
        lines << QStringLiteral("المدرسة: ") + school;
    if (const QString subject = textOf(_grade, "subject"); !subject.isEmpty())
        lines << QStringLiteral("المادة: ") + subject;
    if (!_teacherName.isEmpty())
        lines << QStringLiteral("المدرس: ") + _teacherName;
    _info->setText(lines.join(QLatin1Char('\n')));
    _info->setVisible(!lines.isEmpty());
}

QCoro::Task<> AddSectionPage::_saveSection()
{
    QPointer<AddSectionPage> self(this);
    if (isLoading())
        co_return;
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم الشعبة أولاً"));
        co_return;
    }
    if (!_managerMode && _teacherId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("خطأ: لم يتم العثور على معرف المدرس. سجل خروج وادخل من جديد."));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    NewSection section;
    section.name = name;
    section.gradeId = _gradeId;
    section.gradeName = _gradeName;
    section.grade = _grade;
    section.managerMode = _managerMode;
    section.teacherId = _teacherId;
    section.teacherName = _teacherName;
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
    : QWidget(parent), _sectionId(std::move(sectionId))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("تعديل الشعبة"));
    _name = makeNameField();
    _name->setText(name);
    frame.column->addWidget(_name);
    _save = makeSaveButton(QStringLiteral("حفظ التعديل"));
    _save->setWork(this, [this] { return _updateSection(); }, QStringLiteral("حدث خطأ أثناء التعديل: "));
    frame.column->addWidget(_save);
    frame.column->addStretch(1);
}

QCoro::Task<> EditSectionPage::_updateSection()
{
    QPointer<EditSectionPage> self(this);
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم الشعبة أولاً"));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    co_await SectionService::renameSection(_sectionId, name);
    if (self)
        StudentPageParts::closeWithMessage(this, QStringLiteral("تم تعديل الشعبة بنجاح"));
}
