#include "services/students/student_record.h"

#include "services/students/student_name_keys.h"

#include <QJsonValue>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &map, QLatin1StringView field)
{
    return studentValueText(map.value(field));
}

QString firstNotBlank(const QJsonObject &map, std::initializer_list<const char *> fields)
{
    for (const char *field : fields) {
        const QString value = studentValueText(map.value(QLatin1StringView(field))).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

// --- StudentPlacement ---

namespace {

// The nine placement fields of a map; the section's own name is under nameKey.
StudentPlacement placementOf(const QJsonObject &map, const QString &sectionId, QLatin1StringView nameKey)
{
    StudentPlacement p;
    p.sectionId = sectionId;
    p.sectionName = textOf(map, nameKey);
    p.schoolId = textOf(map, StudentField::schoolId);
    p.schoolName = textOf(map, StudentField::schoolName);
    p.gradeId = textOf(map, StudentField::gradeId);
    p.gradeName = textOf(map, StudentField::gradeName);
    p.subject = textOf(map, StudentField::subject);
    p.teacherId = textOf(map, StudentField::teacherId);
    p.teacherName = textOf(map, StudentField::teacherName);
    return p;
}

} // namespace

StudentPlacement StudentPlacement::fromSection(const QString &sectionId, const QJsonObject &section)
{
    return placementOf(section, sectionId, QLatin1StringView("name"));
}

StudentPlacement StudentPlacement::ofStudent(const QJsonObject &student)
{
    return placementOf(student, textOf(student, StudentField::sectionId), StudentField::sectionName);
}

QJsonObject StudentPlacement::fields() const
{
    return QJsonObject{
        {StudentField::schoolId, schoolId},   {StudentField::schoolName, schoolName},
        {StudentField::gradeId, gradeId},     {StudentField::gradeName, gradeName},
        {StudentField::sectionId, sectionId}, {StudentField::sectionName, sectionName},
        {StudentField::subject, subject},     {StudentField::teacherId, teacherId},
        {StudentField::teacherName, teacherName},
    };
}

// --- StudentRecord ---

StudentRecord::StudentRecord(QJsonObject document, QString id) : m_data(std::move(document)), m_id(std::move(id))
{
    if (m_id.isEmpty())
        m_id = textOf(m_data, QLatin1StringView("_documentId"));
}

QString StudentRecord::text(QLatin1StringView field) const
{
    return textOf(m_data, field);
}

QString StudentRecord::fullName() const
{
    return text(StudentField::fullName);
}

QString StudentRecord::nameOrOlderName() const
{
    const QJsonValue full = m_data.value(StudentField::fullName);
    if (full.isUndefined() || full.isNull())
        return text(StudentField::name);
    return studentValueText(full);
}

QString StudentRecord::note() const
{
    return text(StudentField::note);
}

QString StudentRecord::guardianPhone() const
{
    return firstNotBlank(m_data, {"guardianPhone", "parentPhone", "fatherPhone"});
}

QString StudentRecord::anyGuardianPhone() const
{
    return firstNotBlank(m_data, {"guardianPhone", "parentPhone", "fatherPhone", "phoneNumber"});
}

QString StudentRecord::address() const
{
    return firstNotBlank(m_data, {"address", "studentAddress", "homeAddress", "residentialAddress"});
}

std::optional<int> StudentRecord::studentNumber() const
{
    bool ok = false;
    const int n = text(StudentField::studentNumber).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool StudentRecord::isHidden() const
{
    return m_data.value(StudentField::isDeleted) == QJsonValue(true);
}

bool StudentRecord::hasAppAccount() const
{
    return !text(StudentField::userUid).isEmpty();
}

bool StudentRecord::isPendingIntake() const
{
    if (isHidden())
        return false;
    const QString status = text(StudentField::registrationStatus).trimmed();
    if (status == StudentRegistration::pendingManager || status == StudentRegistration::returnedToAccounts)
        return true;
    if (m_data.value(StudentField::pendingManagerAssignment) == QJsonValue(true))
        return true;
    if (status == StudentRegistration::active)
        return false;
    if (text(StudentField::managerApprovalStatus).trimmed() == QLatin1StringView("approved")
        || !text(StudentField::sectionId).trimmed().isEmpty() || !text(StudentField::userUid).trimmed().isEmpty())
        return false;
    return true;
}

QJsonObject StudentRecord::placementPatch(const StudentPlacement &placement, const QString &now)
{
    QJsonObject patch = placement.fields();
    patch.insert(StudentField::updatedAt, now);
    return patch;
}

QJsonObject StudentRecord::hidePatch(const QJsonObject &stored, const QString &now)
{
    return QJsonObject{
        {StudentField::isDeleted, true},
        {StudentField::isActive, false},
        {StudentField::deletedAt, now},
        {StudentField::deletedByRole, QStringLiteral("manager")},
        {StudentField::deletedPreviousGradeId, textOf(stored, StudentField::gradeId)},
        {StudentField::deletedPreviousGradeName, textOf(stored, StudentField::gradeName)},
        {StudentField::deletedPreviousSectionId, textOf(stored, StudentField::sectionId)},
        {StudentField::deletedPreviousSectionName, textOf(stored, StudentField::sectionName)},
        {StudentField::gradeId, QString()},
        {StudentField::gradeName, QString()},
        {StudentField::sectionId, QString()},
        {StudentField::sectionName, QString()},
        {StudentField::updatedAt, now},
    };
}

QJsonObject StudentRecord::hiddenAccountPatch(const QString &now)
{
    return QJsonObject{{StudentField::isActive, false},
                       {QStringLiteral("studentSoftDeleted"), true},
                       {StudentField::updatedAt, now}};
}

QJsonObject StudentRecord::approvalPatch(const QString &sectionId, const QString &sectionName, const QString &now)
{
    return QJsonObject{
        {StudentField::sectionId, sectionId},
        {StudentField::sectionName, sectionName},
        {StudentField::registrationStatus, StudentRegistration::active},
        {StudentField::managerApprovalStatus, QStringLiteral("approved")},
        {StudentField::pendingManagerAssignment, false},
        {StudentField::managerReturnReason, QString()},
        {StudentField::isActive, true},
        {StudentField::managerApprovedAt, now},
        {StudentField::updatedAt, now},
    };
}

QJsonObject StudentRecord::approvalAccountPatch(const QJsonObject &student, const QString &sectionId,
                                                const QString &sectionName, const QString &now)
{
    QString grade = textOf(student, StudentField::gradeName);
    if (!student.contains(StudentField::gradeName))
        grade = textOf(student, StudentField::grade);
    return QJsonObject{
        {StudentField::schoolId, textOf(student, StudentField::schoolId).trimmed()},
        {StudentField::schoolName, textOf(student, StudentField::schoolName)},
        {StudentField::gradeName, grade.trimmed()},
        {StudentField::sectionId, sectionId},
        {StudentField::sectionName, sectionName},
        {StudentField::registrationStatus, StudentRegistration::active},
        {StudentField::updatedAt, now},
    };
}

QJsonObject StudentRecord::returnPatch(const QString &reason, const QString &now)
{
    return QJsonObject{
        {StudentField::registrationStatus, StudentRegistration::returnedToAccounts},
        {StudentField::managerApprovalStatus, QStringLiteral("returned")},
        {StudentField::pendingManagerAssignment, false},
        {StudentField::managerReturnReason, reason.trimmed()},
        {StudentField::managerReturnedAt, now},
        {StudentField::updatedAt, now},
    };
}

QStringList StudentRecord::invariantViolations(const QJsonObject &student)
{
    QStringList out;
    const StudentPlacement p = StudentPlacement::ofStudent(student);
    if (StudentRecord(student).isHidden()) {
        if (!p.gradeId.isEmpty() || !p.gradeName.isEmpty() || !p.sectionId.isEmpty() || !p.sectionName.isEmpty())
            out << QStringLiteral("a hidden student keeps grade or section fields");
    } else if (p.isPlaced() && (p.schoolId.isEmpty() || p.gradeName.isEmpty())) {
        out << QStringLiteral("a student placed in a section has no school or grade");
    }
    const QJsonValue number = student.value(StudentField::studentNumber);
    if (!number.isUndefined() && !(number.isString() && number.toString().isEmpty())) {
        const std::optional<int> n = StudentRecord(student).studentNumber();
        if (!n || *n < 1)
            out << QStringLiteral("studentNumber is not a positive whole number");
    }
    return out;
}

bool StudentRecord::isPlacedAsSection(const QJsonObject &student, const QString &sectionId, const QJsonObject &section)
{
    const StudentPlacement held = StudentPlacement::ofStudent(student);
    const StudentPlacement given = StudentPlacement::fromSection(sectionId, section);
    return held.sectionId == given.sectionId && held.sectionName == given.sectionName
        && held.gradeId == given.gradeId && held.gradeName == given.gradeName && held.schoolId == given.schoolId
        && held.schoolName == given.schoolName && held.subject == given.subject
        && held.teacherName == given.teacherName && (given.teacherId.isEmpty() || held.teacherId == given.teacherId);
}

bool StudentRecord::numbersAreComplete(const QList<QJsonObject> &sectionStudents)
{
    QList<int> numbers;
    for (const QJsonObject &student : sectionStudents) {
        const std::optional<int> n = StudentRecord(student).studentNumber();
        if (!n)
            return false;
        numbers << *n;
    }
    std::sort(numbers.begin(), numbers.end());
    for (qsizetype i = 0; i < numbers.size(); ++i)
        if (numbers[i] != int(i + 1))
            return false;
    return true;
}
