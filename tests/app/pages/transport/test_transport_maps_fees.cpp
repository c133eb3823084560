// The transport maps, the contractors' school links and the transport fees, offscreen against the local backend as
// real users: the points read from reply rows and the distances, the tile source over a local tile server (address
// template, key, user agent, disk cache), the map widget (camera box, zoom limits, fit, taps, the grid without a tile
// server), the administrator's links page, the accounts department's three fee pages and dialog, the contractor's
// tracking page, the student's bus map and home picker, and the driver's map and directions.

#include "message_bar_support.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "route_test_support.h"
#include "transport_shots.h"

#include "access_harness.h"
#include "app_test_support.h"
#include "pages/admin_home/system_admin_home_page.h"
#include "pages/transport/contractor_home_page.h"
#include "pages/transport/contractor_school_links_page.h"
#include "pages/transport/contractor_tracking_page.h"
#include "pages/transport/driver_home_page.h"
#include "services/transport/driver_student_photos.h"
#include "platform/image_picker.h"
#include "widgets/questions/archive_page_view.h"
#include "pages/transport/home_location_picker.h"
#include "pages/transport/student_transport_page.h"
#include "pages/transport/transport_fees_pages.h"
#include "pages/transport/transport_map_view.h"
#include "platform/sefta_location.h"
#include "platform/sefta_url_opener.h"
#include "sefta_app_routes.h"
#include "services/transport/driver_location_sharing.h"
#include "services/transport/transport_fee_service.h"
#include "services/transport/transport_map_tiles.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/transport_routes.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QBuffer>
#include <QFile>
#include <QCheckBox>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <QPainter>

#include <cmath>
#include <numbers>

using namespace sefta::test;

// Lets amounts_data use the type as a table column, where an empty optional stands for a refused
// amount.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Ids, accounts and profiles shared by all the tests below. initTestCase fills it once; the
// records behind the ids do change as the tests run, for example when student1's fee and home are
// saved.
struct World
{
    QString s, schoolA, schoolB, contractorId, driver1, driver2, student1, student2, student3;
    HarnessUser admin, accountsA, accountsB, contractor, driver, student1User;
    QJsonObject contractorProfile, driverProfile;
};

// Built on the first call and kept to the end of the program, so each test gets the object that
// initTestCase filled.
World &world()
{
    static World w;
    return w;
}

// Changes the session for the whole program, pages already open included. A test that borrows
// another account while its page is still in use has to sign the first one in again, as
// trackingPage does.
void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

void shoot(QWidget *page, const QString &name)
{
    transportShoot(page, name);
}

// A positive argument goes back in time: nowIso(600) is ten minutes ago. The text is UTC with
// milliseconds.
QString nowIso(qint64 secondsAgo = 0)
{
    return QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
}

// A tile server on this machine: every request gets a 256 x 256 PNG; the request lines and user agents are kept.
class TileServer : public QTcpServer
{
public:
    // One entry per answered request, holding the second word of its first line: "GET /a/1/2/3.png
    // HTTP/1.1" is kept as "/a/1/2/3.png". The tests use the size of this list to tell a download
    // from a read of the disk cache.
    QStringList paths;
    QStringList agents;
    TileServer()
    {
        // The picture is encoded once, straight into the png member, and every answer sends the
        // same bytes.
        QImage tile(256, 256, QImage::Format_ARGB32);
        tile.fill(QColor(30, 120, 200));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces. Nothing is answered until the blank line
                    // that ends the headers has come in.
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> lines = request.split('\n');
                    // value(1) gives an empty text when the line has no second word, where an
                    // index would go out of range.
                    paths << QString::fromUtf8(lines.first().split(' ').value(1));
                    for (const QByteArray &l : lines) {
                        // Header names may be written in any case, hence the lower-case
                        // comparison. 11 is the length of "user-agent:", and trimming also removes
                        // the carriage return that splitting at the line feed leaves behind.
                        if (l.toLower().startsWith("user-agent:"))
                            agents << QString::fromUtf8(l.mid(11).trimmed());
                    }
                    // Emptied before the answer, so that a further request on a connection kept
                    // open starts from nothing.
                    request.clear();
                    // The connection is not closed after the answer, so Content-Length is what
                    // tells the client where the picture ends.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) +
                                  "\r\n\r\n" + png);
                    socket->flush();
                });
            }
        });
        // No port is named, so the system picks a free one; tileSource reads it back with
        // serverPort(). Only this machine can connect.
        listen(QHostAddress::LocalHost);
    }

private:
    QByteArray png;
    QByteArray request;
};

// Answers canOpen as the desktop's own opener does (web, phone and mail links only) and logs what it opens.
class SeftaDesktopOpenerLog : public SeftaUrlOpener
{
public:
    // Not owned: the list belongs to the test and has to outlive the opener installed with it.
    QList<QUrl> *log;
    explicit SeftaDesktopOpenerLog(QList<QUrl> *l) : log(l) {}
    // The question goes to the real desktop opener, so its rule decides which link is taken, while
    // open() below only records and no browser starts.
    bool canOpen(const QUrl &url) const override { return SeftaDesktopUrlOpener().canOpen(url); }
    QCoro::Task<bool> open(const QUrl &url) override
    {
        log->append(url);
        co_return true;
    }
};

// Links open into a list; canOpen answers as told.
class NavigationOpener : public SeftaUrlOpener
{
public:
    QList<QUrl> *log;
    // False plays a machine without a program for the link, true one that accepts every link.
    bool can;
    NavigationOpener(QList<QUrl> *l, bool c) : log(l), can(c) {}
    bool canOpen(const QUrl &) const override { return can; }
    QCoro::Task<bool> open(const QUrl &url) override
    {
        log->append(url);
        co_return true;
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, and that order is part of the setup:
// feesPages expects student1 without a fee and just three riders at the school, trackingPage adds
// another rider, and studentMapAndHome moves the home that driverMapAndDirections then reads.
class TestTransportMapsFees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Called before each test, and before each row of a table. The short run of the event loop
    // lets work left over from the previous one come to its end first.
    void init() { apptest::spin(200); }
    void points_data();
    void points();
    void distances();
    void tileSource();
    void mapView();
    void carHeading_data();
    void carHeading();
    void schoolLinksPage();
    void feeText_data();
    void feeText();
    void amounts_data();
    void amounts();
    void feeGroups();
    void feesPages();
    void trackingPage();
    void studentMapAndHome();
    void homePicker();
    void driverMapAndDirections();
    void layouts();
};

// Runs once before all the tests. Theme, client and routes come first because the pages depend on
// them, then the accounts, then the records that store the accounts' uids.
void TestTransportMapsFees::initTestCase()
{
    SeftaLayoutCheck::useProgramTheme();
    apptest::initSharedClient();
    // Needed by feesPages, which checks a route's registration and creates its page through it.
    seftaRegisterAllRoutes();
    // No tile server unless a test sets one: the maps draw the grid.
    TransportTileSource::configure({}, {});
    World &w = world();
    // Drawn once per run and put into the ids, so records of an earlier run on the same backend
    // are not met again.
    w.s = uniqueSuffix();
    w.schoolA = "mf-school-A-" + w.s;
    w.schoolB = "mf-school-B-" + w.s;
    AccessHarness::seed("schools", w.schoolA, {{"name", "ثانوية الخرائط"}, {"transportEnabled", true}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "متوسطة الأجور"}, {"transportEnabled", true}});
    w.admin = AccessHarness::makeUser({{"role", "superAdmin"}});
    // Two accounts with one role that differ in their school alone: the first may read and store
    // fees of school A, the second is refused in feesPages.
    w.accountsA = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolA}}});
    w.accountsB = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolB}}});
    w.contractorId = "mf-ctr-" + w.s;
    // Kept as well as the account, because the home page in trackingPage is built from the profile
    // itself. driverProfile is kept for the same reason.
    w.contractorProfile = {{"role", "contractor"}, {"contractorId", w.contractorId}, {"fullName", "متعهد الخرائط"},
                           {"schoolId", w.schoolA}, {"schoolIds", QJsonArray{w.schoolA}}};
    w.contractor = AccessHarness::makeUser(w.contractorProfile);
    AccessHarness::seed("transport_contractors", w.contractorId,
                        {{"contractorId", w.contractorId}, {"uid", w.contractor.uid}, {"fullName", "متعهد الخرائط"}, {"schoolId", w.schoolA},
                         {"schoolName", "ثانوية الخرائط"}, {"schoolIds", QJsonArray{w.schoolA}}, {"isActive", true}});
    w.driver1 = "mf-drv1-" + w.s;
    w.driver2 = "mf-drv2-" + w.s;
    w.driverProfile = {{"role", "driver"}, {"driverId", w.driver1}, {"contractorId", w.contractorId}, {"fullName", "سائق أول"},
                       {"schoolId", w.schoolA}, {"schoolIds", QJsonArray{w.schoolA}}};
    w.driver = AccessHarness::makeUser(w.driverProfile);
    // Needed for its uid in the driver record below; no test signs in as this driver, so it is not
    // kept in World.
    const HarnessUser second = AccessHarness::makeUser({{"role", "driver"}, {"driverId", w.driver2}});
    // Both drivers belong to one contractor and one school. The names are made QString here so
    // that the two tuples have the same type, which the list in the loop requires.
    for (const auto &[id, uid, name] : {std::tuple{w.driver1, w.driver.uid, QString("سائق أول")}, std::tuple{w.driver2, second.uid, QString("سائق ثان")}})
        AccessHarness::seed("transport_drivers", id,
                            {{"driverId", id}, {"uid", uid}, {"contractorId", w.contractorId}, {"fullName", name}, {"schoolId", w.schoolA},
                             {"schoolIds", QJsonArray{w.schoolA}}, {"isActive", true}});
    // Writes the student record and returns its id, which is also the id of the transport record
    // that line() writes.
    auto student = [&](const QString &key, const QString &name, const QString &grade, const QString &section) {
        const QString id = "mf-st-" + key + "-" + w.s;
        AccessHarness::seed("students", id, {{"schoolId", w.schoolA}, {"fullName", name}, {"gradeName", grade}, {"sectionName", section}});
        return id;
    };
    w.student1 = student("1", "علي", "الأول", "ب");
    w.student2 = student("2", "باسم", "الأول", "أ");
    // No grade and no section: this is the student behind the group without a grade and the list
    // without headings in feesPages.
    w.student3 = student("3", "جعفر", "", "");
    w.student1User = AccessHarness::makeUser({{"role", "student"}, {"studentId", w.student1}, {"schoolId", w.schoolA}});
    // Writes a student's transport record under the student's own id. The extra fields go in last,
    // so one with the same key would replace the common value.
    auto line = [&](const QString &id, const QString &name, const QString &grade, const QString &section, bool riding, const QJsonObject &extra) {
        QJsonObject data{{"studentId", id}, {"schoolId", w.schoolA}, {"contractorId", w.contractorId}, {"driverId", w.driver1},
                         {"driverName", "سائق أول"}, {"studentName", name}, {"gradeName", grade}, {"sectionName", section}, {"transportEnabled", riding}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data.insert(it.key(), it.value());
        AccessHarness::seed("transport_assignments", id, data);
    };
    // The one student here with a home, and without a fee; the next has a fee and no home. Several
    // tests rest on these absences to show that a refused save stored nothing.
    line(w.student1, "علي", "الأول", "ب", true, {{"homeLatitude", 30.52}, {"homeLongitude", 47.79}});
    line(w.student2, "باسم", "الأول", "أ", true, {{"ostrelTransportFee", 250000}});
    line(w.student3, "جعفر", "", "", true, {});
    // Not riding: on no fee list even with a fee stored.
    line("mf-st-off-" + w.s, "متوقف", "الأول", "أ", false, {{"ostrelTransportFee", 1000}});
}

