#include "services/students/student_register_service.h"

#include "services/backend/backend_client.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_import_service.h"
#include "core/digits.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/students/student_name_keys.h"

#include <QJsonArray>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString kStudents = QStringLiteral("students");
const QString kUsers = QStringLiteral("users");
// The records that follow a student into a new section.
const QStringList kFollowingCollections{QStringLiteral("marks"), QStringLiteral("attendance"),
                                        QStringLiteral("behavior_notes")};

QString textOf(const QJsonObject &map, QLatin1StringView key)
{
    return studentValueText(map.value(key));
}

QJsonObject overlay(QJsonObject base, const QJsonObject &patch)
{
    for (auto it = patch.begin(); it != patch.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

QString idOf(const QJsonObject &row)
{
    return row.value(QLatin1StringView("_documentId")).toString();
}

QString errorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const SeftaError *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// The documents of the collections that follow a student, for a set of students: one query a collection.
QCoro::Task<QList<SeftaDocumentWrite>> followingWrites(QStringList studentIds, QString sectionId, QString sectionName,
                                                      QString now)
{
    QList<SeftaDocumentWrite> writes;
    if (studentIds.isEmpty())
        co_return writes;
    for (const QString &collection : kFollowingCollections) {
        SeftaDocumentQuery q;
        q.anyIn = {{QStringLiteral("studentId"), QJsonArray::fromStringList(studentIds)}};
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(collection, q);
        for (const QJsonObject &row : rows) {
            QJsonObject data = row;
            for (const QString &meta : SeftaDocumentStore::metaKeys())
                data.remove(meta);
            data.insert(StudentField::sectionId, sectionId);
            data.insert(StudentField::sectionName, sectionName);
            data.insert(StudentField::updatedAt, now);
            writes.append({collection, idOf(row), data});
        }
    }
    co_return writes;
}

QCoro::Task<QList<QJsonObject>> studentsByIds(QStringList ids)
{
    SeftaDocumentQuery q;
    q.documentIds = ids;
    co_return co_await SeftaDocumentStore::queryDocuments(kStudents, q);
}

QCoro::Task<QList<QJsonObject>> accountsOf(QString studentId)
{
    const QJsonObject equals{{QStringLiteral("studentId"), studentId}};
    co_return co_await SeftaDocumentStore::where(kUsers, equals);
}

// Lays the patch over every `users` record of the student and writes them whole, in one write. Whole records
// (not merges) so that the account rules judge each record as it will be stored.
QCoro::Task<> writeAccounts(QString studentId, QJsonObject patch)
{
    const QList<QJsonObject> accounts = co_await accountsOf(studentId);
    QList<SeftaDocumentWrite> writes;
    for (const QJsonObject &account : accounts) {
        QJsonObject data = account;
        for (const QString &meta : SeftaDocumentStore::metaKeys())
            data.remove(meta);
        writes.append({kUsers, idOf(account), overlay(data, patch)});
    }
    co_await SeftaDocumentStore::writeBatch(writes);
}

} // namespace

QJsonObject StudentRegisterService::stored(const QJsonObject &row)
{
    QJsonObject data = row;
    for (const QString &meta : SeftaDocumentStore::metaKeys())
        data.remove(meta);
    return data;
}

QString StudentRegisterService::duplicateInGradeMessage()
{
    return QStringLiteral("هذا الطالب موجود مسبقاً داخل الصف");
}

QString StudentRegisterService::missingRecordMessage()
{
    return QStringLiteral("سجل الطالب غير موجود");
}

QString StudentRegisterService::invalidPhoneMessage()
{
    return QStringLiteral("اكتب رقم هاتف صحيحاً");
}

QString StudentRegisterService::emptyNameMessage()
{
    return QStringLiteral("اكتب اسم الطالب أولاً");
}

// --- Add and edit ---

bool StudentRegisterService::hasDuplicateInGrade(const QList<QJsonObject> &schoolStudents, const QString &gradeName,
                                                 const QString &fullName)
{
    const QString grade = gradeName.trimmed();
    const QString key = studentRosterNameKey(fullName);
    return std::any_of(schoolStudents.cbegin(), schoolStudents.cend(), [&](const QJsonObject &s) {
        return textOf(s, StudentField::gradeName).trimmed() == grade
            && studentRosterNameKey(textOf(s, StudentField::fullName)) == key;
    });
}

QJsonObject StudentRegisterService::formFields(const StudentForm &form, const QString &sectionId,
                                               const QJsonObject &section, const QString &userId, const QString &now)
{
    StudentPlacement placement = StudentPlacement::fromSection(sectionId, section);
    if (placement.teacherId.isEmpty())
        placement.teacherId = userId;
    QJsonObject fields = StudentRecord::placementPatch(placement, now);
    fields.insert(StudentField::fullName, form.fullName.trimmed());
    fields.insert(StudentField::note, form.note.trimmed());
    fields.insert(StudentField::guardianPhone, form.guardianPhone.trimmed());
    fields.insert(StudentField::address, form.address.trimmed());
    fields.insert(StudentField::isActive, true);
    fields.insert(StudentField::updatedBy, userId);
    return fields;
}

QCoro::Task<QString> StudentRegisterService::addStudent(QString sectionId, QJsonObject section, StudentForm form)
{
    if (form.fullName.trimmed().isEmpty())
        throw SeftaError::argument(emptyNameMessage());
    const QString userId = SeftaDocumentStore::currentUserId();
    const QString now = iso::nowUtc();
    const QJsonObject ofSchool{{StudentField::schoolId, textOf(section, StudentField::schoolId)}};
    const QList<QJsonObject> schoolStudents = co_await SeftaDocumentStore::where(kStudents, ofSchool);
    if (hasDuplicateInGrade(schoolStudents, textOf(section, StudentField::gradeName), form.fullName))
        throw SeftaError::state(duplicateInGradeMessage());
    QJsonObject data = formFields(form, sectionId, section, userId, now);
    data.insert(StudentField::tuitionFee, 0);
    data.insert(StudentField::tuitionPaid, 0);
    data.insert(StudentField::tuitionRemaining, 0);
    data.insert(StudentField::createdAt, now);
    data.insert(StudentField::createdBy, userId);
    const QString id = co_await SeftaDocumentStore::add(kStudents, data);
    co_await renumberSection(sectionId);
    co_return id;
}

StudentForm StudentRegisterService::shownForm(const QJsonObject &student)
{
    auto first = [&](std::initializer_list<QLatin1StringView> keys) {
        for (const QLatin1StringView key : keys) {
            const QJsonValue v = student.value(key);
            if (!v.isUndefined() && !v.isNull())
                return studentValueText(v);
        }
        return QString();
    };
    return StudentForm{first({StudentField::fullName}), first({StudentField::note}),
                       first({StudentField::guardianPhone, QLatin1StringView("parentPhone"), QLatin1StringView("fatherPhone")}),
                       first({StudentField::address, QLatin1StringView("studentAddress"), QLatin1StringView("homeAddress"),
                              QLatin1StringView("residentialAddress")})};
}

SeftaReadCopyChanges StudentRegisterService::editChanges(const QJsonObject &read, const StudentForm &form,
                                                         const QString &sectionId, const QJsonObject &section)
{
    QJsonObject fields = formFields(form, sectionId, section, QString(), QString());
    // The server stamps the save; a section without a teacher leaves the student's own teacher as it is.
    fields.remove(StudentField::updatedAt);
    fields.remove(StudentField::updatedBy);
    if (textOf(fields, StudentField::teacherId).isEmpty())
        fields.remove(StudentField::teacherId);
    // A field left as the form showed it is no change, whichever key it was shown from.
    const StudentForm shown = shownForm(read);
    const QList<std::pair<QLatin1StringView, std::pair<QString, QString>>> typed{
        {StudentField::fullName, {form.fullName, shown.fullName}},
        {StudentField::note, {form.note, shown.note}},
        {StudentField::guardianPhone, {form.guardianPhone, shown.guardianPhone}},
        {StudentField::address, {form.address, shown.address}},
    };
    for (const auto &[key, values] : typed)
        if (values.first.trimmed() == values.second.trimmed())
            fields.remove(key);
    return SeftaReadCopyChanges::between(read, fields);
}

namespace {

// The one call of the student edit's procedure: the keys changed and their values read; nothing to send, nothing sent.
QCoro::Task<bool> saveEditChanges(QString studentId, SeftaReadCopyChanges changes)
{
    if (changes.isEmpty())
        co_return false;
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId},
                             {QStringLiteral("p_changes"), changes.changes},
                             {QStringLiteral("p_read"), changes.read}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_student_edit_v1"), params);
    co_return answer.toObject().value(QLatin1StringView("written")).toBool();
}

} // namespace

