/*
 * Keeps the register's data in memory and moves it between the document store and whoever listens
 * to the signals. load() starts one read of grades and one of sections, and regroup() joins them
 * once both have answered; section students and last-seen values are read later, on request, while
 * intake rows arrive through a live stream opened in the constructor. Answers that come late are
 * dropped by comparing a generation number or a per-section request number, after a QPointer check
 * that the object still exists. Saves go to StudentRegisterService, and the affected section entry
 * is then forgotten so that the next loadSection() reads it again.
 */
#include "pages/students/manager_all_students_state.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/documents/narrowed_stream.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/academic_grade_order.h"
#include "services/students/student_name_keys.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &doc)
{
    return text(doc, "_documentId");
}

// The presence of the "name" key decides, not its content: a row with an empty "name" gives an
// empty grade even when "gradeName" is filled, and regroup() then leaves that row out.
QString gradeOf(const QJsonObject &doc)
{
    return (doc.contains(QLatin1String("name")) ? text(doc, "name") : text(doc, "gradeName")).trimmed();
}

QString studentGrade(const QJsonObject &s)
{
    return s.contains(QLatin1String("gradeName")) ? text(s, "gradeName") : text(s, "grade");
}

// An empty school list means no limit, so every document passes.
bool inSchools(const QJsonObject &doc, const QStringList &schools)
{
    return schools.isEmpty() || schools.contains(text(doc, "schoolId"));
}

// School "s1", grade "G1" and section "x9" give "s1|G1|x9". Nothing is trimmed here, so loading
// and forgetting a section must pass the same spelling or they address different entries.
QString keyOf(const QString &school, const QString &grade, const QString &section)
{
    return school + QLatin1Char('|') + grade + QLatin1Char('|') + section;
}

// When each student of the grade was last seen. Works only on its arguments: the state that asked may be gone
// by the time the answers come.
QCoro::Task<QHash<QString, std::optional<QDateTime>>> readLastSeen(QString grade, QStringList schools)
{
    const QJsonObject byGrade{{QStringLiteral("gradeName"), grade}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), byGrade);
    QList<QJsonObject> users = co_await SeftaDocumentStore::where(QStringLiteral("users"), byGrade);
    // Accounts may carry no grade name at all; only then are the accounts of whole schools read.
    // With an empty school list the loop reads nothing, and the students' own values are all that
    // remains.
    if (users.isEmpty()) {
        for (const QString &school : std::as_const(schools)) {
            const QJsonObject bySchool{{QStringLiteral("schoolId"), school}};
            users += co_await SeftaDocumentStore::where(QStringLiteral("users"), bySchool);
        }
    }
    // Three ways to find a student's account. Where two accounts share a key, the one inserted
    // later wins.
    QHash<QString, QJsonObject> byId, byStudent, byUsername;
    for (const QJsonObject &u : std::as_const(users)) {
        const QString school = text(u, "schoolId");
        // The read by grade is not limited to the register's schools, so foreign accounts are
        // dropped here. An account that names no school is kept, because it can still be matched
        // by its ids or username.
        if (!schools.isEmpty() && !school.isEmpty() && !schools.contains(school))
            continue;
        byId.insert(idOf(u), u);
        if (!text(u, "uid").trimmed().isEmpty())
            byId.insert(text(u, "uid").trimmed(), u);
        if (!text(u, "studentId").trimmed().isEmpty())
            byStudent.insert(text(u, "studentId").trimmed(), u);
        // Lower-cased here and again at the lookup, so that "Ali01" on the student finds "ali01"
        // on the account.
        if (!text(u, "username").trimmed().isEmpty())
            byUsername.insert(text(u, "username").trimmed().toLower(), u);
    }
    auto seenOf = [](const QJsonObject &doc) {
        return iso::dateTimeOfValue(doc.contains(QLatin1String("lastSeenAt")) ? doc.value(QLatin1String("lastSeenAt"))
                                                                             : doc.value(QLatin1String("lastSeen")));
    };
    QHash<QString, std::optional<QDateTime>> found;
    for (const QJsonObject &s : students) {
        if (!inSchools(s, schools))
            continue;
        std::optional<QDateTime> seen = seenOf(s);
        // The student's own value wins; an account is consulted only when there is none. The first
        // index that matches settles it: an account found by student id but without a time leaves
        // the student unknown, and uid and username are not tried.
        if (!seen) {
            const QString id = idOf(s);
            const QString uid = text(s, "userUid").trimmed();
            const QString username = text(s, "username").trimmed().toLower();
            if (byStudent.contains(id))
                seen = seenOf(byStudent.value(id));
            else if (!uid.isEmpty() && byId.contains(uid))
                seen = seenOf(byId.value(uid));
            else if (!username.isEmpty() && byUsername.contains(username))
                seen = seenOf(byUsername.value(username));
        }
        found.insert(idOf(s), seen);
    }
    const QHash<QString, std::optional<QDateTime>> result = found;
    co_return result;
}

} // namespace