// --- geometry ---

void TestTransportMapsFees::points_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::newRow("numbers") << QJsonObject{{"homeLatitude", 33.3}, {"homeLongitude", 44.4}} << true << 33.3 << 44.4;
    // A coordinate may be text, and each of the two picks its key by itself: a long one for the
    // latitude goes together with a short one for the longitude.
    QTest::newRow("text latitude, short longitude key") << QJsonObject{{"homeLatitude", "33.3"}, {"homeLng", 44.4}} << true << 33.3 << 44.4;
    QTest::newRow("short keys") << QJsonObject{{"homeLat", "30.1"}, {"homeLng", "47.2"}} << true << 30.1 << 47.2;
    // homeLat holds a usable 30.0, yet the row has no point: a long key that is present but
    // unreadable is not replaced by the short one.
    QTest::newRow("the long key wins while present") << QJsonObject{{"homeLatitude", "x"}, {"homeLat", 30.0}, {"homeLongitude", 47.0}} << false << 0.0 << 0.0;
    // The limits themselves are allowed; the next row is just past one of them.
    QTest::newRow("latitude 90, longitude -180") << QJsonObject{{"homeLatitude", 90}, {"homeLongitude", -180}} << true << 90.0 << -180.0;
    QTest::newRow("latitude 90.0001") << QJsonObject{{"homeLatitude", 90.0001}, {"homeLongitude", 10}} << false << 0.0 << 0.0;
    QTest::newRow("not a number") << QJsonObject{{"homeLatitude", "بيت"}, {"homeLongitude", 10}} << false << 0.0 << 0.0;
    QTest::newRow("empty text") << QJsonObject{{"homeLatitude", ""}, {"homeLongitude", 10}} << false << 0.0 << 0.0;
    // Some number parsers accept this word and the next row's as values, so the point also has to
    // be checked for being finite.
    QTest::newRow("NaN") << QJsonObject{{"homeLatitude", "NaN"}, {"homeLongitude", 10}} << false << 0.0 << 0.0;
    QTest::newRow("Infinity") << QJsonObject{{"homeLatitude", "Infinity"}, {"homeLongitude", 10}} << false << 0.0 << 0.0;
    QTest::newRow("missing longitude") << QJsonObject{{"homeLatitude", 30}} << false << 0.0 << 0.0;
}

void TestTransportMapsFees::points()
{
    QFETCH(QJsonObject, row);
    QFETCH(bool, valid);
    QFETCH(double, lat);
    QFETCH(double, lng);
    // The result is empty when either coordinate is missing, unreadable or out of range; half a
    // point is never given.
    const std::optional<TransportGeoPoint> p = TransportGeo::homePoint(row);
    QCOMPARE(p.has_value(), valid);
    if (valid) {
        QCOMPARE(p->latitude, lat);
        QCOMPARE(p->longitude, lng);
    }
    // The driver's page reads homes the same way.
    QCOMPARE(DriverHomePage::studentHomePoint(row).has_value(), valid);
}

// Covers the plain geometry under the maps: distance, the camera box and the projection. No widget
// and no backend take part.
void TestTransportMapsFees::distances()
{
    const TransportGeoPoint home{30.5, 47.8};
    // Metres north along a meridian: the latitude change for d metres on the sphere.
    auto north = [&](double metres) { return TransportGeoPoint{home.latitude + metres / TransportGeo::earthRadiusMeters * 180 / std::numbers::pi, home.longitude}; };
    // 100 m is about 0.0009 degrees of latitude. The tolerance is for rounding, as the distance
    // comes back through trigonometry.
    QVERIFY(std::abs(TransportGeo::distanceMeters(home, north(100)) - 100) < 1e-6);
    // Together with the next line this pins the limit for "near" between 100 m and 100.5 m. The
    // 1e-9 keeps rounding from failing a home at the limit itself.
    QVERIFY(TransportGeo::distanceMeters(home, north(100)) <= DriverHomePage::nearMeters + 1e-9);
    QVERIFY(TransportGeo::distanceMeters(home, north(100.5)) > DriverHomePage::nearMeters);
    QCOMPARE(TransportGeo::distanceMeters(home, home), 0.0);
    // The centre stays in the camera box.
    QCOMPARE(TransportGeo::clampToBox({50, 60}), (TransportGeoPoint{37.5, 49.2}));
    // Latitude and longitude are limited separately: a point too far to the south-west lands on
    // that corner of the box, as the one before lands on the north-east corner.
    QCOMPARE(TransportGeo::clampToBox({10, 20}), (TransportGeoPoint{29.0, 38.5}));
    QCOMPARE(TransportGeo::clampToBox({33, 44}), (TransportGeoPoint{33, 44}));
    // Web Mercator there and back.
    const TransportGeoPoint back = TransportGeo::unproject(TransportGeo::project({33.3, 44.4}, 15), 15);
    QVERIFY(std::abs(back.latitude - 33.3) < 1e-9 && std::abs(back.longitude - 44.4) < 1e-9);
    // At zoom 0 the world is one square of 256 pixels: longitude -180 is its left edge, and the
    // equator lies at half its height, 128.
    QCOMPARE(TransportGeo::project({0, -180}, 0), QPointF(0, 128));
}

// --- tiles ---

