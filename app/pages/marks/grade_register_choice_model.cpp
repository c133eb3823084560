/*
 * Narrows a school's loaded assignments to the rows of one grade, section and teacher choice.
 * load() fills m_assignments and makes the first choice; later choices filter that list again
 * without another read. Every change of choice goes through choose(), which resets the rows before
 * it emits choiceChanged, so a listener to that signal finds rows and choice in step.
 */
#include "pages/marks/grade_register_choice_model.h"

#include "core/sefta_error.h"

#include <QPointer>

GradeRegisterChoiceModel::GradeRegisterChoiceModel(QString schoolId, TeacherLoader teachers, QObject *parent)
    : QAbstractListModel(parent), m_schoolId(std::move(schoolId)), m_teachers(std::move(teachers))
{
}

int GradeRegisterChoiceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GradeRegisterChoiceModel::data(const QModelIndex &index, int role) const
{
    // An index that is invalid, stale beyond the last row or from another model gives an empty
    // value instead of reading outside m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GradeRegister::Assignment &a = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SubjectRole: return a.subject.isEmpty() ? QStringLiteral("مادة") : a.subject;
    case TeacherRole: return QStringLiteral("أ. ") + (a.teacherName.isEmpty() ? QStringLiteral("مدرس") : a.teacherName);
    case TeacherIdRole: return a.teacherId;
    default: return {};
    }
}

QHash<int, QByteArray> GradeRegisterChoiceModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {SubjectRole, "subject"}, {TeacherRole, "teacher"}, {TeacherIdRole, "teacherId"}};
}

QCoro::Task<> GradeRegisterChoiceModel::load()
{
    QPointer<GradeRegisterChoiceModel> self(this);
    m_loading = true;
    QString failure;
    QList<GradeRegister::Assignment> read;
    // This copy lives in the coroutine's frame, so it stays valid if the model is destroyed during
    // the wait.
    const QString schoolId = m_schoolId;
    try {
        QCoro::Task<QList<QJsonObject>> reading = m_teachers(schoolId);
        const QList<QJsonObject> teachers = co_await reading;
        read = GradeRegister::assignmentsFromTeachers(teachers, schoolId);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared before choose(), so listeners to choiceChanged already see the load as ended. On a
    // failure choose() is not run and loaded() is the one signal sent.
    m_loading = false;
    m_failure = failure;
    if (failure.isNull()) {
        m_assignments = read;
        // value(0) gives an empty string for an empty list, so a school without assignments ends
        // with an empty choice and no rows.
        const QString grade = GradeRegister::gradeOptions(m_assignments).value(0);
        choose(grade, GradeRegister::sectionOptions(m_assignments, grade).value(0), GradeRegister::allTeachers);
    }
    emit loaded();
}

void GradeRegisterChoiceModel::chooseGrade(const QString &grade)
{
    // Sections and teachers depend on the grade, so a new grade starts at its first section with
    // all teachers.
    choose(grade, GradeRegister::sectionOptions(m_assignments, grade).value(0), GradeRegister::allTeachers);
}

void GradeRegisterChoiceModel::chooseSection(const QString &section)
{
    choose(m_grade, section, GradeRegister::allTeachers);
}

void GradeRegisterChoiceModel::chooseTeacher(const QString &teacherId)
{
    choose(m_grade, m_section, teacherId.isEmpty() ? GradeRegister::allTeachers : teacherId);
}

// The arguments are taken by value because callers pass m_grade and m_section, the members
// assigned here.
void GradeRegisterChoiceModel::choose(QString grade, QString section, QString teacher)
{
    m_grade = std::move(grade);
    m_section = std::move(section);
    m_teacher = std::move(teacher);
    const QList<GradeRegister::Assignment> next = GradeRegister::selectedAssignments(m_assignments, m_grade, m_section, m_teacher);
    // A reset makes views drop their selection and rebuild, so it is left out when the filtered
    // list is equal, as when a section's only teacher is picked after all teachers.
    if (next != m_rows) {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }
    emit choiceChanged();
}

QStringList GradeRegisterChoiceModel::gradeOptions() const
{
    return GradeRegister::gradeOptions(m_assignments);
}

QStringList GradeRegisterChoiceModel::sectionOptions() const
{
    return GradeRegister::sectionOptions(m_assignments, m_grade);
}

QList<GradeRegister::TeacherOption> GradeRegisterChoiceModel::teacherOptions() const
{
    return GradeRegister::teacherOptions(m_assignments, m_grade, m_section);
}

QString GradeRegisterChoiceModel::heading() const
{
    return m_teacher == GradeRegister::allTeachers ? QStringLiteral("المواد والمدرسون في السجل")
                                                   : QStringLiteral("مواد المدرس المختار");
}

QString GradeRegisterChoiceModel::fileName() const
{
    return GradeRegister::registerFileName(m_grade, m_section, m_teacher, teacherOptions());
}
