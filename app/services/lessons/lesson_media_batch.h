#pragma once

#include "core/sefta_export.h"
#include "platform/image_picker.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_media_service.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// A photo chosen for a documentation send: its identity within the dialog, its file name and bytes.
struct SEFTA_APP_EXPORT LessonPhoto
{
    int id = 0;
    ChosenImage image;
};

// One documentation send of photos to several sections, safe to repeat: the photos go to the media service once
// (in groups of three at a time) and are shared by the records of every target section; each target's record keeps
// the id it was first given, so sending again after a failure uploads only the photos still missing and rewrites the
// same documents. One batch lives as long as the documentation dialog.
class SEFTA_APP_EXPORT LessonMediaBatch
{
public:
    using Upload = std::function<QCoro::Task<LessonMediaUploadResult>(ChosenImage)>;
    using Write = std::function<QCoro::Task<>(QList<SeftaBulkWrite>)>;
    using IdFactory = std::function<QString()>;

    static constexpr int maxPhotos = 20;
    static constexpr int uploadsAtOnce = 3;
    static constexpr int writeChunk = 100;

    explicit LessonMediaBatch(Upload upload = {}, Write write = {}, IdFactory ids = {});

    // Writes one record per target (each holding at least schoolId, gradeName, subject, sectionId, sectionName).
    // While a submission runs, a second call waits for it instead of starting another.
    QCoro::Task<> submitTargets(QList<LessonPhoto> photos, QList<QJsonObject> targets);

    const QString &createdAt() const { return m_createdAt; }
    bool hasUpload(int photoId) const { return m_uploads.contains(photoId); }
    QString documentIdOf(const QJsonObject &target) const;

    // The key under which a target's id is remembered: JSON of [schoolId, gradeName, subject, sectionId, sectionName].
    static QString targetKey(const QJsonObject &target);

private:
    QCoro::Task<> run(QList<LessonPhoto> photos, QList<QJsonObject> targets);

    Upload m_upload;
    Write m_write;
    IdFactory m_ids;
    QHash<int, LessonMediaUploadResult> m_uploads;
    QHash<QString, QString> m_documentIds;
    QString m_createdAt;
    std::shared_ptr<class LessonGuardFlight> m_running;
};
