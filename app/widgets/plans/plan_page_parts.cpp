/*
 * Builds the shared widgets and small coroutines that the committee's plan and request pages are
 * made of. For a new request, chooseRequestTarget finds the schools, has one chosen and loads its
 * teachers; teacherChecklist lists teachers as boxes, and follow keeps heading and toggle in step
 * with them. A request list page gets its body from requestListBody and its rows from
 * showRequests. No state is kept between calls: the widgets are handed back to the caller.
 * Coroutines that use their page after waiting watch it through a QPointer, as it may close
 * meanwhile.
 */
#include "widgets/plans/plan_page_parts.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_url_opener.h"
#include "services/committee/exam_committee_service.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/pdf/sefta_pdf_output.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/full_text_sheet.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace SeftaPlanParts {

// Taken by value, the options live in the coroutine's own frame and are still there when the
// dialog answers. With a single school no dialog opens.
QCoro::Task<std::optional<CommitteeSchoolOption>> chooseSchool(QWidget *context, QList<CommitteeSchoolOption> options)
{
    if (options.isEmpty())
        co_return std::nullopt;
    if (options.size() == 1)
        co_return options.first();
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("اختر المدرسة");
    spec.objectName = QStringLiteral("chooseSchool");
    // Each option gets a choice in the same order, since the dialog answers with a position:
    // skipping or sorting here would make options.at below return another school.
    for (const CommitteeSchoolOption &o : options)
        spec.choices.append(SeftaChoice{o.name.isEmpty() ? (o.id.isEmpty() ? QStringLiteral("مدرسة") : o.id) : o.name, SeftaIcon::School});
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(context, spec);
    if (!picked)
        co_return std::nullopt;
    co_return options.at(*picked);
}

// Both lookups and the dialog suspend, so the guard is tested after each one before anything else
// happens. `tell` is therefore not called once the context is destroyed.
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

// The list is emptied whatever the count, so after an answer of false the caller adds its cards to
// a bare layout.
bool showEmptyRequests(QVBoxLayout *list, QWidget *page, int count, const QString &emptyText)
{
    seftaClearLayout(list);
    if (count > 0)
        return false;
    auto *empty = seftaTextLabel(emptyText, page, SeftaTextSize::title, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    empty->setObjectName(QStringLiteral("emptyRequests"));
    empty->setAlignment(Qt::AlignCenter);
    list->addWidget(empty);
    return true;
}

SeftaBusyButton *requestListBody(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state, QVBoxLayout **list,
                                 const QString &buttonText, std::function<QCoro::Task<>()> work)
{
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, page, state, &column);
    auto *button = new SeftaBusyButton(buttonText);
    button->setObjectName(QStringLiteral("newRequest"));
    button->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Send, 18, SeftaTheme::colorScheme().onPrimary)));
    button->setProperty("variant", QStringLiteral("filled"));
    button->setWork(page, std::move(work));
    column->addWidget(button, 0, Qt::AlignLeading);
    auto *listBox = new QWidget;
    *list = new QVBoxLayout(listBox);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(10);
    column->addWidget(listBox);
    column->addStretch();
    (*state)->showLoading();
    return button;
}

void showRequests(SeftaStateView *state, QVBoxLayout *list, QWidget *page, const QList<QJsonObject> &requests,
                  const QString &emptyText, const std::function<QWidget *(const QJsonObject &)> &card)
{
    // The content is shown before the count is looked at, because the empty text is a row of the
    // list too and must not stay behind the loading view.
    state->showContent();
    if (showEmptyRequests(list, page, int(requests.size()), emptyText))
        return;
    for (const QJsonObject &r : requests)
        list->addWidget(card(r));
}

QToolButton *requestMenuButton(QWidget *card, QMenu **menu)
{
    auto *button = new QToolButton(card);
    button->setObjectName(QStringLiteral("manageRequest"));
    button->setToolTip(QStringLiteral("إدارة الطلب"));
    button->setText(QStringLiteral("⋮"));
    button->setPopupMode(QToolButton::InstantPopup);
    *menu = new QMenu(button);
    // setMenu does not take ownership; the menu goes away with the button because it was made as
    // its child.
    button->setMenu(*menu);
    return button;
}