QCoro::Task<bool> StudentRegisterService::editStudent(QString studentId, QString sectionId, QJsonObject section,
                                                      StudentForm form, QJsonObject read)
{
    if (form.fullName.trimmed().isEmpty())
        throw SeftaError::argument(emptyNameMessage());
    const SeftaReadCopyChanges changes = editChanges(read, form, sectionId, section);
    const bool written = co_await saveEditChanges(studentId, changes);
    co_await renumberSection(sectionId);
    co_return written;
}

QCoro::Task<std::optional<QJsonObject>> StudentRegisterService::student(QString studentId)
{
    std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(kStudents, studentId);
    co_return row;
}

QCoro::Task<QJsonObject> StudentRegisterService::studentAgain(QString studentId)
{
    std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(kStudents, studentId);
    if (!row)
        throw SeftaError::state(missingRecordMessage());
    row->insert(QLatin1StringView("_documentId"), studentId);
    co_return *row;
}

QCoro::Task<int> StudentRegisterService::renumberSection(QString sectionId)
{
    if (sectionId.trimmed().isEmpty())
        co_return 0;
    const QJsonObject ofSection{{StudentField::sectionId, sectionId}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(kStudents, ofSection);
    const QList<StudentNumberChange> changes = StudentImportService::numberingChanges(students);
    if (changes.isEmpty())
        co_return 0;
    QHash<QString, const QJsonObject *> byId;
    for (const QJsonObject &s : students)
        byId.insert(idOf(s), &s);
    const QString now = iso::nowUtc();
    QList<SeftaDocumentWrite> writes;
    writes.reserve(changes.size());
    for (const StudentNumberChange &c : changes) {
        QJsonObject data = stored(*byId.value(c.studentId));
        data.insert(StudentField::studentNumber, c.studentNumber);
        data.insert(StudentField::updatedAt, now);
        writes.append({kStudents, c.studentId, data});
    }
    co_await SeftaDocumentStore::writeBatch(writes);
    co_return int(writes.size());
}

// --- Intake ---

QList<QJsonObject> StudentRegisterService::pendingStudents(const QList<QJsonObject> &students,
                                                           const QStringList &schoolIds, bool anyWhenEmpty)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : students) {
        if (!StudentRecord(s).isPendingIntake())
            continue;
        const QString school = textOf(s, StudentField::schoolId);
        if (schoolIds.isEmpty() ? !anyWhenEmpty : !schoolIds.contains(school))
            continue;
        out.append(s);
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a, StudentField::fullName) < textOf(b, StudentField::fullName);
    });
    return out;
}