void TestTransportMapsFees::tileSource()
{
    TileServer server;
    QVERIFY(server.isListening());
    QTemporaryDir cache;
    // {s} stands in the path here, not in the host name, so the address stays on this machine
    // whatever is put in its place.
    const QString templ = QStringLiteral("http://127.0.0.1:%1/{s}/light_all/{z}/{x}/{y}.png").arg(server.serverPort());
    TransportTileSource::configure(templ, "tile-key", cache.path());
    // The reference and the spy below stay in use across later configure calls, which change this
    // one shared object.
    TransportTileSource &source = TransportTileSource::shared();
    QVERIFY(source.configured());
    // Zoom 12 has 4096 tiles each way, so column 2600 and row 1700 lie inside the world.
    const QString url = source.tileUrl(12, 2600, 1700);
    QVERIFY2(url.contains("/light_all/12/2600/1700.png"), qPrintable(url));
    QVERIFY2(url.contains("key=tile-key"), qPrintable(url));
    QVERIFY(!url.contains("{s}"));

    // Attached before the request, so the signal cannot be missed. It keeps counting over the
    // second configuration: one tile there, two in the end.
    QSignalSpy ready(&source, &TransportTileSource::tileReady);
    source.request(12, 2600, 1700);
    // request() gives nothing back; the tile shows up in cached() once it has arrived.
    QVERIFY(apptest::waitUntil([&] { return source.cached(12, 2600, 1700).has_value(); }));
    QCOMPARE(ready.size(), 1);
    QCOMPARE(source.cached(12, 2600, 1700)->size(), QSize(256, 256));
    QCOMPARE(server.paths.size(), 1);
    QVERIFY2(server.agents.value(0).contains(TransportTileSource::applicationId), qPrintable(server.agents.value(0)));
    QVERIFY(source.diskBytes() > 0);

    // A new run over the same cache folder reads the tile from disk, not from the server.
    TransportTileSource::configure(templ, "tile-key", cache.path());
    // Configuring again empties the tiles held in memory, so cached() finds nothing even though
    // the file is on disk, and the tile has to be requested once more.
    QVERIFY(!source.cached(12, 2600, 1700));
    source.request(12, 2600, 1700);
    QVERIFY(apptest::waitUntil([&] { return source.cached(12, 2600, 1700).has_value(); }));
    // A second tileReady with still one request on the server is the proof that the tile came from
    // the disk.
    QCOMPARE(ready.size(), 2);
    QCOMPARE(server.paths.size(), 1);
    // Tiles outside the world are never asked for.
    source.request(3, 8, 0);
    source.request(-1, 0, 0);
    // Leaves time for a mistaken request to reach the server before the count is compared.
    apptest::spin(200);
    QCOMPARE(server.paths.size(), 1);

    // A map over the server draws tiles and the attribution.
    {
        TransportMapView map(TransportGeo::defaultCentre, 12);
        map.resize(400, 300);
        map.show();
        QVERIFY(map.drawsTiles());
        QVERIFY(!map.visibleTiles().isEmpty());
        // Grabbing the widget makes it paint, and painting is what asks for the tiles. The wait is
        // for more than the one request the server has had so far.
        map.grab();
        QVERIFY(apptest::waitUntil([&] { return server.paths.size() > 1; }));
    }

    // Only https addresses, or plain http to this machine.
    QVERIFY(TransportTileSource::acceptableTemplate("https://{s}.tiles.example.net/light_all/{z}/{x}/{y}.png"));
    QVERIFY(TransportTileSource::acceptableTemplate("http://localhost:8080/{z}/{x}/{y}.png"));
    QVERIFY(!TransportTileSource::acceptableTemplate("http://tiles.example.net/{z}/{x}/{y}.png"));
    QVERIFY(!TransportTileSource::acceptableTemplate("file:///etc/{z}.png"));
    // An address that carries a user name and password is refused even over https.
    QVERIFY(!TransportTileSource::acceptableTemplate("https://user:pw@tiles.example.net/{z}/{x}/{y}.png"));
    // A refused template does not leave the earlier one in force: the source counts as not
    // configured, and tileUrl gives an empty text.
    TransportTileSource::configure("http://tiles.example.net/{z}/{x}/{y}.png", "k", cache.path());
    QVERIFY(!source.configured());
    QCOMPARE(source.tileUrl(1, 0, 0), QString());
    // The source is shared by the whole program; without this mapView, which expects the grid,
    // would find a tile server configured.
    TransportTileSource::configure({}, {});
}

// The map widget by itself, 600 x 400 with its middle at pixel 300,200; the pixel numbers below
// all follow from that size.
void TestTransportMapsFees::mapView()
{
    TransportMapView map(TransportGeo::defaultCentre, 14);
    map.resize(600, 400);
    map.show();
    QVERIFY(!map.drawsTiles());
    // Without a tile server the grid is drawn: the image holds more than the plain ground.
    const QImage image = map.grab().toImage();
    // Every seventh pixel each way is enough to tell a drawn grid from an empty ground: more than
    // two colours have to appear.
    QSet<QRgb> colours;
    for (int x = 0; x < image.width(); x += 7)
        for (int y = 0; y < image.height(); y += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 2);

    // Camera box and zoom limits.
    map.setCamera({45, 10}, 30);
    QCOMPARE(map.centre(), (TransportGeoPoint{37.5, 38.5}));
    QCOMPARE(map.zoom(), 18.0);
    map.setCamera({33, 44}, 2);
    QCOMPARE(map.zoom(), 6.0);
    // The upper limit can be given to the constructor, which applies it to the starting zoom too:
    // 25 becomes 19.
    TransportMapView driverMap(TransportGeo::defaultCentre, 25, TransportGeo::driverMaxZoom);
    QCOMPARE(driverMap.zoom(), 19.0);

    // Markers: centred, or the middle of the top edge on the point.
    map.setCamera({33, 44}, 15);
    auto *centred = new QWidget;
    centred->setFixedSize(56, 56);
    auto *below = new QWidget;
    below->setFixedSize(112, 66);
    map.addMarker(centred, {33, 44}, TransportMapView::Anchor::Centre);
    map.addMarker(below, {33, 44}, TransportMapView::Anchor::BelowPoint);
    // QRect's centre is a whole pixel rounded down: a marker 56 wide starting at 272 ends at 327,
    // and its centre comes out as 299. Adding 1 gives the true middle, 300, and likewise 200 for
    // the height.
    QCOMPARE(centred->geometry().center() + QPoint(1, 1), QPoint(300, 200));
    // 112 wide, so it starts 56 to the left of the point, with its top edge on it.
    QCOMPARE(below->pos(), QPoint(300 - 56, 200));
    QCOMPARE(map.markers().size(), 2);

    // A tap reports its point; a drag moves the camera and reports nothing.
    QSignalSpy taps(&map, &TransportMapView::tapped);
    // Right of and above the middle, so the point reported must lie east and north of the camera's
    // centre.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(450, 100));
    QCOMPARE(taps.size(), 1);
    const auto tapped = taps.first().first().value<TransportGeoPoint>();
    const TransportGeoPoint expected = map.pointAt(QPointF(450, 100));
    QVERIFY(std::abs(tapped.latitude - expected.latitude) < 1e-9 && std::abs(tapped.longitude - expected.longitude) < 1e-9);
    QVERIFY(tapped.latitude > 33 && tapped.longitude > 44);
    const TransportGeoPoint before = map.centre();
    // The pointer goes 80 pixels right and 60 down. The ground follows it, so the centre moves
    // west and north: a smaller longitude and a greater latitude.
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&map, QPoint(340, 230));
    QTest::mouseMove(&map, QPoint(380, 260));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(380, 260));
    // Still the one tap from before: letting go after a drag does not count as another.
    QCOMPARE(taps.size(), 1);
    QVERIFY(map.centre().longitude < before.longitude && map.centre().latitude > before.latitude);

    // Fitting two points keeps both inside the margins; one point is centred at zoom 15.
    map.fitPoints({{30.50, 47.78}, {30.56, 47.86}}, 70);
    for (const TransportGeoPoint &p : {TransportGeoPoint{30.50, 47.78}, TransportGeoPoint{30.56, 47.86}}) {
        const QPointF px = map.pixelOf(p);
        QVERIFY2(px.x() >= 69 && px.x() <= 531 && px.y() >= 69 && px.y() <= 331, qPrintable(QString("%1,%2").arg(px.x()).arg(px.y())));
    }
    // A single point has no extent to work a zoom out from, so the fixed zoom of 15 is used.
    map.fitPoints({{30.7, 47.5}}, 70);
    QCOMPARE(map.centre(), (TransportGeoPoint{30.7, 47.5}));
    QCOMPARE(map.zoom(), 15.0);

    // A fit asked before the map has its size waits for it.
    TransportMapView later(TransportGeo::defaultCentre, 12.5);
    // Lets the map be as small as the test asks, whatever minimum height it sets itself.
    later.setMinimumHeight(0);
    later.resize(100, 100);
    later.show();
    // Two margins of 70 do not fit into 100 pixels, so there is no room for the points yet. The
    // unchanged zoom of 12.5 shows that the fit is still waiting.
    later.fitPoints({{30.50, 47.78}, {30.56, 47.86}}, 70);
    QCOMPARE(later.zoom(), 12.5);
    later.resize(600, 400);
    // The resize alone has to bring the waiting fit about; fitPoints is not called again.
    QVERIFY(apptest::waitUntil([&] { return later.zoom() != 12.5; }));
    QVERIFY(later.pixelOf({30.50, 47.78}).x() >= 69);

    // Nothing is drawn in a space under 24 x 24.
    TransportMapView tiny(TransportGeo::defaultCentre, 12);
    tiny.setMinimumHeight(0);
    tiny.resize(20, 20);
    QImage blank(20, 20, QImage::Format_ARGB32);
    // Starts fully transparent, so any drawing by the map would show as a changed pixel.
    blank.fill(Qt::transparent);
    QPainter painter(&blank);
    // With empty flags neither the window background nor child widgets are rendered, and what
    // could mark the image is the map's own painting.
    tiny.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    painter.end();
    QCOMPARE(blank.pixel(10, 10), qRgba(0, 0, 0, 0));
}

// The heading given to the car marker and the one it keeps. A whole turn is taken off, so 450
// becomes 90, but a negative value is not wrapped round: -30 becomes 0, not 330.
void TestTransportMapsFees::carHeading_data()
{
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("shown");
    QTest::newRow("plain") << 90.0 << 90.0;
    QTest::newRow("beyond a turn") << 450.0 << 90.0;
    QTest::newRow("negative") << -30.0 << 0.0;
    // NaN and infinity have no direction and would spoil the rotation, so both turn into 0.
    QTest::newRow("not finite") << double(NAN) << 0.0;
    QTest::newRow("infinite") << double(INFINITY) << 0.0;
}

void TestTransportMapsFees::carHeading()
{
    QFETCH(double, heading);
    QFETCH(double, shown);
    QCOMPARE(TransportCarMarker(heading, true).heading(), shown);
    // A heading from a stored row: text that is a number is used, other text and a missing value
    // give 0.
    QCOMPARE(TransportCarMarker::headingOf(QJsonValue("عشرة")), 0.0);
    QCOMPARE(TransportCarMarker::headingOf(QJsonValue("45.5")), 45.5);
    QCOMPARE(TransportCarMarker::headingOf(QJsonValue()), 0.0);
}

// --- the administrator's contractor links ---

