/*
 * Builds the driver's home page and runs the driver's trip day on it: roster, trip steps,
 * per-student marks, location sharing, map and student photos. reload fetches the roster and then
 * the trip day, and the results land in m_rows and m_day, from which rebuild redraws the top block
 * and feeds the list model, whose signals in turn redraw the cards. Student marks change m_day
 * first and are undone when the backend refuses them, while trip steps go through runTripAction,
 * which blocks a second step meanwhile. The long operations are coroutines, so the page may be
 * gone when one resumes.
 */
#include "pages/transport/driver_home_page.h"

#include "pages/transport/driver_students_model.h"

#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/transport/transport_kit.h"
#include "widgets/questions/archive_page_view.h"
#include "widgets/common/sefta_image_cropper.h"
#include "platform/image_picker.h"
#include "services/transport/driver_student_photos.h"
#include "pages/transport/transport_map_view.h"
#include "platform/sefta_url_opener.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "services/transport/driver_location_sharing.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_push_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"

#include <QCoro/QCoroSignal>
#include <QCheckBox>
#include <QDebug>
#include <QImage>
#include <QFile>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// This id is the key for the day's marks, the busy set, the school map and the local photos. The
// student event methods return at once for a row where it is empty.
QString idOf(const QJsonObject &row)
{
    return TransportProfile::text(row, QStringLiteral("studentId"));
}

// Messages put this name in the middle of a sentence, so a row without a name yields the general
// word for a student instead of a gap.
QString nameIn(const QJsonObject &row)
{
    const QString n = TransportProfile::text(row, QStringLiteral("studentName"));
    return n.isEmpty() ? QStringLiteral("الطالب") : n;
}

// A SeftaError carries its own message text; for other exceptions what() is read as UTF-8. Callers
// append the result to a prefix that says which action failed.
QString errorText(const std::exception &e)
{
    const auto *s = dynamic_cast<const SeftaError *>(&e);
    return s ? s->message() : QString::fromUtf8(e.what());
}

} // namespace

DriverHomePage::DriverHomePage(const SeftaHomeContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("DriverHomePage"));
    TransportTheme::apply(this);
    m_location = new DriverLocationSharing(contractorId(), driverId(), schoolId(), this);
    m_location->onMessage = [this](const QString &text) { say(text); };
    // A change reported by the sharing object can alter the location badge, the trip buttons, the
    // car marker and the set of near students, so the whole page state is redrawn rather than one
    // widget.
    m_location->onChanged = [this] { rebuild(); };

    auto *bar = new SeftaHomeAppBar(title);
    QToolButton *access = bar->addAction(SeftaIcon::Visibility, QStringLiteral("صلاحية الموقع"), QStringLiteral("locationAccess"));
    QToolButton *switcher = bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل المدرسة / الحساب"), QStringLiteral("switchAccount"));
    QToolButton *out = bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(access, &QToolButton::clicked, this, [this] { showLocationAccess(); });
    connect(switcher, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(out, &QToolButton::clicked, this, [this] { signOut(); });

    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(20, 12, 20, 24);
    m_column->setSpacing(12);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    SeftaPageFrame::wrap(this, bar, scroll, SeftaPageFrame::Ground::Plain);

    // The list: its heading, search and filter chips stay while the cards under them follow the model.
    m_students = new DriverStudentsModel(this);
    m_listHead = new QWidget(body);
    auto *head = new QVBoxLayout(m_listHead);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    head->addWidget(TransportTheme::label(QStringLiteral("الطلاب"), SeftaTextSize::emphasis, QFont::ExtraBold, SeftaTransportPalette::ink, m_listHead));
    m_searchField = new QLineEdit(m_listHead);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setPlaceholderText(QStringLiteral("ابحث باسم الطالب"));
    m_searchField->setMinimumHeight(44);
    // textEdited fires for typing only, not for setText, so setSearch can fill the field without
    // starting the delay below.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_search = t;
        // The list follows once typing pauses; the field itself stays as it is.
        QTimer::singleShot(300, this, [this, t] {
            // Each keystroke starts its own timer, and only one whose text is still current acts.
            // Typing "a" and then "ab" within 300 ms starts two: the first finds "ab" in m_search
            // and does nothing, the second sets the search.
            if (m_search == t)
                m_students->setSearch(t);
        });
    });
    head->addWidget(m_searchField);
    m_chips = new QHBoxLayout;
    head->addLayout(m_chips);
    rebuildChips();
    m_column->addWidget(m_listHead);
    m_cardsBox = new QWidget(body);
    m_cardsColumn = new QVBoxLayout(m_cardsBox);
    m_cardsColumn->setContentsMargins(0, 0, 0, 0);
    m_cardsColumn->setSpacing(12);
    m_column->addWidget(m_cardsBox);
    // A reset can change which rows exist and in what order, so the cards are all made again.
    // dataChanged leaves the rows in place, so only the cards from first to last, both included,
    // are swapped.
    connect(m_students, &QAbstractItemModel::modelReset, this, [this] { showCards(); });
    connect(m_students, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        for (int row = first.row(); row <= last.row(); ++row)
            replaceCard(row);
    });
    rebuild();
    showCards();
    // The task is not awaited here. QCoro tasks start at once, so reload runs up to its first wait
    // inside the constructor and continues from the event loop; the widgets it redraws must
    // therefore exist by now.
    reload();
}

// m_location is given the page as its parent, so it is still alive while this body runs and goes
// later, with the base class. Clearing both callbacks first keeps it from calling say or rebuild
// on a page whose own members are already destroyed.
DriverHomePage::~DriverHomePage()
{
    // Closing the page ends the sharing without telling the backend.
    m_location->onChanged = nullptr;
    m_location->onMessage = nullptr;
}

QString DriverHomePage::driverId() const { return TransportProfile::text(m_context.profile, QStringLiteral("driverId")); }
QString DriverHomePage::contractorId() const { return TransportProfile::text(m_context.profile, QStringLiteral("contractorId")); }
QString DriverHomePage::schoolId() const { return TransportProfile::currentSchool(m_context.profile); }

QString DriverHomePage::driverName() const
{
    return TransportProfile::firstText(m_context.profile, {QStringLiteral("fullName"), QStringLiteral("name")}, QStringLiteral("السائق"));
}