QStringList StudentRegisterService::pendingIntakeServerFilters()
{
    // isPendingIntake says yes only for a student that is not hidden and whose status (trimmed) is an intake
    // state, or whose assignment flag is true, or whose section reads blank once trimmed. A section text with an
    // ASCII letter or digit in it never reads blank (whatever its JSON type), so "none of those" is a safe
    // exclusion; the section test reads the indexed section column.
    return {
        QStringLiteral("data->isDeleted.is.null,data->isDeleted.neq.true"),
        QStringLiteral("data->>sectionId.is.null,data->>sectionId.not.match.[0-9A-Za-z],"
                       "data->>registrationStatus.like.*pending_manager*,"
                       "data->>registrationStatus.like.*returned_to_accounts*,"
                       "data->pendingManagerAssignment.eq.true"),
    };
}

QList<QJsonObject> StudentRegisterService::approvalCandidates(const QJsonObject &student,
                                                              const QList<QJsonObject> &sections)
{
    const QString school = textOf(student, StudentField::schoolId).trimmed();
    const QString grade = (student.contains(StudentField::gradeName) ? textOf(student, StudentField::gradeName)
                                                                     : textOf(student, StudentField::grade))
                              .trimmed();
    QList<QJsonObject> out;
    for (const QJsonObject &section : sections) {
        if (section.value(QLatin1StringView("isNoSection")) == QJsonValue(true))
            continue;
        if (textOf(section, StudentField::schoolId).trimmed() != school
            || textOf(section, StudentField::gradeName).trimmed() != grade
            || textOf(section, QLatin1StringView("name")).trimmed().isEmpty())
            continue;
        out.append(section);
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a, QLatin1StringView("name")) < textOf(b, QLatin1StringView("name"));
    });
    return out;
}

