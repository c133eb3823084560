#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QWidget;
struct CommitteeSchoolOption;

// Small pieces the plan pages share.
namespace SeftaPlanParts {

// A period picked as its first and last day; nothing when either pick is cancelled. The days are limited to
// [first, last]; the last day's picker starts at the first day and refuses a day before it.
SEFTA_APP_EXPORT QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickPeriod(QWidget *context, QDate initialStart, QDate initialEnd,
                                                                               QDate first, QDate last);
// The stored form of a picked day: the instant of its local midnight.
SEFTA_APP_EXPORT QDateTime dayStart(QDate day);
// "dd/MM/yyyy - dd/MM/yyyy" of a request's startDate and endDate; none when either is missing or unreadable.
SEFTA_APP_EXPORT std::optional<QString> periodLabel(const QJsonValue &start, const QJsonValue &end);
// A white card with a column, for one row of a plan list.
SEFTA_APP_EXPORT QWidget *card(QWidget *parent, QVBoxLayout **column, const QString &objectName);
SEFTA_APP_EXPORT QLabel *line(QVBoxLayout *column, const QString &text, int size = 14, bool bold = false, const QString &colour = {});

// The school a committee's new request is for: the only one at once, else the one chosen in a dialog titled
// "اختر المدرسة" (its name, else its id, else "مدرسة"); none when the dialog is closed otherwise or nothing is given.
SEFTA_APP_EXPORT QCoro::Task<std::optional<CommitteeSchoolOption>> chooseSchool(QWidget *context, QList<CommitteeSchoolOption> options);
// What a committee's new request is for: the school (its name, else its id) and that school's teachers.
struct SEFTA_APP_EXPORT CommitteeRequestTarget
{
    QString schoolId;
    QString schoolName;
    QList<QJsonObject> teachers;
};
// The school and its teachers for a new request of the committee of this profile. A committee without schools, or
// a school without teachers, is told so through `tell` (the second with `noTeachersText`); none then, and none when
// the school dialog is closed or the context goes away meanwhile.
SEFTA_APP_EXPORT QCoro::Task<std::optional<CommitteeRequestTarget>> chooseRequestTarget(QWidget *context, QJsonObject profile,
                                                                                       QString noTeachersText,
                                                                                       std::function<void(QString)> tell);
// Empties a request list and shows the text of an empty one in it, centred (object name "emptyRequests"), when there
// are no requests; answers whether the list is empty.
SEFTA_APP_EXPORT bool showEmptyRequests(QVBoxLayout *list, QWidget *page, int count, const QString &emptyText);
// The "⋮" button of a request card (tooltip "إدارة الطلب") with its menu, handed back through `menu`.
SEFTA_APP_EXPORT QToolButton *requestMenuButton(QWidget *card, QMenu **menu);

} // namespace SeftaPlanParts