void DriverHomePage::say(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

QCoro::Task<> DriverHomePage::reload()
{
    // Closing the page does not end a waiting coroutine. The QPointer turns null when the page is
    // destroyed, so it is tested after a wait, before any member is touched; the other coroutines
    // here follow the same pattern.
    QPointer<DriverHomePage> self(this);
    // Clearing the flag and the error before rebuild puts the top block into its loading state,
    // which also takes the trip buttons away until the roster has arrived.
    m_rosterLoaded = false;
    m_rosterError.clear();
    rebuild();
    try {
        const TransportRows rows = co_await TransportService::driverAllStudents(driverId());
        if (!self)
            co_return;
        m_rows = rows;
        m_studentSchools.clear();
        QStringList names;
        for (const QJsonObject &row : rows) {
            // The driver's students can belong to different schools. The school of each is kept by
            // student id so that sendStudentPushOnce can address a push to the student's own
            // school.
            m_studentSchools.insert(idOf(row), TransportProfile::text(row, QStringLiteral("schoolId")));
            const QString n = TransportProfile::text(row, QStringLiteral("schoolName"));
            if (!n.isEmpty() && !names.contains(n))
                names << n;
        }
        // Names are distinct and in the order first met: rows from schools A, B and A give "A •
        // B". The result becomes a line of the identity header.
        m_schoolNames = names.join(QStringLiteral(" • "));
        m_rosterLoaded = true;
        // The roster is drawn before the trip day is known, so the students appear without waiting
        // for the second request.
        rebuild();
        // loadTripState catches standard exceptions from its read itself, so a failed trip day
        // does not end in the handler below and turn a loaded roster into a roster error.
        co_await loadTripState();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_rosterError = errorText(e);
        // The flag means that the request has ended, not that it succeeded. rebuildTop shows the
        // loading view while it is false, and the retry view once it is true with an error text
        // set.
        m_rosterLoaded = true;
        rebuild();
    }
}

// This replaces the whole day, local marks included. A caller must first make sure that no mark
// was made after the read began, as loadTripState does.
void DriverHomePage::applyDay(const DriverTripDay &day)
{
    m_day = day;
    rebuild();
}

// Reads the trip day from the backend, with one read running at a time. It needs both a school and
// a driver id and otherwise returns without a request.
QCoro::Task<> DriverHomePage::loadTripState()
{
    QPointer<DriverHomePage> self(this);
    if (schoolId().isEmpty() || driverId().isEmpty())
        co_return;
    // A caller that comes during a read starts no second one. It asks the running loop for another
    // round and resumes when that loop reports that it has settled.
    if (m_loadingTrip) {
        m_tripReloadWanted = true;
        co_await qCoro(this, &DriverHomePage::tripStateSettled);
        co_return;
    }
    m_loadingTrip = true;
    do {
        m_tripReloadWanted = false;
        try {
            const quint64 editsBefore = m_dayEdits;
            const QJsonObject map = co_await TransportTripService::today(driverId());
            if (!self)
                co_return;
            // The answer may predate a student's mark made meanwhile: while such a write is on its way its own
            // completion reloads the day, and a mark made and stored during the read asks for a fresh read; either
            // way this answer would put the old state back for a moment (and refuse a step the driver may take).
            if (!m_busyStudents.isEmpty())
                break;
            // The count taken before the request tells whether a mark was made during it. If it
            // was 4 before and is 5 now, the answer may lack that mark, so it is dropped and the
            // day is read again.
            if (editsBefore != m_dayEdits) {
                // continue in a do-while loop jumps to the condition, not to the top of the body.
                // The flag has to be set first, or the loop would end here with neither answer
                // applied.
                m_tripReloadWanted = true;
                continue;
            }
            // m_day is replaced before the check below, because that check reads it to learn
            // whether a leg is running and under which trip name the sharing has to start.
            applyDay(DriverTripDay::fromMap(map));
            // A trip that runs when the page opens shares again, without asking for permission.
            if (!m_location->sharing() && !m_location->starting() && !m_location->position() &&
                (m_day.outboundRunning() || m_day.returnRunning()) && m_location->permissionGranted())
                m_location->start(m_day.returnRunning() ? QStringLiteral("return") : QStringLiteral("to_school"));
        } catch (const std::exception &e) {
            // A failed read leaves the day already shown in place and is only logged. If another
            // caller asked for a round in the meantime, the loop still tries again.
            if (!self)
                co_return;
            qWarning() << "Driver trip day not loaded:" << e.what();
        }
    } while (self && m_tripReloadWanted);
    if (self) {
        // The flag is cleared before the signal. A waiting caller resumed by the signal may call
        // this method again, and with the flag still set it would wait for a signal that has
        // already gone out. The signal also follows a failed or dropped read, so waiting callers
        // do not hang; it does not promise a fresh day.
        m_loadingTrip = false;
        emit tripStateSettled();
    }
}

// Applies the search at once, without the typing delay. Setting m_search first also disarms a
// pending timer from earlier typing, since that timer compares its own text with it.
void DriverHomePage::setSearch(const QString &text)
{
    m_search = text;
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    m_students->setSearch(text);
}

void DriverHomePage::setStatusFilter(const QString &key)
{
    m_filter = key;
    rebuildChips();
    m_students->setFilter(key);
}

// The card widgets outlive a hidden list, so the list's visibility is checked here to report only
// cards the driver can see.
QList<TransportStudentCard *> DriverHomePage::cards() const
{
    return listShown() ? m_cards : QList<TransportStudentCard *>();
}

QString DriverHomePage::phaseBadgeText() const { return m_phaseBadge ? m_phaseBadge->text() : QString(); }
QString DriverHomePage::locationBadgeText() const { return m_locationBadge ? m_locationBadge->text() : QString(); }

// Texts come in the order top block, filter chips, student cards. Chips and cards are left out
// while the list is hidden, although their widgets still exist.
QStringList DriverHomePage::buttonTexts() const
{
    QStringList out;
    for (QPushButton *b : m_buttons)
        out << b->text();
    if (!listShown())
        return out;
    for (QPushButton *b : m_chipButtons)
        out << b->text();
    for (const QList<QPushButton *> &card : m_cardButtons)
        for (QPushButton *b : card)
            out << b->text();
    return out;
}

// Returns the first match in the order top block, chips, cards. Student buttons share object names
// such as "absent" across cards, so this gives the one on the first matching card; the studentId
// property tells them apart.
QPushButton *DriverHomePage::button(const QString &objectName) const
{
    for (QPushButton *b : m_buttons) {
        if (b->objectName() == objectName)
            return b;
    }
    if (!listShown())
        return nullptr;
    for (QPushButton *b : m_chipButtons) {
        if (b->objectName() == objectName)
            return b;
    }
    for (const QList<QPushButton *> &card : m_cardButtons)
        for (QPushButton *b : card)
            if (b->objectName() == objectName)
                return b;
    return nullptr;
}

// Without a position the set is empty and no row is measured. A row without a home point has no
// distance and therefore does not count as near.
QSet<QString> DriverHomePage::nearStudents() const
{
    QSet<QString> near;
    if (!m_location->position())
        return near;
    for (const QJsonObject &row : std::as_const(m_rows))
        if (isStudentNear(row))
            near.insert(idOf(row));
    return near;
}

// The common redraw after a change of roster, day, busy state or location. The top block is made
// anew each time, while the list goes through the model, so that cards whose state did not change
// stay.
void DriverHomePage::rebuild()
{
    rebuildTop();
    const bool shown = listShown();
    m_listHead->setVisible(shown);
    m_cardsBox->setVisible(shown);
    // A hidden list is not updated. Nothing is lost by that, because the next rebuild with the
    // list shown hands the model the complete roster, day, busy set and near set again.
    if (!shown)
        return;
    // Each of these says only the rows that changed; the cards follow (showCards, replaceCard).
    m_students->setRoster(m_rows);
    m_students->setDay(m_day);
    m_students->setBusy(m_busyStudents);
    m_students->setNear(nearStudents());
    // No rows before or after, but the note's reason changed (the roster emptied under a filter, or filled).
    if (m_listNote && m_listNote->property("emptyRoster").toBool() != m_rows.isEmpty())
        showCards();
}

void DriverHomePage::rebuildTop()
{
    // The map block lives through the redraws: the camera moves only by the driver's hand and the recentre button.
    if (m_mapBlock) {
        // The block sits inside m_content, and deleting a widget deletes its children, so it is
        // moved to the page before the old content goes. In the loading and error states it stays
        // there hidden until driverMapBlock puts it back.
        m_mapBlock->hide();
        m_mapBlock->setParent(this);
    }
    // Deletion is deferred because a redraw can start inside the click of a button that lives in
    // this very content, for example a trip button whose action calls rebuild at once.
    if (m_content)
        m_content->deleteLater();
    // These pointers lead into the old content. They are dropped before the early returns below,
    // so that button and the badge text getters do not reach widgets waiting for deletion.
    m_buttons.clear();
    m_phaseBadge = nullptr;
    m_locationBadge = nullptr;
    m_summary = nullptr;
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->insertWidget(0, m_content);
    // Until the roster is there, the block holds just the loading or error view: no trip buttons,
    // badges or map. The retry button is put in m_buttons so that button and buttonTexts find it
    // as well.
    if (!m_rosterLoaded || !m_rosterError.isEmpty()) {
        auto *state = new SeftaStateView(nullptr, m_content);
        col->addWidget(state);
        if (!m_rosterLoaded) {
            state->showLoading();
            return;
        }
        state->setRetry([this] { reload(); });
        state->showError(QStringLiteral("تعذر تحميل الطلاب:\n") + m_rosterError);
        m_buttons << state->retryButton();
        return;
    }
    // The helper captures by reference, which holds because it is used only during this call. The
    // click handlers outlive the call, so they capture only the page, which is also their
    // connection context.
    auto addButton = [&](const QString &text, const QString &name, QRgb color, bool filled, bool enabled, std::function<void()> onClick) {
        QPushButton *b = TransportTheme::button(text, color, filled, m_content);
        b->setObjectName(name);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, std::move(onClick));
        col->addWidget(b);
        m_buttons << b;
        return b;
    };

    col->addWidget(new TransportIdentityHeader(driverName(), QStringLiteral("مساحة السائق"), m_schoolNames, SeftaIcon::Bus, m_content));
    // The counts run over the roster rather than over the marks, so a mark for a student no longer
    // in the roster is not counted. A comparison adds 1 or 0: five rows with marks boarded,
    // boarded and absent give 5, 2 and 1.
    int boarded = 0, absent = 0;
    for (const QJsonObject &row : std::as_const(m_rows)) {
        const QString s = m_day.outboundOf(idOf(row));
        boarded += s == QLatin1String("boarded");
        absent += s == QLatin1String("absent");
    }
    m_summary = new TransportSummary({{SeftaTransportPalette::primary, int(m_rows.size()), QStringLiteral("طلابي")},
                                      {SeftaTransportPalette::secondary, boarded, QStringLiteral("ركبوا")},
                                      {SeftaTransportPalette::danger, absent, QStringLiteral("غائبون")}},
                                     m_content);
    col->addWidget(m_summary);
    auto *badges = new QHBoxLayout;
    m_phaseBadge = new TransportBadge(DriverTripDay::phaseLabel(m_day.phase()), SeftaTransportPalette::primary, SeftaIcon::Bus, m_content);
    m_locationBadge = new TransportBadge(m_location->badgeText(), m_location->sharing() ? SeftaTransportPalette::secondary : SeftaTransportPalette::slate,
                                         m_location->sharing() ? SeftaIcon::CheckCircle : SeftaIcon::Info, m_content);
    badges->addWidget(m_phaseBadge);
    badges->addWidget(m_locationBadge);
    badges->addStretch(1);
    col->addLayout(badges);

    // The trip block.
    const bool tripRuns = m_day.outboundRunning() || m_day.returnRunning();
    const bool haveRoster = !m_rows.isEmpty();
    if (tripRuns) {
        if (m_location->error()) {
            QLabel *err = TransportTheme::label(*m_location->error(), SeftaTextSize::body, QFont::Bold, SeftaTransportPalette::danger, m_content);
            err->setObjectName(QStringLiteral("locationError"));
            col->addWidget(err);
        }
        // The button also appears when sharing is on but has reported an error. While a start is
        // under way it stays visible with another text, disabled, so that a second tap cannot
        // start another one.
        if (!m_location->sharing() || m_location->error()) {
            QPushButton *restart = addButton(m_location->starting() ? QStringLiteral("جارٍ تشغيل الموقع…") : QStringLiteral("تشغيل الموقع للرحلة الحالية"),
                                             QStringLiteral("restartLocation"), SeftaTransportPalette::secondary, false, !m_location->starting(),
                                             [this] { restartLocationSharing(); });
            Q_UNUSED(restart);
        }
    }
    // The branches follow the trip in order: outbound not started, outbound running, return not
    // started, return ended, return running. The order carries meaning, since the last branch has
    // no test of its own and is reached only when the return leg has started and not ended.
    if (!m_day.outboundStarted) {
        addButton(QStringLiteral("بدء رحلة الذهاب ومشاركة الموقع"), QStringLiteral("startOutbound"), SeftaTransportPalette::primary, true,
                  haveRoster && !m_tripBusy, [this] { startOutboundTrip(); });
    } else if (m_day.outboundRunning()) {
        // While students are still open the button is grey but can be pressed. The tap then
        // reaches tripStepAllowed in arriveSchool, which tells the driver why the step is refused;
        // a disabled button could not do that.
        addButton(QStringLiteral("تم الوصول إلى المدرسة"), QStringLiteral("arriveSchool"),
                  m_day.canArriveSchool(m_rows) ? SeftaTransportPalette::primary : SeftaTransportPalette::slate, true, !m_tripBusy,
                  [this] { arriveSchool(); });
        col->addWidget(TransportTheme::label(QStringLiteral("لكل طالب: وصلت للطالب ← ركب أو غائب. وبعد إكمال الجميع أكد الوصول للمدرسة."), SeftaTextSize::body,
                                             QFont::Normal, SeftaTransportPalette::muted, m_content));
    } else if (!m_day.returnStarted) {
        addButton(QStringLiteral("تحديد ركاب العودة وبدء الرحلة"), QStringLiteral("startReturn"), SeftaTransportPalette::secondary, true,
                  haveRoster && !m_tripBusy, [this] { prepareAndStartReturn(); });
    } else if (m_day.returnEnded) {
        col->addWidget(TransportTheme::label(QStringLiteral("تم إكمال هذه الرحلة"), SeftaTextSize::field, QFont::Bold, SeftaTransportPalette::secondary, m_content));
        QString text = QStringLiteral("بدء رحلة جديدة");
        // The number is that of the trip to come: with session 2 finished, the button names 3.
        // Below 1 there is no number to count on from, so none is shown.
        if (m_day.sessionNo >= 1)
            text += QStringLiteral(" • التالية ") + QString::number(m_day.sessionNo + 1);
        addButton(text, QStringLiteral("startNewTrip"), SeftaTransportPalette::primary, true, haveRoster && !m_tripBusy, [this] { startOutboundTrip(); });
    } else {
        addButton(QStringLiteral("تعديل ركاب العودة / تحديد غائب"), QStringLiteral("editReturn"), SeftaTransportPalette::primary, false, !m_tripBusy,
                  [this] { editReturnRiders(); });
        addButton(QStringLiteral("إنهاء رحلة العودة وإيقاف التتبع والتنبيهات"), QStringLiteral("endReturn"), SeftaTransportPalette::danger, true,
                  !m_tripBusy, [this] { endReturnTrip(); });
    }
    // Cancelling is offered from the start of the outbound leg to the end of the return leg,
    // including the time at school between the two.
    if (m_day.outboundStarted && !m_day.returnEnded)
        addButton(QStringLiteral("إلغاء الرحلة"), QStringLiteral("cancelTrip"), SeftaTransportPalette::danger, false, true, [this] { cancelCurrentTrip(); });
    if (m_location->sharing())
        addButton(QStringLiteral("إيقاف مشاركة الموقع"), QStringLiteral("stopLocation"), SeftaTransportPalette::ink, false, true,
                  [this] { stopLocationSharing(); });

    // The map of the homes and the bus.
    col->addWidget(driverMapBlock(m_rows));
    if (m_location->sharing())
        col->addWidget(TransportTheme::label(QStringLiteral("أي طالب يقع منزله ضمن 100 متر من موقعك يظهر اسمه باللون الأخضر."), SeftaTextSize::body, QFont::Normal,
                                             SeftaTransportPalette::muted, m_content));
}