QCoro::Task<> StudentRegisterService::approveIntake(QString studentId, QJsonObject student, QString sectionId,
                                                    QString sectionName)
{
    const QString now = iso::nowUtc();
    const QJsonObject approval = StudentRecord::approvalPatch(sectionId, sectionName, now);
    co_await SeftaDocumentStore::set(kStudents, studentId, approval, true);
    const QJsonObject accountPatch = StudentRecord::approvalAccountPatch(student, sectionId, sectionName, now);
    co_await writeAccounts(studentId, accountPatch);
    co_await renumberSection(sectionId);
}

QCoro::Task<> StudentRegisterService::returnIntake(QString studentId, QString reason)
{
    const QJsonObject patch = StudentRecord::returnPatch(reason, iso::nowUtc());
    co_await SeftaDocumentStore::set(kStudents, studentId, patch, true);
}

// --- Moves ---

QCoro::Task<int> StudentRegisterService::moveStudents(QStringList studentIds, QString destinationId,
                                                      QJsonObject destination)
{
    if (studentIds.isEmpty())
        co_return 0;
    const QString now = iso::nowUtc();
    const StudentPlacement target = StudentPlacement::fromSection(destinationId, destination);
    const QList<QJsonObject> students = co_await studentsByIds(studentIds);
    if (students.size() != QSet<QString>(studentIds.cbegin(), studentIds.cend()).size())
        throw SeftaError::state(missingRecordMessage());
    QSet<QString> leftSections;
    QList<SeftaDocumentWrite> writes;
    for (const QJsonObject &s : students) {
        leftSections.insert(textOf(s, StudentField::sectionId));
        writes.append({kStudents, idOf(s), overlay(stored(s), StudentRecord::placementPatch(target, now))});
    }
    const QList<SeftaDocumentWrite> following =
        co_await followingWrites(studentIds, target.sectionId, target.sectionName, now);
    writes += following;
    co_await SeftaDocumentStore::writeBatch(writes);
    leftSections.remove(target.sectionId);
    for (const QString &section : std::as_const(leftSections))
        co_await renumberSection(section);
    co_await renumberSection(target.sectionId);
    co_return int(students.size());
}

QJsonObject StudentRegisterService::editMoveFields(const QJsonObject &student, const EditMove &edit, const QString &now)
{
    const bool chosen = edit.sectionChosen && !edit.section.isEmpty();
    auto fromSectionOrStudent = [&](QLatin1StringView sectionKey, QLatin1StringView studentKey) {
        return chosen ? textOf(edit.section, sectionKey) : textOf(student, studentKey);
    };
    return QJsonObject{
        {StudentField::fullName, edit.fullName.trimmed()},
        {StudentField::note, edit.note.trimmed()},
        {StudentField::schoolId, edit.schoolId},
        {StudentField::schoolName, edit.schoolName},
        {StudentField::gradeId, fromSectionOrStudent(StudentField::gradeId, StudentField::gradeId)},
        {StudentField::gradeName, edit.gradeName},
        {StudentField::sectionId, edit.sectionId},
        {StudentField::sectionName, fromSectionOrStudent(QLatin1StringView("name"), StudentField::sectionName)},
        {StudentField::subject, fromSectionOrStudent(StudentField::subject, StudentField::subject)},
        {StudentField::teacherId, fromSectionOrStudent(StudentField::teacherId, StudentField::teacherId)},
        {StudentField::teacherName, fromSectionOrStudent(StudentField::teacherName, StudentField::teacherName)},
        {StudentField::updatedAt, now},
    };
}