// The zero test comes first: with no assignments 0 >= 0 holds and the teacher would count as
// complete. So (0, 0) and (3, 0) are Missing, (3, 1) is Incomplete, and (3, 3) or a surplus such
// as (3, 4) is Complete.
PlanTeacherStatus deliveryStatus(int total, int covered)
{
    if (total <= 0 || covered <= 0)
        return PlanTeacherStatus::Missing;
    return covered >= total ? PlanTeacherStatus::Complete : PlanTeacherStatus::Incomplete;
}

// Missing is written with a fixed 0 and ignores `delivered`: statusText(Missing, 2, 5) still says
// 0 of 5.
QString statusText(PlanTeacherStatus status, int delivered, int total)
{
    switch (status) {
    case PlanTeacherStatus::Complete:
        return QStringLiteral("مكتمل • ") + QString::number(delivered) + QStringLiteral(" من ") + QString::number(total);
    case PlanTeacherStatus::Incomplete:
        return QStringLiteral("غير مكتمل • ") + QString::number(delivered) + QStringLiteral(" من ") + QString::number(total);
    case PlanTeacherStatus::Missing: break;
    }
    return QStringLiteral("غير مستلم • 0 من ") + QString::number(total);
}

QColor statusColour(PlanTeacherStatus status)
{
    switch (status) {
    case PlanTeacherStatus::Complete: return SeftaTheme::success();
    case PlanTeacherStatus::Incomplete: return SeftaTheme::warning();
    case PlanTeacherStatus::Missing: break;
    }
    return SeftaTheme::danger();
}

// Filter numbers are the enum's values shifted by one to leave 0 for all: filter 2 gives 2 - 1 =
// 1, Incomplete. Reordering PlanTeacherStatus would change what the filters let through.
bool passesFilter(int filter, PlanTeacherStatus status)
{
    return filter == 0 || filter - 1 == int(status);
}

// A label, its count and the number given to `choose` share one index, in the order passesFilter
// expects. An array of another length does not compile.
QGridLayout *filterStrip(QWidget *owner, int current, const int (&counts)[4], const std::function<void(int)> &choose)
{
    auto *strip = new QGridLayout;
    const QString labels[4] = {QStringLiteral("الكل"), QStringLiteral("المستلمة"), QStringLiteral("غير المكتمل"), QStringLiteral("غير المستلمة")};
    for (int f = 0; f < 4; ++f) {
        auto *b = new QPushButton(labels[f] + QStringLiteral(" (") + QString::number(counts[f]) + QStringLiteral(")"), owner);
        b->setCheckable(true);
        b->setChecked(f == current);
        b->setObjectName(QStringLiteral("filter") + QString::number(f));
        // `choose` is copied into the handler, because the buttons outlive this call and the
        // reference may not.
        QObject::connect(b, &QPushButton::clicked, owner, [choose, f] { choose(f); });
        strip->addWidget(b, f / 2, f % 2);
    }
    return strip;
}

