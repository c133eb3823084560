#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

// A school's payment preferences: the default file-opening fee and the fixed payment amounts the payment dialog offers
// beside a typed amount. parseAmount is the one reading rule of typed payment amounts: ASCII, Arabic-Indic and Persian
// digits, the separators ",", "،" and "٬" and white space ignored; a whole number above 0 and at most 2^53 − 1.
class SEFTA_APP_EXPORT SeftaPaymentPreferences
{
public:
    static constexpr qint64 maxAmount = 9007199254740991LL;
    static constexpr int maxAmounts = 30;
    static constexpr qint64 defaultFileOpeningFee = 50000;
    static QList<qint64> defaultAmounts() { return {50000, 100000, 150000, 200000}; }

    qint64 fileOpeningFee = defaultFileOpeningFee;
    QList<qint64> fixedPaymentAmounts = defaultAmounts();

    static std::optional<qint64> parseAmount(const QJsonValue &value);
    // Not a list: the defaults; otherwise the readable amounts in order, each once, at most 30.
    static QList<qint64> normalizeAmounts(const QJsonValue &value);
    static SeftaPaymentPreferences fromMap(const QJsonObject &map);
    QJsonObject toMap() const;

    bool operator==(const SeftaPaymentPreferences &) const = default;
};