void TestTransportMapsFees::schoolLinksPage()
{
    World &w = world();
    // Three records with a gap each: one has schoolId and no schoolIds, one has no contractorId,
    // and one lists a school that does not exist.
    const QString onlySchool = "mf-link-one-" + w.s, byDocId = "mf-link-doc-" + w.s, ghost = "mf-link-ghost-" + w.s;
    AccessHarness::seed("transport_contractors", onlySchool, {{"contractorId", onlySchool}, {"fullName", "متعهد مدرسة واحدة"}, {"schoolId", w.schoolA}});
    AccessHarness::seed("transport_contractors", byDocId, {{"fullName", "متعهد بلا معرف"}, {"schoolIds", QJsonArray{w.schoolB}}});
    AccessHarness::seed("transport_contractors", ghost,
                        {{"contractorId", ghost}, {"fullName", "متعهد بمدرسة محذوفة"}, {"schoolIds", QJsonArray{"mf-gone-" + w.s}}, {"schoolId", w.schoolA}});

    // The record's choice: its schoolIds, then its schoolId, each once; ids of unknown schools stay.
    QCOMPARE(ContractorSchoolLinksPage::initialChoice({{"schoolId", "a"}}), QStringList{"a"});
    QCOMPARE(ContractorSchoolLinksPage::initialChoice({{"schoolIds", QJsonArray{"b", "a"}}, {"schoolId", "a"}}), (QStringList{"b", "a"}));
    // schoolIds counts only as a list; text in its place is passed over, and an empty schoolId
    // adds nothing.
    QCOMPARE(ContractorSchoolLinksPage::initialChoice({{"schoolIds", "a"}, {"schoolId", ""}}), QStringList{});
    QCOMPARE(ContractorSchoolLinksPage::contractorIdOf({{"_documentId", "doc"}}), QString("doc"));
    QCOMPARE(ContractorSchoolLinksPage::contractorIdOf({{"_documentId", "doc"}, {"contractorId", "c"}}), QString("c"));
    // The list of names goes before the single name and is joined with the Arabic comma; the
    // single name is used when there is no list.
    QCOMPARE(ContractorSchoolLinksPage::schoolNamesOf({{"schoolNames", QJsonArray{"أ", "ب"}}, {"schoolName", "ج"}}), QString("أ، ب"));
    QCOMPARE(ContractorSchoolLinksPage::schoolNamesOf({{"schoolName", "ج"}}), QString("ج"));

    signIn(w.admin);
    // The administrator reaches it from the console's card.
    {
        auto *home = new SystemAdminHomePage(SeftaHomeContext{{{"role", "superAdmin"}}, []() -> QCoro::Task<> { co_return; }});
        TestNavigator homeNav(home);
        // Index 1 is the second card of the console.
        home->actionCards().at(1)->activate();
        QVERIFY(apptest::waitUntil([&] { return homeNav.top() && homeNav.top()->objectName() == "ContractorSchoolLinksPage"; }));
    }
    auto *page = new ContractorSchoolLinksPage;
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->lineTitles().contains("متعهد بلا معرف"); }));
    // Looks the record up again on every call, so a later check sees the row as the page holds it
    // then. An unknown id gives an empty object.
    auto record = [&](const QString &id) {
        for (const QJsonObject &r : page->contractors())
            if (r.value("_documentId").toString() == id)
                return r;
        return QJsonObject();
    };
    // Gives a null pointer until the dialog is open, which is what the waits below look for before
    // they touch a box.
    auto box = [&](const QString &school) { return inModal<QCheckBox>(nav.navigator, "school_" + school); };

    // Only schoolId: that school ticked. Cancelling sends nothing whatever was ticked.
    page->link(record(onlySchool));
    QVERIFY(apptest::waitUntil([&] { return box(w.schoolA) != nullptr; }));
    QVERIFY(box(w.schoolA)->isChecked());
    QVERIFY(!box(w.schoolB)->isChecked());
    box(w.schoolB)->setChecked(true);
    inModal<QPushButton>(nav.navigator, "cancel")->click();
    // Leaves time for a mistaken save to arrive. The record was seeded without schoolIds, so the
    // missing key proves that nothing was written.
    apptest::spin(300);
    QVERIFY(!AccessHarness::dataOf("transport_contractors/" + onlySchool).contains("schoolIds"));

    // Unticking everything sends nothing and says so.
    page->link(record(onlySchool));
    QVERIFY(apptest::waitUntil([&] { return box(w.schoolA) != nullptr; }));
    box(w.schoolA)->setChecked(false);
    inModal<QPushButton>(nav.navigator, "save")->click();
    QVERIFY(apptest::waitUntil([&] { return said(page, ContractorSchoolLinksPage::chooseOne); }));
    QVERIFY(!AccessHarness::dataOf("transport_contractors/" + onlySchool).contains("schoolIds"));

    // Adding a school: sent in the order the ids entered the choice, and the list shows the record as it now is.
    page->link(record(onlySchool));
    QVERIFY(apptest::waitUntil([&] { return box(w.schoolB) != nullptr; }));
    // School A is already in the choice through schoolId, so B comes second. Arrays compare in
    // order, and [B, A] would not pass.
    box(w.schoolB)->setChecked(true);
    inModal<QPushButton>(nav.navigator, "save")->click();
    QVERIFY(apptest::waitUntil([&] {
        return AccessHarness::dataOf("transport_contractors/" + onlySchool).value("schoolIds").toArray() == QJsonArray{w.schoolA, w.schoolB};
    }));
    // The seeded record had no schoolNames; two names in the page's row show that it took over the
    // saved state.
    QVERIFY(apptest::waitUntil([&] { return record(onlySchool).value("schoolNames").toArray().size() == 2; }));

    // A record without contractorId is linked under its document id.
    page->link(record(byDocId));
    QVERIFY(apptest::waitUntil([&] { return box(w.schoolA) != nullptr; }));
    QVERIFY(box(w.schoolB)->isChecked());
    // The same rule the other way round: this record starts with B, so ticking A gives [B, A].
    box(w.schoolA)->setChecked(true);
    inModal<QPushButton>(nav.navigator, "save")->click();
    QVERIFY(apptest::waitUntil([&] {
        return AccessHarness::dataOf("transport_contractors/" + byDocId).value("schoolIds").toArray() == QJsonArray{w.schoolB, w.schoolA};
    }));

    // An id of a school that is gone stays in the choice and is sent again; the server refuses it and the page says so.
    page->link(record(ghost));
    QVERIFY(apptest::waitUntil([&] { return box(w.schoolA) != nullptr; }));
    // School A is ticked through schoolId, so the choice holds the vanished id and A.
    QVERIFY(box(w.schoolA)->isChecked());
    inModal<QPushButton>(nav.navigator, "save")->click();
    QVERIFY(apptest::waitUntil([&] { return said(page, ContractorSchoolLinksPage::saveFailed); }));
    // The refusal covers the whole choice: A was not added either, and the stored list is the one
    // seeded.
    QCOMPARE(AccessHarness::dataOf("transport_contractors/" + ghost).value("schoolIds").toArray(), QJsonArray{"mf-gone-" + w.s});

    // A contractor on this page sees only its own record and cannot link.
    signIn(w.contractor);
    auto *own = new ContractorSchoolLinksPage;
    TestNavigator ownNav(own);
    QVERIFY(apptest::waitUntil([&] { return !own->lineTitles().isEmpty(); }));
    QCOMPARE(own->lineTitles(), QStringList{"متعهد الخرائط"});
    // The dialog does open for a contractor; the refusal comes from the server when saving, and
    // the page reports it.
    own->link(own->contractors().first());
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(ownNav.navigator, "save") != nullptr; }));
    inModal<QPushButton>(ownNav.navigator, "save")->click();
    QVERIFY(apptest::waitUntil([&] { return said(own, ContractorSchoolLinksPage::saveFailed); }));
}

// --- fees ---

void TestTransportMapsFees::feeText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << QJsonValue(1250000) << "1,250,000 د.ع";
    // Rounded before the thousands are parted: 999.5 becomes 1000 and is written "1,000".
    QTest::newRow("half rounds away from zero") << QJsonValue(999.5) << "1,000 د.ع";
    QTest::newRow("text") << QJsonValue("500000") << "500,000 د.ع";
    QTest::newRow("zero") << QJsonValue(0) << "غير محددة";
    QTest::newRow("missing") << QJsonValue() << "غير محددة";
    QTest::newRow("text that is no number") << QJsonValue("كثير") << "غير محددة";
    // A list is not searched for a number, although it holds 5.
    QTest::newRow("a list") << QJsonValue(QJsonArray{5}) << "غير محددة";
}

void TestTransportMapsFees::feeText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(TransportFeeService::money(value), text);
}

// What may be typed as a fee. An empty optional means refused, which is not the same as zero, an
// amount that can be stored.
void TestTransportMapsFees::amounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<double>>("amount");
    QTest::newRow("plain") << "500000" << std::optional<double>(500000);
    // Commas and blanks are dropped before reading, so " 1,250 000 " is 1250000.
    QTest::newRow("commas and spaces between groups") << " 1,250 000 " << std::optional<double>(1250000);
    QTest::newRow("decimal") << "1250.5" << std::optional<double>(1250.5);
    QTest::newRow("zero") << "0" << std::optional<double>(0);
    QTest::newRow("negative") << "-5" << std::optional<double>();
    // Only the digits 0 to 9 are read; feesPages types this same text into the dialog and expects
    // the message.
    QTest::newRow("Arabic-Indic digits") << "٥٠٠٠٠٠" << std::optional<double>();
    QTest::newRow("empty") << "" << std::optional<double>();
    QTest::newRow("words") << "خمسون" << std::optional<double>();
    // Refused although common number parsers read it as 100000.
    QTest::newRow("exponent") << "1e5" << std::optional<double>();
    QTest::newRow("two points") << "1.2.3" << std::optional<double>();
}

