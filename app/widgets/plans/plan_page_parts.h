#pragma once

#include "core/sefta_export.h"
#include "style/sefta_text_sizes.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QGridLayout;
class QLabel;
class QObject;
class QScrollArea;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SeftaBusyButton;
class SeftaStateView;
struct CommitteeSchoolOption;
struct SeftaPageFrame;

// The status of one teacher in a committee's follow-up: all its assignments in scope have a plan, some, or none
// (also when it has no assignment in scope).
enum class PlanTeacherStatus { Complete, Incomplete, Missing };

// Small pieces the plan pages share.
namespace SeftaPlanParts {

// The status of a teacher with `total` assignments of which `covered` have a plan.
SEFTA_APP_EXPORT PlanTeacherStatus deliveryStatus(int total, int covered);
// "مكتمل • 2 من 2", "غير مكتمل • 1 من 3", "غير مستلم • 0 من 3".
SEFTA_APP_EXPORT QString statusText(PlanTeacherStatus status, int delivered, int total);
SEFTA_APP_EXPORT QColor statusColour(PlanTeacherStatus status);
// The filters of a follow-up list: 0 all, 1 complete, 2 incomplete, 3 missing; whether a status passes one.
SEFTA_APP_EXPORT bool passesFilter(int filter, PlanTeacherStatus status);
// The strip of the four filters with their counts (all, complete, incomplete, missing), two rows of two so it fits
// the narrowest window; a tap chooses the filter.
SEFTA_APP_EXPORT QGridLayout *filterStrip(QWidget *owner, int current, const int (&counts)[4], const std::function<void(int)> &choose);
// Opens a stored plan: its planText (else details) in the reader sheet; a plan file (a non-empty fileKey) is read
// from the school-file service, a text file shown in the sheet and any other file opened outside the program.
// Failures are told on the page's message bar.
SEFTA_APP_EXPORT QCoro::Task<> openPlan(QWidget *page, QJsonObject plan);
// A card holding one line of text (an empty list's note).
SEFTA_APP_EXPORT QWidget *noteCard(QWidget *parent, const QString &text, const QString &objectName);
// The red error line of a dialog, hidden until it has a message.
SEFTA_APP_EXPORT QLabel *dialogError(QWidget *parent);
// The card shown when no teacher passes the filter.
SEFTA_APP_EXPORT QWidget *emptyFilterCard(QWidget *parent);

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
// A tappable card of a plans menu: the title over the subtitle, added to the column.
SEFTA_APP_EXPORT QPushButton *actionCard(QVBoxLayout *column, const QString &title, const QString &subtitle, const QString &objectName);
SEFTA_APP_EXPORT QLabel *line(QVBoxLayout *column, const QString &text, int size = SeftaTextSize::text, bool bold = false, const QString &colour = {});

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
// The body of a committee's request list page, in the frame's centred state view (handed back through `state`, and
// loading): the filled new-request button (object name "newRequest", the send icon, running `work`) over the list
// column handed back through `list`. The button is answered.
SEFTA_APP_EXPORT SeftaBusyButton *requestListBody(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state, QVBoxLayout **list,
                                                  const QString &buttonText, std::function<QCoro::Task<>()> work);
// Shows the requests in the list: the empty line (showEmptyRequests) when there are none, else a card of each.
SEFTA_APP_EXPORT void showRequests(SeftaStateView *state, QVBoxLayout *list, QWidget *page, const QList<QJsonObject> &requests,
                                   const QString &emptyText, const std::function<QWidget *(const QJsonObject &)> &card);
// The "⋮" button of a request card (tooltip "إدارة الطلب") with its menu, handed back through `menu`.
SEFTA_APP_EXPORT QToolButton *requestMenuButton(QWidget *card, QMenu **menu);

// A teacher's id in a committee's request: its uid, else its document id.
SEFTA_APP_EXPORT QString teacherId(const QJsonObject &teacher);
// The teachers' check list of a committee's request dialog, added to the dialog's body: the heading (object name
// "teachersHeading") with the toggle (object name "toggleAll") beside it, over a scroll area at most `maxHeight`
// high with a box for each teacher (its display name; object name "teacher_" and its id), nobody chosen at first;
// `under` may give a widget (made on the list it is given) to show under a teacher's box.
struct SEFTA_APP_EXPORT TeacherChecklist
{
    QLabel *heading = nullptr;
    QPushButton *toggleAll = nullptr;
    QScrollArea *scroll = nullptr;
    QList<QCheckBox *> boxes;

    // Keeps the heading ("المدرسون (chosen/total)") and the toggle ("تحديد الكل", or "إلغاء الكل" when everybody is
    // chosen, which then chooses nobody) true, and calls `changed` with the chosen teachers' ids in the list's order
    // now and after every change, for as long as `context` lives.
    void follow(QObject *context, std::function<void(const QStringList &)> changed) const;
};
SEFTA_APP_EXPORT TeacherChecklist teacherChecklist(QVBoxLayout *body, const QList<QJsonObject> &teachers, int maxHeight,
                                                   const std::function<QWidget *(const QJsonObject &, QWidget *)> &under = {});

} // namespace SeftaPlanParts
