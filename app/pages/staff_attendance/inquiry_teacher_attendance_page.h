#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_attendance_pdf.h"
#include "services/staff_attendance/staff_teachers_service.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;
class InquiryTeacherAttendancePage;

// One teacher's card of the register for the selected day: name, status, times or missed lessons, and the actions.
class SEFTA_APP_EXPORT StaffTeacherCard : public QWidget
{
    Q_OBJECT
public:
    StaffTeacherCard(InquiryTeacherAttendancePage *page, const StaffTeacher &teacher,
                     const std::optional<SeftaTeacherAttendanceEntry> &entry, QWidget *parent = nullptr);

    const StaffTeacher &teacher() const { return m_teacher; }
    QString statusText() const;
    // The lines under the name (times, the lessons heading and the listed lessons), as shown.
    QStringList detailLines() const;
    QPushButton *button(const QString &objectName) const;
    QToolButton *pdfButton() const { return m_pdf; }

private:
    StaffTeacher m_teacher;
    QLabel *m_status = nullptr;
    QList<QLabel *> m_details;
    QToolButton *m_pdf = nullptr;
};

// The daily attendance register of one school's teachers, kept by reception (and embedded in the manager's teacher
// attendance page): for the selected day every teacher's card with arrival, leaving, absence (linked to the day's
// timetable lessons), leave and the wiping of the day's record; and the two PDF reports over a period.
class SEFTA_APP_EXPORT InquiryTeacherAttendancePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString titlePrefix = QStringLiteral("استعلامات - ");
    static inline const QString noTeachers = QStringLiteral("لا يوجد مدرسون في هذه المدرسة");
    static inline const QString teachersError = QStringLiteral("تعذر تحميل المدرسين: ");
    static inline const QString recordsError = QStringLiteral("تعذر تحميل السجل: ");
    static inline const QString saveError = QStringLiteral("تعذر حفظ العملية: ");
    static inline const QString absentError = QStringLiteral("تعذر تسجيل الغياب: ");
    static inline const QString teacherPdfError = QStringLiteral("تعذر إنشاء PDF المدرس: ");
    static inline const QString summaryPdfError = QStringLiteral("تعذر إنشاء ملخص المدرسين: ");
    static inline const QString summaryCaption = QStringLiteral("PDF ملخص جميع المدرسين");
    static inline const QString busyCaption = QStringLiteral("جاري إنشاء PDF...");

    // Where a finished PDF goes: by default the program's preview (SeftaPdfOutput::previewBytes).
    using PdfSink = std::function<QCoro::Task<bool>(QByteArray bytes, QString fileName, QString title)>;

    InquiryTeacherAttendancePage(QString schoolId, QString schoolName, bool embedded, QWidget *parent = nullptr);

    QString schoolId() const { return m_schoolId; }
    QString schoolName() const { return m_schoolName; }
    bool isEmbedded() const { return m_embedded; }
    QDate selectedDay() const { return m_day; }
    void setSelectedDay(const QDate &day);
    StaffReportPeriod period() const { return m_period; }
    void setPeriod(const StaffReportPeriod &period);
    bool isBusy() const { return m_busy; }
    void setPdfSink(PdfSink sink) { m_pdfSink = std::move(sink); }

    bool teachersLoaded() const { return m_teachersLoaded; }
    QList<StaffTeacher> teachers() const { return m_teachers; }
    // Every record of the live list (every day), as last delivered.
    QList<SeftaTeacherAttendanceEntry> entries() const { return m_entries; }
    bool hasRecords() const { return m_recordsArrived; }
    std::optional<SeftaTeacherAttendanceEntry> entryOf(const QString &teacherId) const;
    QList<StaffTeacherCard *> cards() const { return m_cards; }
    StaffTeacherCard *cardOf(const QString &teacherId) const;
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *dayButton() const { return m_dayButton; }
    QPushButton *periodButton() const { return m_periodButton; }
    QPushButton *summaryButton() const { return m_summaryButton; }
    QLabel *emptyLabel() const { return m_empty; }

    // The card actions for the selected day; each shows its own failure on the page.
    QCoro::Task<> checkIn(StaffTeacher teacher);
    QCoro::Task<> checkOut(StaffTeacher teacher);
    QCoro::Task<> markLeave(StaffTeacher teacher);
    QCoro::Task<> markAbsent(StaffTeacher teacher);
    QCoro::Task<> clearTeacherDay(StaffTeacher teacher);
    QCoro::Task<> printTeacher(StaffTeacher teacher);
    QCoro::Task<> printSummary();
    QCoro::Task<> pickDate();
    QCoro::Task<> pickReportRange();

    static QString dayText(const QDate &d) { return StaffAttendancePdf::date(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> loadTeachers();
    void follow();
    void showRecords(const QList<SeftaTeacherAttendanceEntry> &entries);
    void rebuildCards();
    void refreshHeader();
    QCoro::Task<> runSave(std::function<QCoro::Task<>()> action);
    void setBusy(bool busy);

    QString m_schoolId;
    QString m_schoolName;
    bool m_embedded = false;
    QDate m_day;
    StaffReportPeriod m_period;
    bool m_busy = false;
    bool m_teachersLoaded = false;
    bool m_recordsArrived = false;
    PdfSink m_pdfSink;
    QList<StaffTeacher> m_teachers;
    QList<SeftaTeacherAttendanceEntry> m_entries;
    QHash<QString, SeftaTeacherAttendanceEntry> m_dayEntries;
    StreamSubscription m_records;
    SeftaStateView *m_state = nullptr;
    QPushButton *m_dayButton = nullptr;
    QPushButton *m_periodButton = nullptr;
    QPushButton *m_summaryButton = nullptr;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_cardList = nullptr;
    QBoxLayout *m_pickers = nullptr;
    QList<StaffTeacherCard *> m_cards;
};