// The chips are made anew because the filled look of the chosen one is set when the button is
// created.
void DriverHomePage::rebuildChips()
{
    // One of these chips may be the one whose click led here through setStatusFilter, so it is
    // hidden now and deleted only after its signal has finished.
    for (QPushButton *b : std::as_const(m_chipButtons)) {
        b->hide();
        b->deleteLater();
    }
    m_chipButtons.clear();
    // takeAt hands the layout item to the caller, who has to delete it; this also removes the
    // stretch left from the previous round. The buttons are not owned by their items and were
    // dealt with above.
    while (QLayoutItem *item = m_chips->takeAt(0))
        delete item;
    // The first part of each pair is the key given to the model as filter and used in the object
    // name, as in "filter_waiting"; the second is the text on the chip.
    for (const auto &chip : {QPair<QString, QString>{QStringLiteral("all"), QStringLiteral("الكل")},
                             QPair<QString, QString>{QStringLiteral("waiting"), QStringLiteral("بانتظار الركوب")},
                             QPair<QString, QString>{QStringLiteral("boarded"), QStringLiteral("ركبوا")},
                             QPair<QString, QString>{QStringLiteral("absent"), QStringLiteral("غائبون")}}) {
        QPushButton *b = TransportTheme::button(chip.second, SeftaTransportPalette::primary, chip.first == m_filter, m_listHead);
        b->setObjectName(QStringLiteral("filter_") + chip.first);
        b->setMinimumHeight(36);
        const QString key = chip.first;
        connect(b, &QPushButton::clicked, this, [this, key] { setStatusFilter(key); });
        m_chips->addWidget(b);
        m_chipButtons << b;
    }
    m_chips->addStretch(1);
}

