// The driver's home on a day of 60 students, signed in as the driver against the real rules and procedures, the page
// shown at 1280x720 with a position source driven by hand:
//  1. opening the page: the time until the 60 cards are shown and the longest stall of the UI thread meanwhile;
//  2. marking students during the outbound trip ("وصلت للطالب", then "ركب الطالب", 20 students): per mark, the time
//     until the student's card shows the stored mark with its buttons enabled again, and the longest stall;
//  3. a search typed while the trip runs: the time until the list shows the match, and the longest stall.
// While each runs, a 5 ms timer on the event loop measures the longest gap the UI thread saw (goal: none over 50 ms).
// The figure before a change of the page comes from running the former build's bench beside this build's.
// Usage: bench_driver_day [students]

#include "access_harness.h"
#include "app_test_support.h"
#include "pages/transport/driver_home_page.h"
#include "widgets/transport/transport_kit.h"
#include "platform/sefta_location.h"
#include "services/transport/driver_location_sharing.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "test_backend.h"
#include "../support/bench_measure.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace apptest;
using namespace sefta::test;

using bench::median;
using bench::msSince;
using bench::StallMeter;

namespace {

struct Timing
{
    double ms = 0;
    double stall = 0;
};

// Runs the step, then waits (the event loop turning) until `shown` holds; the time and the longest gap meanwhile.
Timing measure(const std::function<void()> &step, const std::function<bool()> &shown)
{
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    step();
    if (!waitUntil(shown, 60000))
        std::fprintf(stderr, "a step did not show its result within a minute\n");
    return {msSince(clock), stall.finish()};
}

// The enabled button of a student's card with this object name.
QPushButton *cardButton(DriverHomePage *page, const QString &studentId, const QString &name)
{
    for (TransportStudentCard *card : page->cards()) {
        if (card->property("studentId").toString() != studentId)
            continue;
        for (QPushButton *b : card->findChildren<QPushButton *>(name))
            if (b->isEnabled() && b->isVisible())
                return b;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SeftaTheme::apply(app);
    const int students = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    QTemporaryDir state;
    bool ownBackend = false;
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND")) {
        const int rc = QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"),
                                         {QStringLiteral("start"), state.path(), QStringLiteral(SEFTA_BACKEND_BINARY)});
        if (rc != 0)
            return 1;
        qputenv("SEFTA_TEST_BACKEND", QDir(state.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        ownBackend = true;
    }
    initSharedClient();
    const QString s = uniqueSuffix();
    const QString school = QStringLiteral("bench-drv-school-") + s;
    const QString contractorId = QStringLiteral("bench-drv-ctr-") + s;
    const QString driverId = QStringLiteral("bench-drv-") + s;
    AccessHarness::seed("schools", school, {{"name", "ثانوية النقل"}, {"transportEnabled", true}});
    const HarnessUser contractor = AccessHarness::makeUser({{"role", "contractor"}, {"contractorId", contractorId}, {"schoolIds", QJsonArray{school}}});
    AccessHarness::seed("transport_contractors", contractorId,
                        {{"contractorId", contractorId}, {"uid", contractor.uid}, {"fullName", "متعهد الخط"}, {"schoolId", school},
                         {"schoolIds", QJsonArray{school}}, {"isActive", true}});
    const QJsonObject profile{{"role", "driver"}, {"driverId", driverId}, {"contractorId", contractorId}, {"fullName", "أبو علي"},
                              {"schoolId", school}, {"schoolIds", QJsonArray{school}}};
    const HarnessUser driver = AccessHarness::makeUser(profile);
    AccessHarness::seed("transport_drivers", driverId,
                        {{"driverId", driverId}, {"uid", driver.uid}, {"contractorId", contractorId}, {"fullName", "أبو علي"}, {"schoolId", school},
                         {"schoolIds", QJsonArray{school}}, {"isActive", true}});
    QStringList ids;
    for (int i = 0; i < students; ++i) {
        const QString id = QStringLiteral("bench-drv-st-%1-").arg(i) + s;
        const QString name = QStringLiteral("طالب رقم ") + QString::number(i + 1);
        AccessHarness::seed("students", id, {{"schoolId", school}, {"fullName", name}, {"gradeName", "الأول"}, {"sectionName", "أ"}});
        AccessHarness::seed("transport_assignments", id,
                            {{"studentId", id}, {"schoolId", school}, {"contractorId", contractorId}, {"driverId", driverId},
                             {"driverName", "أبو علي"}, {"studentName", name}, {"gradeName", "الأول"}, {"sectionName", "أ"},
                             {"transportEnabled", true}});
        ids << id;
    }
    signIn(DbUser{driver.uid, QString(), driver.token});
    auto source = std::make_unique<SeftaManualLocationSource>();
    source->fix = SeftaPosition{33.31, 44.36, 5, 0, 90};
    SeftaLocationSource::setInstance(std::move(source));

    SeftaAppNavigator navigator;
    navigator.resize(1280, 720);
    navigator.show();
    DriverHomePage *page = nullptr;
    const Timing open = measure(
        [&] {
            page = new DriverHomePage(SeftaHomeContext{profile, []() -> QCoro::Task<> { co_return; }});
            navigator.push(page);
        },
        [&] { return page->cards().size() == students && page->button(QStringLiteral("startOutbound")); });
    await(page->startOutboundTrip());
    waitUntil([&] { return page->location()->sharing(); }, 30000);
    spin(300);

    QList<double> markMs;
    double markStall = 0;
    const int marked = std::min(20, students);
    for (int i = 0; i < marked; ++i) {
        const QString id = ids.at(i);
        const QJsonObject row{{"studentId", id}, {"studentName", QStringLiteral("طالب رقم ") + QString::number(i + 1)}};
        for (const char *event : {"arrived", "boarded"}) {
            const QString next = QLatin1String(event) == QLatin1String("arrived") ? QStringLiteral("boarded") : QString();
            const Timing t = measure([&] { page->setOutboundStudentEvent(row, QString::fromLatin1(event)); },
                                     [&] {
                                         if (page->studentBusy(id) || page->day().outboundOf(id) != QLatin1String(event))
                                             return false;
                                         return next.isEmpty() ? !cardButton(page, id, QStringLiteral("arrived")) && !cardButton(page, id, QStringLiteral("boarded"))
                                                               : cardButton(page, id, next) != nullptr;
                                     });
            markMs << t.ms;
            markStall = std::max(markStall, t.stall);
            spin(50);
        }
    }
    const Timing search = measure([&] { page->setSearch(QStringLiteral("رقم 17")); }, [&] { return page->cards().size() == 1; });
    const Timing clear = measure([&] { page->setSearch(QString()); }, [&] { return page->cards().size() == students; });

    std::printf("the driver's home, a day of %d students, signed in as the driver, shown at 1280x720\n", students);
    std::printf("  open until every card is shown     %8.1f ms   longest UI-thread gap %6.1f ms   goal <= 50 ms: %s\n", open.ms, open.stall,
                open.stall <= 50 ? "met" : "NOT met");
    std::printf("  a student's mark until it is shown %8.1f ms (median of %lld)   longest UI-thread gap %6.1f ms   goal <= 50 ms: %s\n",
                median(markMs), qlonglong(markMs.size()), markStall, markStall <= 50 ? "met" : "NOT met");
    std::printf("  a search until the match is shown  %8.1f ms   longest UI-thread gap %6.1f ms   goal <= 50 ms: %s\n", search.ms, search.stall,
                search.stall <= 50 ? "met" : "NOT met");
    std::printf("  the search cleared, every card back %7.1f ms   longest UI-thread gap %6.1f ms   goal <= 50 ms: %s\n", clear.ms, clear.stall,
                clear.stall <= 50 ? "met" : "NOT met");
    await(page->location()->stop());
    spin(200);
    if (ownBackend)
        QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), state.path()});
    return 0;
}