ManagerAllStudentsState::ManagerAllStudentsState(QStringList schoolIds, QObject *parent)
    : QObject(parent), m_schoolIds(std::move(schoolIds))
{
    // Only the intake requests are read: the server keeps the students of the register's schools that could
    // be pending (through its school index) and the intake test decides on every row and change.
    SeftaStreamFilters pending;
    // Without schools the filter stays unset, which leaves the stream unlimited by school instead
    // of matching an empty list.
    if (!m_schoolIds.isEmpty()) {
        QJsonArray schools;
        for (const QString &school : std::as_const(m_schoolIds))
            schools << school;
        pending.anyIn = {{QStringLiteral("schoolId"), schools}};
    }
    const SeftaStreamNarrowing intake{QStringLiteral("pendingIntake"), StudentRegisterService::pendingIntakeServerFilters(),
                                      [](const QJsonObject &row) { return StudentRecord(row).isPendingIntake(); }};
    m_pendingSub = SeftaNarrowedStream::collection(QStringLiteral("students"), pending, intake)
                       .listen(
                           this,
                           [this](const QList<QJsonObject> &rows) {
                               m_intakeRows = rows;
                               m_pendingFailed = false;
                               m_pendingError.clear();
                               emit pendingChanged();
                           },
                           [this](const std::exception_ptr &e) {
                               // The rows received before the failure are kept, so
                               // pendingStudents() goes on answering from them beside the error.
                               // The next delivery of rows clears the error.
                               m_pendingFailed = true;
                               m_pendingError = seftaErrorMessage(e);
                               emit pendingChanged();
                           });
}

QString ManagerAllStudentsState::sectionKey(const QJsonObject &section, const QString &grade)
{
    return keyOf(text(section, "schoolId"), grade, idOf(section));
}

QCoro::Task<> ManagerAllStudentsState::load()
{
    // Answers to an earlier load() still on the way carry the old number and are thrown away when
    // they land, both in loadStructure() and in loadGradeLastSeen().
    const quint64 generation = ++m_generation;
    m_gradesDone = m_sectionsDone = false;
    m_gradesError.clear();
    m_sectionsError.clear();
    m_gradeNames.clear();
    m_groups.clear();
    m_sections.clear();
    // Section reads on the way now find no request for their key. The lookup gives 0 and request
    // numbers start at 1, so their answers are dropped. m_lastRequest is not reset, which keeps
    // old numbers from matching again.
    m_sectionRequests.clear();
    m_lastSeenLoading.clear();
    m_lastSeenLoaded.clear();
    m_lastSeen.clear();
    emit structureChanged();
    // Both reads are on the way before either is awaited.
    QCoro::Task<> grades = loadStructure(QStringLiteral("grades"), generation);
    QCoro::Task<> sections = loadStructure(QStringLiteral("sections"), generation);
    // From here on only the two local tasks are used, so the state may be deleted during either
    // wait; each task checks for that itself.
    co_await std::move(grades);
    co_await std::move(sections);
}

