/*
 * Shows one student's school transport: driver, fee, notification switch, home point, trip phase,
 * live bus map and trip history. load() fetches everything, stores it in m_info, m_status,
 * m_history and m_pushEnabled, then calls rebuild(), which draws the page from those members
 * alone. A refresh button, a repeating timer and a saved home location all lead back to load().
 * The work runs in coroutines on a widget that can be closed meanwhile, so each one holds a
 * QPointer to the page and checks it after a wait before touching members.
 */
#include "pages/transport/student_transport_page.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "widgets/transport/transport_kit.h"
#include "pages/transport/transport_map_view.h"
#include "shell/routes/transport_routes.h"
#include "services/documents/sefta_document_store.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_push_service.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Keys under which the transport answer or the profile may carry the administration's number.
// load() stores the number it settles on under adminPhone, so that key must stay in this list for
// adminPhone() to find it again.
const QStringList kPhoneKeys{QStringLiteral("adminPhone"),   QStringLiteral("contactWithAdmin"), QStringLiteral("contactWithAdministration"),
                             QStringLiteral("contactPhone"), QStringLiteral("schoolPhone"),     QStringLiteral("managerPhone"),
                             QStringLiteral("phone")};

QLabel *heading(const QString &text, QWidget *parent)
{
    return TransportTheme::label(text, SeftaTextSize::heading, QFont::ExtraBold, SeftaTransportPalette::ink, parent);
}

} // namespace

// The order matters: m_column must be set before rebuild() adds to it, and rebuild() runs before
// load() so the page has content while the first requests are pending. load() hands control back
// at its first wait, so the constructor doesn't block on the server. Timer reloads are silent: a
// failure is logged but shows no message bar, unlike one started by the button.
StudentTransportPage::StudentTransportPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("StudentTransportPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    m_column = frame.column;
    QPushButton *refresh = TransportTheme::button(QStringLiteral("تحديث"), SeftaTransportPalette::primary, false);
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { load(false); });
    m_column->addWidget(refresh, 0, Qt::AlignLeft);
    rebuild();
    load(false);
    m_timer.setInterval(periodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { load(true); });
    m_timer.start();
}

// The result keys every transport request and the fee document. When it is empty, load() and
// loadFee() send nothing.
QString StudentTransportPage::studentId() const
{
    return TransportProfile::firstText(m_profile, {QStringLiteral("studentId"), QStringLiteral("linkedStudentId"), QStringLiteral("id")});
}

QString StudentTransportPage::studentName() const
{
    return TransportProfile::firstText(m_profile, {QStringLiteral("fullName"), QStringLiteral("name")}, QStringLiteral("الطالب"));
}

QString StudentTransportPage::schoolId() const
{
    return TransportProfile::text(m_profile, QStringLiteral("schoolId")).trimmed();
}

// Any one sign is enough: the registered flag being exactly true, a driver name or a driver id.
// Without m_info the answer is false, so a true result also guarantees that m_info can be
// dereferenced, which rebuild() relies on. load() applies the same test to a new answer before
// storing it; keep the two in step.
bool StudentTransportPage::isRegistered() const
{
    if (!m_info)
        return false;
    return m_info->value(QStringLiteral("registered")) == QJsonValue(true) ||
           !TransportProfile::text(*m_info, QStringLiteral("driverName")).trimmed().isEmpty() ||
           !TransportProfile::text(*m_info, QStringLiteral("driverId")).trimmed().isEmpty();
}

// Takes a raw JSON value, so a missing, non-string or unknown phase ends in the last text, that no
// trip is active. The same text appears when load() had to store an empty status.
QString StudentTransportPage::phaseTextOf(const QJsonValue &phase)
{
    const QString p = phase.isString() ? phase.toString() : QString();
    if (p == QLatin1String("outbound_active"))
        return QStringLiteral("رحلة الذهاب جارية الآن");
    if (p == QLatin1String("waiting_return"))
        return QStringLiteral("رحلة الذهاب منتهية • بانتظار رحلة العودة");
    if (p == QLatin1String("return_active"))
        return QStringLiteral("رحلة العودة جارية الآن");
    if (p == QLatin1String("completed"))
        return QStringLiteral("الرحلة منتهية");
    return QStringLiteral("لا توجد رحلة فعالة حاليًا");
}