QCoro::Task<> StudentRegisterService::editAndMove(QString studentId, EditMove edit)
{
    if (edit.fullName.trimmed().isEmpty() || edit.schoolId.isEmpty() || edit.gradeName.isEmpty()
        || edit.sectionId.isEmpty())
        throw SeftaError::argument(QStringLiteral("أكمل الاسم والمدرسة والصف والشعبة"));
    const std::optional<QJsonObject> current = co_await SeftaDocumentStore::get(kStudents, studentId);
    if (!current)
        throw SeftaError::state(missingRecordMessage());
    const QString now = iso::nowUtc();
    const QJsonObject fields = editMoveFields(*current, edit, now);
    const QString formerSection = textOf(*current, StudentField::sectionId);
    const bool sectionChanges = formerSection != edit.sectionId;

    QList<SeftaDocumentWrite> writes{{kStudents, studentId, overlay(stored(*current), fields)}};
    // The student's app accounts: those linked by studentId and the one named by userUid.
    QSet<QString> accountIds;
    QList<QJsonObject> accounts = co_await accountsOf(studentId);
    const QString userUid = textOf(*current, StudentField::userUid);
    if (!userUid.isEmpty()) {
        if (std::none_of(accounts.cbegin(), accounts.cend(), [&](const QJsonObject &a) { return idOf(a) == userUid; })) {
            if (const std::optional<QJsonObject> own = co_await SeftaDocumentStore::get(kUsers, userUid))
                accounts.append(*own);
        }
    }
    const QJsonObject accountPatch{
        {StudentField::fullName, fields.value(StudentField::fullName)},
        {StudentField::name, fields.value(StudentField::fullName)},
        {StudentField::schoolId, fields.value(StudentField::schoolId)},
        {StudentField::schoolName, fields.value(StudentField::schoolName)},
        {StudentField::gradeId, fields.value(StudentField::gradeId)},
        {StudentField::gradeName, fields.value(StudentField::gradeName)},
        {StudentField::sectionId, fields.value(StudentField::sectionId)},
        {StudentField::sectionName, fields.value(StudentField::sectionName)},
        {StudentField::updatedAt, now},
    };
    for (const QJsonObject &account : std::as_const(accounts)) {
        if (accountIds.contains(idOf(account)))
            continue;
        accountIds.insert(idOf(account));
        writes.append({kUsers, idOf(account), overlay(stored(account), accountPatch)});
    }
    if (sectionChanges) {
        const QStringList moved{studentId};
        const QString sectionName = fields.value(StudentField::sectionName).toString();
        const QList<SeftaDocumentWrite> following = co_await followingWrites(moved, edit.sectionId, sectionName, now);
        writes += following;
    }
    co_await SeftaDocumentStore::writeBatch(writes);
    if (sectionChanges) {
        co_await renumberSection(formerSection);
        co_await renumberSection(edit.sectionId);
    }
}

// --- Hiding ---

QCoro::Task<> StudentRegisterService::hideStudent(QString studentId, bool renumber)
{
    const std::optional<QJsonObject> current = co_await SeftaDocumentStore::get(kStudents, studentId);
    if (!current)
        throw SeftaError::state(missingRecordMessage());
    const QString now = iso::nowUtc();
    const QString formerSection = textOf(*current, StudentField::sectionId);
    const QJsonObject hide = StudentRecord::hidePatch(*current, now);
    co_await SeftaDocumentStore::set(kStudents, studentId, hide, true);
    const QJsonObject accountPatch = StudentRecord::hiddenAccountPatch(now);
    co_await writeAccounts(studentId, accountPatch);
    if (renumber)
        co_await renumberSection(formerSection);
}

// --- Contacts ---

QString StudentRegisterService::phoneRefusal(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (!trimmed.isEmpty() && digits::asciiDigitsOnly(trimmed).size() < 10)
        return invalidPhoneMessage();
    return {};
}

QCoro::Task<bool> StudentRegisterService::saveGuardianPhone(QJsonObject read, QString typed)
{
    const QString refusal = phoneRefusal(typed);
    if (!refusal.isEmpty())
        throw SeftaError::argument(refusal);
    const QJsonObject fields{{StudentField::guardianPhone, typed.trimmed()}};
    const bool written = co_await saveReadFields(std::move(read), fields);
    co_return written;
}

QCoro::Task<bool> StudentRegisterService::saveAddress(QJsonObject read, QString typed)
{
    const QJsonObject fields{{StudentField::address, typed.trimmed()}};
    const bool written = co_await saveReadFields(std::move(read), fields);
    co_return written;
}

QCoro::Task<bool> StudentRegisterService::saveReadFields(QJsonObject read, QJsonObject fields)
{
    const QString studentId = idOf(read);
    if (studentId.isEmpty())
        throw SeftaError::state(missingRecordMessage());
    const SeftaReadCopyChanges changes = SeftaReadCopyChanges::between(read, fields);
    const bool written = co_await saveEditChanges(studentId, changes);
    co_return written;
}

