#pragma once

// The marks sheets' store seam over documents held in memory: reads by id and by equal fields (in the order of the
// ids), merges into the held document. A test can make the merges fail from a given one on, or change something
// between the load and the first merge, as another user would.

#include "core/sefta_error.h"
#include "services/marks/marks_sheet_store.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct MemoryMarksStore
{
    QHash<QString, QHash<QString, QJsonObject>> docs;   // collection → id → data
    int merges = 0;                                     // the merges done
    int failMergeFrom = -1;                             // ≥ 0: that merge and every later one fail
    std::function<void()> beforeFirstMerge;             // a change made elsewhere between the load and the save

    MarksSheetStore store()
    {
        MarksSheetStore s;
        s.get = [this](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            if (!docs.value(collection).contains(id))
                co_return std::nullopt;
            QJsonObject d = docs.value(collection).value(id);
            d.insert(QStringLiteral("_documentId"), id);
            co_return d;
        };
        s.where = [this](QString collection, QJsonObject equals) -> QCoro::Task<QList<QJsonObject>> {
            QList<QJsonObject> out;
            const auto &rows = docs.value(collection);
            QStringList ids = rows.keys();
            ids.sort();
            for (const QString &id : ids) {
                const QJsonObject d = rows.value(id);
                bool ok = true;
                for (auto it = equals.constBegin(); it != equals.constEnd(); ++it)
                    ok = ok && d.value(it.key()) == it.value();
                if (ok) {
                    QJsonObject r = d;
                    r.insert(QStringLiteral("_documentId"), id);
                    out.append(r);
                }
            }
            co_return out;
        };
        s.merge = [this](QString collection, QString id, QJsonObject data) -> QCoro::Task<> {
            if (merges == 0 && beforeFirstMerge)
                beforeFirstMerge();
            if (failMergeFrom >= 0 && merges >= failMergeFrom)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            ++merges;
            QJsonObject &d = docs[collection][id];
            for (auto it = data.constBegin(); it != data.constEnd(); ++it)
                d.insert(it.key(), it.value());
            co_return;
        };
        return s;
    }
};