void DriverHomePage::showCards()
{
    // deleteLater acts only from the event loop, so the cards are hidden first; otherwise old and
    // new ones could be seen together.
    for (TransportStudentCard *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_cardButtons.clear();
    if (m_listNote) {
        m_listNote->hide();
        m_listNote->deleteLater();
        m_listNote = nullptr;
    }
    if (m_rows.isEmpty() || m_students->rowCount() == 0) {
        m_listNote = transportNote(m_rows.isEmpty() ? emptyRoster : noMatch, m_cardsBox);
        // The property records which of the two notes is shown. With a filter that matches nothing
        // the model has no rows before or after the roster empties, so it may send no signal;
        // rebuild compares this value with the roster and calls for a new note.
        m_listNote->setProperty("emptyRoster", m_rows.isEmpty());
        m_cardsColumn->addWidget(m_listNote);
        return;
    }
    // The index in m_cards and m_cardButtons equals the model row. replaceCard relies on this, so
    // a change here has to keep both lists in step with the model.
    for (int row = 0; row < m_students->rowCount(); ++row) {
        QList<QPushButton *> buttons;
        TransportStudentCard *card = makeCard(row, buttons);
        m_cardsColumn->addWidget(card);
        m_cards << card;
        m_cardButtons << buttons;
    }
}

// Swaps the card of one row and leaves the others, and so the rest of the list, untouched. A row
// without a card, for instance while the note is shown, is ignored.
void DriverHomePage::replaceCard(int row)
{
    if (row < 0 || row >= m_cards.size())
        return;
    QList<QPushButton *> buttons;
    TransportStudentCard *card = makeCard(row, buttons);
    TransportStudentCard *old = m_cards.at(row);
    // The new card takes the old one's index before the old one is removed, which keeps its place:
    // with the old card at 3, the new one goes in at 3 and the old one moves to 4 and is taken
    // out.
    m_cardsColumn->insertWidget(m_cardsColumn->indexOf(old), card);
    m_cardsColumn->removeWidget(old);
    old->hide();
    old->deleteLater();
    m_cards[row] = card;
    m_cardButtons[row] = buttons;
}

// Builds the card of one model row. The event buttons it creates are also returned through
// buttons, so that the caller can file them under that row. The click handlers hold a copy of the
// row, so they do not depend on the model index staying the same.
TransportStudentCard *DriverHomePage::makeCard(int index, QList<QPushButton *> &buttons)
{
    const QJsonObject row = m_students->rowAt(index);
    const DriverStudentsModel::CardState state = m_students->cardState(index);
    const QString title = DriverStudentsModel::titleOf(row);
    QList<QWidget *> badges;
    if (state.near)
        badges << new TransportBadge(QStringLiteral("قريب من المنزل"), SeftaTransportPalette::near, SeftaIcon::CheckCircle);
    // The student's options: directions and the driver's own photo of the student.
    auto *options = new QToolButton;
    options->setObjectName(QStringLiteral("studentOptions"));
    options->setToolTip(QStringLiteral("خيارات الطالب"));
    options->setIcon(SeftaIcons::icon(SeftaIcon::Tune, QColor::fromRgba(SeftaTransportPalette::ink)));
    options->setAutoRaise(true);
    connect(options, &QToolButton::clicked, this, [this, row] { showImageOptions(row); });
    const bool tripRuns = state.outboundRunning || state.returnRunning;
    // The number on the avatar is the position in the list as filtered now, counted from 1: model
    // row 0 shows 1. Outside a running leg the card gets no event buttons at all.
    auto *card = new TransportStudentCard(title, DriverStudentsModel::subtitleOf(row),
                                          new TransportNumberedPhotoAvatar(QStringLiteral("students"), idOf(row), title, SeftaIcon::Person, index + 1, 29),
                                          options, badges, tripRuns ? studentControls(row, buttons) : nullptr,
                                          [this, row] { navigateToStudent(row); }, m_cardsBox);
    card->setProperty("studentId", idOf(row));
    return card;
}

// Offers just the steps that the student's present mark allows. A settled mark becomes a badge,
// and an open one becomes buttons, which are disabled while a write for this student is on its
// way.
QWidget *DriverHomePage::studentControls(const QJsonObject &row, QList<QPushButton *> &buttons)
{
    const QString id = idOf(row);
    const bool busy = studentBusy(id);
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    auto *line = new QHBoxLayout;
    auto add = [&](const QString &text, const QString &name, QRgb color, bool filled, std::function<void()> onClick) {
        QPushButton *b = TransportTheme::button(text, color, filled, box);
        b->setObjectName(name);
        b->setProperty("studentId", id);
        b->setEnabled(!busy);
        connect(b, &QPushButton::clicked, this, std::move(onClick));
        line->addWidget(b);
        buttons << b;
    };
    auto chip = [&](const QString &text, QRgb color) { line->addWidget(new TransportBadge(text, color, SeftaIcon::Check, box)); };
    // Outbound marks go from no mark to arrived and from there to boarded; absent can be chosen
    // from either of the first two. Boarded leaves no button, while absent keeps an undo.
    if (m_day.outboundRunning()) {
        const QString s = m_day.outboundOf(id);
        if (s == QLatin1String("boarded")) {
            chip(QStringLiteral("ركب الطالب"), SeftaTransportPalette::secondary);
        } else if (s == QLatin1String("absent")) {
            chip(QStringLiteral("غائب"), SeftaTransportPalette::danger);
            add(QStringLiteral("تراجع"), QStringLiteral("undoAbsent"), SeftaTransportPalette::primary, false, [this, row] { undoOutboundAbsent(row); });
        } else if (s == QLatin1String("arrived")) {
            add(QStringLiteral("ركب الطالب"), QStringLiteral("boarded"), SeftaTransportPalette::secondary, true,
                [this, row] { setOutboundStudentEvent(row, QStringLiteral("boarded")); });
            add(QStringLiteral("غائب"), QStringLiteral("absent"), SeftaTransportPalette::danger, false,
                [this, row] { setOutboundStudentEvent(row, QStringLiteral("absent")); });
        } else {
            add(QStringLiteral("وصلت للطالب"), QStringLiteral("arrived"), SeftaTransportPalette::secondary, true,
                [this, row] { setOutboundStudentEvent(row, QStringLiteral("arrived")); });
            add(QStringLiteral("غائب"), QStringLiteral("absent"), SeftaTransportPalette::danger, false,
                [this, row] { setOutboundStudentEvent(row, QStringLiteral("absent")); });
        }
    }
    // A student absent on the way to school takes no part in the return leg, so no return controls
    // are shown for that student.
    if (m_day.returnRunning() && m_day.outboundOf(id) != QLatin1String("absent")) {
        const QString r = m_day.returnOf(id);
        if (r == QLatin1String("not_boarded"))
            chip(QStringLiteral("لم يركب حافلة العودة"), SeftaTransportPalette::danger);
        else if (r == QLatin1String("delivered"))
            chip(QStringLiteral("تم إنزال الطالب في المنزل"), SeftaTransportPalette::secondary);
        else
            add(QStringLiteral("تم إنزال الطالب في المنزل"), QStringLiteral("delivered"), SeftaTransportPalette::secondary, true,
                [this, row] { markDeliveredHome(row); });
    }
    col->addLayout(line);
    return box;
}

// --- per-student events ---

// Every local mark of the day goes through here (an empty status removes the mark), so that a reload whose read
// began before it is never applied over it (loadTripState compares the count).
void DriverHomePage::markDay(QHash<QString, QString> &marks, const QString &studentId, const QString &status)
{
    if (status.isEmpty())
        marks.remove(studentId);
    else
        marks.insert(studentId, status);
    // Putting a mark back after a failed write counts as well, so a read that overlapped it is
    // also repeated.
    ++m_dayEdits;
}

void DriverHomePage::sendStudentPushOnce(const QString &event, const QString &message, const QString &studentId)
{
    // The session number is part of what the key is built from, so that a later trip of the day
    // can send the same event again.
    const QString key = DriverTripDay::pushKey(m_day.sessionNo, schoolId(), driverId(), studentId, event);
    if (m_sentPushKeys.contains(key))
        return;
    // The key is stored before sending, so a repeat is stopped at once. Marking a student absent,
    // undoing it and marking absent again in the same session sends the absence push one time.
    m_sentPushKeys.insert(key);
    // The student's own school comes from the roster; the driver's current school stands in when
    // the roster gave none.
    QString school = m_studentSchools.value(studentId);
    if (school.isEmpty())
        school = schoolId();
    TransportPushService::sendToStudent(driverId(), event, message, school, studentId);
}

// The mark is shown first and written afterwards, so the card reacts without waiting for the
// network. On success the push goes out and the day is read again; on failure the earlier mark is
// put back. Row and event are taken by value because the coroutine outlives the caller's
// arguments.
QCoro::Task<> DriverHomePage::setOutboundStudentEvent(QJsonObject row, QString event)
{
    QPointer<DriverHomePage> self(this);
    const QString id = idOf(row);
    if (id.isEmpty() || studentBusy(id))
        co_return;
    const QString current = m_day.outboundOf(id);
    // Boarding needs a recorded arrival. From no mark, a request for "boarded" ends here with a
    // hint and sends nothing.
    if (event == QLatin1String("boarded") && current != QLatin1String("arrived")) {
        say(QStringLiteral("سجّل وصلت للطالب أولًا، ثم ركب الطالب."));
        co_return;
    }
    if (current == event)
        co_return;
    // From here to the end of the write, studentBusy turns away a second event for this student,
    // and loadTripState discards answers that could overwrite the new mark.
    m_busyStudents.insert(id);
    markDay(m_day.outbound, id, event);
    rebuild();
    try {
        co_await TransportTripService::outboundStudentEvent(driverId(), id, event);
        if (!self)
            co_return;
        if (event == QLatin1String("arrived"))
            sendStudentPushOnce(QStringLiteral("driver_at_home"), QStringLiteral("مرحبا.. السائق في باب منزلك"), id);
        else if (event == QLatin1String("absent"))
            sendStudentPushOnce(QStringLiteral("outbound_absent"), QStringLiteral("أنت غير موجود في سيارة المدرسة"), id);
        // This must not be awaited. The student is still in the busy set here, and an awaited load
        // would find the set filled and throw its answer away. Started without waiting, it sends
        // its read while this method goes on to clear the busy mark.
        loadTripState();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // "waiting" is represented by the absence of a mark, so it is restored by removing the
        // entry; an earlier arrived or absent is written back as it was.
        markDay(m_day.outbound, id, current == QLatin1String("waiting") ? QString() : current);
        const QString text = errorText(e);
        // The backend's refusal for a missing arrival is recognised by its English wording and
        // replaced with an instruction the driver can follow. Other errors are shown with the
        // student's name.
        say(text.contains(QLatin1String("mark driver arrival first")) ? QStringLiteral("يجب تسجيل وصلت للطالب أولًا ثم الضغط على ركب الطالب.")
                                                                        : QStringLiteral("تعذر تحديث حالة ") + nameIn(row) + QStringLiteral(": ") + text);
    }
    m_busyStudents.remove(id);
    rebuild();
}

// Undoing an absence leads to "arrived", not to no mark: the driver is at the home, and the card
// then offers boarded and absent again. It uses the same backend event as a normal arrival but
// sends no push for it.
QCoro::Task<> DriverHomePage::undoOutboundAbsent(QJsonObject row)
{
    QPointer<DriverHomePage> self(this);
    const QString id = idOf(row);
    if (id.isEmpty() || studentBusy(id) || m_day.outboundOf(id) != QLatin1String("absent"))
        co_return;
    m_busyStudents.insert(id);
    markDay(m_day.outbound, id, QStringLiteral("arrived"));
    rebuild();
    try {
        co_await TransportTripService::outboundStudentEvent(driverId(), id, QStringLiteral("arrived"));
        if (!self)
            co_return;
        loadTripState();
        say(QStringLiteral("تم التراجع عن غياب ") + nameIn(row));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        markDay(m_day.outbound, id, QStringLiteral("absent"));
        say(QStringLiteral("تعذر التراجع عن غياب ") + nameIn(row) + QStringLiteral(": ") + errorText(e));
    }
    m_busyStudents.remove(id);
    rebuild();
}

QCoro::Task<> DriverHomePage::markDeliveredHome(QJsonObject row)
{
    QPointer<DriverHomePage> self(this);
    const QString id = idOf(row);
    if (id.isEmpty() || studentBusy(id) || m_day.returnOf(id) == QLatin1String("delivered"))
        co_return;
    // The earlier return mark is read before the new one replaces it, since a failed write needs
    // it to put the card back.
    const QString previous = m_day.returnOf(id);
    m_busyStudents.insert(id);
    markDay(m_day.returns, id, QStringLiteral("delivered"));
    rebuild();
    try {
        co_await TransportTripService::deliveredHome(driverId(), id);
        if (!self)
            co_return;
        sendStudentPushOnce(QStringLiteral("delivered_home"), QStringLiteral("تم وصول الطالب للمنزل"), id);
        loadTripState();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        markDay(m_day.returns, id, previous);
        say(QStringLiteral("تعذر تسجيل وصول ") + nameIn(row) + QStringLiteral(": ") + errorText(e));
    }
    m_busyStudents.remove(id);
    rebuild();
}

// --- trip actions ---

QCoro::Task<> DriverHomePage::runTripAction(QString failurePrefix, std::function<QCoro::Task<>()> work)
{
    QPointer<DriverHomePage> self(this);
    // The flag disables the step buttons and makes the other trip steps return early. It is
    // cleared below after success and failure alike, so an error does not leave the page locked.
    m_tripBusy = true;
    rebuild();
    try {
        // The callers' lambdas are coroutines, and their captures live in the lambda object, not
        // in the coroutine's own frame. Holding work as a by-value parameter and awaiting it here
        // keeps those captures alive until the last step is done.
        co_await work();
    } catch (const std::exception &e) {
        if (self)
            say(failurePrefix + errorText(e));
    }
    if (!self)
        co_return;
    m_tripBusy = false;
    rebuild();
}

QCoro::Task<> DriverHomePage::startOutboundTrip()
{
    QPointer<DriverHomePage> self(this);
    if (m_tripBusy)
        co_return;
    // With the outbound leg already running no second trip is started; the call only gets the
    // location sharing going.
    if (m_day.outboundRunning()) {
        co_await m_location->start(QStringLiteral("to_school"));
        co_return;
    }
    const std::function<QCoro::Task<>()> work = [=, this]() -> QCoro::Task<> {
        // The backend comes first: if it refuses, the exception skips the rest and no location is
        // shared for a trip that does not exist. The day is then read, so the page shows the
        // running leg by the time sharing begins.
        co_await TransportTripService::startOutbound(driverId());
        if (!self)
            co_return;
        co_await loadTripState();
        if (!self)
            co_return;
        co_await m_location->start(QStringLiteral("to_school"));
    };
    co_await runTripAction(QStringLiteral("تعذر بدء رحلة الذهاب: "), work);
}

// During another trip step the answer is a silent no. Otherwise a refusal is explained to the
// driver, so callers just return on false.
bool DriverHomePage::tripStepAllowed(bool allowed, const QString &refusal)
{
    if (m_tripBusy)
        return false;
    if (!allowed)
        say(refusal);
    return allowed;
}

// The shared ending of both legs: sharing stops, the day is read again, and the success text comes
// last, when the page already shows the new state. It runs inside a trip action, so an exception
// is reported there.
QCoro::Task<> DriverHomePage::endSharingStep(QString done)
{
    QPointer<DriverHomePage> self(this);
    co_await stopLocationSharing();
    if (!self)
        co_return;
    co_await loadTripState();
    if (self)
        say(done);
}

QCoro::Task<> DriverHomePage::arriveSchool()
{
    QPointer<DriverHomePage> self(this);
    if (!tripStepAllowed(m_day.canArriveSchool(m_rows), arriveRefused))
        co_return;
    const std::function<QCoro::Task<>()> work = [=, this]() -> QCoro::Task<> {
        co_await TransportTripService::arriveSchool(driverId());
        if (!self)
            co_return;
        // The push goes to those who boarded, judged by a copy of the day. m_day can be replaced
        // by a reload while the pushes are being sent, and the filter must not change its answers
        // halfway.
        const DriverTripDay before = m_day;
        const std::function<bool(const QJsonObject &)> boarded = [before](const QJsonObject &r) {
            return before.outboundOf(idOf(r)) == QLatin1String("boarded");
        };
        co_await TransportPushService::sendToStudents(driverId(), QStringLiteral("arrived_school"), QStringLiteral("تم وصول الطالب إلى المدرسة"),
                                                      schoolId(), m_rows, boarded);
        if (!self)
            co_return;
        co_await endSharingStep(QStringLiteral("تم تسجيل الوصول إلى المدرسة وإشعار الطلاب الذين ركبوا."));
    };
    co_await runTripAction(QStringLiteral("تعذر تأكيد الوصول إلى المدرسة: "), work);
}

// Asks who rides home and returns the ids of those who do not. An empty list means that everyone
// rides, while nullopt means that the sheet was closed without confirming, so callers must tell
// the two apart.
QCoro::Task<std::optional<QStringList>> DriverHomePage::riderSheet(bool edit)
{
    const TransportRows eligible = m_day.returnEligible(m_rows);
    auto *card = new SeftaDialogCard(edit ? QStringLiteral("تعديل طلاب رحلة العودة") : QStringLiteral("طلاب رحلة العودة"));
    card->setObjectName(QStringLiteral("returnRiders"));
    card->addText(edit ? QStringLiteral("إذا اكتشفت طالب غير موجود في السيارة، غيّره إلى غائب في الإياب.")
                       : QStringLiteral("الجميع محدد ✓ كراكبين. غيّر الطالب إلى × فقط إذا لم يركب."));
    QList<QPair<QString, QCheckBox *>> boxes;
    for (const QJsonObject &row : eligible) {
        const QString id = idOf(row);
        auto *box = new QCheckBox(TransportProfile::text(row, QStringLiteral("studentName")).isEmpty()
                                      ? QStringLiteral("طالب")
                                      : TransportProfile::text(row, QStringLiteral("studentName")),
                                  card);
        box->setObjectName(QStringLiteral("rider_") + id);
        const bool delivered = m_day.returnOf(id) == QLatin1String("delivered");
        // Everyone starts ticked. Only when editing does a student already marked not_boarded
        // start without a tick, so that confirming unchanged keeps the present state.
        box->setChecked(!(edit && m_day.returnOf(id) == QLatin1String("not_boarded")));
        // A student already set down at home cannot become absent afterwards, so the box is fixed
        // as ticked and says why.
        if (delivered) {
            box->setChecked(true);
            box->setEnabled(false);
            box->setText(box->text() + QStringLiteral(" — تم إنزال الطالب في المنزل"));
        }
        card->body()->addWidget(box);
        boxes << qMakePair(id, box);
    }
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *confirm = card->addButton(edit ? QStringLiteral("حفظ التعديل") : QStringLiteral("تأكيد الركوب وبدء رحلة العودة"),
                                           QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, boxes] {
        QStringList notBoarded;
        for (const auto &b : boxes) {
            if (!b.second->isChecked())
                notBoarded << b.first;
        }
        modal->done(notBoarded);
    });
    SeftaModal::open(this, modal);
    const QVariant result = co_await modal->waitForResult();
    // Cancel calls done() without a value, which gives an invalid result. Confirm passes a list,
    // and even an empty one makes a valid QVariant, so "everyone rides" is not mistaken for a
    // cancel.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toStringList();
}