QCoro::Task<> ManagerAllStudentsState::loadStructure(QString collection, quint64 generation)
{
    QPointer<ManagerAllStudentsState> self(this);
    QJsonObject equals;
    // The server filter takes a single school. With several schools, or none, the whole collection
    // is read and regroup() picks out the rows of the register's schools.
    if (m_schoolIds.size() == 1)
        equals.insert(QStringLiteral("schoolId"), m_schoolIds.first());
    QList<QJsonObject> rows;
    QString error;
    try {
        rows = co_await SeftaDocumentStore::where(collection, equals);
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    // The existence check must come first, because m_generation is itself a member of the object
    // that may be gone.
    if (!self || generation != m_generation)
        co_return;
    const bool grades = collection == QLatin1String("grades");
    (grades ? m_gradeRows : m_sectionRows) = rows;
    (grades ? m_gradesError : m_sectionsError) = error;
    (grades ? m_gradesDone : m_sectionsDone) = true;
    // The two reads may answer in either order; the one that lands second does the grouping. A
    // failed read counts as answered and leaves its rows empty.
    if (structureLoaded())
        regroup();
    emit structureChanged();
}

void ManagerAllStudentsState::regroup()
{
    // A set, because several schools can have a grade of the same name: "G1" in two schools
    // becomes one entry in the list.
    QSet<QString> names;
    for (const QJsonObject &g : std::as_const(m_gradeRows))
        if (inSchools(g, m_schoolIds) && !gradeOf(g).isEmpty())
            names.insert(gradeOf(g));
    m_gradeNames = QStringList(names.cbegin(), names.cend());
    std::sort(m_gradeNames.begin(), m_gradeNames.end(),
              [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    m_groups.clear();
    for (const QJsonObject &s : std::as_const(m_sectionRows)) {
        if (!inSchools(s, m_schoolIds) || s.value(QLatin1String("isNoSection")) == QJsonValue(true))
            continue;
        const QString grade = text(s, "gradeName").trimmed();
        if (grade.isEmpty() || text(s, "name").trimmed().isEmpty())
            continue;
        m_groups[grade].append(s);
    }
    // Names compare as plain text, so "10" comes before "2". The stable sort keeps sections of
    // equal name, such as those of two schools, in the order they were read.
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        std::stable_sort(it->begin(), it->end(),
                         [](const QJsonObject &a, const QJsonObject &b) { return text(a, "name") < text(b, "name"); });
}

// True after a failed read as well, since done only says that the read has ended; check failed in
// the entry before trusting its rows.
bool ManagerAllStudentsState::sectionLoaded(const QString &key) const
{
    const auto it = m_sections.constFind(key);
    return it != m_sections.cend() && it->done;
}

QCoro::Task<> ManagerAllStudentsState::loadSection(QJsonObject section, QString grade)
{
    const QString key = sectionKey(section, grade);
    // An entry blocks a new read whether it is on the way, loaded or failed. To try a failed
    // section again, forget it first or call load().
    if (m_sections.contains(key))
        co_return;
    const quint64 request = ++m_lastRequest;
    // The empty entry goes in before the wait, so a second call for the same section stops at the
    // check above instead of reading twice.
    m_sections.insert(key, SectionStudents{});
    m_sectionRequests.insert(key, request);
    QPointer<ManagerAllStudentsState> self(this);
    const QJsonObject equals{{QStringLiteral("schoolId"), text(section, "schoolId")},
                             {QStringLiteral("gradeName"), grade},
                             {QStringLiteral("sectionId"), idOf(section)}};
    SectionStudents load;
    try {
        load.rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    } catch (...) {
        load.failed = true;
        load.error = seftaErrorMessage(std::current_exception());
    }
    load.done = true;
    // A section forgotten or read again meanwhile waits for a newer request.
    if (!self || m_sectionRequests.value(key) != request)
        co_return;
    // The counter is shared by all sections and never restarts, so a section forgotten and read
    // again gets a higher version than its old cards had. An entry still waiting has version 0.
    load.version = ++m_version;
    m_sections.insert(key, load);
    emit sectionChanged(key);
}

void ManagerAllStudentsState::forgetSectionOf(const QJsonObject &student)
{
    const QString school = text(student, "schoolId"), grade = text(student, "gradeName"), section = text(student, "sectionId");
    // Without all three parts the key cannot be built, so all sections are forgotten rather than
    // leaving an old copy in place.
    if (school.isEmpty() || grade.isEmpty() || section.isEmpty()) {
        forgetSections();
        return;
    }
    const QString key = keyOf(school, grade, section);
    m_sections.remove(key);
    // Dropping the request also discards a read still on the way, which may hold the student as it
    // was before the save.
    m_sectionRequests.remove(key);
    emit sectionChanged(key);
}

void ManagerAllStudentsState::forgetSections()
{
    m_sections.clear();
    m_sectionRequests.clear();
    // The empty key stands for all sections; listeners must not look it up as a single one.
    emit sectionChanged(QString());
}

QCoro::Task<> ManagerAllStudentsState::loadGradeLastSeen(QString grade)
{
    if (m_lastSeenLoaded.contains(grade) || m_lastSeenLoading.contains(grade))
        co_return;
    m_lastSeenLoading.insert(grade);
    QPointer<ManagerAllStudentsState> self(this);
    const quint64 generation = m_generation;
    QHash<QString, std::optional<QDateTime>> found;
    // The failure is held until the end so that the loading mark is removed and the signal sent
    // before it is thrown. A failed grade is not marked as loaded and can be asked for again.
    std::exception_ptr failure;
    try {
        found = co_await readLastSeen(grade, m_schoolIds);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a newer load() the loading mark may belong to a newer read of the same grade, so an
    // outdated answer must not remove it.
    if (self && generation == m_generation) {
        m_lastSeenLoading.remove(grade);
        if (!failure) {
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                m_lastSeen.insert(it.key(), it.value());
            m_lastSeenLoaded.insert(grade);
        }
        // Told also when the read failed: the grade is no longer on the way (its values stay unknown).
        emit lastSeenChanged(grade);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QList<QJsonObject> ManagerAllStudentsState::pendingStudents() const
{
    return StudentRegisterService::pendingStudents(m_intakeRows, m_schoolIds, true);
}

QList<QJsonObject> ManagerAllStudentsState::approvalCandidates(const QJsonObject &student) const
{
    return StudentRegisterService::approvalCandidates(student, m_sectionRows);
}

QCoro::Task<> ManagerAllStudentsState::approveIntake(QJsonObject student, QString sectionId, QString sectionName)
{
    QPointer<ManagerAllStudentsState> self(this);
    const QString id = idOf(student);
    const QString school = text(student, "schoolId").trimmed();
    const QString grade = studentGrade(student).trimmed();
    co_await StudentRegisterService::approveIntake(id, student, sectionId, sectionName);
    if (!self)
        co_return;
    // The key uses the section being approved into, not the student's own fields, because the
    // document passed in was read before the approval. A failed approval throws above, and nothing
    // is forgotten.
    const QString key = keyOf(school, grade, sectionId);
    m_sections.remove(key);
    m_sectionRequests.remove(key);
    m_lastSeenLoaded.remove(grade);
    m_lastSeen.remove(id);
    emit sectionChanged(key);
    emit lastSeenChanged(grade);
}

// Touches no member, so it needs no existence check. The intake list changes only when the live
// stream delivers new rows.
QCoro::Task<> ManagerAllStudentsState::returnIntake(QJsonObject student, QString reason)
{
    co_await StudentRegisterService::returnIntake(idOf(student), reason);
}

QCoro::Task<> ManagerAllStudentsState::hideStudent(QJsonObject student)
{
    co_await StudentRegisterService::hideStudent(idOf(student), false);
}

QCoro::Task<> ManagerAllStudentsState::saveAddress(QJsonObject student, QString address)
{
    QPointer<ManagerAllStudentsState> self(this);
    co_await StudentRegisterService::saveAddress(student, address);
    // Reached only when the save succeeded; after a failure the section's loaded students stay as
    // they are.
    if (self)
        forgetSectionOf(student);
}

QCoro::Task<> ManagerAllStudentsState::saveGuardianPhone(QJsonObject student, QString phone)
{
    QPointer<ManagerAllStudentsState> self(this);
    co_await StudentRegisterService::saveGuardianPhone(student, phone);
    if (self)
        forgetSectionOf(student);
}

QCoro::Task<QList<QJsonObject>> ManagerAllStudentsState::searchRows(QStringList schoolIds)
{
    QList<QJsonObject> rows;
    if (schoolIds.isEmpty()) {
        rows = co_await SeftaDocumentStore::all(QStringLiteral("students"));
    } else {
        QSet<QString> seenSchools;
        for (const QString &school : std::as_const(schoolIds)) {
            if (seenSchools.contains(school))
                continue;
            seenSchools.insert(school);
            const QJsonObject equals{{QStringLiteral("schoolId"), school}};
            rows += co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
        }
    }
    // Maps an id to its place in the result. A repeated id replaces the earlier row without moving
    // it: rows A, B, A2 with A and A2 sharing an id give A2, B.
    QHash<QString, int> at;
    QList<QJsonObject> out;
    for (const QJsonObject &r : std::as_const(rows)) {
        QJsonObject copy = r;
        copy.insert(QStringLiteral("_searchStudentId"), idOf(r));
        copy.insert(QStringLiteral("_searchDocument"), r);
        if (at.contains(idOf(r))) {
            out[at.value(idOf(r))] = copy;
        } else {
            at.insert(idOf(r), int(out.size()));
            out << copy;
        }
    }
    const QList<QJsonObject> result = out;
    co_return result;
}

// Sends no signal, so a view that shows this mark has to redraw on its own. It survives load(),
// which does not clear the set; the caller must pass false when the creation ends, also after a
// failure.
void ManagerAllStudentsState::setAccountBeingCreated(const QString &studentId, bool running)
{
    if (running)
        m_accountsBeingCreated.insert(studentId);
    else
        m_accountsBeingCreated.remove(studentId);
}

#include "moc_manager_all_students_state.cpp"
