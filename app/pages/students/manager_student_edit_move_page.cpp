/*
 * Lets a manager edit a student's name and note and pick a new school, grade and section, then
 * passes everything to one service call. The three selectors cascade: live streams fill them, a
 * user's pick updates the stored placement fields, and those fields filter the streams further
 * down. The stored fields, not the combo boxes, are what gets saved, and each refill selects its
 * item again from them. Picking a school drops the grade and section, and picking a grade drops
 * the section, so choices have to run from top to bottom.
 */
#include "pages/students/manager_student_edit_move_page.h"

#include "widgets/common/student_page_parts.h"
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
    : QWidget(parent), m_allowed(std::move(schoolIds)), m_student(std::move(student))
{
    m_studentId = idOf(m_student);
    m_schoolId = text(m_student, "schoolId");
    m_schoolName = text(m_student, "schoolName");
    m_gradeName = text(m_student, "gradeName");
    m_sectionId = text(m_student, "sectionId");

    const auto frame = SeftaPageFrame::build(this, QStringLiteral("تعديل / نقل طالب"));
    auto *form = new QFormLayout;
    m_form = form;
    m_name = new QLineEdit(text(m_student, "fullName"));
    m_school = new QComboBox;
    m_grade = new QComboBox;
    m_section = new QComboBox;
    m_note = new QPlainTextEdit(text(m_student, "note"));
    StudentPageParts::setMultiLineHeight(m_note, 3);
    form->addRow(QStringLiteral("اسم الطالب"), m_name);
    form->addRow(QStringLiteral("المدرسة"), m_school);
    form->addRow(QStringLiteral("الصف"), m_grade);
    form->addRow(QStringLiteral("الشعبة"), m_section);
    form->addRow(QStringLiteral("ملاحظة"), m_note);
    auto *box = new QWidget;
    box->setLayout(form);
    frame.column->addWidget(StudentPageParts::card(box));
    m_saveButton = new QPushButton(QStringLiteral("حفظ التعديل والنقل"));
    m_saveButton->setMinimumHeight(44);
    frame.column->addWidget(m_saveButton);
    frame.column->addStretch(1);

    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    // QComboBox emits activated only for a user's pick. The fill methods can therefore clear,
    // refill and reselect the boxes without running onSchool, onGrade or onSection, which would
    // wipe the stored placement.
    connect(m_school, &QComboBox::activated, this, [this](int i) {
        onSchool(m_school->itemData(i).toString(), m_school->itemData(i, Qt::UserRole + 1).toString());
    });
    connect(m_grade, &QComboBox::activated, this, [this](int i) { onGrade(m_grade->itemText(i)); });
    connect(m_section, &QComboBox::activated, this, [this](int i) {
        const QString id = m_section->itemData(i).toString();
        // The combo item carries only the id, so the full section document is looked up in
        // m_sections. Without a match, onSection still gets the id, with an empty object.
        const auto it = std::find_if(m_sections.cbegin(), m_sections.cend(), [&](const QJsonObject &s) { return idOf(s) == id; });
        onSection(id, it == m_sections.cend() ? QJsonObject() : *it);
    });

    m_schoolsSub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"))
                      .listen(this, [this](const QList<QJsonObject> &rows) { fillSchools(rows); }, {});
    // Both streams filter on the school and grade read from the student above, so those fields
    // have to be set before these calls.
    followGrades();
    followSections();
}

void ManagerStudentEditMovePage::fillSchools(const QList<QJsonObject> &schools)
{
    m_filling = true;
    m_school->clear();
    for (const QJsonObject &s : schools) {
        const QString id = idOf(s);
        // An empty m_allowed means no restriction, so every school is listed.
        if (!m_allowed.isEmpty() && !m_allowed.contains(id))
            continue;
        const QString name = text(s, "name");
        m_school->addItem(name.isEmpty() ? QStringLiteral("مدرسة بدون اسم") : name, id);
        // The real name is kept apart from the label. A school with an empty name shows the
        // placeholder, but onSchool receives the empty name, so the placeholder text does not end
        // up in m_schoolName.
        m_school->setItemData(m_school->count() - 1, name, Qt::UserRole + 1);
    }
    // findData returns -1 when the stored school is not listed. The box then shows no selection
    // while m_schoolId keeps its value.
    m_school->setCurrentIndex(m_school->findData(m_schoolId));
    m_filling = false;
}

void ManagerStudentEditMovePage::followGrades()
{
    // The previous school's subscription is dropped first, so that its rows do not refill the box
    // after the filter has changed.
    m_gradesSub.cancel();
    m_grade->clear();
    m_grade->setVisible(true);
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), m_schoolId}};
    m_gradesSub = SeftaDocumentStore::streamCollection(QStringLiteral("grades"), filters)
                     .listen(this, [this](const QList<QJsonObject> &rows) { fillGrades(rows); }, {});
}

