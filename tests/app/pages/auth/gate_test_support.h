#pragma once

// A stand-in for the sign-in services that the gate tests drive by hand: who is signed in, the profile each read gives
// (with a delay or a failure), documents, and a record of what the gate asked.

#include "pages/auth/auth_gate.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>

#include <chrono>
#include <stdexcept>

class FakeGateServices : public SeftaGateServices
{
public:
    QString uid;
    QHash<QString, QJsonObject> profiles;      // by user id
    QHash<QString, int> profileDelayMs;        // by user id
    QHash<QString, int> failuresLeft;          // reads that fail first, by user id
    QHash<QString, QJsonObject> documents;     // "collection/id"
    QSet<QString> failingDocuments;            // "collection/id" whose read fails
    int documentDelayMs = 0;
    QList<qint64> profileReadTimes;            // ms since the clock started, one per read
    QStringList documentReads;
    int signOuts = 0;
    QElapsedTimer clock;

    FakeGateServices() { clock.start(); }

    void signIn(const QString &id)
    {
        uid = id;
        emit authStateChanged(id);
    }

    QString currentUserId() const override { return uid; }

    QCoro::Task<std::optional<QJsonObject>> profileForGate() override
    {
        const QString who = uid;
        profileReadTimes.append(clock.elapsed());
        if (const int delay = profileDelayMs.value(who); delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        if (failuresLeft.value(who) > 0) {
            failuresLeft[who] -= 1;
            throw std::runtime_error("no network");
        }
        if (who.isEmpty())
            co_return std::nullopt;
        co_return profiles.value(who);
    }

    QCoro::Task<std::optional<QJsonObject>> document(QString collectionPath, QString documentId) override
    {
        const QString key = collectionPath + QLatin1Char('/') + documentId;
        documentReads.append(key);
        if (documentDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(documentDelayMs));
        if (failingDocuments.contains(key))
            throw std::runtime_error("read failed");
        if (!documents.contains(key))
            co_return std::nullopt;
        co_return documents.value(key);
    }

    QCoro::Task<> signOut() override
    {
        ++signOuts;
        uid.clear();
        emit authStateChanged(QString());
        co_return;
    }
};