QString StudentRegisterService::whatsappNumber(const QString &phone)
{
    const QString written = digits::asciiDigitsOnly(phone, true);
    QString number = written;
    number.remove(QLatin1Char('+'));
    if (written.startsWith(QLatin1Char('+')))
        return number;                  // international: the country code is written
    if (number.startsWith(QLatin1String("00")))
        return number.mid(2);           // international, dialled with "00"
    if (number.startsWith(QLatin1Char('0')))
        return QStringLiteral("964") + number.mid(1);
    if (!number.startsWith(QLatin1String("964")) && number.size() == 10 && number.startsWith(QLatin1Char('7')))
        return QStringLiteral("964") + number;
    return number;
}

QString StudentRegisterService::guardianWhatsappNumber(const QString &phone)
{
    const QString written = digits::asciiDigitsOnly(phone, true);
    QString number = written;
    number.remove(QLatin1Char('+'));
    if (written.startsWith(QLatin1Char('+')))
        return number;  // international: the country code is written
    if (number.startsWith(QLatin1String("00964")))
        number = number.mid(2);
    else if (number.startsWith(QLatin1String("00")))
        return number.mid(2);  // another country, dialled with "00"
    if (number.startsWith(QLatin1String("07")))
        return QStringLiteral("964") + number.mid(1);
    if (number.startsWith(QLatin1Char('7')))
        return QStringLiteral("964") + number;
    return number;
}

QUrl StudentRegisterService::whatsappUrl(const QString &base, const QString &number, bool withBlankText)
{
    QString root = base.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QUrl url(root + QLatin1Char('/') + number);
    if (withBlankText) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("text"), QString(QChar(0x200B)));
        url.setQuery(query);
    }
    return url;
}

QString StudentRegisterService::dialDigits(const QString &phone)
{
    return digits::asciiDigitsOnly(phone, true);
}

// --- Import ---

QString StudentRegisterService::importFailedMessage(int saved, const QString &error)
{
    return QStringLiteral("تعذر إكمال الاستيراد بعد حفظ ") + QString::number(saved) + QStringLiteral(" طالب: ") + error;
}

QCoro::Task<int> StudentRegisterService::writeImported(QString sectionId, QJsonObject section, QStringList names,
                                                       std::function<void(int, int)> progress)
{
    QList<QJsonObject> sectionStudents;
    try {
        const QJsonObject ofSection{{StudentField::sectionId, sectionId}};
        sectionStudents = co_await SeftaDocumentStore::where(kStudents, ofSection);
    } catch (const std::exception &e) {
        throw SeftaError::state(importFailedMessage(0, errorText(e)));
    }
    const QStringList kept = StudentImportService::namesNewToSection(names, sectionStudents);
    if (kept.isEmpty())
        co_return 0;
    const QList<QJsonObject> docs = StudentImportService::importedStudents(section, sectionId, kept, iso::nowUtc());
    const int total = int(docs.size());
    int saved = 0;
    if (progress)
        progress(0, total);
    for (int start = 0; start < total; start += StudentImportService::writeChunkSize) {
        QList<SeftaBulkWrite> chunk;
        for (int i = start; i < std::min(total, start + StudentImportService::writeChunkSize); ++i)
            chunk.append({SeftaDocumentStore::newDocumentId(), docs[i]});
        try {
            co_await SeftaDocumentStore::setMany(kStudents, chunk);
        } catch (const std::exception &e) {
            throw SeftaError::state(importFailedMessage(saved, errorText(e)));
        }
        saved += int(chunk.size());
        if (progress)
            progress(saved, total);
    }
    try {
        co_await renumberSection(sectionId);
    } catch (const std::exception &e) {
        throw SeftaError::state(importFailedMessage(saved, errorText(e)));
    }
    co_return saved;
}

// --- Passwords ---

QCoro::Task<QHash<QString, QString>> StudentRegisterService::platformPasswords(QStringList studentIds)
{
    QHash<QString, QString> out;
    if (studentIds.isEmpty())
        co_return out;
    const QJsonObject params{{QStringLiteral("p_student_ids"), QJsonArray::fromStringList(studentIds)}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_student_platform_passwords_v1"), params);
    const QJsonObject map = result.toObject();
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), studentValueText(it.value()));
    co_return out;
}
