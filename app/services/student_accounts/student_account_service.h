#pragma once

#include "core/sefta_export.h"
#include "core/sefta_error.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// A student's app account: a backend sign-in account, its users/<uid> profile (role "student") and the
// username and account id on the student's record. The whole account is made by one call of the
// server function create-student-account, which either makes all of it or nothing; the issued
// password is kept by the server apart from the student record, readable only by the school's managers
// and accounts department (issuedPasswords).
class SEFTA_APP_EXPORT StudentAccountService
{
public:
    // How many usernames one creation tries before it gives up (each taken one moves to the next number).
    static constexpr int kMaxUsernameRounds = 20;

    // The five letters that begin the usernames of a school (pure; the school id trimmed, not empty).
    static QString studentUsernamePrefix(const QString &schoolId);
    // The account e-mail of a username: the username at the account domain (a pseudo domain, never mailed).
    static QString loginEmail(const QString &username);
    static QString accountEmailDomain();
    // Six decimal digits, 100000 to 999999, from the system's secure generator.
    static QString generatePassword();

    // The number of a username of the form prefix + digits (the whole text, compared in lower case);
    // nothing for any other form or a number too long for 64 bits.
    static std::optional<qint64> usernameNumber(const QString &username, const QString &prefix);
    // 1 + the largest number among the users' usernames, or 1 when none has the form.
    static qint64 nextUsernameNumber(const QList<QJsonObject> &users, const QString &prefix);

    // The record has an app account: userUid, as text and trimmed, is not empty.
    static bool hasAccount(const QJsonObject &student);

    // --- Creating ---
    struct Created {
        QString uid;
        QString username;
        QString password;
        QString fullName;  // the name the dialog shows
    };
    enum class Outcome { Created, AlreadyAdded };
    struct Result {
        Outcome outcome = Outcome::Created;
        Created account;
    };
    // Makes the account of the student (its document id and the copy the page holds). A copy that already
    // has an account, or a stored record that has one, gives AlreadyAdded and makes nothing. Raises
    // StudentAccountRefusal when the server refuses (no school, not entitled, no free username within
    // kMaxUsernameRounds, ...), any other SeftaError when a read or the call fails.
    // mustChangePassword: the account asks for a new password at its first sign-in (and the server keeps no
    // copy of the issued one for login sheets): the accounts department's creation from the account card.
    static QCoro::Task<Result> addStudentToPlatform(QString studentId, QJsonObject student, bool mustChangePassword = false);

    // --- Renaming ---
    // The message that stops a rename, or nothing when newName may be saved. newName is taken trimmed
    // and in lower case; current is the record's username.
    static std::optional<QString> renameProblem(const QString &newName, const QString &current);
    // Checks that no other account uses the name, then writes users/<uid> and students/<id> in one batch.
    // Raises StudentAccountRefusal("اسم المستخدم مستخدم لحساب آخر") when it is used, SeftaError otherwise.
    static QCoro::Task<> changeStudentUsername(QString studentId, QString uid, QString newName);

    // --- Login data ---
    // The issued passwords (student id -> password) of the given students that the signed-in user may see;
    // students of other schools, hidden ones and those without a kept password are left out.
    static QCoro::Task<QHash<QString, QString>> issuedPasswords(QStringList studentIds);

    // The text of the dialog after a creation ("الطالب: …", "اليوزر: …", "الباسورد: …").
    static QString createdDialogText(const Created &account);
    // The text of the login-data dialog of a student.
    static QString loginDataText(bool hasAccount, const QString &username, const QString &password);
};

// A refusal of the account rules, with the message to show as it is.
class SEFTA_APP_EXPORT StudentAccountRefusal : public SeftaError
{
public:
    explicit StudentAccountRefusal(const QString &message) : SeftaError(Kind::State, message) {}
};
