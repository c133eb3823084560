#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The rules of the accounts department's school and student lists: the school search, the students of one school
// grouped by grade, the guardian's phone and the home address as records hold them, the phone check, and the
// WhatsApp link that tells the guardian what is still owed.
namespace OwnerStudents {

// The school-search form: trimmed, alef forms and alef maqsura made plain, short vowels and tatweel removed, lower case.
SEFTA_APP_EXPORT QString schoolSearchForm(const QString &text);

// The schools (records with _documentId and name) whose name contains the typed text in search form, in order.
SEFTA_APP_EXPORT QList<QJsonObject> searchSchools(const QList<QJsonObject> &schools, const QString &typed);

// The student's name (fullName, else name; empty when neither) and grade ("صف غير محدد" when none).
SEFTA_APP_EXPORT QString studentName(const QJsonObject &student);
SEFTA_APP_EXPORT QString gradeName(const QJsonObject &student);

// The guardian phone (first non-blank of guardianPhone, parentPhone, fatherPhone, phoneNumber, phone, mobile,
// studentPhone) and the address (address, studentAddress, homeAddress, residentialAddress), trimmed; empty: none.
SEFTA_APP_EXPORT QString phone(const QJsonObject &student);
SEFTA_APP_EXPORT QString address(const QJsonObject &student);

// A guardian phone is taken when it holds at least 10 ASCII digits (other characters are not counted).
SEFTA_APP_EXPORT bool phoneAccepted(const QString &typed);

// The international number of an Iraqi mobile written any usual way (leading 0, 00964, +964 or 7); digits only.
SEFTA_APP_EXPORT QString whatsAppNumber(const QString &phone);

// The message to the guardian and the click-to-chat link (base + "/" + number + "?text=" + the message encoded).
SEFTA_APP_EXPORT QString whatsAppMessage(const QJsonObject &student, const QString &schoolName);
SEFTA_APP_EXPORT QUrl whatsAppLink(const QString &base, const QString &number, const QString &message);

struct Grade {
    QString name;
    QList<QJsonObject> all;    // every student of the grade (reminders never follow the search)
    QList<QJsonObject> shown;  // those the search keeps, by fullName
};

struct Listing {
    QList<QJsonObject> all;  // every student of the school
    QList<Grade> grades;     // grades with someone shown, in academic order
};

// The school's students among the records (ids first, then the same school name), grouped by grade; the search
// (already in the accounts matching form) keeps the students whose name contains it.
SEFTA_APP_EXPORT Listing listing(const QList<QJsonObject> &students, const QString &schoolId, const QString &schoolName,
                                 const QString &search);

} // namespace OwnerStudents
