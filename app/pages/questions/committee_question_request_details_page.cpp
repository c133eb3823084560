/*
 * Follows one question delivery request and shows, per teacher and per subject, what has been
 * received. Each update of the live request goes to follow, which stores the delivered state and
 * starts reload; reload fetches teachers and items, and show then rebuilds everything inside
 * m_content. Loads can overlap, so m_generation numbers them and only the latest one may draw or
 * report an error. A subject's button just writes through the service, and its new state arrives
 * with the next live update. m_openTeachers outlives the redraws and remembers which cards are
 * open.
 */
#include "pages/questions/committee_question_request_details_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/questions/question_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using S = ExamCommitteeService;

QString text(const QJsonObject &o, const char *key)
{
    // The key is taken as Latin-1, so field names passed here must be plain ASCII.
    return json::text(o.value(QLatin1String(key)));
}

// The id a teacher card is matched to items by: _documentId, else uid.
QString cardIdOf(const QJsonObject &teacher)
{
    // Trimming comes before the test, so an id made of spaces also falls back to uid. If both are
    // missing the result is empty.
    const QString id = text(teacher, "_documentId").trimmed();
    return id.isEmpty() ? text(teacher, "uid").trimmed() : id;
}

// A white card with the icon, the count in large digits and the label under it.
QWidget *countCard(const QString &label, int count, SeftaIcon icon, const QColor &colour, const QString &name)
{
    QVBoxLayout *col = nullptr;
    QWidget *card = seftaCard(nullptr, &col, name);
    auto *pic = new QLabel(card);
    pic->setPixmap(SeftaIcons::pixmap(icon, 26, colour));
    pic->setAlignment(Qt::AlignCenter);
    col->addWidget(pic);
    QLabel *number = seftaTextLabel(QString::number(count), card, SeftaTextSize::hero, QFont::Bold);
    // Every count card uses this same inner name, so a lookup has to go through the card's own
    // name first.
    number->setObjectName(QStringLiteral("count"));
    number->setAlignment(Qt::AlignCenter);
    col->addWidget(number);
    QLabel *caption = seftaTextLabel(label, card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    caption->setAlignment(Qt::AlignCenter);
    col->addWidget(caption);
    return card;
}

} // namespace

bool CommitteeQuestionRequestDetailsPage::Delivered::counts(const QJsonObject &item) const
{
    // Either set is enough. Both compare the stored text exactly, without trimming. In a value
    // made by deliveredOf at most one of the sets has entries, so the two rules never mix.
    return teachers.contains(text(item, "teacherUid")) || keys.contains(text(item, "deliveryKey"));
}

CommitteeQuestionRequestDetailsPage::Delivered CommitteeQuestionRequestDetailsPage::deliveredOf(const QJsonObject &request)
{
    Delivered d;
    const QStringList keys = S::stringList(request.value(QStringLiteral("deliveredQuestionKeys")));
    d.keys = QSet<QString>(keys.begin(), keys.end());
    // Whole teachers are read only if no subject key is recorded. With key k1 and teacher t1 both
    // stored, only the subject k1 counts; with no keys, every subject of t1 does.
    if (d.keys.isEmpty()) {
        const QStringList teachers = S::stringList(request.value(QStringLiteral("deliveredTeacherIds")));
        d.teachers = QSet<QString>(teachers.begin(), teachers.end());
    }
    return d;
}

// Static and free of any page state, so it can run on after the page is gone; the caller decides
// whether the result is still wanted. The request is a copy because it is read again after the
// wait.
QCoro::Task<CommitteeQuestionRequestDetailsPage::Loaded> CommitteeQuestionRequestDetailsPage::loadLegacyAware(QJsonObject request)
{
    // Kept as a set for quick lookups in the loop below. An id that the schools' lists do not
    // contain simply yields no teacher.
    const QStringList ids = S::stringList(request.value(QStringLiteral("teacherIds")));
    const QSet<QString> wanted(ids.begin(), ids.end());
    const QStringList schools = S::stringList(request.value(QStringLiteral("schoolIds")));
    Loaded loaded;
    // A committee reads no teacher record itself: the teachers come from its schools' teacher lists on the server.
    for (const QJsonObject &t : co_await S::teachersForSchoolIds(schools))
        if (wanted.contains(cardIdOf(t)))
            loaded.teachers << t;
    // Prefers fullName and uses name only when that is empty. The comparison below goes by
    // character codes, not by the rules of a language, and teachers with equal names keep the
    // server's order.
    auto name = [](const QJsonObject &t) {
        const QString full = text(t, "fullName");
        return full.isEmpty() ? text(t, "name") : full;
    };
    std::stable_sort(loaded.teachers.begin(), loaded.teachers.end(),
                     [&](const QJsonObject &a, const QJsonObject &b) { return name(a) < name(b); });
    // Stored items take precedence. The fallback is worked out from loaded.teachers, so it has to
    // come after the loop that fills that list.
    loaded.items = S::questionItemsFromRequest(request);
    if (loaded.items.isEmpty())
        loaded.items = S::questionItemsForTeachers(loaded.teachers, schools);
    co_return loaded;
}