void TestTransportMapsFees::amounts()
{
    QFETCH(QString, typed);
    QFETCH(std::optional<double>, amount);
    QCOMPARE(TransportFeeService::parseAmount(typed), amount);
}

// Grouping without a backend: bySection for one grade, then byGrade over all the rows.
void TestTransportMapsFees::feeGroups()
{
    // riding is a JSON value, not a bool, so that a row can hold the text "true", which does not
    // count as riding.
    auto a = [](const QString &name, const QString &grade, const QString &section, const QJsonValue &riding = true) {
        return QJsonObject{{"studentName", name}, {"gradeName", grade}, {"sectionName", section}, {"transportEnabled", riding}};
    };
    // Sections in plain text order, the sectionless group among them by its letters; names within a section.
    const QList<QJsonObject> rows{a("زيد", "الأول", "ب"), a("أحمد", "الأول", "ب"), a("سعد", "الأول", ""), a("علي", "الأول", "أ"),
                                  a("مخفي", "الأول", "أ", "true"), a("ليس راكبًا", "الأول", "أ", false), a("ثان", "الثاني", "أ")};
    // Four of the seven rows remain. Out go the text "true", the false and the student of the
    // other grade.
    const auto groups = TransportFeeService::bySection(rows, "الأول");
    QStringList seen;
    for (const auto &g : groups) {
        QStringList names;
        for (const QJsonObject &r : g.second)
            names << r.value("studentName").toString();
        seen << g.first + ":" + names.join(",");
    }
    // "بدون شعبة" begins with the letter of section "ب", so plain text order puts it right after
    // that section. Within "ب" the names are sorted, although the rows came the other way round.
    QCOMPARE(seen, (QStringList{"أ:علي", "ب:أحمد,زيد", "بدون شعبة:سعد"}));
    // The grades page: only riders, the empty grade under "صف غير محدد".
    const auto grades = TransportFeeService::byGrade(rows + QList<QJsonObject>{a("بلا صف", " ", "")});
    QStringList names;
    for (const auto &g : grades)
        names << g.first + ":" + QString::number(g.second.size());
    // Checked by content, so the order of the grades is left open. The 4 are the same four riders
    // as above.
    QVERIFY(names.contains("الأول:4"));
    QVERIFY(names.contains("الثاني:1"));
    QVERIFY(names.contains("صف غير محدد:1"));
    // The grade may stand under either of two keys and is trimmed.
    QCOMPARE(TransportFeeService::gradeOf({{"grade", " الثالث "}}), QString("الثالث"));
    // An empty sectionName gives way to section, unlike the home coordinates, where a long key
    // that is present is kept even when it cannot be read.
    QCOMPARE(TransportFeeService::sectionOf({{"sectionName", ""}, {"section", "ج"}}), QString("ج"));
}

// Follows one path through three pages, schools to grades to one grade's students, then the
// dialog, and last the same steps from another school's account. It changes the stored fees of
// student1 and student2.
void TestTransportMapsFees::feesPages()
{
    World &w = world();
    signIn(w.accountsA);
    QVERIFY(SeftaRoutes::isRegistered(SeftaOwnerRoutes::transportFees.name()));
    // The second school has no name, so its card has to fall back on the word "مدرسة".
    const QList<QJsonObject> schools{{{"_documentId", w.schoolA}, {"name", "ثانوية الخرائط"}}, {{"_documentId", w.schoolB}}};
    // Created through the route, so the registration, the argument type and the page behind them
    // are tested together.
    auto *page = SeftaRoutes::create(SeftaOwnerRoutes::transportFees, SeftaPaymentScheduleArgs{schools});
    TestNavigator nav(page);
    auto *feesPage = qobject_cast<TransportFeesPage *>(page);
    QVERIFY(feesPage);
    QCOMPARE(feesPage->cardTitles(), (QStringList{"ثانوية الخرائط", "مدرسة"}));
    feesPage->openSchool(0);
    // The next page is read from the navigator once it is on top; each cast also checks its type.
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<TransportStudentsFeesPage *>(nav.top()); }));
    auto *grades = qobject_cast<TransportStudentsFeesPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return !grades->grades().isEmpty(); }));
    // Riders only; the empty grade is listed under its own card.
    QCOMPARE(grades->grades().size(), 2);
    QVERIFY(grades->grades().contains("الأول"));
    QVERIFY(grades->grades().contains(TransportFeeService::noGrade));

    grades->openGrade("الأول");
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<TransportGradeStudentsFeesPage *>(nav.top()); }));
    auto *grade = qobject_cast<TransportGradeStudentsFeesPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return grade->cardLines().size() == 2; }));
    QCOMPARE(grade->headings(), (QStringList{"الشعبة أ", "الشعبة ب"}));
    // The numbering starts again in each section, which is why both lines begin with 1. student1
    // has no stored fee yet.
    QCOMPARE(grade->cardLines(), (QStringList{"1. باسم — أجور النقل: 250,000 د.ع", "1. علي — أجور النقل: غير محددة"}));

    // The dialog: a refused amount keeps it open and stores nothing.
    QVERIFY(grade->openStudent(w.student1));
    // Finds the dialog through the open modal on every call and gives a null pointer when none is
    // open. A pointer from an earlier dialog must not be used again once that one has closed.
    auto feeDialog = [&] { return nav.navigator.topModal() ? qobject_cast<TransportFeeEditDialog *>(nav.navigator.topModal()->content()) : nullptr; };
    auto *dialog = feeDialog();
    QVERIFY(dialog);
    // A fee that was never set leaves the field empty; it is not filled with a zero.
    QCOMPARE(dialog->amountField()->text(), QString());
    dialog->amountField()->setText("٥٠٠٠٠٠");
    dialog->save();
    QCOMPARE(dialog->messageText(), TransportFeeEditDialog::invalidAmount);
    QVERIFY(nav.navigator.topModal());
    dialog->amountField()->setText("-100");
    dialog->save();
    QCOMPARE(dialog->messageText(), TransportFeeEditDialog::invalidAmount);
    // student1 was seeded without this key, so its absence shows that neither refused amount was
    // sent.
    QVERIFY(!AccessHarness::dataOf("transport_assignments/" + w.student1).contains("ostrelTransportFee"));
    // Commas and spaces are dropped; the dialog closes and the list updates itself through its stream.
    dialog->amountField()->setText("1,250 000");
    dialog->save();
    // The modal going away is the sign that the save went through; after a refused one it stays
    // open.
    QVERIFY(apptest::waitUntil([&] { return !nav.navigator.topModal(); }));
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student1).value("ostrelTransportFee").toDouble(), 1250000.0);
    // Index 1 is the student of section "ب". The longer wait is for the change to come back
    // through the stream, since the page is not told to reload.
    QVERIFY(apptest::waitUntil([&] { return grade->cardLines().value(1) == "1. علي — أجور النقل: 1,250,000 د.ع"; }, 15000));

    // Zero is stored; the list shows "غير محددة" for it.
    QVERIFY(grade->openStudent(w.student2));
    dialog = feeDialog();
    QVERIFY(dialog);
    // The field shows the plain number, without the commas that the list puts in.
    QCOMPARE(dialog->amountField()->text(), QString("250000"));
    dialog->amountField()->setText("0");
    dialog->save();
    QVERIFY(apptest::waitUntil([&] { return !nav.navigator.topModal(); }));
    // Compared as a JSON value: a missing key would not equal 0, so this tells a stored zero from
    // no fee at all.
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student2).value("ostrelTransportFee"), QJsonValue(0));
    QVERIFY(apptest::waitUntil([&] { return grade->cardLines().value(0) == "1. باسم — أجور النقل: غير محددة"; }, 15000));

    // The sectionless grade: one group without a heading.
    nav.navigator.pop();
    grades->openGrade(TransportFeeService::noGrade);
    // The type alone would not do, since the earlier page has the same one; the second condition
    // makes sure a new page is on top.
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<TransportGradeStudentsFeesPage *>(nav.top()) && nav.top() != grade; }));
    auto *sectionless = qobject_cast<TransportGradeStudentsFeesPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return sectionless->cardLines().size() == 1; }));
    QVERIFY(sectionless->headings().isEmpty());

    // Another school's accounts department: the server shows it none of these students; and its save is refused.
    signIn(w.accountsB);
    auto *foreign = new TransportStudentsFeesPage(w.schoolA, "ثانوية الخرائط");
    TestNavigator foreignNav(foreign);
    QVERIFY(apptest::waitUntil([&] { return foreign->stateText() == TransportStudentsFeesPage::noSubscribers; }));
    // Made without a navigator or modal, so the test owns it and deletes it below.
    auto *foreignDialog = new TransportFeeEditDialog(w.student1, "علي", QJsonValue());
    foreignDialog->amountField()->setText("5");
    foreignDialog->save();
    // The start of the message is compared, so it may go on with the server's own words.
    QVERIFY(apptest::waitUntil([&] { return foreignDialog->messageText().startsWith(TransportFeeEditDialog::saveFailed); }));
    // After a failure the dialog is ready for another try: no longer saving, with the typed amount
    // still in its field.
    QVERIFY(!foreignDialog->saving());
    QCOMPARE(foreignDialog->amountField()->text(), QString("5"));
    delete foreignDialog;
    // The amount saved earlier in this test is still there, so the refused 5 never reached the
    // record.
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student1).value("ostrelTransportFee").toDouble(), 1250000.0);
}

