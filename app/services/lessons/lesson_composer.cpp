/*
 * Checks a lesson or quiz form and writes one entry for each chosen section, either published at
 * once or held with an approval request. send makes all its checks before the first write, then
 * handles the sections one after another: the entry first, then its notification or its request.
 * Between calls the object remembers the written sections, the id given to each section and the
 * fingerprint of the content, so a retry after a failure must use the same object and continues
 * with what is left. Settings, storage, requests, notifications and ids are reached through
 * replaceable functions.
 */
#include "services/lessons/lesson_composer.h"

#include "core/clock.h"
#include "core/digits.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/lesson_notifications.h"
#include "services/lessons/preparation_page_policy.h"

#include "services/school_runtime/school_runtime_service.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QCoro::Task<QJsonObject> readSettings(QString schoolId)
{
    co_return co_await SchoolRuntimeService::read(schoolId);
}

QCoro::Task<QJsonObject> readTeacher(QString uid)
{
    const auto doc = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
    // A missing users record becomes an empty object, hence no assignments, and send then refuses
    // the sections as not linked to the teacher.
    co_return doc.value_or(QJsonObject{});
}

QCoro::Task<> writeEntry(QString id, QJsonObject record)
{
    co_await SeftaDocumentStore::set(LessonEntries::collection, id, record, false);
}

QCoro::Task<> deleteEntry(QString id) { co_await SeftaDocumentStore::delete_(LessonEntries::collection, id); }

QCoro::Task<> startNotification(QString id) { co_await LessonNotifications::notifyEntry(id, false); }

// The document layer's time id: the current microseconds as decimal text.
QString timeId() { return QString::number(Clock::currentMicros()); }

// The second ":"-part of a section key as written ("" when there is none).
QString rawSectionId(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char(':'));
    // "g1:s7" gives "s7" and "s7" alone gives an empty string; a third part is ignored.
    return parts.size() < 2 ? QString() : parts.at(1);
}

LessonSendOutcome invalid(const QString &message) { return {LessonSendOutcome::Kind::Invalid, message, false}; }

bool assignmentCovers(const QList<QJsonObject> &assignments, const LessonComposerInput &in, const QString &sectionId)
{
    // School, grade, section and subject must all match within one assignment; matches spread over
    // several assignments do not add up. subjectName is read only when the subject key is absent,
    // so a present but empty subject is not replaced.
    for (const QJsonObject &a : assignments) {
        const QJsonValue subject = a.contains(QStringLiteral("subject")) ? a.value(QStringLiteral("subject"))
                                                                         : a.value(QStringLiteral("subjectName"));
        if (json::text(a.value(QStringLiteral("schoolId"))) == in.schoolId && json::text(a.value(QStringLiteral("gradeName"))) == in.gradeName
            && json::text(a.value(QStringLiteral("sectionId"))) == sectionId && json::text(subject) == in.subjectText.trimmed())
            return true;
    }
    return false;
}

} // namespace

LessonComposer::LessonComposer(Seams seams) : m_seams(std::move(seams))
{
    // Only functions left empty are filled in, so a caller can replace single ones and keep the
    // rest. send calls them without testing, which relies on this constructor having set each one.
    if (!m_seams.readSettings)
        m_seams.readSettings = readSettings;
    if (!m_seams.sendingOpen)
        m_seams.sendingOpen = &TeacherSubmissionControlService::isGlobalEnabled;
    if (!m_seams.readTeacher)
        m_seams.readTeacher = readTeacher;
    if (!m_seams.writeEntry)
        m_seams.writeEntry = writeEntry;
    if (!m_seams.deleteEntry)
        m_seams.deleteEntry = deleteEntry;
    if (!m_seams.fileRequest)
        m_seams.fileRequest = &TeacherSubmissionControlService::submitContentApprovalRequest;
    // The returned task is dropped: a QCoro task starts running when called, so the notification
    // goes on by itself. send neither waits for it nor sees its failure, and the section still
    // counts as sent.
    if (!m_seams.notify)
        m_seams.notify = [](QString id) { startNotification(std::move(id)); };
    if (!m_seams.newId)
        m_seams.newId = timeId;
}