QCoro::Task<> DriverHomePage::prepareAndStartReturn(std::optional<QStringList> notBoardedIds)
{
    QPointer<DriverHomePage> self(this);
    if (m_tripBusy)
        co_return;
    const TransportRows eligible = m_day.returnEligible(m_rows);
    if (eligible.isEmpty()) {
        say(noReturnStudents);
        co_return;
    }
    // A caller that passes the ids skips the sheet; the button in the trip block passes none.
    if (!notBoardedIds) {
        notBoardedIds = co_await riderSheet(false);
        if (!self || !notBoardedIds)
            co_return;
    }
    const QStringList notBoarded = *notBoardedIds;
    const std::function<QCoro::Task<>()> work = [=, this]() -> QCoro::Task<> {
        co_await TransportTripService::startReturn(driverId(), notBoarded);
        if (!self)
            co_return;
        const DriverTripDay before = m_day;
        // The two filters split the boarded students by the confirmed list. With A, B and C
        // boarded and B left out, A and C are told that they are in the car and B that they are
        // not on the return trip.
        const std::function<bool(const QJsonObject &)> riders = [before, notBoarded](const QJsonObject &r) {
            return before.outboundOf(idOf(r)) == QLatin1String("boarded") && !notBoarded.contains(idOf(r));
        };
        const std::function<bool(const QJsonObject &)> leftOut = [before, notBoarded](const QJsonObject &r) {
            return before.outboundOf(idOf(r)) == QLatin1String("boarded") && notBoarded.contains(idOf(r));
        };
        co_await TransportPushService::sendToStudents(driverId(), QStringLiteral("boarded_return"), QStringLiteral("الطالب في السيارة الآن"),
                                                      schoolId(), eligible, riders);
        co_await TransportPushService::sendToStudents(driverId(), QStringLiteral("return_not_boarded"),
                                                      QStringLiteral("أنت غير موجود في رحلة العودة للمنزل"), schoolId(), eligible, leftOut);
        if (!self)
            co_return;
        co_await loadTripState();
        if (!self)
            co_return;
        co_await m_location->start(QStringLiteral("return"));
    };
    co_await runTripAction(QStringLiteral("تعذر بدء رحلة العودة: "), work);
}