// The fileKey decides first, then the ending of fileName. Without a key nothing suspends, so that
// branch uses the page directly; after a read the guard tells whether there is still a page. A
// missing name or another ending leads to the signed URL.
QCoro::Task<> openPlan(QWidget *page, QJsonObject plan)
{
    QPointer<QWidget> guard(page);
    QString title = json::text(plan.value(QStringLiteral("subjectName"))).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("الخطة");
    const QString key = json::text(plan.value(QStringLiteral("fileKey"))).trimmed();
    if (key.isEmpty()) {
        QString text = json::text(plan.value(QStringLiteral("planText"))).trimmed();
        if (text.isEmpty())
            text = json::text(plan.value(QStringLiteral("details"))).trimmed();
        if (text.isEmpty()) {
            SeftaMessageBar::show(page, QStringLiteral("لا يوجد نص لهذه الخطة"));
            co_return;
        }
        FullTextSheet::open(page, text, title);
        co_return;
    }
    try {
        // Lower case serves the comparison only, so Plan.PDF counts as a PDF; the preview gets the
        // name with its case kept.
        const QString name = json::text(plan.value(QStringLiteral("fileName"))).trimmed().toLower();
        if (name.endsWith(QLatin1String(".txt"))) {
            const QByteArray bytes = co_await CloudflareSchoolFiles::read(key);
            if (guard)
                FullTextSheet::open(page, QString::fromUtf8(bytes), title);
            co_return;
        }
        if (name.endsWith(QLatin1String(".pdf"))) {
            // A PDF plan opens in the program's own preview (print and save there).
            const QByteArray bytes = co_await CloudflareSchoolFiles::read(key);
            if (!guard)
                co_return;
            // The name does not prove the content: bytes without the PDF signature, an empty file
            // included, stop here and do not reach the preview.
            if (!bytes.startsWith("%PDF")) {
                SeftaMessageBar::show(page, QStringLiteral("ملف الخطة ليس ملف PDF صالحاً"));
                co_return;
            }
            const QString fileName = json::text(plan.value(QStringLiteral("fileName"))).trimmed();
            co_await SeftaPdfOutput::previewBytes(bytes, fileName, title);
            co_return;
        }
        const QString url = co_await CloudflareSchoolFiles::signedUrl(key);
        if (!guard)
            co_return;
        // The guard stands on the right of && so that it is read after the opener has answered,
        // when the page may have gone.
        if (!co_await SeftaUrlOpener::instance().open(QUrl(url)) && guard)
            SeftaMessageBar::show(page, QStringLiteral("تعذر فتح ملف الخطة"));
    } catch (...) {
        // Failures of the reads, the preview and the opener end here and do not reach the caller;
        // with the page gone they are dropped.
        if (guard)
            SeftaMessageBar::show(page, QStringLiteral("تعذر فتح الخطة: ") + seftaErrorMessage(std::current_exception()));
    }
}

QWidget *noteCard(QWidget *parent, const QString &text, const QString &objectName)
{
    QVBoxLayout *col = nullptr;
    QWidget *note = card(parent, &col, objectName);
    line(col, text);
    return note;
}

QLabel *dialogError(QWidget *parent)
{
    auto *error = new QLabel(parent);
    error->setObjectName(QStringLiteral("dialogError"));
    SeftaLook::set(error, SeftaBox().ink(SeftaTheme::danger()));
    error->setWordWrap(true);
    error->hide();
    return error;
}

