#pragma once

// An in-memory store for the lesson sheet: documents by collection and id, equality queries in creation order, the
// checked save (every entry stored as sent; it can be made to fail, or to be refused as stale, storing nothing), and a
// read of the day's records that can be made to fail.

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/teacher_workspace/lesson_sheet.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>

struct FakeSheetStore
{
    QHash<QString, QList<QPair<QString, QJsonObject>>> collections;  // collection → (id, data) in creation order
    QString user = QStringLiteral("teacher-1");
    int saveCalls = 0;
    QList<int> entryCounts;      // entries per save call
    QJsonArray lastEntries;
    QString lastSection, lastDay;
    bool failSave = false;       // the call fails as a lost connection: nothing stored
    bool staleSave = false;      // the call is refused as stale (40001): nothing stored
    bool failDayRead = false;
    bool failExcuseRead = false;

    void put(const QString &collection, const QString &id, QJsonObject data)
    {
        auto &rows = collections[collection];
        for (auto &row : rows) {
            if (row.first == id) {
                row.second = std::move(data);
                return;
            }
        }
        rows.append({id, std::move(data)});
    }
    QJsonObject data(const QString &collection, const QString &id) const
    {
        for (const auto &row : collections.value(collection))
            if (row.first == id)
                return row.second;
        return {};
    }

    LessonSheetStore store()
    {
        LessonSheetStore s;
        s.currentUserId = [this] { return user; };
        s.get = [this](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            const QJsonObject d = data(collection, id);
            if (d.isEmpty())
                co_return std::nullopt;
            co_return d;
        };
        s.where = [this](QString collection, QJsonObject equals) -> QCoro::Task<QList<QJsonObject>> {
            const bool excuse = equals.value("attendanceType").toString() == QLatin1String("dailyGeneral");
            if ((excuse && failExcuseRead) || (!excuse && failDayRead))
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            QList<QJsonObject> out;
            for (const auto &row : collections.value(collection)) {
                bool ok = true;
                for (auto it = equals.constBegin(); it != equals.constEnd(); ++it)
                    ok = ok && json::equals(row.second.value(it.key()), it.value());
                if (ok) {
                    QJsonObject r = row.second;
                    r.insert("_documentId", row.first);
                    out << r;
                }
            }
            co_return out;
        };
        s.saveEntries = [this](QString section, QString day, QJsonArray entries) -> QCoro::Task<QJsonObject> {
            ++saveCalls;
            entryCounts << int(entries.size());
            lastEntries = entries;
            lastSection = section;
            lastDay = day;
            if (failSave)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انتهت المهلة"));
            if (staleSave)
                throw BackendError(409, QStringLiteral("40001"), LessonSheet::staleText);
            for (const QJsonValue &e : entries)
                put(QStringLiteral("attendance"), e["id"].toString(), e["data"].toObject());
            co_return QJsonObject{{QStringLiteral("written"), int(entries.size())}};
        };
        return s;
    }
};
