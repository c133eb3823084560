#pragma once

#include "core/sefta_export.h"
#include "services/tuition/day_register_model.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The check the investor home runs once per opening: did an earlier local day leave money of a school open, that is
// received − refunded − handed over above half a dinar (the same open amount the day register shows and the server
// re-checks)? Only the latest such day is asked about; older ones come up at later openings.
class SEFTA_APP_EXPORT SeftaAccountingReminderCheck
{
public:
    static inline const QString dialogTitle = QStringLiteral("تنبيه السجل اليومي");
    static inline const QString noText = QStringLiteral("لم يتم التسليم");
    static inline const QString yesText = QStringLiteral("تم التسليم");
    static inline const QString doneText = QStringLiteral("تم تثبيت التسليم السابق وبدأ سجل اليوم الجديد");
    static inline const QString checkErrorPrefix = QStringLiteral("تعذر التحقق من تسليم الأيام السابقة: ");

    // The question about a day: "يوجد مبلغ من يوم <yyyy-MM-dd> لم يُسجّل كتسليم للمؤسسة. هل قمت بالتسليم؟"
    static QString question(const QDate &day);

    struct OpenDay {
        QDate day;
        QList<QPair<QString, double>> schools;  // school id, open amount (above 0.5), in the order of the school set
    };
    // The latest day before today on which a school of the set (its id with its name) has an open amount above 0.5.
    static std::optional<OpenDay> latestOpenDay(const QList<QPair<QString, QString>> &schools,
                                                const QHash<QString, SeftaDayRegister::Records> &records, const QDate &today);
};
