#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_location.h"
#include "services/transport/driver_trip_day.h"
#include "services/transport/transport_map_tiles.h"
#include "services/transport/transport_services.h"
#include "shell/routes/home_routes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DriverLocationSharing;
class DriverStudentsModel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TransportBadge;
class TransportMapView;
class TransportStudentCard;
class TransportSummary;

// The home of a driver: the roster over all the driver's schools, the day's trips (outbound to school, return home)
// moved forward student by student, and the live position shared while a trip runs.
class SEFTA_APP_EXPORT DriverHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("النقل المدرسي - السائق");
    static inline const QString emptyRoster = QStringLiteral("لا يوجد طلاب مرتبطون بك حتى الآن.");
    static inline const QString noMatch = QStringLiteral("لا يوجد طلاب مطابقون للبحث");
    static inline const QString arriveRefused = QStringLiteral("حدد كل طالب: ركب أو غائب، وبعدها أكد الوصول إلى المدرسة.");
    static inline const QString endRefused = QStringLiteral("باقي طلاب راكبين. سجل نزولهم أولًا ثم أنهِ الرحلة.");
    static inline const QString noReturnStudents = QStringLiteral("لا يوجد طلاب لرحلة العودة اليوم.");

    explicit DriverHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    ~DriverHomePage() override;

    QString driverId() const;
    QString driverName() const;
    QString contractorId() const;
    QString schoolId() const;
    const TransportRows &roster() const { return m_rows; }
    const DriverTripDay &day() const { return m_day; }
    DriverLocationSharing *location() const { return m_location; }
    bool tripBusy() const { return m_tripBusy; }
    QString schoolNames() const { return m_schoolNames; }

    // Loads the roster, then the day.
    QCoro::Task<> reload();
    // Loads the day; a request while one runs is run once more after it, so the page never keeps an older state. A
    // caller that awaits it while a read is on its way waits for that read's own fresh turn, so an action that
    // reloads the day (starting a trip) ends with the state it made on the page.
    QCoro::Task<> loadTripState();

    void setSearch(const QString &text);
    void setStatusFilter(const QString &key);
    // The students' cards shown (none while the roster loads or failed), in the list's order.
    QList<TransportStudentCard *> cards() const;
    // The list the cards show: the roster under the search and the filter, with each student's state on the day.
    DriverStudentsModel *students() const { return m_students; }
    QStringList buttonTexts() const;
    QPushButton *button(const QString &objectName) const;
    QString phaseBadgeText() const;
    QString locationBadgeText() const;
    TransportSummary *summary() const { return m_summary; }

    // The trip actions. The rider choices are the sheet's answer (tests pass them; none opens the sheet).
    QCoro::Task<> startOutboundTrip();
    QCoro::Task<> arriveSchool();
    QCoro::Task<> prepareAndStartReturn(std::optional<QStringList> notBoardedIds = std::nullopt);
    QCoro::Task<> editReturnRiders(std::optional<QStringList> notBoardedIds = std::nullopt);
    QCoro::Task<> endReturnTrip();
    QCoro::Task<> cancelCurrentTrip(bool confirmed = false);
    QCoro::Task<> stopLocationSharing();
    QCoro::Task<> restartLocationSharing();

    // The per-student events.
    QCoro::Task<> setOutboundStudentEvent(QJsonObject row, QString event);
    QCoro::Task<> undoOutboundAbsent(QJsonObject row);
    QCoro::Task<> markDeliveredHome(QJsonObject row);
    bool studentBusy(const QString &studentId) const { return m_busyStudents.contains(studentId); }
    QSet<QString> sentPushKeys() const { return m_sentPushKeys; }

    QCoro::Task<> signOut();

    // The driver's own photos of the students, on this computer only. The sheet of a student card: directions, adding
    // or changing the photo, and with one saved in this opening of the page, its preview and deletion. `choice`
    // replaces the sheet's answer (tests).
    QCoro::Task<> showImageOptions(QJsonObject row, std::optional<int> choice = std::nullopt);
    // The entries the sheet offers for a student (what tests read).
    QStringList imageOptions(const QString &studentId) const;
    QCoro::Task<> pickStudentImage(QJsonObject row);
    void previewStudentImage(const QJsonObject &row);
    // `confirmed` replaces the question's answer (tests).
    QCoro::Task<> deleteStudentImage(QJsonObject row, std::optional<bool> confirmed = std::nullopt);
    std::optional<QString> localPhoto(const QString &studentId) const;

    // The location access sheet of the app bar: whether the location service is on and the program may use it, a
    // button that fixes what is missing (or confirms and starts sharing for the running leg) and "إغلاق". `answer`
    // replaces the driver's choice (tests: true for the main button, false for "إغلاق").
    QCoro::Task<> showLocationAccess(std::optional<bool> answer = std::nullopt);
    // The sheet's main button for the service state and the permission.
    static QString locationAccessAction(bool serviceOn, SeftaLocationPermission permission);
    static inline const QString sharingOnText = QStringLiteral("مشاركة الموقع مفعّلة للرحلة الحالية");
    static inline const QString accessReadyText = QStringLiteral("صلاحية الموقع جاهزة. تبدأ المشاركة عند بدء الرحلة.");

    // The map of the students' homes and the bus. A student is near when their home is at most 100 m away.
    static inline const QString noHome = QStringLiteral("هذا الطالب لم يحدد موقع المنزل بعد.");
    static inline const QString noMapsApp = QStringLiteral("لم يتم العثور على تطبيق خرائط مناسب.");
    static constexpr double nearMeters = 100;
    static std::optional<TransportGeoPoint> studentHomePoint(const QJsonObject &row);
    std::optional<double> distanceToStudentHome(const QJsonObject &row) const;
    bool isStudentNear(const QJsonObject &row) const;
    // The navigation apps' links to a home: label and link, in the order they are offered.
    static QList<QPair<QString, QUrl>> navigationLinks(TransportGeoPoint home);
    // Where no maps program is installed: the web map's driving directions from the bus (when its position is known)
    // to the home, opened in the browser.
    static QUrl webDirectionsLink(std::optional<TransportGeoPoint> from, TransportGeoPoint home);
    static inline const QString mapsOpenFailed = QStringLiteral("تعذر فتح تطبيق الخرائط.");
    // Directions to the student's home in an outside maps app; `choice` replaces the sheet's answer (tests).
    QCoro::Task<> navigateToStudent(QJsonObject row, std::optional<int> choice = std::nullopt);
    TransportMapView *driverMap() const { return m_map; }
    void recentreMap();

