#include "pages/students/manager_student_edit_move_page.h"

#include "pages/students/student_page_parts.h"
#include "widgets/common/sefta_page_frame.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_register_service.h"
#include "services/students/student_name_keys.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include <algorithm>

namespace {

QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &doc)
{
    return text(doc, "_documentId");
}

const QString kIncomplete = QStringLiteral("أكمل الاسم والمدرسة والصف والشعبة");

} // namespace

ManagerStudentEditMovePage::ManagerStudentEditMovePage(QStringList schoolIds, QJsonObject student, QWidget *parent)
    : QWidget(parent), _allowed(std::move(schoolIds)), _student(std::move(student))
{
    _studentId = idOf(_student);
    _schoolId = text(_student, "schoolId");
    _schoolName = text(_student, "schoolName");
    _gradeName = text(_student, "gradeName");
    _sectionId = text(_student, "sectionId");

    const auto frame = SeftaPageFrame::build(this, QStringLiteral("تعديل / نقل طالب"));
    auto *form = new QFormLayout;
    _form = form;
    _name = new QLineEdit(text(_student, "fullName"));
    _school = new QComboBox;
    _grade = new QComboBox;
    _section = new QComboBox;
    _note = new QPlainTextEdit(text(_student, "note"));
    StudentPageParts::setMultiLineHeight(_note, 3);
    form->addRow(QStringLiteral("اسم الطالب"), _name);
    form->addRow(QStringLiteral("المدرسة"), _school);
    form->addRow(QStringLiteral("الصف"), _grade);
    form->addRow(QStringLiteral("الشعبة"), _section);
    form->addRow(QStringLiteral("ملاحظة"), _note);
    auto *box = new QWidget;
    box->setLayout(form);
    frame.column->addWidget(StudentPageParts::card(box));
    _saveButton = new QPushButton(QStringLiteral("حفظ التعديل والنقل"));
    _saveButton->setMinimumHeight(44);
    frame.column->addWidget(_saveButton);
    frame.column->addStretch(1);

    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    connect(_school, &QComboBox::activated, this, [this](int i) {
        _onSchool(_school->itemData(i).toString(), _school->itemData(i, Qt::UserRole + 1).toString());
    });
    connect(_grade, &QComboBox::activated, this, [this](int i) { _onGrade(_grade->itemText(i)); });
    connect(_section, &QComboBox::activated, this, [this](int i) {
        const QString id = _section->itemData(i).toString();
        const auto it = std::find_if(_sections.cbegin(), _sections.cend(), [&](const QJsonObject &s) { return idOf(s) == id; });
        _onSection(id, it == _sections.cend() ? QJsonObject() : *it);
    });

    _schoolsSub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"))
                      .listen(this, [this](const QList<QJsonObject> &rows) { _fillSchools(rows); }, {});
    _followGrades();
    _followSections();
}

void ManagerStudentEditMovePage::_fillSchools(const QList<QJsonObject> &schools)
{
    _filling = true;
    _school->clear();
    for (const QJsonObject &s : schools) {
        const QString id = idOf(s);
        if (!_allowed.isEmpty() && !_allowed.contains(id))
            continue;
        const QString name = text(s, "name");
        _school->addItem(name.isEmpty() ? QStringLiteral("مدرسة بدون اسم") : name, id);
        _school->setItemData(_school->count() - 1, name, Qt::UserRole + 1);
    }
    _school->setCurrentIndex(_school->findData(_schoolId));
    _filling = false;
}

void ManagerStudentEditMovePage::_followGrades()
{
    _gradesSub.cancel();
    _grade->clear();
    _grade->setVisible(true);
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), _schoolId}};
    _gradesSub = SeftaDocumentStore::streamCollection(QStringLiteral("grades"), filters)
                     .listen(this, [this](const QList<QJsonObject> &rows) { _fillGrades(rows); }, {});
}

void ManagerStudentEditMovePage::_fillGrades(const QList<QJsonObject> &grades)
{
    QSet<QString> seen;
    QStringList names;
    for (const QJsonObject &g : grades) {
        const QString name = (g.contains(QLatin1String("name")) ? text(g, "name") : text(g, "gradeName")).trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    std::sort(names.begin(), names.end());
    _grade->clear();
    _grade->addItems(names);
    _grade->setCurrentIndex(names.indexOf(_gradeName));
}

void ManagerStudentEditMovePage::_followSections()
{
    _sectionsSub.cancel();
    _section->clear();
    _sections.clear();
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), _schoolId}, {QStringLiteral("gradeName"), _gradeName}};
    _sectionsSub = SeftaDocumentStore::streamCollection(QStringLiteral("sections"), filters)
                       .listen(this, [this](const QList<QJsonObject> &rows) { _fillSections(rows); }, {});
}

void ManagerStudentEditMovePage::_fillSections(const QList<QJsonObject> &sections)
{
    _sections.clear();
    for (const QJsonObject &s : sections)
        if (s.value(QLatin1String("isNoSection")) != QJsonValue(true) && !text(s, "name").trimmed().isEmpty())
            _sections << s;
    std::sort(_sections.begin(), _sections.end(), [](const QJsonObject &a, const QJsonObject &b) { return idOf(a) < idOf(b); });
    _section->clear();
    for (const QJsonObject &s : std::as_const(_sections))
        _section->addItem(text(s, "name").trimmed(), idOf(s));
    _section->setCurrentIndex(_section->findData(_sectionId));
}

void ManagerStudentEditMovePage::_onSchool(const QString &id, const QString &name)
{
    _schoolId = id;
    _schoolName = name;
    _gradeName.clear();
    _sectionId.clear();
    _sectionData = {};
    _sectionChosen = false;
    _gradeCleared = true; // no grade until one is chosen again: the section selector goes away meanwhile
    _form->setRowVisible(_section, false);
    _followGrades();
    _followSections();
}

void ManagerStudentEditMovePage::_onGrade(const QString &grade)
{
    _gradeName = grade;
    _gradeCleared = false;
    _form->setRowVisible(_section, true);
    _sectionId.clear();
    _sectionData = {};
    _sectionChosen = false;
    _followSections();
}

void ManagerStudentEditMovePage::_onSection(const QString &id, const QJsonObject &section)
{
    _sectionId = id;
    _sectionData = section;
    _sectionChosen = true;
}

QCoro::Task<> ManagerStudentEditMovePage::_save()
{
    if (_saving)
        co_return;
    const QString name = _name->text().trimmed();
    // A stored section that is no longer listed for the chosen school and grade must be chosen again.
    const bool sectionListed = _sectionChosen
        || std::any_of(_sections.cbegin(), _sections.cend(), [&](const QJsonObject &s) { return idOf(s) == _sectionId; });
    if (name.isEmpty() || _schoolId.isEmpty() || _gradeName.isEmpty() || _sectionId.isEmpty() || !sectionListed) {
        StudentPageParts::message(this, kIncomplete);
        co_return;
    }
    _saving = true;
    _saveButton->setEnabled(false);
    QPointer<ManagerStudentEditMovePage> self(this);
    StudentRegisterService::EditMove edit{name, _note->toPlainText(), _schoolId, _schoolName, _gradeName,
                                          _sectionId, _sectionData, _sectionChosen};
    QString error;
    try {
        co_await StudentRegisterService::editAndMove(_studentId, edit);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    _saving = false;
    _saveButton->setEnabled(true);
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("حدث خطأ أثناء الحفظ: ") + error);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, QStringLiteral("تم تعديل الطالب ونقله"));
}
