/*
 * Shows a contractor's drivers on a map, either one selected driver with the homes of that
 * driver's students or all drivers with a recent position. loadInitial() fetches drivers, then
 * locations, then the first driver's students, and only then starts the timer that repeats
 * refreshLocations(). The results land in m_drivers, m_locations and m_students, and rebuild()
 * redraws the controls and markers from them while reusing one map widget. Choosing a driver or
 * switching the show-all box changes the selection, redraws at once and starts new loads.
 * m_refreshing and m_loadingStudents keep each kind of load from running twice at a time.
 */
#include "pages/transport/contractor_tracking_page.h"

#include "core/iso_time.h"
#include "pages/transport/transport_map_view.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_services.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <vector>

#include <QCoro/QCoroTask>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

// The first row of the driver (by driverId as text); none without an id.
std::optional<QJsonObject> firstOfDriver(const TransportRows &rows, const QString &driverId)
{
    // Without this test an empty selection would match the first row whose own driverId text is
    // empty.
    if (driverId.isEmpty())
        return std::nullopt;
    for (const QJsonObject &row : rows) {
        if (txt(row, "driverId") == driverId)
            return row;
    }
    return std::nullopt;
}

} // namespace

ContractorDriverTrackingPage::ContractorDriverTrackingPage(QString contractorId, QString schoolId, QStringList linkedSchoolIds, QWidget *parent)
    : QWidget(parent), m_contractorId(std::move(contractorId)), m_schoolId(std::move(schoolId)), m_linked(std::move(linkedSchoolIds))
{
    setObjectName(QStringLiteral("ContractorDriverTrackingPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Fixed, SeftaPageFrame::Ground::Plain);
    m_column = frame.column;
    // The map is made once, before the first rebuild(), which already detaches it and so needs it
    // to exist.
    m_map = new TransportMapView(TransportGeo::defaultCentre, 12.5);
    m_timer.setInterval(periodMs);
    // A timed refresh passes false, so new positions are drawn without moving the camera away from
    // what the user is looking at.
    connect(&m_timer, &QTimer::timeout, this, [this] { refreshLocations(false); });
    rebuild();
    loadInitial();
}

// The page's own school comes first, then the linked ones, without blanks or repeats: own school a
// with links b, a and "" gives a, b. The order matters, because refreshLocations() joins the rows
// in it and selectedLocation() takes the driver's first row.
QStringList ContractorDriverTrackingPage::schools() const
{
    QStringList out;
    for (const QString &id : QStringList{m_schoolId} + m_linked) {
        if (!id.isEmpty() && !out.contains(id))
            out << id;
    }
    return out;
}

// Freshness is tested again whenever a point is wanted, so a row kept in m_locations since an
// earlier refresh can stop giving a point before the next refresh removes it.
std::optional<TransportGeoPoint> ContractorDriverTrackingPage::pointFrom(const QJsonObject &row, std::optional<qint64> nowMicros)
{
    if (!TransportTrackingService::isFreshLocation(row, nowMicros))
        return std::nullopt;
    return TransportGeo::point(row.value(QStringLiteral("latitude")), row.value(QStringLiteral("longitude")));
}

// Any other trip type, an empty one included, is labelled as plain location sharing.
QString ContractorDriverTrackingPage::tripLabel(const QString &tripType)
{
    if (tripType == QLatin1String("return"))
        return QStringLiteral("رحلة العودة");
    if (tripType == QLatin1String("to_school"))
        return QStringLiteral("رحلة الذهاب");
    return QStringLiteral("مشاركة موقع");
}

// The time is read with milliseconds first, then without. A valid time is shown in local time, so
// 07:30:00Z appears as 10:30:00 at UTC+3. A text that is no time is shown as it came, and an empty
// one as unknown.
QString ContractorDriverTrackingPage::lastUpdate(const QJsonObject &row)
{
    const QString raw = txt(row, "updatedAt");
    QDateTime t = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(raw.trimmed(), Qt::ISODate);
    if (!t.isValid())
        return raw.isEmpty() ? QStringLiteral("غير معروف") : raw;
    return t.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Counts distinct drivers, not rows, since a driver may be reported by more than one school: three
// rows from two drivers, with five drivers loaded, give 2 / 5.
QString ContractorDriverTrackingPage::badgeText() const
{
    QSet<QString> fresh;
    for (const QJsonObject &row : m_locations)
        fresh.insert(txt(row, "driverId"));
    return QStringLiteral("موقع حديث: %1 / %2").arg(fresh.size()).arg(m_drivers.size());
}

std::optional<QJsonObject> ContractorDriverTrackingPage::selectedDriver() const
{
    return firstOfDriver(m_drivers, m_selected);
}

std::optional<QJsonObject> ContractorDriverTrackingPage::selectedLocation() const
{
    return firstOfDriver(m_locations, m_selected);
}

QCoro::Task<> ContractorDriverTrackingPage::loadInitial()
{
    QPointer<ContractorDriverTrackingPage> self(this);
    try {
        const TransportRows drivers = co_await TransportService::contractorDrivers(m_contractorId, m_schoolId);
        if (!self)
            co_return;
        m_drivers = drivers;
        m_driversLoaded = true;
        if (!drivers.isEmpty())
            m_selected = txt(drivers.first(), "driverId");
        // m_driversLoaded is set by now, so this redraw replaces the loading text before the
        // slower location calls are awaited.
        rebuild();
        // Locations must come before students: loadSelectedDriverStudents() looks at the selected
        // location to decide whether to centre on a student's home instead.
        co_await refreshLocations(true);
        if (!self)
            co_return;
        co_await loadSelectedDriverStudents();
        if (!self)
            co_return;
        m_timer.start();
    } catch (const std::exception &e) {
        qWarning() << "Tracking page opening ended:" << e.what();
        if (!self)
            co_return;
        // Also set after a failure, otherwise rebuild() would show the loading text for good.
        m_driversLoaded = true;
        rebuild();
    }
}

// Fetches the locations of all schools() and replaces m_locations only when every call succeeded.
// A call made while another is running ends at once. With moveMap the camera then goes to the
// selected driver, or to the drivers shown together.
QCoro::Task<> ContractorDriverTrackingPage::refreshLocations(bool moveMap)
{
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    QPointer<ContractorDriverTrackingPage> self(this);
    const QStringList ids = schools();
    const QString contractor = m_contractorId;
    // One call per school, all at once.
    std::vector<QCoro::Task<TransportRows>> calls;
    // A QCoro task starts running when it is called, so this loop sends the requests and the next
    // one only collects the answers, in school order.
    for (const QString &school : ids)
        calls.push_back(TransportTrackingService::contractorDriverLocations(contractor, school));
    TransportRows rows;
    bool failed = false;
    for (auto &call : calls) {
        // Each answer has its own try, so one failing school does not end the loop before the
        // remaining tasks are awaited.
        try {
            const TransportRows part = co_await std::move(call);
            rows += part;
        } catch (const std::exception &e) {
            qWarning() << "Driver locations not refreshed:" << e.what();
            failed = true;
        }
    }
    // The page may be gone after the waits, so this test must come before m_refreshing or any
    // other member is touched.
    if (!self)
        co_return;
    m_refreshing = false;
    // One failure discards the whole round: if two of three schools answer, their rows are
    // dropped, m_locations keeps the earlier rows and the error line appears with its retry
    // button.
    if (failed) {
        m_error = refreshFailed;
        rebuild();
        co_return;
    }
    TransportRows fresh;
    for (const QJsonObject &row : std::as_const(rows)) {
        if (TransportTrackingService::isFreshLocation(row))
            fresh << row;
    }
    m_locations = fresh;
    m_error.reset();
    rebuild();
    if (!moveMap)
        co_return;
    QList<TransportGeoPoint> points;
    for (const QJsonObject &row : std::as_const(m_locations)) {
        if (const auto p = pointFrom(row))
            points << *p;
    }
    // With show-all on the target is the first point; otherwise it is the selected driver's
    // position. Without a usable position the camera stays where it is.
    std::optional<TransportGeoPoint> target;
    if (m_showAll && !points.isEmpty())
        target = points.first();
    else if (const auto loc = selectedLocation())
        target = pointFrom(*loc);
    if (!target)
        co_return;
    QPointer<TransportMapView> map(m_map);
    // Fitting needs at least two points. Three drivers on show-all are fitted together, while a
    // single one is centred like a selected driver.
    const bool fit = m_showAll && points.size() >= 2;
    // rebuild() has just put the map into a new layout, so the camera is moved from the event
    // loop, after this call has returned. The QPointer covers the map being deleted in between.
    QTimer::singleShot(0, this, [this, map, fit, points, target] {
        if (!map)
            return;
        if (fit)
            map->fitPoints(points, 70);
        else
            map->setCamera(*target, 15);
    });
}

// Loads the students of the selected driver and redraws. Failures are thrown on to the caller:
// loadInitial() and loadStudentsQuietly() each log them.
QCoro::Task<> ContractorDriverTrackingPage::loadSelectedDriverStudents()
{
    if (m_selected.isEmpty() || m_loadingStudents)
        co_return;
    m_loadingStudents = true;
    QPointer<ContractorDriverTrackingPage> self(this);
    // The id is remembered because m_selected can change during the wait; it is compared
    // afterwards so that one driver's students are not shown under another.
    const QString driver = m_selected;
    // The school named in the driver's own row wins over the page's school, since a driver may
    // belong to a linked one.
    QString school = m_schoolId;
    if (const auto d = selectedDriver(); d && !txt(*d, "schoolId").isEmpty())
        school = txt(*d, "schoolId");
    TransportRows students;
    try {
        students = co_await TransportService::contractorDriverStudents(m_contractorId, driver, school);
    } catch (...) {
        // The flag is cleared before rethrowing, or later student loads would end at the guard
        // above.
        if (self)
            m_loadingStudents = false;
        throw;
    }
    if (!self)
        co_return;
    m_loadingStudents = false;
    if (m_selected != driver)
        co_return;  // another driver was chosen meanwhile
    m_students = students;
    rebuild();
    const auto loc = selectedLocation();
    // A bus with a usable position is what the camera should show, so a home is used only without
    // one. The first student with a home point decides.
    if (loc && pointFrom(*loc))
        co_return;
    for (const QJsonObject &s : std::as_const(m_students)) {
        if (const auto home = TransportGeo::homePoint(s)) {
            centreLater(*home, 14.5);
            break;
        }
    }
}

void ContractorDriverTrackingPage::centreLater(TransportGeoPoint point, double zoom)
{
    QPointer<TransportMapView> map(m_map);
    QTimer::singleShot(0, this, [map, point, zoom] {
        if (map)
            map->setCamera(point, zoom);
    });
}

// The callers start this without awaiting it, so the failure has to be caught here rather than by
// them.
QCoro::Task<> ContractorDriverTrackingPage::loadStudentsQuietly()
{
    // After a choice or a switch a failed load leaves the students as they were and shows nothing.
    try {
        co_await loadSelectedDriverStudents();
    } catch (const std::exception &e) {
        qWarning() << "Driver's students not loaded:" << e.what();
    }
}

void ContractorDriverTrackingPage::chooseDriver(const QString &driverId)
{
    m_selected = driverId;
    m_showAll = false;
    // Cleared before the redraw, so the earlier driver's homes and route are not drawn for the new
    // choice while the students load.
    m_students.clear();
    rebuild();
    refreshLocations(true);
    loadStudentsQuietly();
}

void ContractorDriverTrackingPage::setShowAll(bool on)
{
    m_showAll = on;
    rebuild();
    refreshLocations(true);
    // Only the single-driver view draws students, so they are fetched again when show-all is
    // switched off and not when it is switched on.
    if (!on)
        loadStudentsQuietly();
}

QStringList ContractorDriverTrackingPage::markerNames() const
{
    QStringList out;
    for (QWidget *w : m_map->markers()) {
        // In the show-all view each car sits inside a name marker, so only the name is listed. The
        // text "car" comes from the selected driver's marker, which is a car on its own.
        if (auto *n = qobject_cast<TransportNameMarker *>(w))
            out << n->name();
        else if (qobject_cast<TransportCarMarker *>(w))
            out << QStringLiteral("car");
    }
    return out;
}

// Redraws all markers from the current members. The route is emptied first and set again only in
// the single-driver view, so show-all has none.
void ContractorDriverTrackingPage::rebuildMarkers()
{
    m_map->clearMarkers();
    m_map->setRoute({});
    if (!m_showAll) {
        QList<TransportGeoPoint> route;
        const auto loc = selectedLocation();
        const auto at = loc ? pointFrom(*loc) : std::nullopt;
        // The route starts at the bus when its position is usable. With homes known for the first
        // and third student only, it runs bus, first, third; without a position it starts at the
        // first home.
        if (at)
            route << *at;
        for (const QJsonObject &s : std::as_const(m_students)) {
            const auto home = TransportGeo::homePoint(s);
            if (!home)
                continue;
            route << *home;
            const QString name = TransportProfile::firstText(s, {QStringLiteral("studentName"), QStringLiteral("fullName")}, QStringLiteral("طالب"));
            m_map->addMarker(new TransportNameMarker(new TransportLocalPhotoAvatar(QStringLiteral("students"), TransportProfile::text(s, QStringLiteral("studentId")), SeftaIcon::Person, 20), name, 116, 72, 108),
                             *home, TransportMapView::Anchor::BelowPoint);
        }
        if (at) {
            m_map->addMarker(new TransportCarMarker(TransportCarMarker::headingOf(loc->value(QStringLiteral("heading"))),
                                                    loc->value(QStringLiteral("isActive")) == QJsonValue(true)),
                             *at, TransportMapView::Anchor::Centre);
        }
        // The bus's way to its students' homes, in the roster's order.
        m_map->setRoute(route);
        return;
    }
    for (const QJsonObject &row : std::as_const(m_locations)) {
        const auto p = pointFrom(row);
        if (!p)
            continue;
        QString name = QStringLiteral("السائق");
        if (const auto d = firstOfDriver(m_drivers, txt(row, "driverId")); d && !txt(*d, "fullName").isEmpty())
            name = txt(*d, "fullName");
        auto *car = new TransportCarMarker(TransportCarMarker::headingOf(row.value(QStringLiteral("heading"))),
                                           row.value(QStringLiteral("isActive")) == QJsonValue(true), 54);
        auto *marker = new TransportNameMarker(nullptr, name, 140, 92, 136);
        // The label above the car.
        static_cast<QVBoxLayout *>(marker->layout())->insertStretch(-1, 0);
        static_cast<QVBoxLayout *>(marker->layout())->addWidget(car, 0, Qt::AlignHCenter);
        m_map->addMarker(marker, *p, TransportMapView::Anchor::Centre);
    }
}

void ContractorDriverTrackingPage::rebuild()
{
    // The map lives through every redraw, so the camera stays where the user put it.
    m_map->setParent(nullptr);
    QVBoxLayout *col = TransportRowsLoad::freshColumn(m_column, m_content, 8);
    if (!m_driversLoaded) {
        m_state = TransportRowsLoad::loadingText;
        col->addWidget(transportNote(m_state, m_content));
        col->addStretch(1);
        emit rebuilt();
        return;
    }
    if (m_drivers.isEmpty()) {
        m_state = noDrivers;
        col->addWidget(transportNote(m_state, m_content));
        col->addStretch(1);
        emit rebuilt();
        return;
    }
    m_state.clear();
    auto *top = new QHBoxLayout;
    auto *badge = new TransportBadge(badgeText(), SeftaTransportPalette::secondary, SeftaIcon::Bus, m_content);
    badge->setObjectName(QStringLiteral("freshBadge"));
    top->addWidget(badge);
    QPushButton *details = TransportTheme::button(QStringLiteral("التفاصيل"), SeftaTransportPalette::primary, false, m_content);
    details->setObjectName(QStringLiteral("details"));
    details->setMinimumHeight(36);
    connect(details, &QPushButton::clicked, this, [this] { openDetails(); });
    top->addWidget(details);
    top->addStretch(1);
    col->addLayout(top);
    auto *choice = new QHBoxLayout;
    auto *all = new QCheckBox(QStringLiteral("عرض جميع السواق"), m_content);
    all->setObjectName(QStringLiteral("showAll"));
    // Set before the signal is connected; the other way round, each redraw with show-all on would
    // emit toggled and start another redraw.
    all->setChecked(m_showAll);
    // The redraw replaces this very check box, so the work is put off until its signal has
    // returned. The driver chooser below does the same.
    connect(all, &QCheckBox::toggled, this, [this](bool on) { QTimer::singleShot(0, this, [this, on] { setShowAll(on); }); });
    choice->addWidget(all);
    auto *chooser = new QComboBox(m_content);
    chooser->setObjectName(QStringLiteral("driverChooser"));
    chooser->setToolTip(QStringLiteral("اختر السائق"));
    chooser->setPlaceholderText(QStringLiteral("اختر السائق"));
    chooser->setMinimumHeight(36);
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser->setMinimumContentsLength(8);
    for (const QJsonObject &d : std::as_const(m_drivers))
        chooser->addItem(txt(d, "fullName").isEmpty() ? QStringLiteral("سائق") : txt(d, "fullName"), txt(d, "driverId"));
    // findData() gives -1 for an unknown id, which is raised to 0 so that the first driver is
    // shown.
    chooser->setCurrentIndex(std::max(0, chooser->findData(m_selected)));
    // activated comes only from the user's choice, so setting the index above starts nothing. The
    // id is read now, because the chooser may be gone when the delayed call runs.
    connect(chooser, &QComboBox::activated, this, [this, chooser](int i) {
        const QString id = chooser->itemData(i).toString();
        QTimer::singleShot(0, this, [this, id] { chooseDriver(id); });
    });
    choice->addWidget(chooser, 1);
    col->addLayout(choice);
    if (m_error) {
        auto *line = new QHBoxLayout;
        QLabel *err = TransportTheme::label(*m_error, SeftaTextSize::body, QFont::Bold, SeftaTransportPalette::danger, m_content);
        err->setObjectName(QStringLiteral("refreshError"));
        line->addWidget(err, 1);
        QPushButton *again = TransportTheme::button(QStringLiteral("تحديث"), SeftaTransportPalette::primary, false, m_content);
        again->setObjectName(QStringLiteral("refresh"));
        again->setMinimumHeight(36);
        connect(again, &QPushButton::clicked, this, [this] { refreshLocations(false); });
        line->addWidget(again);
        col->addLayout(line);
    }
    const auto driver = selectedDriver();
    const auto loc = selectedLocation();
    if (!m_showAll && driver) {
        auto *card = new TransportCard(m_content);
        card->setObjectName(QStringLiteral("driverCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(new TransportLocalPhotoAvatar(QStringLiteral("drivers"), QString(), SeftaIcon::Bus, 27, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(TransportTheme::label(txt(*driver, "fullName").isEmpty() ? QStringLiteral("سائق") : txt(*driver, "fullName"), SeftaTextSize::field,
                                               QFont::Bold, SeftaTransportPalette::ink, card));
        // The status needs only a location row, not a usable point, so the last update can still
        // be read here while the notice under the map reports no fresh position.
        const QString status = loc ? tripLabel(txt(*loc, "tripType")) + QStringLiteral(" • آخر تحديث ") + lastUpdate(*loc)
                                   : QStringLiteral("السائق لم يبدأ مشاركة الموقع.");
        QLabel *s = TransportTheme::label(status, SeftaTextSize::body, QFont::Normal, loc ? SeftaTransportPalette::secondary : SeftaTransportPalette::slate, card);
        s->setObjectName(QStringLiteral("driverStatus"));
        texts->addWidget(s);
        row->addLayout(texts, 1);
        card->body()->addLayout(row);
        col->addWidget(card);
    }
    rebuildMarkers();
    m_map->setParent(m_content);
    col->addWidget(m_map, 1);
    // Taking a widget's parent away hides it, so the map must be shown again after it is put back.
    m_map->show();
    // Show-all gives the notice only when there are no rows at all; the single view gives it
    // whenever the selected driver has no usable point.
    const bool notice = m_showAll ? m_locations.isEmpty() : !(loc && pointFrom(*loc));
    if (notice) {
        QLabel *n = transportNote(noFreshNotice, m_content);
        n->setObjectName(QStringLiteral("noFreshNotice"));
        col->addWidget(n);
    }
    emit rebuilt();
}

// Builds a bottom sheet with one line per driver telling whether a fresh position arrived. Its
// labels are filled once from m_locations, so an open sheet does not follow later refreshes.
SeftaModal *ContractorDriverTrackingPage::openDetails()
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("trackingDetails"));
    sheet->setLayoutDirection(Qt::RightToLeft);
    auto *col = new QVBoxLayout(sheet);
    col->addWidget(TransportTheme::label(QStringLiteral("حالة مواقع السواق"), SeftaTextSize::heading, QFont::ExtraBold, SeftaTransportPalette::ink, sheet));
    QSet<QString> fresh;
    for (const QJsonObject &row : std::as_const(m_locations))
        fresh.insert(txt(row, "driverId"));
    auto *list = new QWidget;
    auto *lines = new QVBoxLayout(list);
    for (const QJsonObject &d : std::as_const(m_drivers)) {
        const bool ok = fresh.contains(txt(d, "driverId"));
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(list);
        icon->setPixmap(SeftaIcons::pixmap(ok ? SeftaIcon::CheckCircle : SeftaIcon::Info, 20,
                                           QColor::fromRgba(ok ? SeftaTransportPalette::secondary : SeftaTransportPalette::slate)));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(TransportTheme::label(txt(d, "fullName").isEmpty() ? QStringLiteral("السائق") : txt(d, "fullName"), SeftaTextSize::field, QFont::Bold,
                                               SeftaTransportPalette::ink, list));
        QLabel *state = TransportTheme::label(ok ? QStringLiteral("وصل موقع حديث أثناء رحلة فعالة")
                                                 : QStringLiteral("لم يصل موقع حديث — تحقق من تشغيل الموقع والصلاحيات"),
                                              SeftaTextSize::body, QFont::Normal, ok ? SeftaTransportPalette::secondary : SeftaTransportPalette::muted, list);
        state->setObjectName(QStringLiteral("detailLine"));
        state->setWordWrap(true);
        texts->addWidget(state);
        row->addLayout(texts, 1);
        lines->addLayout(row);
    }
    // The stretch takes up spare height, so a short list stays at the top of the sheet.
    lines->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the list, which already has its layout and lines by now.
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    auto *modal = new SeftaModal(sheet, SeftaModal::Placement::Bottom);
    modal->setHeightFraction(0.65);
    SeftaModal::open(this, modal);
    return modal;
}

#include "moc_contractor_tracking_page.cpp"
