/*
 * Ties each transport route key to a factory that turns the route's arguments into a page. The
 * factories are lambdas without captures: each takes the argument type of its route, hands the
 * fields its page needs to the constructor and returns the new page as a plain widget. No parent
 * is passed here, so ownership rests with whoever runs the factory. Registering builds no page,
 * since every construction sits inside a lambda body.
 */
#include "pages/transport/transport_routes.h"

#include "pages/transport/contractor_driver_students_page.h"
#include "pages/transport/contractor_drivers_page.h"
#include "pages/transport/contractor_followup_page.h"
#include "pages/transport/contractor_home_page.h"
#include "pages/transport/contractor_school_links_page.h"
#include "pages/transport/contractor_tracking_page.h"
#include "pages/transport/contractor_students_page.h"
#include "pages/transport/driver_home_page.h"
#include "pages/transport/manager_transport_page.h"
#include "pages/transport/home_location_picker.h"
#include "pages/transport/student_transport_page.h"
#include "pages/transport/transport_fees_pages.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/transport_routes.h"
#include "shell/routes/tuition_routes.h"

// The spelled-out QWidget * return type matters: without it each lambda would return a pointer to
// its own page class, and the factories would no longer share one return type.
void seftaRegisterTransportRoutes()
{
    // The two home pages take the whole context, while the factories below pick single fields out
    // of their arguments.
    SeftaRoutes::add(SeftaHomeRoutes::contractor, [](const SeftaHomeContext &c) -> QWidget * { return new ContractorHomePage(c); });
    SeftaRoutes::add(SeftaHomeRoutes::driver, [](const SeftaHomeContext &c) -> QWidget * { return new DriverHomePage(c); });
    SeftaRoutes::add(SeftaTransportRoutes::contractorDrivers, [](const TransportContractorArgs &a) -> QWidget * {
        return new ContractorDriversPage(a.contractorId, a.schoolId, a.schoolName);
    });
    // Takes the same argument type as the drivers route but reads no school name.
    SeftaRoutes::add(SeftaTransportRoutes::contractorStudents, [](const TransportContractorArgs &a) -> QWidget * {
        return new ContractorStudentsPage(a.contractorId, a.schoolId);
    });
    SeftaRoutes::add(SeftaStudentAppRoutes::transport, [](const SeftaStudentAppRoutes::ProfileArgs &a) -> QWidget * {
        return new StudentTransportPage(a.profile);
    });
    SeftaRoutes::add(SeftaTransportRoutes::managerTransport, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerTransportPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(SeftaTransportRoutes::managerDrivers, [](const SeftaSchoolArgs &a) -> QWidget * { return new ManagerDriversViewPage(a.schoolId); });
    // Reads absenceRegister and driverId from the shared contractor arguments and leaves the
    // school fields alone, so a caller must fill the fields that the chosen route reads.
    SeftaRoutes::add(SeftaTransportRoutes::contractorFollowup, [](const TransportContractorArgs &a) -> QWidget * {
        return new ContractorFollowupPage(a.contractorId, a.absenceRegister, a.driverId);
    });
    SeftaRoutes::add(SeftaTransportRoutes::managerContractors, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerContractorsPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(SeftaTransportRoutes::contractorDriverStudents, [](const TransportDriverArgs &a) -> QWidget * {
        return new ContractorDriverStudentsPage(a.contractorId, a.driverId, a.driverName);
    });
    // The parameter stays unnamed because the page needs nothing, but the factory still has to
    // accept it.
    SeftaRoutes::add(SeftaAdminRoutes::contractorSchoolLinks, [](const SeftaNoArgs &) -> QWidget * { return new ContractorSchoolLinksPage; });
    SeftaRoutes::add(SeftaTransportRoutes::contractorTracking, [](const TransportContractorArgs &a) -> QWidget * {
        return new ContractorDriverTrackingPage(a.contractorId, a.schoolId, a.linkedSchoolIds);
    });
    // The brace order is latitude first, then longitude.
    SeftaRoutes::add(SeftaTransportRoutes::homeLocationPicker, [](const TransportHomePickerArgs &a) -> QWidget * {
        return new StudentHomeLocationPicker(TransportGeoPoint{a.latitude, a.longitude});
    });
    SeftaRoutes::add(SeftaOwnerRoutes::transportFees, [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new TransportFeesPage(a.schools); });
    SeftaRoutes::add(SeftaTransportRoutes::feeGrades, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new TransportStudentsFeesPage(a.schoolId, a.schoolName);
    });
    // One level below the route above: the school id comes with a grade instead of the school's
    // name.
    SeftaRoutes::add(SeftaTransportRoutes::feeGradeStudents, [](const TransportFeeGradeArgs &a) -> QWidget * {
        return new TransportGradeStudentsFeesPage(a.schoolId, a.grade);
    });
}