QString StudentTransportPage::phaseText() const
{
    return phaseTextOf(m_status.value(QStringLiteral("phase")));
}

// Needs both an active phase and driverLocationActive being the JSON value true; the string "true"
// or the number 1 does not count. During waiting_return the bus stays hidden even if the flag is
// true. rebuild() uses this one test for the phase colour, the hint below it and the map, so they
// agree.
bool StudentTransportPage::canShowLiveBus() const
{
    const QString p = m_status.value(QStringLiteral("phase")).toString();
    return (p == QLatin1String("outbound_active") || p == QLatin1String("return_active")) && m_info &&
           m_info->value(QStringLiteral("driverLocationActive")) == QJsonValue(true);
}

// A number in the latest transport answer wins over one in the profile; the result is empty when
// neither has one, and rebuild() then shows a text in its place.
QString StudentTransportPage::adminPhone() const
{
    const QString fromInfo = m_info ? TransportProfile::firstText(*m_info, kPhoneKeys) : QString();
    return fromInfo.isEmpty() ? TransportProfile::firstText(m_profile, kPhoneKeys) : fromInfo;
}

// Gives a fee only for an assignment of this same school with transportEnabled exactly true, so
// one left from another school shows no amount. The fee may be stored as a number or as text:
// 25000 and " 25000 " both give 25000, while text that is no number gives no fee.
std::optional<double> StudentTransportPage::feeOf(const std::optional<QJsonObject> &assignment, const QString &schoolId)
{
    if (!assignment || TransportProfile::text(*assignment, QStringLiteral("schoolId")).trimmed() != schoolId.trimmed() ||
        assignment->value(QStringLiteral("transportEnabled")) != QJsonValue(true))
        return std::nullopt;
    const QJsonValue fee = assignment->value(QStringLiteral("ostrelTransportFee"));
    if (fee.isDouble())
        return fee.toDouble();
    bool ok = false;
    const double n = json::text(fee).trimmed().toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

// Rounds to a whole amount, halves away from zero, and groups the digits the English way whatever
// the device language: 25000.5 becomes 25,001 and -2.5 becomes -3.
QString StudentTransportPage::feeText(double fee)
{
    const double rounded = fee < 0 ? -std::floor(-fee + 0.5) : std::floor(fee + 0.5);
    QLocale en(QLocale::English);
    return en.toString(qint64(rounded)) + QStringLiteral(" د.ع");
}

// Gives each day once, newest first. The keys are compared as text, which matches date order only
// for year-first, zero-padded dates such as 2024-05-09. Rows without a date share one label, and
// since Arabic letters compare above digits, that group comes before the dated days.
QStringList StudentTransportPage::historyDays(const TransportRows &rows)
{
    QStringList keys;
    for (const QJsonObject &row : rows) {
        QString key = TransportProfile::text(row, QStringLiteral("date")).trimmed();
        if (key.isEmpty())
            key = QStringLiteral("بدون تاريخ");
        if (!keys.contains(key))
            keys << key;
    }
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a > b; });
    return keys;
}

// Turns 2024-05-09 into 09-05-2024. Anything that isn't three parts with a four-character first
// part is returned trimmed but otherwise as it is, which also lets the label for undated rows
// through.
QString StudentTransportPage::displayDate(const QString &key)
{
    const QString k = key.trimmed();
    const QStringList parts = k.split(QLatin1Char('-'));
    if (parts.size() == 3 && parts[0].size() == 4)
        return parts[2] + QLatin1Char('-') + parts[1] + QLatin1Char('-') + parts[0];
    return k;
}

