#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The remembered choices of the accounts browser, shared by the chain of accounts pages one school switch hands on.
struct SeftaAccountsViewMemory
{
    std::optional<QString> selectedGrade;
    std::optional<QString> selectedSection;
    bool compactView = false;
};

// The browser mode last chosen on an accounts page in this run (false at start; the investor home's sign-out sets it
// back to false, so the next session starts in the cards view).
inline bool &seftaAccountsLastCompactView()
{
    static bool compact = false;
    return compact;
}

// A school's accounts folder: the school, whether it is opened for viewing only, the owner key of the accounts office
// and the owner's school records (for the browser's school switch; may be empty).
struct SeftaSchoolAccountsArgs
{
    bool readOnly = false;
    QString schoolId;
    QString schoolName;
    QString investorKey;
    QList<QJsonObject> desktopSchools;
    std::shared_ptr<SeftaAccountsViewMemory> memory;  // none: a new one
};

// The school payment settings of the owner's schools (records with _documentId and name).
struct SeftaPaymentScheduleArgs
{
    QList<QJsonObject> schools;
};

namespace SeftaTuitionRoutes {

inline const SeftaPageRoute<SeftaSchoolAccountsArgs> schoolAccounts{"tuition.schoolAccounts"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> paymentSchedule{"tuition.paymentSchedule"};

} // namespace SeftaTuitionRoutes
