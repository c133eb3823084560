#pragma once

#include "core/sefta_export.h"
#include "pages/attendance/general_register_state.h"
#include "services/attendance/attendance_pdf.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class SeftaModal;
class SeftaStaleNotice;
class SeftaStateView;

// The manager's general absence register "سجل الغياب العام" over the schools the manager may see: the day's
// statuses per school, grade and section choice (a recorded day opens with its stored statuses), the pasted-note
// review, the save with its pushes, the register summary, the day's absent list, the absence alerts and the PDF
// centre.
class SEFTA_APP_EXPORT ManagerGeneralAttendancePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString savedText = QStringLiteral("تم حفظ حضور اليوم بالكامل");
    static inline const QString saveErrorPrefix = QStringLiteral("حدث خطأ أثناء الحفظ: ");
    static inline const QString staleText = QStringLiteral("تغيّر سجل الغياب منذ فتحه، أعد التحميل");
    static inline const QString liveText = QStringLiteral("تم تحديث السجل بتعديل من مستخدم آخر");

    explicit ManagerGeneralAttendancePage(QStringList schoolIds, QWidget *parent = nullptr);

    GeneralRegisterState &state() { return m_state; }
    bool isPdfBusy() const { return m_pdfBusy; }
    bool isAlertsLoading() const { return m_alertsLoading; }

    // The steps the screen's controls run, for the screen and for tests.
    QCoro::Task<> loadSchools();
    QCoro::Task<> chooseDate(QDate date);
    QCoro::Task<> chooseSchool(QString schoolId);
    QCoro::Task<> chooseGrade(QString gradeName);
    void chooseSection(const QString &key);
    void setStatus(const QString &studentId, const QString &status);
    void markAllPresent();
    // Runs the note review and applies its answer.
    QCoro::Task<> reviewNote();
    QCoro::Task<> save();
    // Reads the school's students and the day again (the stale notice's reload); the page's own changes stay where
    // nobody else changed the student's day meanwhile.
    QCoro::Task<> reload();
    SeftaStaleNotice *staleNotice() const { return m_stale; }
    // The push task of the last save (tests wait for it).
    QCoro::Task<> lastPushes();

    QCoro::Task<> showAbsentStudentsOnly();
    QCoro::Task<> exportAbsentStudentsPdf(AttendanceAbsentGroups groups);
    QCoro::Task<> showAbsenceAlerts();
    QCoro::Task<> showPdfCenter();
    QCoro::Task<> exportSelectedPdf(AttendanceReportOptions options);

    // The summary tab.
    QCoro::Task<> chooseSummarySchool(QString schoolId);
    void chooseSummaryGrade(const QString &gradeName);
    QList<QJsonObject> summaryRows() const;

    QTabWidget *tabs() const { return m_tabs; }

private:
    void buildDailyTab(QWidget *tab);
    void buildSummaryTab(QWidget *tab);
    void fillSchoolCombo(QComboBox *combo, const QString &chosen);
    void renderSelectors();
    void renderList();
    // Follows the day's daily records of the chosen school: a change by someone else is shown at once when the page
    // holds no change of its own, else the stale notice says so.
    void followDay();
    void judgeLive();
    void renderSummary();
    void updateBusyButtons();
    void show(const QString &text);
    QString schoolNameOf(const QString &id) const;

    GeneralRegisterState m_state;
    QList<QJsonObject> m_schools;
    bool m_pdfBusy = false;
    bool m_alertsLoading = false;
    QString m_search;
    std::shared_ptr<bool> m_pushesRunning = std::make_shared<bool>(false);

    QTabWidget *m_tabs = nullptr;
    QToolButton *m_alertsButton = nullptr;
    QToolButton *m_pdfButton = nullptr;
    QDateEdit *m_date = nullptr;
    QComboBox *m_school = nullptr;
    QComboBox *m_grade = nullptr;
    QComboBox *m_section = nullptr;
    SeftaStateView *m_listState = nullptr;
    QWidget *m_listTools = nullptr;
    QPushButton *m_notes = nullptr;
    QLineEdit *m_searchField = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_save = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    StreamSubscription m_daySub;
    QHash<QString, QString> m_live;  // the day's stored words by student, as the live records have them
    bool m_liveSeen = false;

    QString m_summarySchool, m_summaryGrade;
    QList<QJsonObject> m_summaryStudents;
    QList<QJsonObject> m_summaryRecords;
    bool m_summaryLoaded = false;
    QString m_summaryError;
    QComboBox *m_summarySchoolCombo = nullptr;
    QComboBox *m_summaryGradeCombo = nullptr;
    SeftaStateView *m_summaryState = nullptr;
    QVBoxLayout *m_summaryRows = nullptr;
    StreamSubscription m_summarySub;
};
