#pragma once

#include "core/sefta_export.h"
#include "services/teachers/teacher_cards.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QWidget;
class SeftaModal;

// What the creation form closed with.
struct SEFTA_APP_EXPORT NewTeacherForm
{
    QString fullName;  // trimmed
    QString email;     // trimmed
    QString password;  // as typed
};

// What the transfer dialog closed with: the chosen entry and the new teacher's record id.
struct SEFTA_APP_EXPORT TeacherTransferChoice
{
    QJsonObject entry;
    QString newTeacherId;
};

// The dialogs of the school's teachers page.
class SEFTA_APP_EXPORT TeacherDialogs
{
public:
    // "إضافة مدرس": name, e-mail and password (hidden, with its eye button). A failing check is shown under the fields
    // and keeps the dialog open; "إلغاء" gives none. Buttons by object name: "cancel", "confirm"; fields "name",
    // "email", "password"; the refusal "error". Opened again after a failed save, it holds what was typed and says why
    // the save failed.
    static SeftaModal *openAddTeacher(QWidget *context, const QString &schoolName, const NewTeacherForm &typed = {},
                                      const QString &failure = {});
    static QCoro::Task<std::optional<NewTeacherForm>> askNewTeacher(QWidget *context, QString schoolName, NewTeacherForm typed = {},
                                                                   QString failure = {});
    // "بيانات دخول المدرس": the name and the login name; no password is shown or read.
    static SeftaModal *openLogin(QWidget *context, const TeacherCard &card);
    // "استبدال <name>": the teacher's entries at the school and the candidates; "تنفيذ" is enabled once both are chosen.
    // Combos by object name: "entry", "candidate".
    static SeftaModal *openTransfer(QWidget *context, const TeacherCard &card, const QList<QJsonObject> &entries,
                                    const QList<TeacherCard> &candidates);
    static QCoro::Task<std::optional<TeacherTransferChoice>> askTransfer(QWidget *context, TeacherCard card,
                                                                         QList<QJsonObject> entries, QList<TeacherCard> candidates);
};
