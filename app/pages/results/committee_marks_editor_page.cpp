#include "pages/results/committee_marks_editor_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/marks/mark_calculator.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QCoro/QCoroSignal>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using ExamScheduleParts::button;
using ExamScheduleParts::combo;
using ExamScheduleParts::fieldBlock;
using ExamScheduleParts::label;
namespace Editor = CommitteeMarksEditor;

namespace {

// Fills a choice field with the options (value the id, text the name).
void fill(QComboBox *field, const QList<Editor::Option> &items, const QString &current, bool enabled)
{
    QList<std::pair<QString, QString>> pairs;
    for (const Editor::Option &o : items)
        pairs.append({o.id, o.name});
    ExamScheduleParts::fillChoices(field, pairs, current, enabled);
}

QString schoolLabel(const QJsonObject &school)
{
    for (const char *key : {"name", "schoolName"})
        if (const QString t = json::text(school.value(QLatin1String(key))).trimmed(); !t.isEmpty())
            return t;
    return QStringLiteral("مدرسة");
}

QString idOf(const QJsonObject &doc)
{
    return json::text(doc.value(QStringLiteral("_documentId"))).trimmed();
}

} // namespace

CommitteeMarksEditorPage::CommitteeMarksEditorPage(QStringList schoolIds, bool readOnly, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds)), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("committeeMarksEditorPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const SeftaPageFrame frame = SeftaPageFrame::build(this, readOnly ? viewTitle : editTitle);
    if (!readOnly && frame.appBar) {
        m_saveAction = frame.appBar->addEndAction(SeftaIcon::Save, QStringLiteral("حفظ التغييرات"), QStringLiteral("saveAction"));
        connect(m_saveAction, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return saveAll(); }); });
    }

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);

    auto *choiceBox = new QWidget;
    auto *choices = new QVBoxLayout(choiceBox);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(10);
    m_schoolField = combo(QStringLiteral("schoolField"));
    connect(m_schoolField, &QComboBox::activated, this, [this](int i) {
        const QString id = m_schoolField->itemData(i).toString();
        SeftaPageTask::run(this, nullptr, [this, id] { return chooseSchool(id); });
    });
    choices->addWidget(fieldBlock(QStringLiteral("المدرسة"), m_schoolField));
    m_teacherField = combo(QStringLiteral("teacherField"));
    connect(m_teacherField, &QComboBox::activated, this, [this](int i) { chooseTeacher(m_teacherField->itemData(i).toString()); });
    choices->addWidget(fieldBlock(QStringLiteral("المدرس"), m_teacherField));
    m_gradeField = combo(QStringLiteral("gradeField"));
    connect(m_gradeField, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeField->itemData(i).toString()); });
    choices->addWidget(fieldBlock(QStringLiteral("الصف"), m_gradeField));
    m_sectionField = combo(QStringLiteral("sectionField"));
    connect(m_sectionField, &QComboBox::activated, this, [this](int i) { chooseSection(m_sectionField->itemData(i).toString()); });
    choices->addWidget(fieldBlock(QStringLiteral("الشعبة"), m_sectionField));
    m_subjectField = combo(QStringLiteral("subjectField"));
    connect(m_subjectField, &QComboBox::activated, this, [this](int i) { chooseSubject(m_subjectField->itemData(i).toString()); });
    choices->addWidget(fieldBlock(QStringLiteral("المادة"), m_subjectField));
    m_markField = combo(QStringLiteral("markField"));
    for (const QString &key : SeftaMarks::examKeys())
        m_markField->addItem(SeftaMarks::examLabel(key), key);
    connect(m_markField, &QComboBox::activated, this, [this](int i) {
        const QString key = m_markField->itemData(i).toString();
        SeftaPageTask::run(this, nullptr, [this, key] { return chooseMarkField(key); });
    });
    choices->addWidget(fieldBlock(QStringLiteral("نوع الدرجة"), m_markField));
    m_show = button(QStringLiteral("عرض الطلاب"), QStringLiteral("showStudents"), QStringLiteral("outlined"), SeftaIcon::Groups,
                    scheme.primary);
    connect(m_show, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, m_show, [this] { return loadStudents(); }); });
    choices->addWidget(m_show);
    column->addWidget(StudentPageParts::card(choiceBox));

    m_heading = label(QString(), SeftaTextSize::title, QFont::Bold);
    m_heading->setObjectName(QStringLiteral("studentsHeading"));
    column->addWidget(m_heading);
    m_studentList = new QVBoxLayout;
    m_studentList->setSpacing(8);
    column->addLayout(m_studentList);
    if (!readOnly) {
        m_save = button(QStringLiteral("حفظ كل التغييرات"), QStringLiteral("saveAll"), QStringLiteral("filled"), SeftaIcon::Save,
                        scheme.onPrimary);
        connect(m_save, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return saveAll(); }); });
        column->addWidget(m_save);
    }
    column->addStretch(1);

    m_state = new SeftaStateView(content);
    m_state->setObjectName(QStringLiteral("pageState"));
    frame.column->addWidget(m_state);
    render();
    SeftaPageTask::run(this, nullptr, [this] { return loadBase(); });
}

