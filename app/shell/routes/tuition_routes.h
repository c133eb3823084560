#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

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

// One student's account in the pages the account card opens.
struct SeftaTuitionStudentArgs
{
    QString studentId;
    QString studentName;
    QString schoolId;
    bool readOnly = false;
    QString investorKey;
};

// The accountant's day register of one school: the schools the opener may see (records with _documentId and name), the
// school asked for (may be blank), the owner key the hand-overs carry, and whether it only shows (founders).
struct SeftaDailyAccountantArgs
{
    QList<QJsonObject> schools;
    QString schoolId;
    QString investorKey;
    bool readOnly = false;
};

// The daily summary of the owner's schools, opened on one school (blank or unknown: all of them).
struct SeftaDailySummaryArgs
{
    QList<QJsonObject> schools;
    QString firstSchoolId;
};

// A refund register: the schools whose refunds it lists, its title, and whether it offers clearing a kept amount.
struct SeftaRefundRegistryArgs
{
    QStringList schoolIds;
    QString title;
    bool canClearBenefit = false;
};

namespace SeftaTuitionRoutes {

inline const SeftaPageRoute<SeftaSchoolAccountsArgs> schoolAccounts{"tuition.schoolAccounts"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> paymentSchedule{"tuition.paymentSchedule"};
inline const SeftaPageRoute<SeftaTuitionStudentArgs> paymentHistory{"tuition.paymentHistory"};
inline const SeftaPageRoute<SeftaTuitionStudentArgs> fileFee{"tuition.fileFee"};
// The accounts department's register of its schools' refunds (with the clearing of kept amounts).
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> refundRegistry{"tuition.refundRegistry"};
inline const SeftaPageRoute<SeftaRefundRegistryArgs> refundRegistryOf{"tuition.refundRegistryOf"};
// The refunds of the given schools, one card per school (schoolIds only).
inline const SeftaPageRoute<SeftaRefundRegistryArgs> refundSchools{"tuition.refundSchools"};
inline const SeftaPageRoute<SeftaDailyAccountantArgs> dailyAccountant{"tuition.dailyAccountant"};
inline const SeftaPageRoute<SeftaDailySummaryArgs> dailySummary{"tuition.dailySummary"};

} // namespace SeftaTuitionRoutes

// One of the owner's schools, for its students page.
struct SeftaOwnerSchoolStudentsArgs
{
    QString schoolId;
    QString schoolName;
    bool readOnly = false;
};

// The owner-level pages the investor home and its accounts explorer open (the owner's schools, statistics and side
// ledgers), each for the owner's school records.
namespace SeftaOwnerRoutes {

inline const SeftaPageRoute<SeftaPaymentScheduleArgs> schools{"owner.schools"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> financialSummary{"owner.financialSummary"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> transportFees{"owner.transportFees"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> studentsStats{"owner.studentsStats"};
// One school's students grouped by grade with their tuition figures (readOnly: the financial summary's view).
inline const SeftaPageRoute<SeftaOwnerSchoolStudentsArgs> schoolStudents{"owner.schoolStudents"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> paymentRegistry{"owner.paymentRegistry"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> teacherSalaries{"owner.teacherSalaries"};
inline const SeftaPageRoute<SeftaPaymentScheduleArgs> fileFees{"owner.fileFees"};

} // namespace SeftaOwnerRoutes
