/*
 * Uploads a set of photos once and writes one media record per target section, each record
 * pointing at the same uploaded files. submitTargets lets one run go at a time and has later
 * callers wait for its result; run() uploads in groups, builds the records and writes them in
 * chunks. Finished uploads, document ids and the creation time stay in the object, so after a
 * failure the same object can be submitted again and carries on with what is left.
 */
#include "services/lessons/lesson_media_batch.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/lesson_submission_guard.h"

#include <QFileInfo>

#include <vector>
#include <QJsonArray>
#include <QJsonDocument>

#include <QCoro/QCoroSignal>

namespace {

QCoro::Task<> storeWrite(QList<SeftaBulkWrite> writes)
{
    co_await SeftaDocumentStore::setMany(LessonEntries::mediaCollection, std::move(writes));
}

// Holds either a result or an error, depending on how the upload ended.
struct UploadOutcome {
    std::optional<LessonMediaUploadResult> result;
    std::exception_ptr error;
};

// Catches the exception and returns it as a value, so that one failed photo does not stop the
// caller from collecting the others in its group. The arguments are taken by value because they
// must live as long as the coroutine.
QCoro::Task<UploadOutcome> uploadOne(LessonMediaBatch::Upload upload, ChosenImage image)
{
    UploadOutcome out;
    try {
        out.result = co_await upload(std::move(image));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

} // namespace

// The creation time is taken here and not at the write, so a repeated submit stamps its records
// with the same time as the first.
LessonMediaBatch::LessonMediaBatch(Upload upload, Write write, IdFactory ids)
    : m_upload(upload ? std::move(upload) : Upload(&LessonMediaService::upload)),
      m_write(write ? std::move(write) : Write(storeWrite)),
      m_ids(ids ? std::move(ids) : IdFactory(&SeftaDocumentStore::newDocumentId)), m_createdAt(iso::nowUtc())
{
}

QString LessonMediaBatch::targetKey(const QJsonObject &t)
{
    // An array keeps the borders between fields, which joined text would lose: "1" with "23" stays
    // distinct from "12" with "3". Only these five fields identify a target; a change in another
    // field keeps its document id.
    const QJsonArray key{t.value(QStringLiteral("schoolId")), t.value(QStringLiteral("gradeName")), t.value(QStringLiteral("subject")),
                         t.value(QStringLiteral("sectionId")), t.value(QStringLiteral("sectionName"))};
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QString LessonMediaBatch::documentIdOf(const QJsonObject &target) const { return m_documentIds.value(targetKey(target)); }

QCoro::Task<> LessonMediaBatch::submitTargets(QList<LessonPhoto> photos, QList<QJsonObject> targets)
{
    // A call during a run starts nothing and ignores its own photos and targets; it ends as the
    // running one does, with the same error if that failed.
    if (m_running && !m_running->done) {
        // An own reference, since m_running may already point to a newer run by the time this
        // caller resumes.
        std::shared_ptr<LessonGuardFlight> running = m_running;
        co_await qCoro(running.get(), &LessonGuardFlight::finished);
        if (running->error)
            std::rethrow_exception(running->error);
        co_return;
    }
    auto flight = std::make_shared<LessonGuardFlight>();
    m_running = flight;
    try {
        co_await run(std::move(photos), std::move(targets));
    } catch (...) {
        flight->error = std::current_exception();
    }
    // Set before the signal, so that code woken by it finds the run finished and can start a new
    // one.
    flight->done = true;
    emit flight->finished();
    if (flight->error)
        std::rethrow_exception(flight->error);
}

QCoro::Task<> LessonMediaBatch::run(QList<LessonPhoto> photos, QList<QJsonObject> targets)
{
    if (targets.isEmpty())
        throw SeftaError::argument(QStringLiteral("Select at least one section"));
    if (photos.isEmpty() || photos.size() > maxPhotos)
        throw SeftaError::argument(QStringLiteral("Select 1 to 20 images"));
    for (qsizetype start = 0; start < photos.size(); start += uploadsAtOnce) {
        QList<int> ids;
        std::vector<QCoro::Task<UploadOutcome>> group;
        for (qsizetype i = start; i < std::min<qsizetype>(start + uploadsAtOnce, photos.size()); ++i) {
            // Photos uploaded by an earlier attempt are skipped. This relies on a photo keeping
            // its id between attempts and on no two photos sharing one.
            if (m_uploads.contains(photos.at(i).id))
                continue;
            ids.append(photos.at(i).id);
            // QCoro tasks start when called, so the group's uploads are all under way before the
            // first is awaited below.
            group.push_back(uploadOne(m_upload, photos.at(i).image));
        }
        std::exception_ptr first;
        // Every task is awaited before an error is raised. If photo 2 of 1, 2 and 3 fails, 1 and 3
        // are still remembered, and a repeat uploads only 2 from this group. Later groups are not
        // started.
        for (size_t i = 0; i < group.size(); ++i) {
            UploadOutcome out = co_await std::move(group[i]);
            if (out.result)
                m_uploads.insert(ids.at(qsizetype(i)), *out.result);
            else if (!first)
                first = out.error;
        }
        if (first)
            std::rethrow_exception(first);
    }
    QJsonArray attachments;
    for (const LessonPhoto &p : photos) {
        // Each photo has an entry by now, because a failed upload has already thrown. The list
        // follows the order of the photos, not the order in which uploads finished.
        const LessonMediaUploadResult r = m_uploads.value(p.id);
        attachments.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")}, {QStringLiteral("url"), r.url},
                                       {QStringLiteral("key"), r.key},
                                       {QStringLiteral("name"), QFileInfo(p.image.fileName).fileName()}});
    }
    const LessonMediaUploadResult firstPhoto = m_uploads.value(photos.first().id);
    QList<SeftaBulkWrite> writes;
    for (const QJsonObject &target : targets) {
        const QString key = targetKey(target);
        QString id = m_documentIds.value(key);
        if (id.isEmpty()) {
            id = m_ids();
            // Remembered before anything is written, so a repeat after a failed write aims at the
            // same document. Two equal targets in one list also share an id.
            m_documentIds.insert(key, id);
        }
        QJsonObject record = target;
        record.insert(QStringLiteral("attachments"), attachments);
        record.insert(QStringLiteral("attachmentsShared"), true);
        record.insert(QStringLiteral("imageUrl"), firstPhoto.url);
        record.insert(QStringLiteral("imageKey"), firstPhoto.key);
        record.insert(QStringLiteral("createdAt"), m_createdAt);
        record.insert(QStringLiteral("updatedAt"), m_createdAt);
        writes.append(SeftaBulkWrite{id, record});
    }
    // Chunks go out one after another, and a failing one ends the run with the earlier chunks
    // already written. A repeat sends all of them again under the same ids.
    for (qsizetype start = 0; start < writes.size(); start += writeChunk)
        co_await m_write(writes.mid(start, writeChunk));
}
