#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The founder's linked schools (records with _documentId and name, in the home's order) and the founder's key.
struct SeftaFounderSchoolsArgs
{
    QList<QJsonObject> schools;
    QString founderKey;
};

// The oversight pages of the owners' read-only accounts (founders) and the audit pages they share with the monitors.
namespace SeftaOversightRoutes {

// The founder's schools leading to each school's day register in read-only mode.
inline const SeftaPageRoute<SeftaFounderSchoolsArgs> founderAccountingSchools{"oversight.founderAccountingSchools"};
// The financial summary of the founder's schools.
inline const SeftaPageRoute<SeftaFounderSchoolsArgs> founderFinancialSummary{"oversight.founderFinancialSummary"};
// Every deletion of a student payment in the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> deletedPayments{"oversight.deletedPayments"};
// Success rates by teacher, subject and marks field of the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> successRates{"oversight.successRates"};

} // namespace SeftaOversightRoutes