// Gives the device's local time: a moment at 05:30 UTC reads 08:30 where the clock is three hours
// ahead. Text that can't be parsed is shown unchanged rather than dropped, and empty text gives an
// empty result, which dayEvents() takes as no event.
QString StudentTransportPage::timeText(const QString &raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return {};
    const std::optional<qint64> micros = iso::parseMicros(t);
    if (!micros)
        return t;
    return iso::dateTimeOfMicros(*micros).toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Merges all rows of one day into a single timeline: timed events in order of time, then the
// absence notes, which have no time. Arrival at school counts only if the student boarded, and
// arrival home only if delivered, so a time stored on the row for a student who wasn't on the bus
// is not shown.
QList<TransportHistoryEvent> StudentTransportPage::dayEvents(const TransportRows &rowsOfDay)
{
    // Keeps the exact moment beside the event, because the displayed HH:mm text has lost the date
    // and seconds needed for sorting.
    struct Timed
    {
        qint64 at;
        TransportHistoryEvent event;
    };
    QList<Timed> timed;
    QList<TransportHistoryEvent> notes;
    for (const QJsonObject &row : rowsOfDay) {
        const QString out = TransportProfile::text(row, QStringLiteral("outboundState"));
        const QString back = TransportProfile::text(row, QStringLiteral("returnState"));
        auto addEvent = [&](const char *key, const QString &label) {
            const QString raw = TransportProfile::text(row, QString::fromLatin1(key)).trimmed();
            const QString shown = timeText(raw);
            if (raw.isEmpty() || shown.isEmpty())
                return;
            // A time that can't be parsed gets the largest possible value, so it sorts after every
            // parsed one while its raw text is still shown.
            timed << Timed{iso::parseMicros(raw).value_or(std::numeric_limits<qint64>::max()), {label, shown, false}};
        };
        addEvent("outboundArrivedAt", QStringLiteral("وصول السائق إلى الطالب"));
        if (out == QLatin1String("boarded"))
            addEvent("schoolArrivedAt", QStringLiteral("الوصول إلى المدرسة"));
        addEvent("returnStartedAt", QStringLiteral("الخروج من المدرسة"));
        if (back == QLatin1String("delivered"))
            addEvent("deliveredHomeAt", QStringLiteral("الوصول إلى موقع الطالب"));
        if (out == QLatin1String("absent"))
            notes << TransportHistoryEvent{QStringLiteral("لم يذهب الطالب في رحلة الذهاب."), {}, true};
        if (back == QLatin1String("not_boarded"))
            notes << TransportHistoryEvent{QStringLiteral("لم يركب الطالب في رحلة العودة."), {}, true};
    }
    // The stable sort keeps events with equal times in the order they were added, so within one
    // row the driver's arrival stays ahead of the arrival at school. Several unparsed times also
    // keep their order.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed &a, const Timed &b) { return a.at < b.at; });
    QList<TransportHistoryEvent> out;
    for (const Timed &t : timed)
        out << t.event;
    return out + notes;
}

// Reads the assignment document stored under the student's id and sets m_fee without redrawing;
// the amount appears with the next rebuild(). A missing document or a failed read clears the fee,
// so an old amount isn't kept.
QCoro::Task<> StudentTransportPage::loadFee()
{
    QPointer<StudentTransportPage> self(this);
    const QString id = studentId(), school = schoolId();
    if (id.isEmpty() || school.isEmpty())
        co_return;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("transport_assignments"), id);
        if (self)
            m_fee = feeOf(doc, school);
    } catch (const std::exception &) {
        if (self)
            m_fee.reset();
    }
}

