/*
 * Builds two pages around the switch that lets teachers send preparations and quizzes straight to
 * students. ManagerTeacherSubmissionControlPage listens to two live streams, the school record and
 * its requests; their callbacks store what arrives and redraw through showSchool and showRequests.
 * Taps run the coroutines setGlobal and decide, which write through
 * TeacherSubmissionControlService and leave it to the streams to bring back the new switch
 * position and request statuses. MonitorPreparationLockPage lists the schools in its scope, and a
 * tap on one opens the submission control route with that school's id.
 */
#include "pages/lessons/submission_control_pages.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/teacher_submission_control_service.h"
#include "shell/routes/lessons_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A missing key reaches json::text as an Undefined QJsonValue, so callers that need a fallback
// text test the value themselves, and callers that skip blank fields test the trimmed result.
QString textOf(const QJsonObject &o, const QString &key) { return json::text(o.value(key)); }

// The card is returned without a parent, and the layout it is added to adopts it. Without onTap
// the function is empty, as for the request cards; the monitor's school rows pass one that opens a
// page.
QWidget *whiteCard(QWidget *child, std::function<void()> onTap = {})
{
    return new SeftaWatermarkCard(child, QMargins(16, 14, 16, 14), SeftaTheme::colorScheme().surface, std::nullopt, 24, std::move(onTap));
}

// Pairs with statusLabel: both name approved and rejected and send any other text, an empty one
// included, to the waiting case. A new status has to be added to both, or the chip's colour and
// its words would disagree.
QColor statusColor(const QString &status)
{
    if (status == QLatin1String("approved"))
        return SeftaTheme::success();
    if (status == QLatin1String("rejected"))
        return SeftaTheme::danger();
    return SeftaTheme::warning();
}

} // namespace

// ----------------------------------------------------------------------------------------------------------------
// The manager's page