signals:
    // The day's reading has ended (with a fresh read for every request made while it ran).
    void tripStateSettled();

private:
    // Brings the page up to date: the part above the list is built again, the list's model is given the day, the
    // busy students and the near homes, and the cards it says changed are built again.
    void rebuild();
    void rebuildTop();
    void rebuildChips();
    // Every card again (the model's rows are other rows), or the list's note when it has none.
    void showCards();
    // The card of one row again, in its place.
    void replaceCard(int row);
    TransportStudentCard *makeCard(int row, QList<QPushButton *> &buttons);
    bool listShown() const { return m_rosterLoaded && m_rosterError.isEmpty(); }
    QSet<QString> nearStudents() const;
    void say(const QString &text);
    void sendStudentPushOnce(const QString &event, const QString &message, const QString &studentId);
    QWidget *studentControls(const QJsonObject &row, QList<QPushButton *> &buttons);
    QCoro::Task<std::optional<QStringList>> riderSheet(bool edit);
    void applyDay(const DriverTripDay &day);
    // Runs one trip action with the trip buttons disabled; a failure shows the prefix and the error.
    QCoro::Task<> runTripAction(QString failurePrefix, std::function<QCoro::Task<>()> work);
    // Whether a trip step may start: not while another runs, nor when the day refuses it (the refusal is said then).
    bool tripStepAllowed(bool allowed, const QString &refusal);
    // After a trip step on the server that ends the location sharing: the sharing stopped, the trip state read again
    // and, the page still there, the done line said.
    QCoro::Task<> endSharingStep(QString done);
    void markDay(QHash<QString, QString> &marks, const QString &studentId, const QString &status);

    SeftaHomeContext m_context;
    TransportRows m_rows;
    bool m_rosterLoaded = false;
    QString m_rosterError;
    QHash<QString, QString> m_studentSchools;
    QString m_schoolNames;
    DriverTripDay m_day;
    bool m_loadingTrip = false;
    bool m_tripReloadWanted = false;
    // Counts the day's local marks (markDay), so a reload whose read began before one is not applied over it.
    quint64 m_dayEdits = 0;
    bool m_tripBusy = false;
    QSet<QString> m_busyStudents;
    QSet<QString> m_sentPushKeys;
    QHash<QString, QString> m_localPhotos;   // student id -> the file saved in this opening of the page
    QString m_search;
    QString m_filter = QStringLiteral("all");
    DriverLocationSharing *m_location = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    DriverStudentsModel *m_students = nullptr;
    // Made once: the list's heading, search field and filter chips, and the column of cards.
    QWidget *m_listHead = nullptr;
    QLineEdit *m_searchField = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QList<QPushButton *> m_chipButtons;
    QWidget *m_cardsBox = nullptr;
    QVBoxLayout *m_cardsColumn = nullptr;
    QWidget *m_listNote = nullptr;
    QList<TransportStudentCard *> m_cards;
    QList<QList<QPushButton *>> m_cardButtons;   // each card's buttons, in the card's order
    QList<QPushButton *> m_buttons;              // the buttons above the list
    QString m_markersKey;                        // what the map's markers were last drawn for
    TransportBadge *m_phaseBadge = nullptr;
    TransportBadge *m_locationBadge = nullptr;
    TransportSummary *m_summary = nullptr;
    TransportMapView *m_map = nullptr;
    QWidget *m_mapBlock = nullptr;
    QWidget *driverMapBlock(const TransportRows &rows);
};
