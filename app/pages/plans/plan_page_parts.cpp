#include "pages/plans/plan_page_parts.h"

#include "services/committee/exam_committee_service.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_layout_kit.h"

#include "widgets/common/sefta_choice_dialog.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace SeftaPlanParts {

QCoro::Task<std::optional<CommitteeSchoolOption>> chooseSchool(QWidget *context, QList<CommitteeSchoolOption> options)
{
    if (options.isEmpty())
        co_return std::nullopt;
    if (options.size() == 1)
        co_return options.first();
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("اختر المدرسة");
    spec.objectName = QStringLiteral("chooseSchool");
    for (const CommitteeSchoolOption &o : options)
        spec.choices.append(SeftaChoice{o.name.isEmpty() ? (o.id.isEmpty() ? QStringLiteral("مدرسة") : o.id) : o.name, SeftaIcon::School});
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(context, spec);
    if (!picked)
        co_return std::nullopt;
    co_return options.at(*picked);
}

QCoro::Task<std::optional<CommitteeRequestTarget>> chooseRequestTarget(QWidget *context, QJsonObject profile, QString noTeachersText,
                                                                       std::function<void(QString)> tell)
{
    QPointer<QWidget> guard(context);
    const QList<CommitteeSchoolOption> options = co_await ExamCommitteeService::schoolOptionsForProfile(profile);
    if (!guard)
        co_return std::nullopt;
    if (options.isEmpty()) {
        tell(QStringLiteral("لا توجد مدارس مرتبطة بحساب اللجنة"));
        co_return std::nullopt;
    }
    const std::optional<CommitteeSchoolOption> school = co_await chooseSchool(context, options);
    if (!guard || !school)
        co_return std::nullopt;
    CommitteeRequestTarget target;
    target.schoolId = school->id;
    target.schoolName = school->name.isEmpty() ? school->id : school->name;
    const QStringList schoolIds{school->id};
    target.teachers = co_await ExamCommitteeService::teachersForSchoolIds(schoolIds);
    if (!guard)
        co_return std::nullopt;
    if (target.teachers.isEmpty()) {
        tell(noTeachersText);
        co_return std::nullopt;
    }
    co_return target;
}

bool showEmptyRequests(QVBoxLayout *list, QWidget *page, int count, const QString &emptyText)
{
    seftaClearLayout(list);
    if (count > 0)
        return false;
    auto *empty = seftaTextLabel(emptyText, page, 16, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    empty->setObjectName(QStringLiteral("emptyRequests"));
    empty->setAlignment(Qt::AlignCenter);
    list->addWidget(empty);
    return true;
}

QToolButton *requestMenuButton(QWidget *card, QMenu **menu)
{
    auto *button = new QToolButton(card);
    button->setObjectName(QStringLiteral("manageRequest"));
    button->setToolTip(QStringLiteral("إدارة الطلب"));
    button->setText(QStringLiteral("⋮"));
    button->setPopupMode(QToolButton::InstantPopup);
    *menu = new QMenu(button);
    button->setMenu(*menu);
    return button;
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickPeriod(QWidget *context, QDate initialStart, QDate initialEnd, QDate first,
                                                               QDate last)
{
    QPointer<QWidget> guard(context);
    SeftaDayPicker::Options from;
    from.title = QStringLiteral("بداية الفترة");
    from.calendarName = QStringLiteral("periodStart");
    from.first = first;
    from.last = last;
    const std::optional<QDate> start = co_await SeftaDayPicker::pick(context, initialStart.isValid() ? initialStart : QDate::currentDate(), from);
    if (!guard || !start)
        co_return std::nullopt;
    SeftaDayPicker::Options to = from;
    to.title = QStringLiteral("نهاية الفترة");
    to.calendarName = QStringLiteral("periodEnd");
    to.first = *start;
    const QDate endStart = initialEnd.isValid() && initialEnd >= *start ? initialEnd : *start;
    const std::optional<QDate> end = co_await SeftaDayPicker::pick(context, endStart, to);
    if (!guard || !end)
        co_return std::nullopt;
    co_return std::pair{*start, *end};
}

QDateTime dayStart(QDate day)
{
    return QDateTime(day, QTime(0, 0));
}

std::optional<QString> periodLabel(const QJsonValue &start, const QJsonValue &end)
{
    const auto s = ExamCommitteeService::dateOf(start);
    const auto e = ExamCommitteeService::dateOf(end);
    if (!s || !e)
        return std::nullopt;
    return ExamCommitteeService::shortDate(*s) + QStringLiteral(" - ") + ExamCommitteeService::shortDate(*e);
}

QWidget *card(QWidget *parent, QVBoxLayout **column, const QString &objectName)
{
    return seftaCard(parent, column, objectName);
}

QLabel *line(QVBoxLayout *column, const QString &text, int size, bool bold, const QString &colour)
{
    QLabel *label = seftaTextLabel(text, column->parentWidget(), size, bold ? QFont::Bold : QFont::Normal, colour);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    return label;
}

} // namespace SeftaPlanParts