// Fetches into local variables and writes the members only after the requests it needs have
// finished, so a failure part way leaves the earlier info, status and history together on screen.
// Exceptions end here and are not passed to the caller.
QCoro::Task<> StudentTransportPage::load(bool silent)
{
    QPointer<StudentTransportPage> self(this);
    // One load at a time: a timer tick or a click during a running load returns at once instead of
    // queueing. No wait lies between this check and setting the flag below, so two loads can't
    // both pass.
    if (m_loadBusy)
        co_return;
    // Not awaited, so a slow fee lookup doesn't hold back the trip data. It catches its own
    // errors, so nothing is lost by dropping the task.
    loadFee();
    const QString id = studentId(), school = schoolId();
    // With no student or school there is nothing to ask for. Loading still has to end here, or the
    // page would stay on its loading view.
    if (id.isEmpty() || school.isEmpty()) {
        m_loading = false;
        rebuild();
        co_return;
    }
    m_loadBusy = true;
    try {
        const QJsonObject info = co_await TransportStudentService::transportInfo(school, id, 8000);
        if (!self)
            co_return;
        QJsonObject copy = info;
        const bool registered = copy.value(QStringLiteral("registered")) == QJsonValue(true) ||
                                !TransportProfile::text(copy, QStringLiteral("driverId")).trimmed().isEmpty() ||
                                !TransportProfile::text(copy, QStringLiteral("driverName")).trimmed().isEmpty();
        // The setting counts as on when it can't be read, and this failure alone doesn't fail the
        // load.
        bool push = true;
        try {
            push = co_await TransportPushService::notificationsEnabled(id);
        } catch (const std::exception &) {
            push = true;
        }
        if (!self)
            co_return;
        if (!registered) {
            // Must be read before m_info is replaced, since adminPhone() looks there first. If the
            // new answer brings no number, the one known so far is carried over and the student
            // still has somebody to call.
            const QString before = adminPhone();
            copy.insert(QStringLiteral("registered"), false);
            QString phone = TransportProfile::firstText(copy, kPhoneKeys);
            copy.insert(QStringLiteral("adminPhone"), phone.isEmpty() ? before : phone);
            m_info = copy;
            // Clears what an earlier registration left behind, so no old phase or trips remain
            // once the student is off the line.
            m_status = {};
            m_history.clear();
        } else {
            // Both stay empty if their request meets a network error, and the page then shows no
            // active trip or no history. Other errors go on to the outer handler, which changes
            // none of the stored data.
            QJsonObject status;
            TransportRows history;
            try {
                status = co_await TransportStudentService::tripStatus(school, id, 8000);
            } catch (const BackendError &e) {
                if (!e.isNetworkError())
                    throw;  // only the time limit gives an empty answer
            }
            if (!self)
                co_return;
            try {
                history = co_await TransportStudentService::tripHistory(school, id, 8000);
            } catch (const BackendError &e) {
                if (!e.isNetworkError())
                    throw;  // only the time limit gives an empty answer
            }
            if (!self)
                co_return;
            // Writes the flag even when registration was inferred from the driver's id or name, so
            // m_info states it outright.
            copy.insert(QStringLiteral("registered"), true);
            m_info = copy;
            m_status = status;
            m_history = history;
        }
        m_pushEnabled = push;
        m_loading = false;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning() << "Student transport load failed:" << e.what();
        m_loading = false;
        if (!silent)
            SeftaMessageBar::show(this, loadFailed);
    }
    // Reached after success and after a handled failure alike. Leaving the flag set would stop all
    // later reloads, timer ones included.
    m_loadBusy = false;
    rebuild();
}