// --- the contractor's tracking map ---

void TestTransportMapsFees::trackingPage()
{
    World &w = world();
    // The heading is a text that is no number; the car has to appear on the map all the same.
    AccessHarness::seed("transport_locations", w.driver1,
                        {{"driverId", w.driver1}, {"latitude", 30.51}, {"longitude", 47.78}, {"heading", "no"}, {"isActive", true},
                         {"updatedAt", nowIso(5)}, {"tripType", "to_school"}});
    // Older than two minutes: not fresh.
    AccessHarness::seed("transport_locations", w.driver2,
                        {{"driverId", w.driver2}, {"latitude", 30.52}, {"longitude", 47.79}, {"isActive", true}, {"updatedAt", nowIso(600)}});
    signIn(w.contractor);
    // The contractor reaches the map from the home's fourth tile.
    auto *home = new ContractorHomePage(SeftaHomeContext{w.contractorProfile, []() -> QCoro::Task<> { co_return; }});
    TestNavigator homeNav(home);
    // Waits for all five tiles, because the test then takes one by its place.
    QVERIFY(apptest::waitUntil([&] { return home->tiles().size() == 5; }));
    home->tiles()[3]->tap();
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<ContractorDriverTrackingPage *>(homeNav.top()); }));
    auto *page = qobject_cast<ContractorDriverTrackingPage *>(homeNav.top());
    QVERIFY(apptest::waitUntil([&] { return page->polling(); }, 15000));
    QCOMPARE(page->selectedDriverId(), w.driver1);
    // Fresh positions out of all drivers: the second driver's is ten minutes old and does not
    // count.
    QCOMPARE(page->badgeText(), QString("موقع حديث: 1 / 2"));
    QVERIFY(page->showAll());
    // With all drivers shown, only one with a fresh position has a marker.
    QCOMPARE(page->markerNames(), QStringList{"سائق أول"});
    QCOMPARE(page->schools(), QStringList{w.schoolA});

    // One driver: the card, the car and the students' homes.
    page->chooseDriver(w.driver1);
    QVERIFY(!page->showAll());
    QVERIFY(apptest::waitUntil([&] { return !page->students().isEmpty(); }));
    // The marker list mixes the car and the homes, which are named after the students; both have
    // to be there.
    QVERIFY(apptest::waitUntil([&] { return page->markerNames().contains("car") && page->markerNames().contains("علي"); }));
    // The driver without a fresh position: the map centres on the first student home at zoom 14.5.
    const QString rider = "mf-st-rider-" + w.s;
    // Gives the second driver a passenger with a home, as there was none to centre on. This
    // rider's transport record has no grade, so he would join the group without a grade that
    // feesPages expects to hold one student; that test has run by now.
    AccessHarness::seed("students", rider, {{"schoolId", w.schoolA}, {"fullName", "راكب"}, {"gradeName", "الثالث"}});
    AccessHarness::seed("transport_assignments", rider,
                        {{"studentId", rider}, {"schoolId", w.schoolA}, {"contractorId", w.contractorId}, {"driverId", w.driver2},
                         {"studentName", "راكب"}, {"transportEnabled", true}, {"homeLatitude", 30.52}, {"homeLongitude", 47.79}});
    page->chooseDriver(w.driver2);
    // Compared with a tolerance, and waited for, because the students have to load before the map
    // can move.
    QVERIFY(apptest::waitUntil([&] { return std::abs(page->map()->zoom() - 14.5) < 1e-9; }, 15000));
    QCOMPARE(page->map()->centre(), (TransportGeoPoint{30.52, 47.79}));
    QVERIFY(page->findChild<QLabel *>("noFreshNotice"));

    // Another contractor's locations are refused by the server: the error line, the earlier rows kept.
    const TransportRows before = page->locations();
    // A contractor unknown to these drivers. Only the session changes; the page is still the first
    // contractor's.
    const HarnessUser stranger = AccessHarness::makeUser({{"role", "contractor"}, {"contractorId", "mf-other-" + w.s}});
    signIn(stranger);
    page->refreshLocations();
    QVERIFY(apptest::waitUntil([&] { return page->errorText() == ContractorDriverTrackingPage::refreshFailed; }));
    QCOMPARE(page->locations(), before);
    // Gives the open page its own session back, since it stays in the navigator until the test
    // ends.
    signIn(w.contractor);

    QCOMPARE(ContractorDriverTrackingPage::tripLabel("return"), QString("رحلة العودة"));
    QCOMPARE(ContractorDriverTrackingPage::tripLabel("to_school"), QString("رحلة الذهاب"));
    // A trip type that is empty gets the general label for a shared position.
    QCOMPARE(ContractorDriverTrackingPage::tripLabel(""), QString("مشاركة موقع"));
    // A time that cannot be read is shown as it stands; a missing one is called unknown.
    QCOMPARE(ContractorDriverTrackingPage::lastUpdate({{"updatedAt", "not a time"}}), QString("not a time"));
    QCOMPARE(ContractorDriverTrackingPage::lastUpdate({}), QString("غير معروف"));
    // Built in local time, handed over as UTC and expected back in local time, so the check holds
    // in every time zone.
    const QDateTime t(QDate(2024, 3, 7), QTime(8, 5, 9), Qt::LocalTime);
    QCOMPARE(ContractorDriverTrackingPage::lastUpdate({{"updatedAt", t.toUTC().toString(Qt::ISODate)}}), QString("2024/03/07 08:05:09"));
    // A stale or inactive row gives no point; out-of-range coordinates neither.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    QVERIFY(ContractorDriverTrackingPage::pointFrom({{"isActive", true}, {"updatedAt", nowIso(1)}, {"latitude", "30.5"}, {"longitude", 47.7}}, now));
    QVERIFY(!ContractorDriverTrackingPage::pointFrom({{"isActive", false}, {"updatedAt", nowIso(1)}, {"latitude", 30.5}, {"longitude", 47.7}}, now));
    // 121 seconds is one past the two minutes for which a position counts as fresh.
    QVERIFY(!ContractorDriverTrackingPage::pointFrom({{"isActive", true}, {"updatedAt", nowIso(121)}, {"latitude", 30.5}, {"longitude", 47.7}}, now));
    QVERIFY(!ContractorDriverTrackingPage::pointFrom({{"isActive", true}, {"updatedAt", nowIso(1)}, {"latitude", 91}, {"longitude", 47.7}}, now));
}

// --- the student's map and home ---

void TestTransportMapsFees::studentMapAndHome()
{
    World &w = world();
    signIn(w.student1User);
    auto *page = new StudentTransportPage({{"studentId", w.student1}, {"schoolId", w.schoolA}, {"fullName", "علي"}});
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->loading(); }));
    QVERIFY(page->homePoint().has_value());
    // The home seeded in initTestCase.
    QCOMPARE(*page->homePoint(), (TransportGeoPoint{30.52, 47.79}));

    // Leaving the picker with nothing chosen saves nothing and says nothing.
    page->chooseHomeLocation(std::optional<TransportGeoPoint>());
    apptest::spin(300);
    QVERIFY(!said(page, "تم حفظ موقع المنزل."));
    // A chosen point is saved, the page reloads and says so.
    page->chooseHomeLocation(std::optional<TransportGeoPoint>(TransportGeoPoint{30.55, 47.81}));
    QVERIFY(apptest::waitUntil([&] { return said(page, "تم حفظ موقع المنزل."); }));
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student1).value("homeLatitude").toDouble(), 30.55);
    QCOMPARE(*page->homePoint(), (TransportGeoPoint{30.55, 47.81}));

    // Through the picker page: confirming without touching the map returns the saved home.
    page->chooseHomeLocation();
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<StudentHomeLocationPicker *>(nav.top()); }));
    auto *picker = qobject_cast<StudentHomeLocationPicker *>(nav.top());
    // The picker starts on the saved home, so confirming at once must not move it.
    QCOMPARE(picker->selected(), (TransportGeoPoint{30.55, 47.81}));
    picker->findChild<QPushButton *>("confirm")->click();
    QVERIFY(apptest::waitUntil([&] { return nav.top() == page; }));
    // The same text has to come a second time, once per save. Messages shown and messages still
    // waiting are added up, because the bar may not have come to the last one yet.
    QVERIFY(apptest::waitUntil([&] { return SeftaMessageBar::of(page)->history().count("تم حفظ موقع المنزل.") +
                                                SeftaMessageBar::of(page)->pending().count("تم حفظ موقع المنزل.") == 2; }));

    // Another student's home is refused by the server with its message.
    auto *other = new StudentTransportPage({{"studentId", w.student2}, {"schoolId", w.schoolA}});
    TestNavigator otherNav(other);
    QVERIFY(apptest::waitUntil([&] { return !other->loading(); }));
    other->chooseHomeLocation(std::optional<TransportGeoPoint>(TransportGeoPoint{30.6, 47.6}));
    QVERIFY(apptest::waitUntil([&] {
        const QStringList h = SeftaMessageBar::of(other)->history() + SeftaMessageBar::of(other)->pending();
        // The fixed beginning is followed by the server's own message, which is left open here.
        return std::any_of(h.begin(), h.end(), [](const QString &t) { return t.startsWith("تعذر حفظ موقع المنزل: "); });
    }));
    // student2 never had a home, so the missing key shows that the refused point was not stored.
    QVERIFY(!AccessHarness::dataOf("transport_assignments/" + w.student2).contains("homeLatitude"));
}