QDateTime ManagerTeacherSubmissionControlPage::dateValue(const QJsonValue &value)
{
    // Without a readable moment the result is the epoch, 1970-01-01 UTC, not an invalid QDateTime.
    // The sort of the requests can then compare such records like the others, and dateText can
    // recognise them.
    const auto at = LessonEntries::moment(value);
    return at ? *at : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QString ManagerTeacherSubmissionControlPage::dateText(const QJsonValue &value)
{
    // Zero milliseconds is the mark dateValue leaves for a missing date. The empty text makes
    // requestCard leave out the date line. A real moment at exactly the epoch reads as missing
    // too.
    if (dateValue(value).toMSecsSinceEpoch() == 0)
        return {};
    return LessonEntries::twelveHourText(value);
}

QString ManagerTeacherSubmissionControlPage::statusLabel(const QString &status)
{
    if (status == QLatin1String("approved"))
        return QStringLiteral("تمت الموافقة");
    if (status == QLatin1String("rejected"))
        return QStringLiteral("لم تتم الموافقة");
    // requestCard offers its buttons for the same remaining statuses, so a card that says it is
    // waiting also has approve and reject.
    return QStringLiteral("بانتظار الموافقة");
}

// The order matters: widgets first, then a drawing without data, then the two streams. showSchool
// swaps the badge inside the layout and showRequests fills m_list, so both need the finished
// layout, even if a stream delivers as soon as it is listened to.
ManagerTeacherSubmissionControlPage::ManagerTeacherSubmissionControlPage(QString schoolId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("submissionControlPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("قفل التحضير والكوز"));
    QVBoxLayout *column = lessonPageColumn(frame, this);

    auto *switchBox = new QWidget;
    auto *switchColumn = new QVBoxLayout(switchBox);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    m_lockIcon = new SeftaIconBadge(SeftaIcon::LockOpen, SeftaTheme::success(), 50);
    top->addWidget(m_lockIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(seftaTextLabel(QStringLiteral("السماح العام للمدرسين"), switchBox, SeftaTextSize::title, QFont::Bold));
    m_stateLine = seftaTextLabel(QString(), switchBox, SeftaTextSize::body);
    m_stateLine->setObjectName(QStringLiteral("stateLine"));
    texts->addWidget(m_stateLine);
    top->addLayout(texts, 1);
    m_switch = new QCheckBox(switchBox);
    m_switch->setObjectName(QStringLiteral("globalSwitch"));
    m_switch->setChecked(true);
    top->addWidget(m_switch, 0, Qt::AlignVCenter);
    switchColumn->addLayout(top);
    m_pauseNote = seftaTextLabel(QStringLiteral("عند الإيقاف، نفس التحضير أو الكوز يُحفظ بانتظار الموافقة. الموافقة تنشره مباشرة للصف والشعبة، ولا يحتاج المدرس إلى إرساله مرة ثانية."),
                                 switchBox, SeftaTextSize::body);
    m_pauseNote->setObjectName(QStringLiteral("pauseNote"));
    switchColumn->addWidget(m_pauseNote);
    column->addWidget(whiteCard(switchBox));
    column->addWidget(seftaTextLabel(QStringLiteral("التحاضير والكوزات بانتظار القرار"), this, SeftaTextSize::title, QFont::Bold));
    m_list = new QVBoxLayout;
    m_list->setSpacing(12);
    column->addLayout(m_list);
    // setChecked emits toggled but not clicked, so putting the switch back does not start another
    // write. Qt has already flipped the box when this runs: with m_enabled true, a tap passes
    // checked = false, the box returns to true and setGlobal(false) is called. The box moves once
    // showSchool receives the changed record.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool checked) {
        m_switch->setChecked(m_enabled);   // the switch follows the school record, not the tap
        setGlobal(checked);
    });
    // Draws the page before any record arrives: an empty object stands for the school, and
    // showRequests shows the loading bar because m_requestsLoaded is still false.
    showSchool({});
    showRequests();

    // A delivery without rows is handled as an empty record, so submissionEnabledFromSchool
    // decides the state in that case as well.
    m_schoolSub = TeacherSubmissionControlService::schoolStream(m_schoolId).listen(this, [this](const QList<QJsonObject> &rows) {
        showSchool(rows.isEmpty() ? QJsonObject{} : rows.first());
    });
    m_requestsSub = TeacherSubmissionControlService::requestsStream(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_requestsLoaded = true;
            // showRequests tests the error text before anything else, so a delivery that follows
            // an error must clear it or the list would stay hidden.
            m_requestsError.clear();
            m_requests = rows;
            // Newest first. Records without a date count as the epoch and sink to the end, and the
            // stable sort keeps equal moments in the order delivered: 10:00, none, 12:00 becomes
            // 12:00, 10:00, none.
            std::stable_sort(m_requests.begin(), m_requests.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return dateValue(a.value(QStringLiteral("createdAt"))) > dateValue(b.value(QStringLiteral("createdAt")));
            });
            showRequests();
        },
        [this](const std::exception_ptr &e) {
            // Earlier rows stay in m_requests, but showRequests draws only the error until the
            // next delivery.
            m_requestsLoaded = true;
            m_requestsError = seftaErrorMessage(e);
            showRequests();
        });
    // The write starts on a later turn of the event loop, and the timer's context object drops it
    // if the page is destroyed first. The id is passed as a parameter to an inner lambda without
    // captures: a parameter is copied into the coroutine frame, while a capture would live in the
    // temporary lambda, which is gone once the coroutine has suspended.
    QTimer::singleShot(0, this, [id = m_schoolId] {
        [](QString school) -> QCoro::Task<> {
            try {
                co_await TeacherSubmissionControlService::markSchoolRequestsRead(school);
            } catch (const std::exception &) {
                // Marking read is a convenience: the list is shown either way.
            }
        }(id);
    });
}

// Runs once with an empty object and then on each delivery of the school stream. m_enabled is
// assigned here alone, so the switch, the state line, the note and the badge change together.
void ManagerTeacherSubmissionControlPage::showSchool(const QJsonObject &school)
{
    m_enabled = TeacherSubmissionControlService::submissionEnabledFromSchool(school);
    m_switch->setChecked(m_enabled);
    // A delivery can arrive while setGlobal is still waiting; testing m_busy keeps the switch
    // locked until that write has ended.
    m_switch->setEnabled(!m_busy);
    m_stateLine->setText(m_enabled ? QStringLiteral("مفتوح: التحضير والكوز الجديدان ينزلان مباشرة للطلاب.")
                                   : QStringLiteral("موقوف: التحضير والكوز يُرسلان للإدارة أولاً للموافقة قبل ظهورهما للطلاب."));
    m_pauseNote->setVisible(!m_enabled);
    // The cast holds because m_lockIcon is given a SeftaIconBadge in the constructor and again at
    // each swap below. Code that stores another widget type there has to change this line.
    auto *badge = static_cast<SeftaIconBadge *>(m_lockIcon);
    auto *replacement = new SeftaIconBadge(m_enabled ? SeftaIcon::LockOpen : SeftaIcon::Lock,
                                           m_enabled ? SeftaTheme::success() : SeftaTheme::danger(), 50);
    replacement->setObjectName(m_enabled ? QStringLiteral("lockOpen") : QStringLiteral("lockClosed"));
    // The badge sits in a row nested inside the box's layout, so the search has to be recursive.
    // The old badge leaves the layout but is still a child widget, hence deleteLater. If no place
    // is found, the unused replacement is deleted and m_lockIcon keeps pointing at the old badge.
    if (badge->parentWidget() && badge->parentWidget()->layout()
        && badge->parentWidget()->layout()->replaceWidget(badge, replacement, Qt::FindChildrenRecursively)) {
        badge->deleteLater();
        m_lockIcon = replacement;
    } else {
        delete replacement;
    }
}