// The id is read from request before request is moved away. This relies on m_requestId being
// declared before m_opened in the class, because members are initialised in declaration order;
// swapping the two declarations would read the id from a moved-from object.
CommitteeQuestionRequestDetailsPage::CommitteeQuestionRequestDetailsPage(QJsonObject request, QWidget *parent)
    : QWidget(parent), m_requestId(text(request, "_documentId")), m_opened(std::move(request))
{
    setObjectName(QStringLiteral("CommitteeQuestionRequestDetailsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // The redrawn part has its own widget and layout, so show can clear m_content without removing
    // the stretch that m_column holds below it.
    auto *box = new QWidget;
    m_content = new QVBoxLayout(box);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    m_column->addWidget(box);
    m_column->addStretch();
    m_state->showLoading();
    // An empty result means the request no longer exists, and the fallback is the request as it
    // was when the page opened, not the last state seen. An error replaces the content until a
    // later load succeeds and show brings it back.
    m_subscription = S::questionRequest(m_requestId).listen(
        this, [this](const QList<QJsonObject> &rows) { follow(rows.isEmpty() ? m_opened : rows.first()); },
        [this](const std::exception_ptr &e) { m_state->showError(QStringLiteral("تعذر تحميل الطلب: ") + seftaErrorMessage(e)); });
}

void CommitteeQuestionRequestDetailsPage::follow(const QJsonObject &request)
{
    // Set at once, before the teachers are loaded, because reload reads this member only when it
    // draws.
    m_delivered = deliveredOf(request);
    SeftaPageTask::run(this, nullptr, [this, request]() -> QCoro::Task<> { co_await reload(request); });
}

QCoro::Task<> CommitteeQuestionRequestDetailsPage::reload(QJsonObject request)
{
    // Each change of the request loads again; only the newest load is shown, whatever order the answers come in.
    QPointer<CommitteeQuestionRequestDetailsPage> guard(this);
    // With two quick changes the loads get numbers 1 and 2. If load 2 finishes first it is drawn;
    // load 1 then finds m_generation at 2, not 1, and gives up.
    const quint64 generation = ++m_generation;
    Loaded loaded;
    try {
        loaded = co_await loadLegacyAware(request);
    } catch (...) {
        // A failed load that has been overtaken stays silent, or its error would cover newer
        // content. The guard is tested first, since m_generation belongs to the page and cannot be
        // read once that is gone.
        if (guard && m_generation == generation)
            m_state->showError(QStringLiteral("تعذر تحميل المدرسين: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard || m_generation != generation)
        co_return;
    show(loaded, m_delivered);
}

void CommitteeQuestionRequestDetailsPage::show(const Loaded &loaded, const Delivered &delivered)
{
    // The old cards go first, since everything below is built anew on each call.
    seftaClearLayout(m_content);
    m_state->showContent();
    // The totals run over all items, including those whose teacher has no card below, so they can
    // exceed the sum of the cards. With 7 items and 3 received, the two cards show 3 and 4.
    const int done = int(std::count_if(loaded.items.begin(), loaded.items.end(), [&](const QJsonObject &i) { return delivered.counts(i); }));
    auto *totals = new QHBoxLayout;
    totals->setSpacing(10);
    totals->addWidget(countCard(QStringLiteral("المواد المستلمة"), done, SeftaIcon::CheckCircle, SeftaTheme::success(),
                                QStringLiteral("deliveredCount")));
    totals->addWidget(countCard(QStringLiteral("غير المستلمة"), int(loaded.items.size()) - done, SeftaIcon::Info, SeftaTheme::warning(),
                                QStringLiteral("pendingCount")));
    m_content->addLayout(totals);
    for (const QJsonObject &teacher : loaded.teachers) {
        // Collects this teacher's items by comparing their teacherUid with the card's id. A
        // teacher without a match still gets a card, which then says there are no subjects.
        QList<QJsonObject> mine;
        for (const QJsonObject &item : loaded.items)
            if (text(item, "teacherUid") == cardIdOf(teacher))
                mine << item;
        m_content->addWidget(teacherCard(teacher, mine, delivered));
    }
}

// Builds one teacher's card: a header with badge, name and status, and under it the subjects,
// which a tap on the header shows or hides.
QWidget *CommitteeQuestionRequestDetailsPage::teacherCard(const QJsonObject &teacher, const QList<QJsonObject> &items,
                                                          const Delivered &delivered)
{
    const QString id = cardIdOf(teacher);
    const int total = int(items.size());
    const int done = int(std::count_if(items.begin(), items.end(), [&](const QJsonObject &i) { return delivered.counts(i); }));
    QVBoxLayout *col = nullptr;
    QWidget *card = seftaCard(nullptr, &col, QStringLiteral("teacher_") + id);
    auto *header = new QWidget(card);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QColor state = SeftaTheme::colorScheme().outline;
    // No items must be tested first, since 0 == 0 would otherwise pass for complete. With 3 items,
    // 3 received gives the success colour, 0 the danger colour, and 1 or 2 the warning colour.
    if (total > 0)
        state = done == total ? SeftaTheme::success() : done == 0 ? SeftaTheme::danger() : SeftaTheme::warning();
    QLabel *badge = SeftaQuestionParts::badge(total == 0 ? QStringLiteral("0") : QString::number(done) + QLatin1Char('/') + QString::number(total),
                                              state, 46, header);
    badge->setObjectName(QStringLiteral("badge"));
    // The same four cases in words. Note the difference between "none", a teacher without items,
    // and "nothing", a teacher whose items are all still missing.
    badge->setProperty("state", total == 0 ? "none" : done == total ? "all" : done == 0 ? "nothing" : "some");
    // The page runs right to left; the badge is set the other way so that "1/3" keeps the received
    // count on the left.
    badge->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(seftaTextLabel(S::teacherDisplayName(teacher), header, SeftaTextSize::field, QFont::Bold));
    QString status;
    if (total == 0)
        status = QStringLiteral("لا توجد مواد ضمن هذا الطلب");
    else if (done == total)
        status = QStringLiteral("كل المواد مستلمة");
    else
        status = QStringLiteral("المستلم ") + QString::number(done) + QStringLiteral(" من ") + QString::number(total);
    QLabel *statusLabel = seftaTextLabel(status, header, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    statusLabel->setObjectName(QStringLiteral("status"));
    texts->addWidget(statusLabel);
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(header);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    col->addWidget(header);

    // The subject rows are built even for a closed card and only hidden, so opening it needs no
    // new load.
    auto *body = new QWidget(card);
    body->setObjectName(QStringLiteral("subjects"));
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 6, 0, 0);
    rows->setSpacing(8);
    for (const QJsonObject &item : items) {
        const bool isDelivered = delivered.counts(item);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *icon = new QLabel(body);
        icon->setPixmap(SeftaIcons::pixmap(isDelivered ? SeftaIcon::CheckCircle : SeftaIcon::Checklist, 22,
                                           isDelivered ? SeftaTheme::success() : SeftaTheme::colorScheme().onSurfaceVariant));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        const QString subject = text(item, "subjectName").trimmed();
        names->addWidget(seftaTextLabel(subject.isEmpty() ? QStringLiteral("مادة") : subject, body, SeftaTextSize::text, QFont::Bold));
        const QString school = text(item, "schoolName").trimmed();
        names->addWidget(seftaTextLabel(school.isEmpty() ? QStringLiteral("المدرسة غير محددة") : school, body, SeftaTextSize::small, QFont::Normal,
                                        SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
        line->addLayout(names, 1);
        auto *button = new SeftaBusyButton(isDelivered ? QStringLiteral("إلغاء الاستلام") : QStringLiteral("استلمت الأسئلة"), body);
        button->setObjectName(QStringLiteral("mark_") + text(item, "deliveryKey"));
        button->setProperty("variant", isDelivered ? QStringLiteral("outlined") : QStringLiteral("filled"));
        // Copies for the button's work, which then depends neither on the item nor on this card
        // still existing when it runs.
        const QString requestId = m_requestId, key = text(item, "deliveryKey");
        // The state to write is fixed when the button is drawn: the opposite of what it shows.
        // Running the work twice before a redraw therefore writes the same value again instead of
        // switching back.
        button->setWork(
            this, [requestId, key, isDelivered]() -> QCoro::Task<> { co_await S::markQuestionSubjectDelivered(requestId, key, !isDelivered); },
            QStringLiteral("تعذر تحديث الاستلام: "));
        line->addWidget(button, 0, Qt::AlignVCenter);
        rows->addLayout(line);
    }
    col->addWidget(body);
    // Cards stay open across redraws, so a tick does not close the card it was made in.
    auto sync = [this, id, body, chevron] {
        const bool open = m_openTeachers.contains(id);
        body->setVisible(open);
        chevron->setPixmap(SeftaIcons::pixmap(open ? SeftaIcon::Close : SeftaIcon::ChevronStart, 18,
                                              SeftaTheme::colorScheme().onSurfaceVariant));
    };
    // Applies the remembered state to the new widgets, which know nothing of the card they
    // replace.
    sync();
    // Only the header reacts to the tap, so pressing a button among the subjects does not close
    // the card.
    SeftaQuestionParts::onTap(header, [this, id, sync] {
        // remove returns true if the id was in the set, meaning the card was open and is now
        // closed; otherwise the id is added and the card opens.
        if (!m_openTeachers.remove(id))
            m_openTeachers.insert(id);
        sync();
    });
    return card;
}

#include "moc_committee_question_request_details_page.cpp"