QCoro::Task<> DriverHomePage::editReturnRiders(std::optional<QStringList> notBoardedIds)
{
    QPointer<DriverHomePage> self(this);
    if (m_tripBusy || !m_day.returnRunning())
        co_return;
    const TransportRows eligible = m_day.returnEligible(m_rows);
    if (eligible.isEmpty())
        co_return;
    // The students already left out are noted before anything changes, so that they are not told a
    // second time.
    QStringList previous;
    for (const QJsonObject &r : eligible) {
        if (m_day.returnOf(idOf(r)) == QLatin1String("not_boarded"))
            previous << idOf(r);
    }
    if (!notBoardedIds) {
        notBoardedIds = co_await riderSheet(true);
        if (!self || !notBoardedIds)
            co_return;
    }
    QStringList notBoarded;
    // A delivered student is dropped from the list even when the caller passed that id, which
    // keeps the rule of the sheet's fixed boxes for lists that did not come from it.
    for (const QString &id : std::as_const(*notBoardedIds)) {
        if (m_day.returnOf(id) != QLatin1String("delivered"))
            notBoarded << id;
    }
    QStringList newly;
    // Only additions are notified. With A left out before and A and B chosen now, the backend
    // receives A and B, but the push goes to B alone.
    for (const QString &id : std::as_const(notBoarded)) {
        if (!previous.contains(id))
            newly << id;
    }
    const std::function<QCoro::Task<>()> work = [=, this]() -> QCoro::Task<> {
        // The same backend call that starts the return leg carries the change. It gets the full
        // list of those left out, not the difference, so a student ticked again is simply no
        // longer in it.
        co_await TransportTripService::startReturn(driverId(), notBoarded);
        if (!self)
            co_return;
        const std::function<bool(const QJsonObject &)> newlyOut = [newly](const QJsonObject &r) { return newly.contains(idOf(r)); };
        if (!newly.isEmpty())
            co_await TransportPushService::sendToStudents(driverId(), QStringLiteral("return_not_boarded"),
                                                          QStringLiteral("أنت غير موجود في رحلة العودة للمنزل"), schoolId(), eligible,
                                                          newlyOut);
        if (!self)
            co_return;
        co_await loadTripState();
        if (self)
            say(QStringLiteral("تم تعديل طلاب رحلة العودة"));
    };
    co_await runTripAction(QStringLiteral("تعذر تعديل طلاب رحلة العودة: "), work);
}

QCoro::Task<> DriverHomePage::endReturnTrip()
{
    QPointer<DriverHomePage> self(this);
    // The step is refused with a message while returnCanEnd does not hold for the roster. Unlike
    // the arrival at school, ending the return leg sends no push to the group, since each delivery
    // has already sent its own.
    if (!tripStepAllowed(m_day.returnCanEnd(m_rows), endRefused))
        co_return;
    const std::function<QCoro::Task<>()> work = [=, this]() -> QCoro::Task<> {
        co_await TransportTripService::endReturn(driverId());
        if (!self)
            co_return;
        co_await endSharingStep(QStringLiteral("تم إنهاء رحلة العودة."));
    };
    co_await runTripAction(QStringLiteral("تعذر إنهاء رحلة العودة: "), work);
}

QCoro::Task<> DriverHomePage::cancelCurrentTrip(bool confirmed)
{
    QPointer<DriverHomePage> self(this);
    // A caller can pass confirmed to skip the question; the button leaves it to the dialog,
    // because the cancellation removes the current trip.
    if (!confirmed) {
        SeftaConfirmDialogSpec spec;
        spec.title = QStringLiteral("إلغاء الرحلة؟");
        spec.message = QStringLiteral("ستنحذف الرحلة الحالية ويتوقف تتبع الموقع. إذا وصل إشعار سابق إلى جهاز الطالب فلا يمكن سحبه.");
        spec.cancelText = QStringLiteral("رجوع");
        spec.confirmText = QStringLiteral("إلغاء الرحلة");
        spec.destructive = true;
        spec.objectName = QStringLiteral("cancelTripConfirm");
        if (!co_await SeftaConfirmDialog::ask(this, spec) || !self)
            co_return;
    }
    // Sharing is halted before the trip is cancelled. If either call throws, the method ends here
    // with the day untouched, so the page does not show a cancellation that did not happen.
    try {
        co_await m_location->halt();
        if (!self)
            co_return;
        co_await TransportTripService::cancelTrip(driverId());
    } catch (const std::exception &e) {
        if (self)
            say(QStringLiteral("تعذر إلغاء الرحلة: ") + errorText(e));
        co_return;
    }
    // The trip is already cancelled at this point, so a failure to clear the stored location is
    // only logged and must not keep the page from leaving the trip.
    try {
        co_await TransportTrackingService::stopDriverLocation(contractorId(), driverId(), schoolId());
    } catch (const std::exception &e) {
        qWarning() << "Driver location stop failed:" << e.what();
    }
    if (!self)
        co_return;
    // The day is emptied locally before the read, so the start button comes back at once and also
    // when the read that follows fails.
    m_day = DriverTripDay{};
    rebuild();
    co_await loadTripState();
    if (self)
        say(QStringLiteral("تم إلغاء الرحلة وإيقاف التتبع."));
}

QCoro::Task<> DriverHomePage::stopLocationSharing()
{
    co_await m_location->stop();
}

QCoro::Task<> DriverHomePage::restartLocationSharing()
{
    QPointer<DriverHomePage> self(this);
    // The leg's name is fixed before the wait below, during which a reload may replace m_day.
    const QString trip = m_day.returnRunning() ? QStringLiteral("return") : QStringLiteral("to_school");
    if (m_location->sharing())
        co_await m_location->stop();
    if (self)
        co_await m_location->start(trip);
}

std::optional<QString> DriverHomePage::localPhoto(const QString &studentId) const
{
    const auto it = m_localPhotos.constFind(studentId);
    if (it == m_localPhotos.constEnd())
        return std::nullopt;
    return *it;
}

// The positions in this list are the choice numbers that showImageOptions switches on: 0
// directions, 1 pick, 2 preview, 3 delete. The last two exist only with a saved photo, so new
// entries must not shift the earlier ones.
QStringList DriverHomePage::imageOptions(const QString &studentId) const
{
    const bool has = m_localPhotos.contains(studentId);
    QStringList out{QStringLiteral("الاتجاه إلى منزل الطالب"), has ? QStringLiteral("تغيير صورة الطالب") : QStringLiteral("إضافة صورة الطالب")};
    if (has)
        out << QStringLiteral("معاينة الصورة") << QStringLiteral("حذف الصورة");
    return out;
}

QCoro::Task<> DriverHomePage::showImageOptions(QJsonObject row, std::optional<int> choice)
{
    QPointer<DriverHomePage> self(this);
    const QString id = TransportProfile::text(row, QStringLiteral("studentId"));
    const QStringList entries = imageOptions(id);
    if (!choice) {
        SeftaChoiceDialogSpec spec;
        spec.title = TransportProfile::text(row, QStringLiteral("studentName")).isEmpty() ? QStringLiteral("الطالب")
                                                                                       : TransportProfile::text(row, QStringLiteral("studentName"));
        spec.objectName = QStringLiteral("studentOptionsSheet");
        spec.cancelText = QStringLiteral("إغلاق");
        // One icon for each possible entry, in the order of imageOptions. A longer list there
        // needs a longer array here, since the loop indexes it by entry number.
        const SeftaIcon icons[] = {SeftaIcon::Bus, SeftaIcon::Edit, SeftaIcon::Visibility, SeftaIcon::Delete};
        for (int i = 0; i < entries.size(); ++i)
            spec.choices << SeftaChoice{entries.at(i), icons[i], true, i == 3};
        choice = co_await SeftaChoiceDialog::ask(this, spec);
        if (!self || !choice)
            co_return;
    }
    switch (*choice) {
    case 0:
        co_await navigateToStudent(row);
        break;
    case 1:
        co_await pickStudentImage(row);
        break;
    case 2:
        // The size check covers a choice passed in by a caller: without a photo there are two
        // entries, so 2 and 3 do nothing.
        if (entries.size() > 2)
            previewStudentImage(row);
        break;
    case 3:
        if (entries.size() > 3)
            co_await deleteStudentImage(row);
        break;
    default:
        break;
    }
}