// The picker with a location source steered by the test: four ways to get no position, then one
// that succeeds and closes the page.
void TestTransportMapsFees::homePicker()
{
    auto source = std::make_unique<SeftaManualLocationSource>();
    // Ownership moves to the shared instance in the next line. The plain pointer stays usable
    // until setInstance(nullptr) at the end of the test.
    SeftaManualLocationSource *gps = source.get();
    SeftaLocationSource::setInstance(std::move(source));
    std::optional<TransportGeoPoint> chosen;
    auto make = [&] {
        auto *p = new StudentHomeLocationPicker(TransportGeo::defaultCentre);
        // Writes into the test's variable, so chosen tells whether the picker has answered yet.
        p->onChosen = [&](TransportGeoPoint point) { chosen = point; };
        return p;
    };
    auto *picker = make();
    TestNavigator nav(picker);
    QCOMPARE(picker->map()->zoom(), 17.0);
    // A tap moves the pin.
    QSignalSpy taps(picker->map(), &TransportMapView::tapped);
    QTest::mouseClick(picker->map(), Qt::LeftButton, {}, picker->map()->rect().center() + QPoint(40, -30));
    QCOMPARE(taps.size(), 1);
    // The pointer was 40 pixels right of and 30 above the middle, so the selected point can no
    // longer be the starting one.
    QVERIFY(!(picker->selected() == TransportGeo::defaultCentre));
    // Still one marker: the pin was moved, not joined by a second.
    QCOMPARE(picker->map()->markers().size(), 1);

    // One state of the device: whether the location service is on, the permission held now, the
    // one held after asking, the position it would give, if any, and the message expected.
    struct Case
    {
        bool enabled;
        SeftaLocationPermission granted, afterRequest;
        std::optional<SeftaPosition> fix;
        QString message;
    };
    // Each case but the last has a position ready, so the message can come from nothing but the
    // earlier obstacle. In the third the permission would be granted if asked for, and the picker
    // still refuses: a permanent denial ends the attempt.
    const QList<Case> cases{
        {false, SeftaLocationPermission::WhileInUse, SeftaLocationPermission::WhileInUse, SeftaPosition{33, 44}, StudentHomeLocationPicker::gpsOff},
        {true, SeftaLocationPermission::Denied, SeftaLocationPermission::Denied, SeftaPosition{33, 44}, StudentHomeLocationPicker::permissionNeeded},
        {true, SeftaLocationPermission::DeniedForever, SeftaLocationPermission::WhileInUse, SeftaPosition{33, 44}, StudentHomeLocationPicker::permissionNeeded},
        {true, SeftaLocationPermission::WhileInUse, SeftaLocationPermission::WhileInUse, std::nullopt, StudentHomeLocationPicker::tooSlow},
    };
    for (const Case &c : cases) {
        gps->enabled = c.enabled;
        gps->granted = c.granted;
        gps->afterRequest = c.afterRequest;
        gps->fix = c.fix;
        picker->selectCurrentLocation();
        QVERIFY2(apptest::waitUntil([&] { return said(picker, c.message); }), qPrintable(c.message));
        // The attempt has to end before the next case starts, or the next press would meet one
        // still running.
        QVERIFY(apptest::waitUntil([&] { return !picker->locating(); }));
        QVERIFY(!chosen);
    }
    // Denied once, granted when asked: the fix closes the picker with it.
    gps->enabled = true;
    gps->granted = SeftaLocationPermission::Denied;
    gps->afterRequest = SeftaLocationPermission::WhileInUse;
    gps->fix = SeftaPosition{30.53, 47.8};
    // Taken just before the press, since the cases above may have asked already; the check is for
    // one more question.
    const int asked = gps->permissionRequests;
    picker->selectCurrentLocation();
    QVERIFY(apptest::waitUntil([&] { return chosen.has_value(); }));
    QCOMPARE(*chosen, (TransportGeoPoint{30.53, 47.8}));
    QCOMPARE(gps->permissionRequests, asked + 1);
    // Closed: a second press and a confirmation answer nothing more.
    chosen.reset();
    // The picker has given its answer, and neither of these may give another. chosen was emptied
    // so that a second one would show.
    picker->confirm();
    picker->selectCurrentLocation();
    apptest::spin(100);
    QVERIFY(!chosen);
    // Takes the test's source away again; gps must not be used after this.
    SeftaLocationSource::setInstance(nullptr);
}

// --- the driver's map ---