std::optional<int> LessonComposer::pageNumber(const QString &text)
{
    bool ok = false;
    // " 12 " gives 12; empty text, "12a" or a number too large for int gives nothing. "0" and "-3"
    // do give a value, so the lower limit is tested in send.
    const int n = digits::toAscii(text.trimmed()).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString LessonComposer::fingerprintOf(const LessonComposerInput &in, std::optional<int> fromPage, std::optional<int> toPage)
{
    // A QJsonObject keeps its keys sorted, so choosing the same sections in another order gives
    // the same fingerprint.
    QJsonObject sections;
    for (const auto &s : in.sections)
        sections.insert(s.first, s.second);
    // Texts are trimmed and pages parsed before comparing, so changing "5" to " 5" is not a change
    // of content. A missing page is null and thus differs from page 0. The array fixes the order
    // of the values, which makes equal content give equal text.
    const QJsonArray list{in.note.trimmed(),
                          in.subjectText.trimmed(),
                          fromPage ? QJsonValue(*fromPage) : QJsonValue(QJsonValue::Null),
                          toPage ? QJsonValue(*toPage) : QJsonValue(QJsonValue::Null),
                          in.schoolId,
                          in.gradeName,
                          in.entryType,
                          in.quizDate ? QJsonValue(in.quizDate->toString(QStringLiteral("yyyy-MM-ddT00:00:00.000")))
                                      : QJsonValue(QJsonValue::Null),
                          sections,
                          in.reason.trimmed()};
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QJsonObject LessonComposer::entryRecord(const LessonComposerInput &in, const QString &sectionKey, const QString &sectionName,
                                        bool pending, std::optional<int> fromPage, std::optional<int> toPage, const QString &now)
{
    const bool quiz = in.entryType == QLatin1String("quiz");
    const QString subject = in.subjectText.trimmed();
    // approvalStatus and isPublished both follow from pending, so they cannot disagree. examDate
    // is present in each record, but is null for anything other than a quiz, even when the form
    // holds a date.
    QJsonObject r{{QStringLiteral("ownerId"), in.teacherUid},
                  {QStringLiteral("teacherId"), in.teacherUid},
                  {QStringLiteral("teacherName"), in.teacherName},
                  {QStringLiteral("schoolId"), in.schoolId},
                  {QStringLiteral("schoolName"), in.schoolName},
                  {QStringLiteral("gradeName"), in.gradeName},
                  {QStringLiteral("subject"), subject},
                  {QStringLiteral("subjectName"), subject},
                  {QStringLiteral("subjectId"), in.subjectId},
                  {QStringLiteral("sectionId"), rawSectionId(sectionKey)},
                  {QStringLiteral("sectionName"), sectionName},
                  {QStringLiteral("destinationType"), QStringLiteral("section")},
                  {QStringLiteral("entryType"), in.entryType},
                  {QStringLiteral("typeLabel"), quiz ? QStringLiteral("كوز") : QStringLiteral("تحضير")},
                  {QStringLiteral("examDate"), quiz && in.quizDate ? QJsonValue(in.quizDate->toString(QStringLiteral("yyyy-MM-ddT00:00:00.000")))
                                                                   : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("note"), in.note.trimmed()},
                  {QStringLiteral("approvalStatus"), pending ? QStringLiteral("pending") : QStringLiteral("approved")},
                  {QStringLiteral("isPublished"), !pending},
                  {QStringLiteral("isCompleted"), false},
                  {QStringLiteral("createdAt"), now},
                  {QStringLiteral("updatedAt"), now}};
    // A quiz record lacks the page keys altogether; other entries have both, with null for a page
    // not given.
    if (!quiz) {
        r.insert(QStringLiteral("fromPage"), fromPage ? QJsonValue(*fromPage) : QJsonValue(QJsonValue::Null));
        r.insert(QStringLiteral("toPage"), toPage ? QJsonValue(*toPage) : QJsonValue(QJsonValue::Null));
    }
    // Exactly one of approvalRequestedAt and approvedAt is present, depending on pending.
    if (pending) {
        r.insert(QStringLiteral("approvalRequestedAt"), now);
        r.insert(QStringLiteral("approvalReason"), in.reason.trimmed());
    } else {
        r.insert(QStringLiteral("approvedAt"), now);
    }
    return r;
}

// The input is taken by value because the coroutine suspends at its awaits, and a reference could
// outlive the caller's object. An Invalid outcome means that this call has written nothing.
QCoro::Task<LessonSendOutcome> LessonComposer::send(LessonComposerInput in)
{
    const bool quiz = in.entryType == QLatin1String("quiz");
    const QString note = in.note.trimmed();
    const QString reason = in.reason.trimmed();
    const QString subject = in.subjectText.trimmed();
    const std::optional<int> fromPage = pageNumber(in.fromPageText);
    const std::optional<int> toPage = pageNumber(in.toPageText);

    if (in.schoolId.isEmpty())
        co_return invalid(QStringLiteral("اختر المدرسة"));
    if (in.gradeName.isEmpty())
        co_return invalid(QStringLiteral("اختر الصف"));
    if (in.firstSectionKey.isEmpty() || in.sectionNamesText.trimmed().isEmpty())
        co_return invalid(QStringLiteral("اختر الشعبة"));
    if (subject.isEmpty())
        co_return invalid(QStringLiteral("اختر المادة المرتبطة بك"));
    if (note.isEmpty())
        co_return invalid(quiz ? QStringLiteral("اكتب تفاصيل الكوز") : QStringLiteral("اكتب تفاصيل التحضير"));

    // Typing either page makes both required: "5" with an empty end page is refused. The settings
    // are read only when both fields are blank and the entry is a preparation.
    bool pagesRequired = !in.fromPageText.trimmed().isEmpty() || !in.toPageText.trimmed().isEmpty();
    if (!pagesRequired && in.entryType == QLatin1String("preparation")) {
        const QJsonObject settings = co_await m_seams.readSettings(in.schoolId);
        pagesRequired = PreparationPagePolicy::requiresPages(settings, subject, in.gradeName);
    }
    if (pagesRequired) {
        if (!fromPage || *fromPage < 1)
            co_return invalid(QStringLiteral("اكتب صفحة بداية التحضير"));
        if (!toPage || *toPage < 1)
            co_return invalid(QStringLiteral("اكتب صفحة نهاية التحضير"));
        // Equal pages pass, so 5 to 5 is one page; 5 to 4 is refused.
        if (*toPage < *fromPage)
            co_return invalid(QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل صفحة البداية"));
    }
    if (quiz && !in.quizDate)
        co_return invalid(QStringLiteral("اختر تاريخ الكوز"));

    const QString fingerprint = fingerprintOf(in, fromPage, toPage);
    // Once a section is written the content is frozen, or the sections of one sending would hold
    // different texts. If A was stored and B failed, the same form again writes B, while a changed
    // note is refused here. Before the first write any change is accepted and replaces the
    // fingerprint.
    if (!m_written.isEmpty() && fingerprint != m_fingerprint)
        co_return invalid(QStringLiteral("وصل التحضير لبعض الشعب؛ أكمل إعادة الإرسال بنفس المحتوى أولاً أو افتح تحضيراً جديداً."));
    m_fingerprint = fingerprint;

    LessonSectionChoice targets = in.sections;
    // Without a list of sections the single choice serves as the only target; the checks above
    // made sure that its key and name are not empty.
    if (targets.isEmpty())
        targets.append({in.firstSectionKey, in.sectionNamesText});
    // A proxy sending skips both this check and the sending state below, so its entries are
    // approved at once. For a teacher all targets are tested before any write, so one section not
    // assigned stops the whole sending.
    if (!in.proxy) {
        const QJsonObject teacher = co_await m_seams.readTeacher(in.teacherUid);
        QList<QJsonObject> assignments;
        for (const QJsonValue &v : teacher.value(QStringLiteral("assignments")).toArray())
            if (v.isObject())
                assignments.append(v.toObject());
        for (const auto &t : targets)
            if (!assignmentCovers(assignments, in, rawSectionId(t.first)))
                co_return invalid(QStringLiteral("هذه المادة غير مرتبطة بك في إحدى الشعب المختارة"));
    }

    bool pending = false;
    if (!in.proxy) {
        try {
            pending = !(co_await m_seams.sendingOpen(in.schoolId));
        } catch (const std::exception &e) {
            // When the state cannot be read the sending stops; neither publishing nor asking for
            // approval is assumed.
            co_return invalid(QStringLiteral("تعذر التحقق من حالة الإرسال: ") + QString::fromUtf8(e.what()));
        }
    }
    if (pending && reason.isEmpty())
        co_return invalid(QStringLiteral("اكتب سبب طلب الموافقة"));

    try {
        for (const auto &t : targets) {
            // Written sections stay in the set after a success as well, so sending the same
            // content again from this object writes nothing and still answers Sent.
            if (m_written.contains(t.first))
                continue;
            QString id = m_ids.value(t.first);
            if (id.isEmpty()) {
                id = m_seams.newId();
                // The id is remembered before the write. If the write fails, even after the data
                // reached the server, the retry addresses the same document and does not create a
                // second one.
                m_ids.insert(t.first, id);
            }
            const QJsonObject record = entryRecord(in, t.first, t.second, pending, fromPage, toPage, iso::nowUtc());
            // The entry comes before the request because the request refers to it by id in planId.
            co_await m_seams.writeEntry(id, record);
            if (pending) {
                ContentApprovalRequest request;
                request.entryType = in.entryType;
                request.examDate = quiz ? in.quizDate : std::nullopt;
                request.fromPage = quiz ? std::nullopt : fromPage;
                request.toPage = quiz ? std::nullopt : toPage;
                request.gradeName = in.gradeName;
                request.note = note;
                request.planId = id;
                request.reason = reason;
                request.schoolId = in.schoolId;
                request.schoolName = in.schoolName;
                request.sectionId = record.value(QStringLiteral("sectionId")).toString();
                request.sectionName = t.second;
                request.subject = subject;
                request.teacherId = in.teacherUid;
                request.teacherName = in.teacherName;
                // C++ does not allow co_await inside a catch handler, so the exception is kept and
                // the entry deleted after the block. Without the deletion a pending entry would
                // remain with no request to approve it. The rethrow leads to the outer handlers;
                // if the deletion itself throws, that error is reported in its place.
                std::exception_ptr failure;
                try {
                    co_await m_seams.fileRequest(request);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure) {
                    co_await m_seams.deleteEntry(id);
                    std::rethrow_exception(failure);
                }
            } else {
                m_seams.notify(id);
            }
            // Reached only when the entry and, if pending, its request went through; a section
            // that failed on the way is tried again by the next send.
            m_written.insert(t.first);
        }
    } catch (const BackendError &e) {
        // 23505 is PostgreSQL's code for a unique violation. The marker in the details is needed
        // as well, so that a clash on another unique key is reported as a plain failure.
        if (e.code() == QLatin1String("23505") && e.details().contains(QLatin1String("OSTREL_DUPLICATE_PREPARATION")))
            co_return LessonSendOutcome{LessonSendOutcome::Kind::Duplicate,
                                        QStringLiteral("يوجد تحضير مطابق أُرسل قبل قليل. أغلق النافذة وحدّث القائمة للتأكد؛ لم نعد الإرسال تلقائياً."),
                                        pending};
        // Sections written earlier in the loop stay stored and remembered; only the failed one and
        // those after it are left for a retry.
        co_return LessonSendOutcome{LessonSendOutcome::Kind::Failed, QStringLiteral("تعذر حفظ التحضير: ") + e.message(), pending};
    } catch (const std::exception &e) {
        co_return LessonSendOutcome{LessonSendOutcome::Kind::Failed, QStringLiteral("حدث خطأ أثناء الحفظ: ") + QString::fromUtf8(e.what()),
                                    pending};
    }
    QString message;
    if (pending)
        message = quiz ? QStringLiteral("تم إرسال الكوز وبانتظار الموافقة.") : QStringLiteral("تم إرسال التحضير وبانتظار الموافقة.");
    else
        message = quiz ? QStringLiteral("تم حفظ الكوز") : QStringLiteral("تم حفظ التحضير");
    co_return LessonSendOutcome{LessonSendOutcome::Kind::Sent, message, pending};
}
