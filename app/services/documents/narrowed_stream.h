#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A test of a live stream that the server can only approximate: every load sends `serverFilters` (groups of
// alternatives in the REST filter syntax, as SeftaDocumentQuery::orFilters), which must let through every row
// `keep` accepts and may let more through (the server applies what its indexes serve); `keep` then decides for
// the rows loaded and for each change of the feed. `name` tells two narrowings apart in the stream key, so two
// streams share an upstream only when they keep the same rows.
struct SEFTA_APP_EXPORT SeftaStreamNarrowing {
    QString name;
    QStringList serverFilters;
    std::function<bool(const QJsonObject &rowMap)> keep;
};

class SEFTA_APP_EXPORT SeftaNarrowedStream
{
public:
    // SeftaDocumentStore::streamCollection with the narrowing on top of the filters; streams with equal filters
    // and the same narrowing share one upstream.
    static LiveStream<QList<QJsonObject>> collection(QString collectionPath, SeftaStreamFilters filters, SeftaStreamNarrowing narrowing);
    static QString streamKey(const QString &collectionPath, const SeftaStreamFilters &filters, const SeftaStreamNarrowing &narrowing);
};