void ManagerStudentEditMovePage::fillGrades(const QList<QJsonObject> &grades)
{
    QSet<QString> seen;
    QStringList names;
    for (const QJsonObject &g : grades) {
        // The presence of the "name" key decides, not its content: a document with an empty "name"
        // and a filled "gradeName" yields an empty string and is skipped below.
        const QString name = (g.contains(QLatin1String("name")) ? text(g, "name") : text(g, "gradeName")).trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    std::sort(names.begin(), names.end());
    m_grade->clear();
    m_grade->addItems(names);
    // With names A, B, C and a stored grade B this selects index 1. A grade that is not listed
    // gives -1, which clears the selection but leaves m_gradeName alone.
    m_grade->setCurrentIndex(names.indexOf(m_gradeName));
}

void ManagerStudentEditMovePage::followSections()
{
    m_sectionsSub.cancel();
    m_section->clear();
    m_sections.clear();
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), m_schoolId}, {QStringLiteral("gradeName"), m_gradeName}};
    m_sectionsSub = SeftaDocumentStore::streamCollection(QStringLiteral("sections"), filters)
                       .listen(this, [this](const QList<QJsonObject> &rows) { fillSections(rows); }, {});
}

void ManagerStudentEditMovePage::fillSections(const QList<QJsonObject> &sections)
{
    m_sections.clear();
    // Only a JSON true in "isNoSection" excludes a section; a missing key or a false value keeps
    // it. Sections with a blank name are left out too, as they would give an empty item.
    for (const QJsonObject &s : sections)
        if (s.value(QLatin1String("isNoSection")) != QJsonValue(true) && !text(s, "name").trimmed().isEmpty())
            m_sections << s;
    // The order follows the document id, not the visible name, so it stays the same whatever order
    // the stream delivers.
    std::sort(m_sections.begin(), m_sections.end(), [](const QJsonObject &a, const QJsonObject &b) { return idOf(a) < idOf(b); });
    m_section->clear();
    for (const QJsonObject &s : std::as_const(m_sections))
        m_section->addItem(text(s, "name").trimmed(), idOf(s));
    m_section->setCurrentIndex(m_section->findData(m_sectionId));
}

void ManagerStudentEditMovePage::onSchool(const QString &id, const QString &name)
{
    m_schoolId = id;
    m_schoolName = name;
    // The old grade and section belong to the previous school. Emptying them makes save() refuse
    // until both have been chosen again.
    m_gradeName.clear();
    m_sectionId.clear();
    m_sectionData = {};
    m_sectionChosen = false;
    m_gradeCleared = true; // no grade until one is chosen again: the section selector goes away meanwhile
    m_form->setRowVisible(m_section, false);
    // Both calls build their filters from m_schoolId and m_gradeName, so they must follow the
    // assignments above.
    followGrades();
    followSections();
}

void ManagerStudentEditMovePage::onGrade(const QString &grade)
{
    m_gradeName = grade;
    m_gradeCleared = false;
    m_form->setRowVisible(m_section, true);
    // A section belongs to one grade, so even picking the same grade again requires a new section
    // choice before saving.
    m_sectionId.clear();
    m_sectionData = {};
    m_sectionChosen = false;
    followSections();
}

void ManagerStudentEditMovePage::onSection(const QString &id, const QJsonObject &section)
{
    m_sectionId = id;
    // This is a copy from the moment of choosing; later stream updates refresh m_sections but not
    // this object.
    m_sectionData = section;
    m_sectionChosen = true;
}

QCoro::Task<> ManagerStudentEditMovePage::save()
{
    // A second call while a save is awaiting its result returns at once, even if it does not come
    // from the disabled button.
    if (m_saving)
        co_return;
    const QString name = m_name->text().trimmed();
    // A stored section that is no longer listed for the chosen school and grade must be chosen again.
    const bool sectionListed = m_sectionChosen
        || std::any_of(m_sections.cbegin(), m_sections.cend(), [&](const QJsonObject &s) { return idOf(s) == m_sectionId; });
    // A section picked on this page counts as listed without a search. Only the section the
    // student came with is checked against m_sections, so saving is also refused while the
    // sections have not arrived yet.
    if (name.isEmpty() || m_schoolId.isEmpty() || m_gradeName.isEmpty() || m_sectionId.isEmpty() || !sectionListed) {
        StudentPageParts::message(this, kIncomplete);
        co_return;
    }
    m_saving = true;
    m_saveButton->setEnabled(false);
    // The page may be destroyed while the coroutine is suspended. After the co_await, no member
    // may be touched until self has been checked.
    QPointer<ManagerStudentEditMovePage> self(this);
    StudentRegisterService::EditMove edit{name, m_note->toPlainText(), m_schoolId, m_schoolName, m_gradeName,
                                          m_sectionId, m_sectionData, m_sectionChosen};
    QString error;
    try {
        co_await StudentRegisterService::editAndMove(m_studentId, edit);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_saving = false;
    m_saveButton->setEnabled(true);
    // On failure the page stays open with the button enabled again, so the typed values are kept
    // for another try.
    if (!error.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("حدث خطأ أثناء الحفظ: ") + error);
        co_return;
    }
    StudentPageParts::closeWithMessage(this, QStringLiteral("تم تعديل الطالب ونقله"));
}

#include "moc_manager_student_edit_move_page.cpp"
