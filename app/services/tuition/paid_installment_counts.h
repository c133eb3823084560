#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>

// The revision number of one school's counts: raised by one at each invalidation.
class SEFTA_APP_EXPORT PaidInstallmentRevision : public QObject
{
    Q_OBJECT
public:
    int value() const { return m_value; }
    void raise();
signals:
    void changed(int value);

private:
    int m_value = 0;
};

// How many payments each student of a school has made, from the server procedure ostrel_paid_installment_counts_v1,
// shared by every badge of the school for 45 seconds from the start of the call. One load per signed-in user and
// school: badges built while it runs share it; a failure is not kept, so the next load calls again.
class SEFTA_APP_EXPORT PaidInstallmentCounts
{
public:
    static constexpr qint64 lifetimeMicros = 45LL * 1000 * 1000;

    // The school's counts (student id → number of payments); an empty school id gives none at once.
    static QCoro::Task<QHash<QString, int>> load(QString schoolId);
    // Raised by one at each invalidation of the school (badges rebuild on it).
    using Revision = PaidInstallmentRevision;
    static Revision *revision(const QString &schoolId);
    static void invalidate(const QString &schoolId);

    // The rows of the procedure's answer: a list of {student_id, paid_count}; a later row of a student replaces an
    // earlier one. Throws SeftaError when the answer is not such a list.
    static QHash<QString, int> countsOf(const QJsonValue &answer);

    // The backend call (the procedure through the shared client unless replaced, as the tests do).
    using Fetch = std::function<QCoro::Task<QJsonValue>(QString schoolId)>;
    static void setFetch(Fetch fetch);
    static QString keyOf(const QString &schoolId);
};
