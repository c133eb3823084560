#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

// The owner's personal payment registry: people (investor_payment_people), the money received from them and spent
// for them (investor_payment_entries, never changed) and the audit records of deleted entries
// (investor_payment_entry_deletions, under the entry's id; a deleted entry is hidden, never removed). Reading goes
// through the document store, filtered by the owner key on the server; every write goes through the server
// procedures, which check the caller and the values, and tell the owner's monitors (a notice and a push each).
class SEFTA_APP_EXPORT PaymentRegistry
{
public:
    static inline const QString peopleCollection = QStringLiteral("investor_payment_people");
    static inline const QString entriesCollection = QStringLiteral("investor_payment_entries");
    static inline const QString deletionsCollection = QStringLiteral("investor_payment_entry_deletions");
    static inline const QString confirmationWord = QStringLiteral("حذف");
    static inline const QString pushErrorPrefix = QStringLiteral("Payment registry notification error: ");

    // --- reading rules ---
    // A number as itself; a text parsed as a real number (no separators); 0 otherwise.
    static double amount(const QJsonValue &value);
    // A timestamp text (ISO-8601) in local time; the current time when missing or unparsable.
    static QDateTime date(const QJsonValue &value);
    // Whole dinars (halves away from zero), "," between groups of three, a leading "-" when negative.
    static QString money(double x);
    static QString text(const QJsonValue &value);
    static QString nameOf(const QJsonObject &person);   // "شخص" without a name
    static bool isArchived(const QJsonObject &person) { return person.value(QLatin1String("isActive")) == QJsonValue(false); }

    // --- the people list ---
    struct People {
        QList<QJsonObject> current;
        QList<QJsonObject> archived;
    };
    static People splitPeople(const QList<QJsonObject> &people);

    // --- one person's ledger ---
    struct Ledger {
        QList<QJsonObject> entries;  // newest payment date first
        double received = 0;
        double expense = 0;
        double net() const { return received - expense; }
    };
    // The ids hidden by the deletion records of the person.
    static QSet<QString> hiddenIds(const QList<QJsonObject> &deletions, const QString &personId);
    static Ledger ledgerOf(const QList<QJsonObject> &entries, const QSet<QString> &hidden, const QString &personId);
    static bool isReceived(const QJsonObject &entry) { return entry.value(QLatin1String("type")) == QJsonValue(QStringLiteral("received")); }
    // The summary's closing line, decided by the unrounded net: the text and whether it is below (−1), at (0) or above
    // (1) zero.
    static QPair<QString, int> netLine(const Ledger &ledger);
    // The amount a user typed: "," removed, trimmed, the digits 0–9 with an optional "." fraction, finite and > 0.
    static std::optional<double> parseTypedAmount(const QString &typed);
    // 12:00 local time of the day, as UTC ISO-8601 text.
    static QString paymentDateOf(QDate day);
    static bool confirms(const QString &typed) { return typed.trimmed() == confirmationWord; }

    // --- writes ---
    static QCoro::Task<QString> addPerson(QString investorKey, QString name);
    // Archives (false) or restores (true) the person; answers the stored flag.
    static QCoro::Task<bool> setActive(QString investorKey, QString personId, bool active);
    // Writes the entry and sends the monitors' pushes; answers the new entry's id.
    static QCoro::Task<QString> addEntry(QString investorKey, QString personId, QString type, double amount, QString note,
                                         QDate day);
    // Writes the deletion record of the entry and sends the monitors' pushes.
    static QCoro::Task<> deleteEntry(QString investorKey, QString entryId);

private:
    static QCoro::Task<> sendNotices(QJsonObject answer, QString investorKey, QString personId);
};