// Picks, crops and saves the picture, and records its path only once the save has succeeded; a
// failure on the way leaves an earlier photo's entry as it was.
QCoro::Task<> DriverHomePage::pickStudentImage(QJsonObject row)
{
    const QString id = TransportProfile::text(row, QStringLiteral("studentId"));
    if (id.isEmpty())
        co_return;
    QPointer<DriverHomePage> self(this);
    try {
        const std::optional<ChosenImage> chosen = co_await ImagePicker::instance().pick(this, QStringLiteral("تحديد صورة الطالب"));
        if (!self || !chosen)
            co_return;   // no choice: nothing, silently
        const std::optional<QByteArray> cropped = co_await SeftaImageCropper::crop(this, chosen->bytes, QStringLiteral("تحديد صورة الطالب"),
                                                                                    QStringLiteral("الصورة غير صالحة."));
        // Leaving the cropper without a result ends the method quietly, just as closing the picker
        // does; nothing has been written up to here.
        if (!self || !cropped)
            co_return;
        const QString path = DriverStudentPhotos::save(id, *cropped, QDateTime::currentMSecsSinceEpoch());
        if (!self)
            co_return;
        m_localPhotos.insert(id, path);
        say(DriverStudentPhotos::savedMessage);
    } catch (...) {
        if (self)
            say(DriverStudentPhotos::saveFailedPrefix + seftaErrorMessage(std::current_exception()));
    }
}

void DriverHomePage::previewStudentImage(const QJsonObject &row)
{
    const QString id = TransportProfile::text(row, QStringLiteral("studentId"));
    const std::optional<QString> path = localPhoto(id);
    const QImage image = path && QFile::exists(*path) ? QImage(*path) : QImage();
    // A missing path, a missing file and data that QImage cannot read all end up as a null image,
    // so one test covers the three cases.
    if (image.isNull()) {
        // A photo whose file has gone is treated as missing: a new pick.
        pickStudentImage(row);
        return;
    }
    const QString name = TransportProfile::text(row, QStringLiteral("studentName")).isEmpty() ? QStringLiteral("الطالب")
                                                                                           : TransportProfile::text(row, QStringLiteral("studentName"));
    auto *card = new SeftaDialogCard(name);
    card->setObjectName(QStringLiteral("studentPhotoPreview"));
    auto *view = new ArchivePageView(48, card);
    view->setObjectName(QStringLiteral("studentPhoto"));
    view->setMaxZoom(4.0);
    view->setMinimumHeight(160);
    view->showImage(image);
    card->body()->addWidget(view, 1);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    close->setObjectName(QStringLiteral("cancel"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(720);
    connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(this, modal);
}

QCoro::Task<> DriverHomePage::deleteStudentImage(QJsonObject row, std::optional<bool> confirmed)
{
    const QString id = TransportProfile::text(row, QStringLiteral("studentId"));
    if (id.isEmpty())
        co_return;
    QPointer<DriverHomePage> self(this);
    if (!confirmed) {
        SeftaConfirmDialogSpec question;
        question.title = QStringLiteral("حذف الصورة");
        question.message = QStringLiteral("هل تريد حذف صورة الطالب المحفوظة على هذا الجهاز؟");
        question.cancelText = QStringLiteral("إلغاء");
        question.confirmText = QStringLiteral("حذف");
        question.destructive = true;
        confirmed = co_await SeftaConfirmDialog::ask(this, question);
        if (!self)
            co_return;
    }
    // The value is present here: either the caller passed it or the dialog above filled it in.
    if (!*confirmed)
        co_return;
    try {
        // The files go first and the entry in m_localPhotos last, so the page does not forget a
        // photo that is still on the device.
        DriverStudentPhotos::removeAll(id);
    } catch (const std::exception &e) {
        // The photo stays listed, so the sheet still offers its preview and deletion.
        qDebug() << "Driver student photo not deleted:" << e.what();
        co_return;
    }
    m_localPhotos.remove(id);
}

// The tests run in the order in which showLocationAccess acts, so the button names the step that
// its press will take. The location service comes first, as permission is of no use without it; a
// permanent denial leads to the settings because asking again would not bring up the system's
// question.
QString DriverHomePage::locationAccessAction(bool serviceOn, SeftaLocationPermission permission)
{
    if (!serviceOn)
        return QStringLiteral("تفعيل GPS");
    if (permission == SeftaLocationPermission::DeniedForever)
        return QStringLiteral("فتح إعدادات صلاحية الموقع");
    if (permission == SeftaLocationPermission::WhileInUse || permission == SeftaLocationPermission::Always)
        return QStringLiteral("تأكيد وتشغيل الموقع للرحلة");
    return QStringLiteral("السماح بالموقع");
}

QCoro::Task<> DriverHomePage::showLocationAccess(std::optional<bool> answer)
{
    QPointer<DriverHomePage> self(this);
    SeftaLocationSource &source = SeftaLocationSource::instance();
    const bool serviceOn = source.serviceEnabled();
    const SeftaLocationPermission permission = source.permission();
    const bool granted = permission == SeftaLocationPermission::WhileInUse || permission == SeftaLocationPermission::Always;

    // An answer passed by the caller replaces the sheet and goes straight to the action.
    if (!answer) {
        const SeftaColorScheme scheme = SeftaTheme::colorScheme();
        const QColor good = SeftaTheme::success(), bad = SeftaTheme::danger();
        auto *card = new SeftaDialogCard(QStringLiteral("صلاحية الموقع ومشاركة الرحلة"));
        card->setObjectName(QStringLiteral("locationAccessSheet"));
        auto *icon = new QLabel(card);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Send, 48, QColor::fromRgba(SeftaTransportPalette::primary)));
        card->body()->insertWidget(0, icon);
        // Adds one status line to the sheet, with the icon, colour and text chosen by ok. The name
        // is set as object name so that each line can be found.
        const auto row = [&](bool ok, SeftaIcon okIcon, SeftaIcon badIcon, const QString &okText, const QString &badText, const char *name) {
            auto *line = new QWidget(card);
            line->setObjectName(QLatin1String(name));
            auto *h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto *mark = new QLabel(line);
            mark->setPixmap(SeftaIcons::pixmap(ok ? okIcon : badIcon, 22, ok ? good : bad));
            h->addWidget(mark, 0, Qt::AlignTop);
            QLabel *text = seftaTextLabel(ok ? okText : badText, line, SeftaTextSize::text, QFont::DemiBold);
            text->setObjectName(QStringLiteral("state"));
            h->addWidget(text, 1);
            card->body()->addWidget(line);
        };
        row(serviceOn, SeftaIcon::CheckCircle, SeftaIcon::CloudOff, QStringLiteral("خدمة الموقع مفعّلة"), QStringLiteral("خدمة الموقع متوقفة"),
            "serviceRow");
        row(granted, SeftaIcon::Shield, SeftaIcon::Lock, QStringLiteral("الوصول للموقع مسموح"), QStringLiteral("التطبيق يحتاج السماح بالموقع"),
            "accessRow");
        card->body()->addWidget(seftaTextLabel(QStringLiteral("يُشارك موقعك أثناء رحلة الذهاب أو العودة فقط، ويستمر بالخلفية أثناء الرحلة."),
                                               card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(scheme.onSurfaceVariant)));
        QPushButton *main = card->addButton(locationAccessAction(serviceOn, permission), QStringLiteral("filled"));
        main->setObjectName(QStringLiteral("confirm"));
        QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
        close->setObjectName(QStringLiteral("cancel"));
        auto *modal = new SeftaModal(card);
        modal->setMaximumContentWidth(460);
        modal->setDismissOnOutsideTap(true);
        connect(main, &QPushButton::clicked, modal, [modal] { modal->done(true); });
        connect(close, &QPushButton::clicked, modal, [modal] { modal->done(false); });
        SeftaModal::open(this, modal);
        const QVariant result = co_await modal->waitForResult();
        if (!self)
            co_return;
        // A tap outside gives an invalid result, which toBool turns into false, the same as the
        // close button.
        answer = result.toBool();
    }
    if (!*answer)
        co_return;   // "إغلاق" or a tap outside: nothing
    // What was missing is fixed where it is fixed: the system's settings, from which the driver comes back.
    if (!serviceOn) {
        co_await source.openLocationSettings();
        co_return;
    }
    if (permission == SeftaLocationPermission::DeniedForever) {
        co_await source.openAppSettings();
        co_return;
    }
    // A denial ends the method here. Like other waits, this one is followed by a check that the
    // page still exists.
    if (!co_await m_location->ensurePermission() || !self)
        co_return;
    // Access is there: sharing for the running leg, or a word on when it starts.
    const std::optional<QString> leg = m_day.returnRunning()     ? std::optional<QString>(QStringLiteral("return"))
                                       : m_day.outboundRunning() ? std::optional<QString>(QStringLiteral("to_school"))
                                                                 : std::nullopt;
    // Sharing is started only for a running leg and only if it is not on yet; otherwise the driver
    // just gets a message that fits the state.
    if (leg && !m_location->sharing()) {
        co_await m_location->start(*leg);
        co_return;
    }
    say(m_location->sharing() ? sharingOnText : accessReadyText);
}

QCoro::Task<> DriverHomePage::signOut()
{
    co_await transportSignOut(this, m_context.signOut, TransportProfile::text(m_context.profile, QStringLiteral("username")),
                              TransportSavedLogins::Driver);
}

std::optional<TransportGeoPoint> DriverHomePage::studentHomePoint(const QJsonObject &row)
{
    return TransportGeo::homePoint(row);
}

// Needs both the driver's position and the student's home. With either missing the result is empty
// rather than 0, which would read as standing at the door.
std::optional<double> DriverHomePage::distanceToStudentHome(const QJsonObject &row) const
{
    const std::optional<SeftaPosition> position = m_location->position();
    const std::optional<TransportGeoPoint> home = studentHomePoint(row);
    if (!position || !home)
        return std::nullopt;
    return TransportGeo::distanceMeters({position->latitude, position->longitude}, *home);
}

