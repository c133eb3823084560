#include "services/tuition/paid_installment_counts.h"

#include "core/clock.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

#include <cmath>
#include <memory>

namespace {

// One load of a key: every waiter awaits a copy of its future.
struct Load
{
    QPromise<QHash<QString, int>> promise;
    QFuture<QHash<QString, int>> future;
};

struct Entry
{
    std::shared_ptr<Load> load;
    qint64 expiresAt = 0;
};

QHash<QString, Entry> &cache()
{
    static QHash<QString, Entry> c;
    return c;
}

QHash<QString, PaidInstallmentCounts::Revision *> &revisions()
{
    static QHash<QString, PaidInstallmentCounts::Revision *> r;
    return r;
}

PaidInstallmentCounts::Fetch &fetcher()
{
    static PaidInstallmentCounts::Fetch f;
    return f;
}

QCoro::Task<QJsonValue> fetchFromServer(QString schoolId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("ostrel_paid_installment_counts_v1"), params);
    co_return answer;
}

QCoro::Task<> run(std::shared_ptr<Load> load, QString key, QString schoolId)
{
    try {
        const PaidInstallmentCounts::Fetch fetch = fetcher() ? fetcher() : PaidInstallmentCounts::Fetch(fetchFromServer);
        const QJsonValue answer = co_await fetch(schoolId);
        load->promise.addResult(PaidInstallmentCounts::countsOf(answer));
    } catch (...) {
        load->promise.setException(std::current_exception());
        // A failure is not kept: the next load calls again.
        if (cache().value(key).load == load)
            cache().remove(key);
    }
    load->promise.finish();
}

} // namespace

void PaidInstallmentRevision::raise()
{
    ++m_value;
    emit changed(m_value);
}

QString PaidInstallmentCounts::keyOf(const QString &schoolId)
{
    const QString uid = SeftaDocumentStore::currentUserId();
    return (uid.isEmpty() ? QStringLiteral("none") : uid) + QLatin1Char('|') + schoolId;
}

QHash<QString, int> PaidInstallmentCounts::countsOf(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw SeftaError::format(QStringLiteral("تعذر قراءة حالة الدفعات"));
    QHash<QString, int> out;
    for (const QJsonValue &row : answer.toArray()) {
        const QJsonObject o = row.toObject();
        const QJsonValue count = o.value(QLatin1String("paid_count"));
        if (!count.isDouble())
            throw SeftaError::format(QStringLiteral("تعذر قراءة حالة الدفعات"));
        const QJsonValue id = o.value(QLatin1String("student_id"));
        const QString sid = id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toDouble(), 'g', 17) : QString();
        out.insert(sid, static_cast<int>(std::trunc(count.toDouble())));
    }
    return out;
}

QCoro::Task<QHash<QString, int>> PaidInstallmentCounts::load(QString schoolId)
{
    if (schoolId.isEmpty())
        co_return QHash<QString, int>();
    const QString key = keyOf(schoolId);
    const qint64 now = Clock::currentMicros();
    auto it = cache().find(key);
    if (it != cache().end() && it->expiresAt < now) {
        cache().erase(it);
        it = cache().end();
    }
    std::shared_ptr<Load> load;
    if (it != cache().end()) {
        load = it->load;
    } else {
        load = std::make_shared<Load>();
        load->future = load->promise.future();
        load->promise.start();
        cache().insert(key, Entry{load, now + lifetimeMicros});
        run(load, key, schoolId);
    }
    QFuture<QHash<QString, int>> future = load->future;
    co_await future;
    co_return future.result();
}

PaidInstallmentCounts::Revision *PaidInstallmentCounts::revision(const QString &schoolId)
{
    const QString key = keyOf(schoolId);
    Revision *&r = revisions()[key];
    if (!r)
        r = new Revision;
    return r;
}

void PaidInstallmentCounts::invalidate(const QString &schoolId)
{
    const QString key = keyOf(schoolId);
    cache().remove(key);
    if (Revision *r = revisions().value(key))
        r->raise();
}

void PaidInstallmentCounts::setFetch(Fetch fetch)
{
    fetcher() = std::move(fetch);
}


#include "moc_paid_installment_counts.cpp"
