#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

// One account saved on this device for the account switcher. All fields are texts.
struct SEFTA_APP_EXPORT SavedAccount {
    QString uid;         // backend auth user id (empty only in entries written without one)
    QString username;    // what the account signs in with (a username or an e-mail), trimmed
    QString password;
    QString fullName;
    QString role;        // role of the account's users record (may be empty)
    QString schoolName;  // may be empty

    // The six keys, in this order, all texts.
    QJsonObject toJson() const;
    // Each field is the value under its key as text; missing or null: the empty text.
    static SavedAccount fromJson(const QJsonObject &map);

    // The same account: equal non-empty uid, or usernames equal after lower-casing both.
    bool matches(const SavedAccount &other) const;

    bool operator==(const SavedAccount &) const = default;
};

// The role strings of users records.
namespace SeftaRoles {
inline const QString superAdmin = QStringLiteral("superAdmin");
inline const QString investor = QStringLiteral("investor");
inline const QString founder = QStringLiteral("founder");
inline const QString manager = QStringLiteral("manager");
inline const QString teacher = QStringLiteral("teacher");
inline const QString monitor = QStringLiteral("monitor");
inline const QString inquiry = QStringLiteral("inquiry");
inline const QString examCommittee = QStringLiteral("examCommittee");
inline const QString student = QStringLiteral("student");
inline const QString contractor = QStringLiteral("contractor");
inline const QString driver = QStringLiteral("driver");
} // namespace SeftaRoles

// Which roles an account switcher offers and may add.
struct SEFTA_APP_EXPORT AccountRolePolicy {
    // Every role, transport included.
    static const QSet<QString> &allRoles();
    // Every role but driver and contractor (the default).
    static const QSet<QString> &schoolRoles();
    // All roles requested: all roles; a non-empty set of transport roles only: that set; anything
    // else (none, empty, school roles, a mixture): the school roles.
    static QSet<QString> resolve(const std::optional<QSet<QString>> &requested);
};