void CommitteeMarksEditorPage::say(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

void CommitteeMarksEditorPage::setLoading(bool loading)
{
    m_loading = loading;
    if (loading)
        m_state->showLoading();
    else
        m_state->showContent();
}

void CommitteeMarksEditorPage::setSaving(bool saving)
{
    m_saving = saving;
    if (m_save) {
        m_save->setEnabled(!saving);
        m_save->setText(saving ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ كل التغييرات"));
    }
    if (m_saveAction)
        m_saveAction->setEnabled(!saving);
}

QCoro::Task<> CommitteeMarksEditorPage::ready()
{
    if (!m_baseDone)
        co_await qCoro(this, &CommitteeMarksEditorPage::baseLoaded);
}

QCoro::Task<> CommitteeMarksEditorPage::loadBase()
{
    QPointer<CommitteeMarksEditorPage> self(this);
    setLoading(true);
    try {
        QList<QJsonObject> schools = co_await Editor::loadSchools(m_schoolIds);
        if (!self)
            co_return;
        m_schools = schools;
        if (m_selection.schoolId.isEmpty() && !m_schools.isEmpty())
            m_selection.schoolId = idOf(m_schools.first());
        co_await loadAssignments();
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            say(QStringLiteral("تعذر تحميل بيانات الدرجات: ") + message);
    }
    if (!self)
        co_return;
    setLoading(false);
    render();
    m_baseDone = true;
    emit baseLoaded();
}

QCoro::Task<> CommitteeMarksEditorPage::loadAssignments()
{
    QPointer<CommitteeMarksEditorPage> self(this);
    m_assignments.clear();
    const QString school = m_selection.schoolId;
    m_selection = Editor::Selection{};
    m_selection.schoolId = school;
    m_selection.markField = m_markField->currentData().toString().isEmpty() ? QStringLiteral("f1Month1")
                                                                           : m_markField->currentData().toString();
    clearStudents();
    render();
    if (school.isEmpty())
        co_return;
    QList<QJsonObject> teachers;
    try {
        teachers = co_await Editor::loadTeachers(school);
    } catch (...) {
        // The lists below the school stay empty; the reason is said so the choice can be made again.
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            say(QStringLiteral("تعذر تحميل المدرسين: ") + message);
        co_return;
    }
    if (!self || m_selection.schoolId != school)
        co_return;
    m_assignments = Editor::assignmentRows(teachers, school);
    render();
}

QCoro::Task<> CommitteeMarksEditorPage::chooseSchool(QString schoolId)
{
    if (m_saving)
        co_return;
    m_selection.schoolId = schoolId;
    co_await loadAssignments();
}

void CommitteeMarksEditorPage::chooseTeacher(const QString &teacherId)
{
    m_selection.teacherId = teacherId;
    chooseGrade(QString());   // and everything below it
}

void CommitteeMarksEditorPage::chooseGrade(const QString &gradeName)
{
    m_selection.gradeName = gradeName;
    m_selection.sectionName.clear();
    m_selection.sectionId.clear();
    m_selection.subjectName.clear();
    m_selection.subjectId.clear();
    clearStudents();
    render();
}

void CommitteeMarksEditorPage::chooseSection(const QString &key)
{
    QString name;
    for (const Editor::Option &o : Editor::sections(m_assignments, m_selection.teacherId, m_selection.gradeName))
        if (o.id == key)
            name = o.name;
    m_selection.sectionName = name;
    m_selection.sectionId = (name.isEmpty() || key == name) ? QString() : key;
    m_selection.subjectName.clear();
    m_selection.subjectId.clear();
    clearStudents();
    render();
}

void CommitteeMarksEditorPage::chooseSubject(const QString &value)
{
    m_selection.subjectName.clear();
    m_selection.subjectId.clear();
    for (const Editor::Assignment &r : Editor::subjectRows(m_assignments, m_selection.teacherId, m_selection.gradeName,
                                                            m_selection.sectionId, m_selection.sectionName))
        if (Editor::subjectValue(r) == value) {
            m_selection.subjectName = r.subjectName;
            m_selection.subjectId = r.subjectId;
            break;
        }
    clearStudents();
    render();
}

QCoro::Task<> CommitteeMarksEditorPage::chooseMarkField(QString key)
{
    m_selection.markField = key.isEmpty() ? QStringLiteral("f1Month1") : key;
    m_markField->setCurrentIndex(m_markField->findData(m_selection.markField));
    co_await loadStudents();
}

void CommitteeMarksEditorPage::clearStudents()
{
    m_students.clear();
    m_loaded.clear();
    m_inputs.clear();
    renderStudents();
}

QCoro::Task<> CommitteeMarksEditorPage::loadStudents()
{
    QPointer<CommitteeMarksEditorPage> self(this);
    if (m_saving)
        co_return;
    clearStudents();
    if (!m_selection.complete()) {
        render();
        co_return;
    }
    const Editor::Selection selection = m_selection;
    setLoading(true);
    QList<QJsonObject> listed;
    QHash<QString, std::optional<int>> loaded;
    try {
        const QList<QJsonObject> grade = co_await Editor::loadGradeStudents(selection.schoolId, selection.gradeName);
        if (!self)
            co_return;
        for (const QJsonObject &student : Editor::sectionStudents(grade, selection.sectionId, selection.sectionName)) {
            const QString id = idOf(student);
            if (id.isEmpty())
                continue;
            const std::optional<QJsonObject> record = co_await Editor::markRecord(selection, id);
            if (!self)
                co_return;
            const QJsonObject marks = record ? record->value(QStringLiteral("marks")).toObject() : QJsonObject();
            loaded.insert(id, SeftaMarks::wholeMark(marks.value(selection.markField)));
            listed << student;
        }
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self) {
            say(QStringLiteral("تعذر تحميل الطلاب والدرجات: ") + message);
            setLoading(false);
            render();
        }
        co_return;
    }
    if (!self)
        co_return;
    // A choice changed while the section loaded: what was read belongs to the old one.
    if (m_selection.schoolId == selection.schoolId && m_selection.sectionName == selection.sectionName
        && m_selection.sectionId == selection.sectionId && m_selection.subjectName == selection.subjectName
        && m_selection.subjectId == selection.subjectId && m_selection.markField == selection.markField
        && m_selection.gradeName == selection.gradeName && m_selection.teacherId == selection.teacherId) {
        m_students = listed;
        m_loaded = loaded;
    }
    setLoading(false);
    render();
}

QCoro::Task<> CommitteeMarksEditorPage::saveAll()
{
    QPointer<CommitteeMarksEditorPage> self(this);
    if (m_readOnly || m_saving || m_students.isEmpty())
        co_return;
    // Every input is read first: a text that is no mark stops the save before anything is written.
    struct Change {
        QJsonObject student;
        QString id;
        std::optional<int> value;
    };
    QList<Change> changes;
    for (const QJsonObject &student : m_students) {
        const QString id = idOf(student);
        QLineEdit *input = m_inputs.value(id);
        if (id.isEmpty() || !input)
            continue;
        const Editor::Input typed = Editor::readInput(input->text());
        if (!typed.valid) {
            say(QStringLiteral("درجة الطالب ") + Editor::studentName(student) + QStringLiteral(" يجب أن تكون عدداً صحيحاً من 0 إلى 100."));
            co_return;
        }
        if (typed.value == m_loaded.value(id))
            continue;
        changes << Change{student, id, typed.value};
    }
    const Editor::Selection selection = m_selection;
    setSaving(true);
    int written = 0;
    try {
        for (const Change &c : changes) {
            co_await Editor::writeMark(selection, c.student, c.value);
            ++written;
            if (!self)
                co_return;
            m_loaded.insert(c.id, c.value);
            // What is stored is shown: a typed 150 is kept as 100.
            if (QLineEdit *input = m_inputs.value(c.id))
                input->setText(c.value ? QString::number(*c.value) : QString());
        }
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self) {
            say(QStringLiteral("تعذر حفظ الدرجات: ") + message);
            setSaving(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    say(written > 0 ? QStringLiteral("تم حفظ درجات ") + QString::number(written) + QStringLiteral(" طالب بنجاح.") : noChangesText);
    setSaving(false);
}

void CommitteeMarksEditorPage::render()
{
    QList<Editor::Option> schools;
    for (const QJsonObject &s : m_schools)
        schools << Editor::Option{idOf(s), schoolLabel(s)};
    fill(m_schoolField, schools, m_selection.schoolId, !m_saving);
    fill(m_teacherField, Editor::teachers(m_assignments), m_selection.teacherId, !m_saving);
    QList<Editor::Option> grades;
    for (const QString &g : Editor::grades(m_assignments, m_selection.teacherId))
        grades << Editor::Option{g, g};
    fill(m_gradeField, grades, m_selection.gradeName, !m_selection.teacherId.isEmpty() && !m_saving);
    const QString sectionKey = m_selection.sectionId.isEmpty() ? m_selection.sectionName : m_selection.sectionId;
    fill(m_sectionField, Editor::sections(m_assignments, m_selection.teacherId, m_selection.gradeName), sectionKey,
         !m_selection.gradeName.isEmpty() && !m_saving);
    QList<Editor::Option> subjects;
    for (const Editor::Assignment &r : Editor::subjectRows(m_assignments, m_selection.teacherId, m_selection.gradeName,
                                                            m_selection.sectionId, m_selection.sectionName))
        subjects << Editor::Option{Editor::subjectValue(r), r.subjectName};
    const QString subject = m_selection.subjectName.isEmpty() ? QString()
                                                              : m_selection.subjectName + QLatin1Char('|') + m_selection.subjectId;
    const bool haveSubject = !m_selection.subjectName.isEmpty();
    fill(m_subjectField, subjects, subject, !m_selection.sectionName.isEmpty() && !m_saving);
    {
        const QSignalBlocker block(m_markField);
        m_markField->setCurrentIndex(m_markField->findData(m_selection.markField));
        m_markField->setEnabled(haveSubject && !m_saving);
    }
    m_show->setEnabled(haveSubject && !m_saving);
    renderStudents();
}

void CommitteeMarksEditorPage::renderStudents()
{
    ExamScheduleParts::clearLayout(m_studentList);
    // Inputs of a list being replaced go with it; the map only ever holds the shown ones.
    m_inputs.clear();
    const bool shown = !m_students.isEmpty();
    m_heading->setVisible(shown);
    if (m_save)
        m_save->setVisible(shown);
    if (!shown)
        return;
    m_heading->setText(SeftaMarks::examLabel(m_selection.markField) + QStringLiteral(" • ") + QString::number(m_students.size())
                       + QStringLiteral(" طالب"));
    static const QRegularExpression digits(QStringLiteral("^[0-9\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]{0,3}$"));
    for (const QJsonObject &student : m_students) {
        const QString id = idOf(student);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(label(Editor::studentName(student), SeftaTextSize::text, QFont::Bold), 1);
        auto *input = new QLineEdit(row);
        input->setObjectName(QStringLiteral("markInput"));
        input->setPlaceholderText(QStringLiteral("الدرجة"));
        // Read as the student's mark, not as the name that stands before it.
        input->setAccessibleName(QStringLiteral("درجة ") + Editor::studentName(student));
        input->setAlignment(Qt::AlignCenter);
        input->setMaxLength(3);
        input->setMinimumWidth(input->minimumSizeHint().width());
        input->setMaximumWidth(160);
        input->setInputMethodHints(Qt::ImhDigitsOnly);
        input->setValidator(new QRegularExpressionValidator(digits, input));
        const std::optional<int> value = m_loaded.value(id);
        input->setText(value ? QString::number(*value) : QString());
        if (m_readOnly) {
            input->setReadOnly(true);
            input->setFocusPolicy(Qt::NoFocus);
            input->setContextMenuPolicy(Qt::NoContextMenu);
        }
        line->addWidget(input);
        m_inputs.insert(id, input);
        m_studentList->addWidget(StudentPageParts::card(row));
    }
}

#include "moc_committee_marks_editor_page.cpp"
