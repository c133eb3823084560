#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the investor home reads of the signed-in profile: the name it greets, the owner key it hands to the pages, the
// owner's school ids and the school whose accountant works today; and the owner's schools among the school records.
class SEFTA_APP_EXPORT InvestorHomeScope
{
public:
    explicit InvestorHomeScope(const QJsonObject &profile) : m_profile(profile) {}

    QString displayName() const;
    QString investorKey() const;
    QStringList schoolIds() const;
    QString activeAccountingSchoolId() const;
    // The school records whose id is among the school ids, sorted by name (plain text order, no name first).
    QList<QJsonObject> ownSchools(const QList<QJsonObject> &schools) const;
    // "المدرسة" for one school, else "المدارس المرتبطة: " and the count.
    static QString headerSubtitle(int schoolCount);
    // Grid columns: 5 from 1180, 4 from 900, else 3.
    static int columnsFor(int width);

private:
    QJsonObject m_profile;
};