// Writes the wanted state and reports the outcome. m_busy turns away a second call while one is
// waiting. m_enabled is left alone because showSchool sets it from the stream, so after a failure
// the switch still shows the last delivered state.
QCoro::Task<> ManagerTeacherSubmissionControlPage::setGlobal(bool enabled)
{
    if (m_busy)
        co_return;
    // The page may be closed while the write is waiting. The QPointer is null by then, and the
    // coroutine has to end before it touches the message bar, m_busy or the switch.
    QPointer<ManagerTeacherSubmissionControlPage> self(this);
    m_busy = true;
    m_switch->setEnabled(false);
    QString failure;
    try {
        co_await TeacherSubmissionControlService::setGlobalEnabled(enabled, m_schoolId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        SeftaMessageBar::show(this, enabled ? QStringLiteral("تم فتح الإرسال العام. أي تحضير أو كوز جديد ينزل مباشرة.")
                                            : QStringLiteral("تم إيقاف الإرسال المباشر. أي تحضير أو كوز جديد يحتاج موافقة الإدارة."));
    else
        SeftaMessageBar::show(this, QStringLiteral("تعذر تغيير حالة الإرسال: ") + failure);
    m_busy = false;
    m_switch->setEnabled(true);
}

// Rebuilds the whole list from the stored state, both for the stream callbacks and for decide. The
// order of the tests is a ranking: an error hides everything else, then comes the loading bar
// until the first delivery, then the notice for an empty list, and last one card per request in
// sorted order.
void ManagerTeacherSubmissionControlPage::showRequests()
{
    seftaClearLayout(m_list);
    if (!m_requestsError.isEmpty()) {
        QLabel *error = seftaTextLabel(QStringLiteral("تعذر تحميل الطلبات: ") + m_requestsError, this, SeftaTextSize::text, QFont::Normal,
                                       SeftaTheme::css(SeftaTheme::danger()));
        error->setObjectName(QStringLiteral("requestsError"));
        m_list->addWidget(error);
        return;
    }
    if (!m_requestsLoaded) {
        auto *spinner = new LessonLoadingBar(this);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumHeight(4);
        m_list->addWidget(spinner);
        return;
    }
    if (m_requests.isEmpty()) {
        QLabel *empty = seftaTextLabel(QStringLiteral("لا توجد تحاضير أو كوزات بانتظار الموافقة حالياً."), nullptr, SeftaTextSize::text);
        empty->setObjectName(QStringLiteral("noRequests"));
        m_list->addWidget(whiteCard(empty));
        return;
    }
    for (const QJsonObject &r : m_requests)
        m_list->addWidget(requestCard(r));
}

// Draws one record. Of the page's changing state it reads only m_deciding, so a change to that set
// shows up after the next showRequests.
QWidget *ManagerTeacherSubmissionControlPage::requestCard(const QJsonObject &request)
{
    const QString id = request.value(QStringLiteral("_documentId")).toString();
    QString status = textOf(request, QStringLiteral("status"));
    // A missing or null status counts as pending. An empty string stays as it is, yet the label,
    // the colour and the button test below treat it as waiting too.
    if (!request.contains(QStringLiteral("status")) || request.value(QStringLiteral("status")).isNull())
        status = QStringLiteral("pending");
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("requestCard"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(new SeftaIconBadge(SeftaIcon::Person, SeftaTheme::colorScheme().primary, 48), 0, Qt::AlignTop);
    auto *who = new QVBoxLayout;
    const QJsonValue name = request.value(QStringLiteral("teacherName"));
    who->addWidget(seftaTextLabel(name.isUndefined() || name.isNull() ? QStringLiteral("مدرس") : json::text(name), box, SeftaTextSize::field, QFont::Bold));
    const QString date = dateText(request.value(QStringLiteral("createdAt")));
    if (!date.isEmpty()) {
        QLabel *d = seftaTextLabel(date, box, SeftaTextSize::small);
        d->setObjectName(QStringLiteral("requestDate"));
        who->addWidget(d);
    }
    top->addLayout(who, 1);
    const QColor c = statusColor(status);
    QLabel *chip = seftaTextLabel(statusLabel(status), box, SeftaTextSize::small, QFont::Bold, SeftaTheme::css(c));
    chip->setObjectName(QStringLiteral("statusChip"));
    QColor fill = c;
    // Alpha 26 of 255 is about 10%, a pale tint of the colour used for the chip's text.
    fill.setAlpha(26);
    SeftaLook::set(chip, SeftaSheet()
        .rule(QStringLiteral("QLabel#statusChip"), SeftaBox().ground(fill).radius(SeftaRadius::chip).padding(4, 10)
            .ink(c)));
    top->addWidget(chip, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(seftaTextLabel(QStringLiteral("تفاصيل الإرسال"), box, SeftaTextSize::body, QFont::Bold));
    QStringList parts;
    // Blank fields are dropped before joining, so no separator is left hanging: with only a
    // subject and a section filled in, the line reads as those two with one dot between them.
    for (const char *key : {"typeLabel", "subject", "gradeName", "sectionName"})
        if (!textOf(request, QString::fromLatin1(key)).trimmed().isEmpty())
            parts.append(textOf(request, QString::fromLatin1(key)));
    column->addWidget(seftaTextLabel(parts.join(QStringLiteral(" • ")), box, SeftaTextSize::body));
    if (!textOf(request, QStringLiteral("note")).trimmed().isEmpty()) {
        column->addWidget(seftaTextLabel(QStringLiteral("محتوى الإرسال"), box, SeftaTextSize::body, QFont::Bold));
        column->addWidget(seftaTextLabel(textOf(request, QStringLiteral("note")), box, SeftaTextSize::body));
    }
    if (!textOf(request, QStringLiteral("reason")).trimmed().isEmpty()) {
        column->addWidget(seftaTextLabel(QStringLiteral("سبب الطلب"), box, SeftaTextSize::body, QFont::Bold));
        column->addWidget(seftaTextLabel(textOf(request, QStringLiteral("reason")), box, SeftaTextSize::body));
    }
    if (status != QLatin1String("approved") && status != QLatin1String("rejected")) {
        auto *buttons = new QHBoxLayout;
        auto *approve = new QPushButton(SeftaIcons::icon(SeftaIcon::Check, SeftaTheme::colorScheme().onPrimary), QStringLiteral("موافقة ونشر"), box);
        approve->setObjectName(QStringLiteral("approve"));
        auto *reject = new QPushButton(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::colorScheme().primary), QStringLiteral("رفض"), box);
        reject->setObjectName(QStringLiteral("reject"));
        reject->setProperty("seftaVariant", QStringLiteral("outlined"));
        // Both buttons are off while decide works on this id. Other cards stay usable because
        // m_deciding holds ids and is not a single flag for the page.
        approve->setEnabled(!m_deciding.contains(id));
        reject->setEnabled(!m_deciding.contains(id));
        buttons->addWidget(approve, 1);
        buttons->addWidget(reject, 1);
        column->addLayout(buttons);
        // request refers to an element of m_requests, which the next delivery replaces, so each
        // handler holds its own copy of the record and the id.
        connect(approve, &QPushButton::clicked, this, [this, request, id] { decide(request, id, true); });
        connect(reject, &QPushButton::clicked, this, [this, request, id] { decide(request, id, false); });
    }
    return whiteCard(box);
}

// The arguments are taken by value because the redraw before the await clears the card whose click
// handler supplied them; the coroutine frame keeps its own copies. A request without a teacherId,
// or one already being decided, ends here before anything is marked or written.
QCoro::Task<> ManagerTeacherSubmissionControlPage::decide(QJsonObject request, QString requestId, bool approve)
{
    const QString teacher = textOf(request, QStringLiteral("teacherId")).trimmed();
    if (teacher.isEmpty() || m_deciding.contains(requestId))
        co_return;
    QPointer<ManagerTeacherSubmissionControlPage> self(this);
    // The id is marked before the redraw, so the rebuilt card comes up with both buttons off.
    m_deciding.insert(requestId);
    showRequests();
    QString failure;
    try {
        if (approve)
            co_await TeacherSubmissionControlService::approveRequest(requestId, m_schoolId, teacher);
        else
            co_await TeacherSubmissionControlService::rejectRequest(requestId, m_schoolId, teacher);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        SeftaMessageBar::show(this, approve ? QStringLiteral("تمت الموافقة ونشر المحتوى للطلاب.") : QStringLiteral("تم رفض الطلب ولن يظهر للطلاب."));
    else
        SeftaMessageBar::show(this, (approve ? QStringLiteral("تعذر اعتماد الطلب: ") : QStringLiteral("تعذر رفض الطلب: ")) + failure);
    // The id is released after success and failure alike, so a failed decision can be tried again.
    // The status on the card changes when the requests stream delivers the updated record.
    m_deciding.remove(requestId);
    showRequests();
}

// ----------------------------------------------------------------------------------------------------------------
// The monitor's page

MonitorPreparationLockPage::MonitorPreparationLockPage(QStringList schoolIds, QWidget *parent) : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("monitorPreparationLockPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("قفل التحضير"));
    QVBoxLayout *column = lessonPageColumn(frame, this);
    // The page column itself serves as the list, so each clear also removes the loading bar, the
    // header card and the closing stretch. showSchools therefore adds the header and the stretch
    // again every time it has schools to show.
    m_list = column;
    auto *spinner = new LessonLoadingBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(4);
    m_list->addWidget(spinner);
    SeftaStreamFilters filters;
    filters.documentIds = m_schoolIds;
    m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters)
                .listen(
                    this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
                    [this](const std::exception_ptr &e) {
                        seftaClearLayout(m_list);
                        m_list->addWidget(seftaTextLabel(QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(e), this, SeftaTextSize::text,
                                                         QFont::Normal, SeftaTheme::css(SeftaTheme::danger())));
                    });
}

// Rows are checked against m_schoolIds here as well as in the query's filter, so an empty scope
// ends in the notice whatever the stream delivers.
void MonitorPreparationLockPage::showSchools(QList<QJsonObject> schools)
{
    seftaClearLayout(m_list);
    QList<QJsonObject> kept;
    for (const QJsonObject &s : schools)
        if (m_schoolIds.contains(s.value(QStringLiteral("_documentId")).toString()))
            kept.append(s);
    // QString's own order compares character codes, not the alphabet of a locale. Schools with
    // equal names keep the order of delivery.
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a, QStringLiteral("name")) < textOf(b, QStringLiteral("name"));
    });
    // Cleared before the early return, so shownSchools() gives an empty list when no school is in
    // scope.
    m_shown.clear();
    if (kept.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد مدارس ضمن نطاق المتابعة"), this, SeftaTextSize::field, QFont::DemiBold);
        none->setObjectName(QStringLiteral("noSchools"));
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Lock, SeftaTheme::warning(), 48), 0, Qt::AlignTop);
    headerRow->addWidget(seftaTextLabel(QStringLiteral("اختر المدرسة لفتح نفس نظام قفل إرسال التحضير والكوز الموجود عند المدير."), header, SeftaTextSize::text), 1);
    m_list->addWidget(whiteCard(header));
    for (const QJsonObject &s : kept) {
        const QString id = s.value(QStringLiteral("_documentId")).toString();
        const QJsonValue name = s.value(QStringLiteral("name"));
        const QString shown = name.isUndefined() || name.isNull() ? QStringLiteral("مدرسة") : json::text(name);
        // Records the text as displayed, so a school without a name appears here under the general
        // word as well.
        m_shown.append(shown);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("schoolRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SeftaIconBadge(SeftaIcon::School, SeftaTheme::colorScheme().primary, 48), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(shown, row, SeftaTextSize::field, QFont::Bold));
        texts->addWidget(seftaTextLabel(QStringLiteral("قفل أو فتح التحضير والكوز ومراجعة طلبات المدرسين"), row, SeftaTextSize::body));
        line->addLayout(texts, 1);
        auto *chevron = new QLabel(row);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().outline));
        line->addWidget(chevron, 0, Qt::AlignVCenter);
        // The tap handler is stored in the card, so it checks the page through a QPointer before
        // opening a route, and it holds the id by value because that variable ends with the loop
        // pass.
        QPointer<MonitorPreparationLockPage> self(this);
        m_list->addWidget(whiteCard(row, [self, id] {
            if (self)
                SeftaRoutes::open(self, SeftaLessonRoutes::submissionControl, {id});
        }));
    }
    // The stretch has to come last: it takes the spare height and keeps the rows at the top.
    m_list->addStretch(1);
}

#include "moc_submission_control_pages.cpp"