void TestTransportMapsFees::driverMapAndDirections()
{
    World &w = world();
    signIn(w.driver);
    auto source = std::make_unique<SeftaManualLocationSource>();
    SeftaManualLocationSource *gps = source.get();
    gps->fix = SeftaPosition{30.52, 47.79, 5, 0, 90};
    SeftaLocationSource::setInstance(std::move(source));
    auto *page = new DriverHomePage(SeftaHomeContext{w.driverProfile, []() -> QCoro::Task<> { co_return; }});
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->roster().isEmpty(); }, 15000));
    QVERIFY(page->driverMap());
    // No position yet: the default centre at 12.5, nobody near.
    QCOMPARE(page->driverMap()->centre(), TransportGeo::defaultCentre);
    QCOMPARE(page->driverMap()->zoom(), 12.5);
    // The row as the page loaded it. Its home is the one studentMapAndHome saved last, so the test
    // reads it from here and does not repeat the seeded numbers.
    QJsonObject home1;
    for (const QJsonObject &r : page->roster())
        if (r.value("studentId").toString() == w.student1)
            home1 = r;
    QVERIFY(!home1.isEmpty());
    QVERIFY(!page->isStudentNear(home1));
    // With no position of the bus there is no distance, as opposed to a distance of zero.
    QVERIFY(!page->distanceToStudentHome(home1));

    // A position 0 m from the home: near; the camera does not follow, the recentre button moves it.
    page->startOutboundTrip();
    // Sharing begins with the trip and brings the first position; both are needed before the move
    // below can count.
    QVERIFY(apptest::waitUntil([&] { return page->location()->sharing() && page->location()->position(); }, 15000));
    const TransportGeoPoint home = *DriverHomePage::studentHomePoint(home1);
    gps->move(SeftaPosition{home.latitude, home.longitude, 5, 0, 0});
    QVERIFY(apptest::waitUntil([&] { return page->isStudentNear(home1); }));
    QCOMPARE(page->driverMap()->zoom(), 12.5);
    page->recentreMap();
    // Recentring also brings the map closer, from 12.5 to 16.
    QCOMPARE(page->driverMap()->zoom(), 16.0);

    // Directions: the links in their order; without an app on the machine, the message.
    const auto links = DriverHomePage::navigationLinks({33.3, 44.4});
    QCOMPARE(links.size(), 2);
    // The coordinates are written latitude first in both links, with a comma between them.
    QCOMPARE(links[0].second.toString(), QString("google.navigation:q=33.3,44.4&mode=d"));
    QCOMPARE(links[1].second.toString(), QString("waze://?ll=33.3,44.4&navigate=yes"));
    QList<QUrl> opened;
    // Refuses every link, the web address too, so nothing is left but the message.
    SeftaUrlOpener::setInstance(std::make_unique<NavigationOpener>(&opened, false));
    page->navigateToStudent(home1);
    QVERIFY(apptest::waitUntil([&] { return said(page, DriverHomePage::noMapsApp); }));
    // A home that cannot be read is reported before any link is tried, with a message of its own.
    page->navigateToStudent(QJsonObject{{"studentId", "x"}, {"homeLatitude", "none"}});
    QVERIFY(apptest::waitUntil([&] { return said(page, DriverHomePage::noHome); }));
    // A desktop without a maps program but with a browser: the web map's directions from the bus to the home.
    SeftaUrlOpener::setInstance(std::make_unique<SeftaDesktopOpenerLog>(&opened));
    page->navigateToStudent(home1);
    QVERIFY(apptest::waitUntil([&] { return opened.size() == 1; }));
    // Takes the link out of the list, so the later wait for one entry starts from an empty list
    // again.
    const QUrl web = opened.takeFirst();
    QCOMPARE(web.scheme(), QString("https"));
    QCOMPARE(web.host(), QString("www.openstreetmap.org"));
    // The bus was moved onto the home, so start and end of the route are the same point. Twelve
    // significant digits is how the link writes its numbers.
    const QString here = QString::number(home.latitude, 'g', 12) + "," + QString::number(home.longitude, 'g', 12);
    QCOMPARE(QUrlQuery(web).queryItemValue("route"), here + ";" + here);
    QCOMPARE(web, DriverHomePage::webDirectionsLink(home, home));
    QVERIFY(!said(page, DriverHomePage::mapsOpenFailed));
    // Without a position the start is left for the site to ask.
    QCOMPARE(QUrlQuery(DriverHomePage::webDirectionsLink(std::nullopt, {33.3, 44.4})).queryItemValue("route"), QString(";33.3,44.4"));
    SeftaUrlOpener::setInstance(std::make_unique<NavigationOpener>(&opened, true));
    // The second argument picks the link by its place: 1 is the second one.
    page->navigateToStudent(home1, 1);
    QVERIFY(apptest::waitUntil([&] { return opened.size() == 1; }));
    QVERIFY(opened.first().toString().startsWith("waze://?ll="));
    // The desktop's own opener offers neither link.
    QVERIFY(!SeftaDesktopUrlOpener().canOpen(links[0].second));
    SeftaUrlOpener::setInstance(nullptr);

    // The driver's own photos of the students: kept in a folder of this computer, one file a student.
    QTemporaryDir photoRoot;
    // Sends all photo files to a temporary folder, so the test leaves the user's own folder alone.
    DriverStudentPhotos::setRootForTests(photoRoot.path());
    // Letters, digits, "-" and "_" of ASCII stay; everything else (Arabic letters, blanks, "/") becomes "_".
    QCOMPARE(DriverStudentPhotos::safeId(QStringLiteral("طالب 1/ب")), QStringLiteral("_____1__"));
    QCOMPARE(DriverStudentPhotos::safeId("ab-C_9.x"), QString("ab-C_9_x"));
    const QString sid = home1.value("studentId").toString();
    QCOMPARE(page->imageOptions(sid), (QStringList{"الاتجاه إلى منزل الطالب", "إضافة صورة الطالب"}));
    // A file from an earlier visit is on disk but not known: the sheet offers adding; a pick replaces it.
    const QString earlier = DriverStudentPhotos::save(sid, QByteArray("old"), 1000);
    // Another student's file in the same folder, to show later that deleting stays with one
    // student.
    const QString otherStudent = DriverStudentPhotos::save("another-student", QByteArray("x"), 1000);
    // Deliberately not square, so the check for equal sides below proves that the cropper did its
    // work.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QByteArray photoBytes;
    QBuffer photoBuffer(&photoBytes);
    photoBuffer.open(QIODevice::WriteOnly);
    photo.save(&photoBuffer, "PNG");
    // Answers at once with this picture in place of a file dialog.
    ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{photoBytes, "child.png"}));
    // The crop dialog opens some time after the picture is chosen, so it is waited for by its name
    // before its button is pressed.
    const auto confirmCropper = [&] {
        QVERIFY(apptest::waitUntil([&] {
            return nav.navigator.topModal() && nav.navigator.topModal()->content()->objectName() == QLatin1String("imageCropper");
        }));
        nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm")->click();
    };
    // The index counts in the list from imageOptions: 1 is adding or changing the photo, 2 the
    // preview.
    page->showImageOptions(home1, 1);
    confirmCropper();
    QVERIFY(apptest::waitUntil([&] { return said(page, DriverStudentPhotos::savedMessage); }));
    QVERIFY(page->localPhoto(sid).has_value());
    QVERIFY(!QFile::exists(earlier));
    QCOMPARE(DriverStudentPhotos::filesOf(sid).size(), 1);
    // With a photo known to the page the second choice changes its wording and two more appear.
    QCOMPARE(page->imageOptions(sid), (QStringList{"الاتجاه إلى منزل الطالب", "تغيير صورة الطالب", "معاينة الصورة", "حذف الصورة"}));
    // The preview shows the saved square, zoomable to 4 times.
    page->showImageOptions(home1, 2);
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() && nav.navigator.topModal()->content()->findChild<ArchivePageView *>("studentPhoto"); }));
    auto *preview = nav.navigator.topModal()->content()->findChild<ArchivePageView *>("studentPhoto");
    QVERIFY(preview->hasImage());
    QCOMPARE(preview->image().width(), preview->image().height());
    preview->setZoom(10);
    // A zoom asked for beyond the limit is held at 4, not refused.
    QCOMPARE(preview->zoom(), 4.0);
    SEFTA_VERIFY_LAYOUT(nav.navigator.topModal()->content());
    nav.navigator.topModal()->content()->findChild<QPushButton *>("cancel")->click();
    // Deleting asks; "إلغاء" keeps the photo, "حذف" removes the student's files and no one else's.
    apptest::await(page->deleteStudentImage(home1, false));
    QVERIFY(page->localPhoto(sid).has_value());
    apptest::await(page->deleteStudentImage(home1, true));
    QVERIFY(!page->localPhoto(sid).has_value());
    QVERIFY(DriverStudentPhotos::filesOf(sid).isEmpty());
    QVERIFY(QFile::exists(otherStudent));
    // Cancelling the picker changes nothing and says nothing.
    ImagePicker::setInstance(std::make_unique<FixedImagePicker>(std::nullopt));
    // Counts messages whatever their text, both shown and waiting, so an unexpected one cannot
    // slip by.
    const auto shownCount = [&] { return SeftaMessageBar::of(page)->history().size() + SeftaMessageBar::of(page)->pending().size(); };
    const auto messagesBefore = shownCount();
    apptest::await(page->pickStudentImage(home1));
    QCOMPARE(shownCount(), messagesBefore);
    ImagePicker::setInstance(nullptr);
    // Ends the use of the temporary folder, which is deleted when this test returns.
    DriverStudentPhotos::setRootForTests(std::nullopt);

    // The location access sheet: the main button for each state, and what it does.
    using LP = SeftaLocationPermission;
    // The service is looked at first: switched off, it decides the button even though the
    // permission is there. After that the permission chooses among the other three.
    QCOMPARE(DriverHomePage::locationAccessAction(false, LP::WhileInUse), QString("تفعيل GPS"));
    QCOMPARE(DriverHomePage::locationAccessAction(true, LP::DeniedForever), QString("فتح إعدادات صلاحية الموقع"));
    QCOMPARE(DriverHomePage::locationAccessAction(true, LP::Always), QString("تأكيد وتشغيل الموقع للرحلة"));
    QCOMPARE(DriverHomePage::locationAccessAction(true, LP::Denied), QString("السماح بالموقع"));
    // Shown with the outbound leg running and sharing on: both rows good, the confirmation says sharing is on.
    page->showLocationAccess();
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
    QWidget *sheet = nav.navigator.topModal()->content();
    QCOMPARE(sheet->findChild<QWidget *>("serviceRow")->findChild<QLabel *>("state")->text(), QString("خدمة الموقع مفعّلة"));
    QCOMPARE(sheet->findChild<QWidget *>("accessRow")->findChild<QLabel *>("state")->text(), QString("الوصول للموقع مسموح"));
    QCOMPARE(sheet->findChild<QPushButton *>("confirm")->text(), QString("تأكيد وتشغيل الموقع للرحلة"));
    SEFTA_VERIFY_LAYOUT(sheet);
    sheet->findChild<QPushButton *>("confirm")->click();
    QVERIFY(apptest::waitUntil([&] { return said(page, DriverHomePage::sharingOnText); }));
    // "إغلاق" does nothing.
    const int requestsBefore = gps->permissionRequests;
    page->showLocationAccess();
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
    nav.navigator.topModal()->content()->findChild<QPushButton *>("cancel")->click();
    QTest::qWait(100);
    QCOMPARE(gps->permissionRequests, requestsBefore);
    // Both counters are still zero, so the first confirmation opened no settings either.
    QCOMPARE(gps->locationSettingsOpened + gps->appSettingsOpened, 0);
    // Service off: the location settings open and nothing starts; denied for good: the program's settings.
    gps->enabled = false;
    // With true the sheet counts as confirmed without being shown, and the call can be awaited to
    // its end.
    apptest::await(page->showLocationAccess(true));
    QCOMPARE(gps->locationSettingsOpened, 1);
    gps->enabled = true;
    gps->granted = LP::DeniedForever;
    apptest::await(page->showLocationAccess(true));
    QCOMPARE(gps->appSettingsOpened, 1);
    // Denied: asked for; still refused, the sharing's own message says so.
    gps->granted = LP::Denied;
    gps->afterRequest = LP::Denied;
    apptest::await(page->showLocationAccess(true));
    // One question in all since the base was taken: the two visits to the settings before this one
    // asked for nothing.
    QCOMPARE(gps->permissionRequests, requestsBefore + 1);
    QVERIFY(apptest::waitUntil([&] { return said(page, DriverLocationSharing::permissionNeeded); }));
    gps->granted = LP::WhileInUse;
    // Ends the trip, and the wait lets the sharing stop while its source still exists; the next
    // step takes the source away.
    page->cancelCurrentTrip(true);
    QVERIFY(apptest::waitUntil([&] { return !page->location()->sharing(); }, 15000));
    SeftaLocationSource::setInstance(nullptr);
}

// Puts the pages into a layout host one at a time, checks their layout and takes a picture. Those
// that load rows are waited for first, as an empty page would hide the faults that long lines
// bring.
void TestTransportMapsFees::layouts()
{
    World &w = world();
    signIn(w.admin);
    {
        SeftaLayoutHost host(new ContractorSchoolLinksPage);
        auto *page = static_cast<ContractorSchoolLinksPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return !page->lineTitles().isEmpty(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "school-links");
    }
    signIn(w.accountsA);
    {
        // Takes its schools as an argument, so there is nothing to wait for.
        SeftaLayoutHost host(new TransportFeesPage({{{"_documentId", w.schoolA}, {"name", "ثانوية الخرائط"}}}));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "fees-schools");
    }
    {
        // Opened directly on one grade of school A, which has riders from initTestCase.
        SeftaLayoutHost host(new TransportGradeStudentsFeesPage(w.schoolA, "الأول"));
        auto *page = static_cast<TransportGradeStudentsFeesPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return !page->cardLines().isEmpty(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "fees-grade");
    }
    signIn(w.contractor);
    {
        SeftaLayoutHost host(new ContractorDriverTrackingPage(w.contractorId, w.schoolA, {w.schoolA}));
        auto *page = static_cast<ContractorDriverTrackingPage *>(host.page());
        // Waits for the drivers, not for a marker: by this time the positions seeded in
        // trackingPage may be too old to be drawn.
        QVERIFY(apptest::waitUntil([&] { return page->driversLoaded(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "tracking");
    }
    {
        // No rows are loaded here; the picker needs nothing but its starting point.
        SeftaLayoutHost host(new StudentHomeLocationPicker(TransportGeo::defaultCentre));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "home-picker");
    }
}

QTEST_MAIN(TestTransportMapsFees)
#include "test_transport_maps_fees.moc"