QWidget *emptyFilterCard(QWidget *parent)
{
    QWidget *empty = noteCard(parent, QStringLiteral("لا توجد نتائج ضمن هذا التصنيف"), QStringLiteral("emptyFilter"));
    // noteCard returns the card and not its label, hence the lookup. The result is used untested,
    // so noteCard must go on putting a QLabel in the card.
    empty->findChild<QLabel *>()->setAlignment(Qt::AlignCenter);
    return empty;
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
    // The end picker must not open before the new start. With an initial period of 1 to 10 May, a
    // start on the 5th opens it on the 10th, a start on the 15th opens it on the 15th.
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

QPushButton *actionCard(QVBoxLayout *column, const QString &title, const QString &subtitle, const QString &objectName)
{
    auto *b = new QPushButton(title + QLatin1Char('\n') + subtitle);
    b->setObjectName(objectName);
    b->setMinimumHeight(64);
    SeftaLook::set(b, SeftaBox().textAlign(Qt::AlignRight).padding(10, 14).radius(SeftaRadius::tile));
    column->addWidget(b);
    return b;
}

QLabel *line(QVBoxLayout *column, const QString &text, int size, bool bold, const QString &colour)
{
    QLabel *label = seftaTextLabel(text, column->parentWidget(), size, bold ? QFont::Bold : QFont::Normal, colour);
    label->setWordWrap(true);
    // Stored text that looks like HTML is shown as typed; a label's default format would guess and
    // could render it.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    return label;
}

// Trimming comes before the choice, so a uid of spaces falls back to the document id. With
// neither, the answer is an empty string.
QString teacherId(const QJsonObject &teacher)
{
    const QString uid = json::text(teacher.value(QStringLiteral("uid"))).trimmed();
    return uid.isEmpty() ? json::text(teacher.value(QStringLiteral("_documentId"))).trimmed() : uid;
}

// This only builds the widgets: heading and toggle have no text and no effect until follow is
// called on the result. `boxes` keeps the order of `teachers`.
TeacherChecklist teacherChecklist(QVBoxLayout *body, const QList<QJsonObject> &teachers, int maxHeight,
                                  const std::function<QWidget *(const QJsonObject &, QWidget *)> &under)
{
    TeacherChecklist list;
    auto *headRow = new QHBoxLayout;
    list.heading = new QLabel;
    list.heading->setObjectName(QStringLiteral("teachersHeading"));
    list.toggleAll = new QPushButton;
    list.toggleAll->setObjectName(QStringLiteral("toggleAll"));
    list.toggleAll->setFlat(true);
    headRow->addWidget(list.heading, 1);
    headRow->addWidget(list.toggleAll);
    body->addLayout(headRow);
    list.scroll = new QScrollArea;
    list.scroll->setWidgetResizable(true);
    list.scroll->setMaximumHeight(maxHeight);
    list.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listBox = new QWidget;
    auto *column = new QVBoxLayout(listBox);
    for (const QJsonObject &t : teachers) {
        auto *box = new QCheckBox(ExamCommitteeService::teacherDisplayName(t));
        box->setObjectName(QStringLiteral("teacher_") + teacherId(t));
        box->setProperty("teacherId", teacherId(t));
        column->addWidget(box);
        // Calling an empty std::function throws, hence the first test; the second lets `under`
        // leave a teacher out by returning null.
        if (under)
            if (QWidget *extra = under(t, listBox))
                column->addWidget(extra);
        list.boxes << box;
    }
    column->addStretch();
    // QScrollArea needs the list to have its layout before it is set, and owns it from then on.
    list.scroll->setWidget(listBox);
    body->addWidget(list.scroll);
    return list;
}

// The members are copied into locals so that the handlers hold the widget pointers and not `this`:
// a TeacherChecklist is a plain value and may be gone when a box is clicked.
void TeacherChecklist::follow(QObject *context, std::function<void(const QStringList &)> changed) const
{
    const QList<QCheckBox *> all = boxes;
    const int total = int(all.size());
    QLabel *shownHeading = heading;
    QPushButton *toggle = toggleAll;
    auto chosen = [all] {
        QStringList ids;
        for (QCheckBox *b : all)
            if (b->isChecked())
                ids << b->property("teacherId").toString();
        return ids;
    };
    auto refresh = [=] {
        const QStringList ids = chosen();
        shownHeading->setText(QStringLiteral("المدرسون (") + QString::number(ids.size()) + QStringLiteral("/") + QString::number(total)
                              + QStringLiteral(")"));
        toggle->setText(ids.size() == total ? QStringLiteral("إلغاء الكل") : QStringLiteral("تحديد الكل"));
        changed(ids);
    };
    // This first call runs before follow returns, so whatever `changed` uses must be ready by
    // then.
    refresh();
    for (QCheckBox *b : all)
        QObject::connect(b, &QCheckBox::toggled, context, refresh);
    QObject::connect(toggle, &QPushButton::clicked, context, [=] {
        // A partial choice is completed, not cleared: with 2 of 5 chosen, 2 != 5 ticks all; with 5
        // of 5 all are unticked.
        const bool on = chosen().size() != total;
        for (QCheckBox *b : all) {
            // Unblocked, each box that changes would run refresh and `changed` on a half-made
            // choice, up to five times for five boxes. Other listeners to a box's toggled signal
            // do not hear of this change either.
            const QSignalBlocker block(b);
            b->setChecked(on);
        }
        refresh();
    });
}

} // namespace SeftaPlanParts