// The limit itself counts as near, and an unknown distance does not. The result drives the badge
// on the card as well as the colour of the map marker.
bool DriverHomePage::isStudentNear(const QJsonObject &row) const
{
    const std::optional<double> d = distanceToStudentHome(row);
    return d && *d <= nearMeters;
}

QList<QPair<QString, QUrl>> DriverHomePage::navigationLinks(TransportGeoPoint home)
{
    // The default of six significant digits would turn 12.345678 into 12.3457 and shift the
    // target, so twelve are kept. QString::number writes a decimal point in any locale, which the
    // links need: a home at 10.5 and 20.25 becomes "10.5,20.25".
    const QString lat = QString::number(home.latitude, 'g', 12), lng = QString::number(home.longitude, 'g', 12);
    return {{QStringLiteral("خرائط Google"), QUrl(QStringLiteral("google.navigation:q=") + lat + QLatin1Char(',') + lng + QStringLiteral("&mode=d"))},
            {QStringLiteral("Waze"), QUrl(QStringLiteral("waze://?ll=") + lat + QLatin1Char(',') + lng + QStringLiteral("&navigate=yes"))}};
}

QUrl DriverHomePage::webDirectionsLink(std::optional<TransportGeoPoint> from, TransportGeoPoint home)
{
    const auto point = [](TransportGeoPoint p) {
        return QString::number(p.latitude, 'g', 12) + QLatin1Char(',') + QString::number(p.longitude, 'g', 12);
    };
    // The same map the tiles come from; its route is "from;to", an empty start letting the site ask for one.
    QUrl url(QStringLiteral("https://www.openstreetmap.org/directions"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("engine"), QStringLiteral("fossgis_osrm_car"));
    // For a home at 10.5,20.25 and a driver at 10.4,20.2 the value is "10.4,20.2;10.5,20.25".
    // Without a known position it is ";10.5,20.25": the semicolon stays, so the point is still
    // read as the destination.
    query.addQueryItem(QStringLiteral("route"), (from ? point(*from) : QString()) + QLatin1Char(';') + point(home));
    url.setQuery(query);
    return url;
}

QCoro::Task<> DriverHomePage::navigateToStudent(QJsonObject row, std::optional<int> choice)
{
    QPointer<DriverHomePage> self(this);
    const std::optional<TransportGeoPoint> home = studentHomePoint(row);
    if (!home) {
        say(noHome);
        co_return;
    }
    const QString name = TransportProfile::text(row, QStringLiteral("studentName")).isEmpty() ? QStringLiteral("الطالب")
                                                                                             : TransportProfile::text(row, QStringLiteral("studentName"));
    QList<QPair<QString, QUrl>> kept;
    // Only links that this machine can open are kept, so the dialog does not offer a program that
    // is not there.
    for (const auto &link : navigationLinks(*home)) {
        if (SeftaUrlOpener::instance().canOpen(link.second))
            kept << link;
    }
    if (kept.isEmpty()) {
        // No maps program on this machine (the usual desktop): the directions open in the browser instead.
        std::optional<TransportGeoPoint> from;
        if (const std::optional<SeftaPosition> p = m_location->position())
            from = TransportGeoPoint{p->latitude, p->longitude};
        const QUrl web = webDirectionsLink(from, *home);
        if (!SeftaUrlOpener::instance().canOpen(web)) {
            say(noMapsApp);
            co_return;
        }
        try {
            const bool opened = co_await SeftaUrlOpener::instance().open(web);
            if (self && !opened)
                say(mapsOpenFailed);
        } catch (const std::exception &e) {
            if (self)
                say(QStringLiteral("تعذر فتح تطبيق الخرائط: ") + QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (!choice) {
        SeftaChoiceDialogSpec spec;
        spec.title = QStringLiteral("الاتجاه إلى منزل ") + name;
        spec.objectName = QStringLiteral("navigationSheet");
        for (const auto &link : kept)
            spec.choices << SeftaChoice{link.first, SeftaIcon::Bus};
        choice = co_await SeftaChoiceDialog::ask(this, spec);
        if (!self || !choice)
            co_return;
    }
    // The number counts within kept, not within all links. With only Waze available, 0 means Waze
    // and 1 is out of range and does nothing.
    if (*choice < 0 || *choice >= kept.size())
        co_return;
    try {
        // The desktop's handler for the link's scheme (never a shell command).
        const bool opened = co_await SeftaUrlOpener::instance().open(kept.at(*choice).second);
        if (self && !opened)
            say(mapsOpenFailed);
    } catch (const std::exception &e) {
        if (self)
            say(QStringLiteral("تعذر فتح تطبيق الخرائط: ") + QString::fromUtf8(e.what()));
    }
}

// Does nothing without a position or before the map has been made. It is the place where the
// camera is moved after the map's creation.
void DriverHomePage::recentreMap()
{
    if (const std::optional<SeftaPosition> p = m_location->position(); p && m_map)
        m_map->setCamera({p->latitude, p->longitude}, 16);
}

QWidget *DriverHomePage::driverMapBlock(const TransportRows &rows)
{
    const std::optional<SeftaPosition> position = m_location->position();
    // The map is made once and then reused. Its first centre is the driver's position if known,
    // otherwise the default centre with a wider view; a position that arrives later does not move
    // it, which leaves that to the recentre button.
    if (!m_mapBlock) {
        m_mapBlock = new QWidget(this);
        m_mapBlock->setObjectName(QStringLiteral("driverMap"));
        m_mapBlock->setFixedHeight(390);
        auto *layout = new QVBoxLayout(m_mapBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        m_map = position ? new TransportMapView({position->latitude, position->longitude}, 16, TransportGeo::driverMaxZoom, m_mapBlock)
                         : new TransportMapView(TransportGeo::defaultCentre, 12.5, TransportGeo::driverMaxZoom, m_mapBlock);
        layout->addWidget(m_map);
        auto *recentre = new QToolButton(m_map);
        recentre->setObjectName(QStringLiteral("driver_map_recenter"));
        recentre->setToolTip(QStringLiteral("موقعي"));
        recentre->setIcon(SeftaIcons::icon(SeftaIcon::Restart, QColor::fromRgba(SeftaTransportPalette::primary)));
        recentre->setFixedSize(40, 40);
        recentre->setIconSize(QSize(22, 22));
        recentre->setAutoRaise(false);
        connect(recentre, &QPushButton::clicked, this, [this] { recentreMap(); });
        m_map->setCornerWidget(recentre);
    }
    if (auto *recentre = m_map->findChild<QToolButton *>(QStringLiteral("driver_map_recenter")))
        recentre->setEnabled(position.has_value());
    // The markers follow the roster, the bus's position and which homes are near, not the day's marks.
    QString key;
    if (position)
        key = QStringLiteral("%1,%2,%3|").arg(position->latitude, 0, 'g', 12).arg(position->longitude, 0, 'g', 12).arg(position->heading);
    for (const QJsonObject &row : rows) {
        key += idOf(row) + QLatin1Char(isStudentNear(row) ? '+' : '-') + TransportProfile::text(row, QStringLiteral("studentName"));
        if (const std::optional<TransportGeoPoint> home = studentHomePoint(row))
            key += QLatin1Char('@') + QString::number(home->latitude, 'g', 12) + QLatin1Char(',') + QString::number(home->longitude, 'g', 12);
        key += QLatin1Char(';');
    }
    // With the same key the present markers stay and the block only moves into the new content.
    // The "drawn" property covers the first pass: with no rows and no position the key is empty
    // and would equal an m_markersKey not yet set.
    if (key == m_markersKey && m_mapBlock->property("drawn").toBool()) {
        m_mapBlock->setParent(m_content);
        m_mapBlock->show();
        return m_mapBlock;
    }
    m_markersKey = key;
    m_mapBlock->setProperty("drawn", true);
    m_map->clearMarkers();
    for (const QJsonObject &row : rows) {
        const std::optional<TransportGeoPoint> home = studentHomePoint(row);
        // A student without a home point gets no marker, but stays in the list of cards.
        if (!home)
            continue;
        const bool near = isStudentNear(row);
        const QString name = TransportProfile::text(row, QStringLiteral("studentName")).isEmpty() ? QStringLiteral("طالب")
                                                                                                 : TransportProfile::text(row, QStringLiteral("studentName"));
        m_map->addMarker(new TransportNameMarker(transportPersonCircle(44, near ? SeftaTransportPalette::near : SeftaTransportPalette::slate), name, 124, 82,
                                                 120, near, [this, row] { navigateToStudent(row); }),
                         *home, TransportMapView::Anchor::BelowPoint);
    }
    if (position)
        m_map->addMarker(new TransportCarMarker(position->heading, true), {position->latitude, position->longitude}, TransportMapView::Anchor::Centre);
    // rebuildTop had moved the block to the page and hidden it. It goes back into the new content
    // here and has to be shown explicitly, because a widget hidden by hide() stays hidden when its
    // parent appears.
    m_mapBlock->setParent(m_content);
    m_mapBlock->show();
    return m_mapBlock;
}

#include "moc_driver_home_page.cpp"
