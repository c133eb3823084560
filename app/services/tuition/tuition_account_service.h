#pragma once

#include "core/sefta_export.h"
#include "services/backend/stale_write.h"
#include "services/tuition/sefta_payment_preferences.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The accounts department's changes of tuition accounts and school payment settings. Every change that touches a
// student's figures is one server procedure that locks the student, reads the stored figures afresh and checks the
// rules on them (the procedures' Arabic refusals reach the caller as the error's message); nothing here writes a
// students record from a copy.
class SEFTA_APP_EXPORT TuitionAccountService
{
public:
    static inline const QString refusedRoleMessage = QStringLiteral("تعديل الحسابات متاح لمدير النظام أو المستثمر");

    // The profile may change accounts: the system administrator, or the accounts department (role investor) that is not
    // a founder (isFounder true, or appRole/accountType "founder").
    static bool canManageAccounts(const std::optional<QJsonObject> &profile);
    static bool isFounder(const QJsonObject &profile);

    struct Figures {
        double gross = 0, discount = 0, net = 0, paid = 0, remaining = 0;
        QString source;
    };
    // The grade's approved fee (useGradeFee) or the typed fee as an exception.
    static QCoro::Task<Figures> setFee(QString studentId, bool useGradeFee, double fee);
    static QCoro::Task<Figures> setDiscount(QString studentId, bool enabled, QString type, double value, QString note);

    struct Intake {
        QString studentId;
        double tuitionFee = 0;
    };
    static QCoro::Task<Intake> addPendingStudent(QString schoolId, QString gradeName, QString fullName, QString guardianPhone,
                                                 QString address);
    // True when the student was returned by the manager and is now sent again.
    static QCoro::Task<bool> editPendingStudent(QString studentId, QString fullName, QString gradeName, QString guardianPhone,
                                                QString address);

    // The payment settings of a school as the settings page reads them.
    struct Schedule {
        QList<QDateTime> dates;               // ascending
        QMap<QString, double> tuitionByGrade; // trimmed names, fees above 0
        QStringList feeOrder;                 // the names of tuitionByGrade in stored order
        QString accountantName;
        QString receiptA4Orientation = QStringLiteral("portrait");
        QString receiptA5Orientation = QStringLiteral("landscape");
        QJsonObject raw;                      // the stored record (empty when none)
    };
    static Schedule readSchedule(const QJsonObject &record, const QStringList &feeOrder = {});
    static QCoro::Task<Schedule> loadSchedule(QString schoolId);
    // The approved fee of a grade in the school's settings; 0 when none or when the read fails.
    static QCoro::Task<double> approvedFeeForGrade(QString schoolId, QString gradeName);
    // Saves the settings and re-prices the school's students by grade in one server transaction; the number of
    // students re-priced.
    static QCoro::Task<int> saveSchedule(QString schoolId, QList<QDateTime> dates, QList<QPair<QString, double>> fees,
                                         QString accountantName, QString a4Orientation, QString a5Orientation);
    // The kept fees of the settings form: each grade's typed text with "," removed, read as a decimal number; only values
    // above 0 are kept (ASCII digits only).
    static QList<QPair<QString, double>> keptFees(const QList<QPair<QString, QString>> &typed);
    // The school's defined grade names (grade headers and plain grade rows, each once), in the shared grade order.
    static QStringList definedGrades(const QList<QJsonObject> &gradeDocuments);

    // The fee and discount fields accept ASCII digits after every "," is removed; none for anything else or below 0.
    static std::optional<double> parsePlainAmount(const QString &text);
};

// The preferences service of the file-fee ledger: a school's payment preferences, read and saved.
class SEFTA_APP_EXPORT SeftaFileFeeService
{
public:
    static inline const QString chooseSchoolMessage = QStringLiteral("اختر المدرسة أولاً");
    static inline const QString refusedMessage = QStringLiteral("تعديل الحسابات متاح لمدير النظام أو الحسابات فقط");
    static inline const QString invalidAmountsMessage = QStringLiteral("أدخل مبالغ صحيحة موجبة، بحد أقصى 30 قيمة دون تكرار");

    static QCoro::Task<SeftaPaymentPreferences> preferences(QString schoolId);

    // The preferences as a form reads them, with the map as it was stored (an edit made on them is judged against it).
    struct Read
    {
        SeftaPaymentPreferences preferences;
        QJsonObject stored;
    };
    static QCoro::Task<Read> readPreferences(QString schoolId);
    // What the save of preferences edited from a read sends: per key (fileOpeningFee, fixedPaymentAmounts) whose
    // edited value differs from the value read, the edited value and the value as it was stored (null: not held).
    static SeftaReadCopyChanges preferenceChanges(const QJsonObject &storedAsRead, const SeftaPaymentPreferences &edited);
    // Saves preferences edited from a read through the server (sefta_payment_preferences_save_v1): only the keys
    // changed; refused (seftaStaleWrite, "تغيّرت قيم الدفع منذ فتحها، أعد التحميل") when another person changed one
    // of them since the read, nothing stored. Answers whether anything was written.
    static QCoro::Task<bool> savePreferences(QString schoolId, SeftaPaymentPreferences preferences, QJsonObject storedAsRead);
    // The reason the preferences cannot be saved, or none.
    static std::optional<QString> problemOf(const SeftaPaymentPreferences &preferences);
};