// Shows the new setting at once and saves it afterwards. If saving fails, the previous value is
// put back and drawn again, with the error's own message when it is a SeftaError and what()
// otherwise.
QCoro::Task<> StudentTransportPage::setPushEnabled(bool enabled)
{
    QPointer<StudentTransportPage> self(this);
    const bool before = m_pushEnabled;
    m_pushEnabled = enabled;
    rebuild();
    try {
        co_await TransportPushService::setNotificationsEnabled(enabled, studentId());
        if (self)
            SeftaMessageBar::show(this, enabled ? QStringLiteral("تم تشغيل إشعارات النقل.") : QStringLiteral("تم إيقاف إشعارات النقل فقط."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_pushEnabled = before;
        rebuild();
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        SeftaMessageBar::show(this, QStringLiteral("تعذر حفظ إعداد إشعارات النقل: ") + (s ? s->message() : QString::fromUtf8(e.what())));
    }
}

// Collects label texts at any depth inside m_content. The refresh button and the page frame lie
// outside it and are not included.
QStringList StudentTransportPage::shownTexts() const
{
    QStringList out;
    if (!m_content)
        return out;
    for (QLabel *l : m_content->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// Throws away the whole content and builds it again from the members, so any widget pointer taken
// from the old content is invalid afterwards. There are three outcomes: the loading view, the card
// for an unregistered student, or the full page.
void StudentTransportPage::rebuild()
{
    // The bus map lives through the redraws: the camera stays where the user put it.
    if (m_map) {
        // Moved out before the old content is deleted, since a child widget dies with its parent.
        // It stays hidden under the page until the live bus section takes it back.
        m_map->hide();
        m_map->setParent(this);
    }
    // Deleted later, not at once, because this can run inside a signal from a widget in that
    // content: toggling the push switch calls setPushEnabled(), which rebuilds straight away.
    if (m_content)
        m_content->deleteLater();
    m_pushSwitch = nullptr;
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_content);
    // load() clears m_loading when it ends and nothing here sets it again, so later reloads keep
    // the old content visible instead of flashing back to this view.
    if (m_loading) {
        auto *state = new SeftaStateView(nullptr, m_content);
        state->showLoading();
        col->addWidget(state);
        return;
    }
    const bool registered = isRegistered();
    col->addWidget(new TransportIdentityHeader(studentName(), title,
                                               registered ? QStringLiteral("تفاصيل السائق وموقع الحافلة") : QStringLiteral("معلومات خط النقل المدرسي"),
                                               SeftaIcon::Bus, m_content));
    // An amount of zero or less shows no card, the same as no fee at all.
    if (registered && m_fee && *m_fee > 0) {
        auto *fee = new TransportCard(m_content);
        fee->setObjectName(QStringLiteral("transportCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(TransportTheme::label(QStringLiteral("أجور النقل"), SeftaTextSize::field, QFont::Bold, SeftaTransportPalette::amber, fee), 1);
        QLabel *amount = TransportTheme::label(feeText(*m_fee), SeftaTextSize::title, QFont::ExtraBold, SeftaTransportPalette::amber, fee);
        amount->setObjectName(QStringLiteral("transportFee"));
        amount->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(amount);
        fee->body()->addLayout(row);
        col->addWidget(fee);
    }
    if (!registered) {
        auto *card = new TransportCard(m_content);
        card->body()->addWidget(TransportTheme::label(QStringLiteral("خدمة النقل المدرسي"), SeftaTextSize::text, QFont::Bold, SeftaTransportPalette::primary, card));
        QLabel *t = TransportTheme::label(QStringLiteral("أنت غير مسجل بخط النقل المدرسي"), SeftaTextSize::emphasis, QFont::ExtraBold, SeftaTransportPalette::ink, card);
        t->setAlignment(Qt::AlignCenter);
        card->body()->addWidget(t);
        QLabel *hint = TransportTheme::label(QStringLiteral("يرجى التواصل مع الإدارة لإضافة الطالب إلى خط النقل المناسب."), SeftaTextSize::text, QFont::Normal,
                                             SeftaTransportPalette::muted, card);
        hint->setAlignment(Qt::AlignCenter);
        card->body()->addWidget(hint);
        card->body()->addWidget(TransportTheme::label(QStringLiteral("رقم هاتف الإدارة"), SeftaTextSize::body, QFont::DemiBold, SeftaTransportPalette::muted, card));
        const QString phone = adminPhone();
        QLabel *p = TransportTheme::label(phone.isEmpty() ? QStringLiteral("رقم الإدارة غير متوفر حاليًا.") : phone, SeftaTextSize::emphasis, QFont::ExtraBold,
                                          SeftaTransportPalette::ink, card);
        p->setObjectName(QStringLiteral("adminPhone"));
        p->setAlignment(Qt::AlignCenter);
        p->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->body()->addWidget(p);
        col->addWidget(card);
        col->addStretch(1);
        return;
    }
    // Safe to dereference: the unregistered case has returned above, and isRegistered() is true
    // only when m_info holds a value.
    const QJsonObject info = *m_info;
    QList<QWidget *> badges;
    QWidget *footer = nullptr;
    const QString driverPhone = TransportProfile::text(info, QStringLiteral("driverPhone")).trimmed();
    if (!driverPhone.isEmpty()) {
        QLabel *phone = TransportTheme::label(QStringLiteral("رقم السائق: ") + driverPhone, SeftaTextSize::text, QFont::Bold, SeftaTransportPalette::ink);
        phone->setObjectName(QStringLiteral("driverPhone"));
        phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
        footer = phone;
    }
    const QString driverName = info.contains(QStringLiteral("driverName")) ? TransportProfile::text(info, QStringLiteral("driverName"))
                                                                            : QStringLiteral("السائق");
    col->addWidget(new TransportStudentCard(driverName,
                                            TransportProfile::joined({TransportProfile::text(info, QStringLiteral("vehicleType")),
                                                                      TransportProfile::text(info, QStringLiteral("vehicleNumber"))},
                                                                     QStringLiteral(" • ")),
                                            new TransportLocalPhotoAvatar(QStringLiteral("drivers"), QString(), SeftaIcon::Bus, 22), nullptr, badges, footer, {}, m_content));

    auto *pushCard = new TransportCard(m_content);
    // The text names what a click will do, not the current state: while notifications are on it
    // offers to turn them off.
    m_pushSwitch = new QCheckBox(m_pushEnabled ? QStringLiteral("إيقاف تشغيل إشعارات النقل") : QStringLiteral("تشغيل إشعارات النقل"), pushCard);
    m_pushSwitch->setObjectName(QStringLiteral("pushSwitch"));
    // Set before the signal is connected. The other way round, drawing an enabled switch would
    // emit toggled, call setPushEnabled() and so rebuild again without end.
    m_pushSwitch->setChecked(m_pushEnabled);
    m_pushSwitch->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    connect(m_pushSwitch, &QCheckBox::toggled, this, [this](bool on) { setPushEnabled(on); });
    pushCard->body()->addWidget(m_pushSwitch);
    pushCard->body()->addWidget(TransportTheme::label(QStringLiteral("يؤثر على إشعارات النقل الأربعة فقط ولا يوقف بقية إشعارات سفتا."), SeftaTextSize::body,
                                                      QFont::Normal, SeftaTransportPalette::muted, pushCard));
    col->addWidget(pushCard);

    auto *home = new TransportCard(m_content);
    home->body()->addWidget(TransportTheme::label(QStringLiteral("تحديد موقع بيتي"), SeftaTextSize::field, QFont::Bold, SeftaTransportPalette::ink, home));
    const bool hasHome = homePoint().has_value();
    home->body()->addWidget(TransportTheme::label(hasHome ? QStringLiteral("تم تحديد موقع المنزل. يمكن تغييره في أي وقت.")
                                                          : QStringLiteral("لم يتم تحديد موقع المنزل بعد."),
                                                  SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, home));
    QPushButton *choose = TransportTheme::button(QStringLiteral("تحديد موقع بيتي"), SeftaTransportPalette::primary, false, home);
    choose->setObjectName(QStringLiteral("chooseHome"));
    connect(choose, &QPushButton::clicked, this, [this] { chooseHomeLocation(); });
    home->body()->addWidget(choose);
    col->addWidget(home);

    col->addWidget(heading(QStringLiteral("حالة الرحلة"), m_content));
    auto *status = new TransportCard(m_content);
    QLabel *phase = TransportTheme::label(phaseText(), SeftaTextSize::title, QFont::ExtraBold, canShowLiveBus() ? SeftaTransportPalette::secondary : SeftaTransportPalette::ink, status);
    phase->setObjectName(QStringLiteral("phaseText"));
    status->body()->addWidget(phase);
    status->body()->addWidget(TransportTheme::label(canShowLiveBus() ? QStringLiteral("الموقع المباشر متاح أثناء الرحلة فقط.")
                                                                     : QStringLiteral("موقع السيارة مخفي عند توقف أو انتهاء الرحلة."),
                                                    SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, status));
    col->addWidget(status);
    if (canShowLiveBus()) {
        col->addWidget(heading(QStringLiteral("موقع السيارة"), m_content));
        // Has to come first, because it creates m_map on first use. The explicit show() below is
        // needed too, since changing a widget's parent hides it.
        updateBusMap();
        m_map->setParent(m_content);
        col->addWidget(m_map);
        m_map->show();
    }

    col->addWidget(heading(QStringLiteral("سجل الرحلات"), m_content));
    if (m_history.isEmpty()) {
        auto *none = new TransportCard(m_content);
        none->body()->addWidget(transportNote(noHistory, none));
        col->addWidget(none);
    } else {
        for (const QString &key : historyDays(m_history)) {
            TransportRows ofDay;
            for (const QJsonObject &row : std::as_const(m_history)) {
                QString k = TransportProfile::text(row, QStringLiteral("date")).trimmed();
                // Uses the same trimming and the same label for undated rows as historyDays(). If
                // the two differed, some rows would match no day and vanish from the list.
                if ((k.isEmpty() ? QStringLiteral("بدون تاريخ") : k) == key)
                    ofDay << row;
            }
            auto *day = new TransportCard(m_content);
            day->body()->addWidget(TransportTheme::label(QStringLiteral("رحلة يوم ") + displayDate(key), SeftaTextSize::field, QFont::Bold, SeftaTransportPalette::ink, day));
            const QList<TransportHistoryEvent> events = dayEvents(ofDay);
            if (events.isEmpty())
                day->body()->addWidget(TransportTheme::label(QStringLiteral("لا توجد أحداث مسجلة لهذا اليوم."), SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, day));
            for (const TransportHistoryEvent &e : events) {
                auto *row = new QHBoxLayout;
                row->addWidget(TransportTheme::label(e.label, SeftaTextSize::text, QFont::Bold, e.note ? SeftaTransportPalette::danger : SeftaTransportPalette::ink, day), 1);
                if (!e.note)
                    row->addWidget(TransportTheme::label(e.time, SeftaTextSize::text, QFont::ExtraBold, SeftaTransportPalette::primary, day));
                day->body()->addLayout(row);
            }
            col->addWidget(day);
        }
    }
    col->addStretch(1);
}

std::optional<TransportGeoPoint> StudentTransportPage::driverPoint() const
{
    if (!m_info)
        return std::nullopt;
    return TransportGeo::point(m_info->value(QStringLiteral("driverLatitude")), m_info->value(QStringLiteral("driverLongitude")));
}

std::optional<TransportGeoPoint> StudentTransportPage::homePoint() const
{
    if (!m_info)
        return std::nullopt;
    return TransportGeo::point(m_info->value(QStringLiteral("homeLatitude")), m_info->value(QStringLiteral("homeLongitude")));
}

// Creates the map once and afterwards replaces only its markers, from the points in m_info. Called
// by rebuild() while the live bus may be shown, so m_map stays null until a first active trip.
void StudentTransportPage::updateBusMap()
{
    const std::optional<TransportGeoPoint> bus = driverPoint();
    const std::optional<TransportGeoPoint> home = homePoint();
    if (!m_map) {
        // Opens on the bus, else the home, else the default centre; later reloads only move the markers.
        m_map = new TransportMapView(bus ? *bus : home ? *home : TransportGeo::defaultCentre, bus ? 16 : 14, TransportGeo::maxZoom, this);
        m_map->setFixedHeight(330);
        m_map->setAttributionChip(true);
    }
    m_map->clearMarkers();
    if (home) {
        m_map->addMarker(new TransportNameMarker(new TransportLocalPhotoAvatar(QStringLiteral("students"), QString(), SeftaIcon::Person, 20), studentName(), 112, 66, 108),
                         *home, TransportMapView::Anchor::BelowPoint);
    }
    // Coordinates alone don't draw the bus; the driver's location must also be marked active.
    // Without coordinates the map still opens, with the home marker if there is one.
    if (bus && m_info && m_info->value(QStringLiteral("driverLocationActive")) == QJsonValue(true))
        m_map->addMarker(new TransportCarMarker(0, true), *bus, TransportMapView::Anchor::Centre);
}

// The outer optional tells whether a choice was handed in, the inner one whether it holds a point.
// Empty outside: the picker opens. Set outside but empty inside: treated like a cancelled picker,
// and nothing is saved.
QCoro::Task<> StudentTransportPage::chooseHomeLocation(std::optional<std::optional<TransportGeoPoint>> picked)
{
    QPointer<StudentTransportPage> self(this);
    std::optional<TransportGeoPoint> point;
    if (picked) {
        point = *picked;
    } else {
        // The picker starts at the saved home if there is one, else at the default centre.
        const TransportGeoPoint start = homePoint().value_or(TransportGeo::defaultCentre);
        const QVariant answer = co_await SeftaRoutes::push(this, SeftaTransportRoutes::homeLocationPicker,
                                                           TransportHomePickerArgs{start.latitude, start.longitude});
        if (answer.isValid()) {
            // The picker's answer carries latitude in x and longitude in y; swapping them would
            // save a wrong place.
            const QPointF p = answer.toPointF();
            point = TransportGeoPoint{p.x(), p.y()};
        }
    }
    if (!self || !point)
        co_return;
    try {
        co_await TransportStudentService::setHomeLocation(schoolId(), studentId(), point->latitude, point->longitude);
    } catch (const std::exception &e) {
        if (self) {
            const auto *s = dynamic_cast<const SeftaError *>(&e);
            SeftaMessageBar::show(this, QStringLiteral("تعذر حفظ موقع المنزل: ") + (s ? s->message() : QString::fromUtf8(e.what())));
        }
        co_return;
    }
    if (!self)
        co_return;
    // The new point isn't written to m_info here; it reaches the page through the reload, which
    // reads it from the server's answer.
    co_await load(false);
    if (self)
        SeftaMessageBar::show(this, QStringLiteral("تم حفظ موقع المنزل."));
}

#include "moc_student_transport_page.cpp"
