#pragma once

#include "core/sefta_export.h"
#include "services/tuition/student_payments_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The student's read-only view of their tuition account ("المدفوعات والقسط"): the fee after discount, what is paid
// and what remains, the standing payment reminder while money is owed, the school's due dates and the timeline of
// payments with the deleted ones struck through. Opened from the student home, from a tapped payment push and from a
// reminder's details. The refresh button loads everything again; a failed load says so in its place.
class SEFTA_APP_EXPORT StudentPaymentsPage : public QWidget
{
    Q_OBJECT
public:
    // Where the page reads from; by default the student's own records through the document layer.
    struct Sources {
        std::function<QCoro::Task<QJsonObject>(QString)> student;
        std::function<QCoro::Task<QList<SeftaStudentPayments::Entry>>(QString)> timeline;
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString)> reminder;
        std::function<QCoro::Task<QList<QDateTime>>()> dueDates;
    };
    explicit StudentPaymentsPage(const QJsonObject &profile, QWidget *parent = nullptr);
    StudentPaymentsPage(const QJsonObject &profile, Sources sources, QWidget *parent = nullptr);

    QString studentId() const { return m_studentId; }
    // Loads the student, the timeline, the reminder and the due dates again.
    void refresh();
    bool isLoading() const { return m_pending > 0; }

    // What the page shows, for tests and screenshots.
    QString accountState() const;                 // "loading", "error: …" or "ready"
    QStringList tileTexts() const;                // "label: value" of the three tiles, the struck value after " / "
    QString tileColour() const;                   // "green" or "amber" of the remaining tile
    QString discountLine() const;
    QString noticeText() const;                   // empty when none
    QStringList dueDateLines() const;
    QString timelineState() const;                // "loading", "error: …", "empty" or "ready"
    QStringList timelineLines() const;            // "amount | date | deleted details"
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *dueDatesToggle() const { return m_datesToggle; }

private:
    QCoro::Task<> loadAccount(int generation);
    QCoro::Task<> loadTimeline(int generation);
    QCoro::Task<> loadReminder(int generation);
    QCoro::Task<> loadDueDates(int generation);
    void showAccount();
    void showTimeline();

    QJsonObject m_profile;
    QString m_studentId;
    Sources m_sources;
    int m_generation = 0;
    int m_pending = 0;

    QString m_accountState = QStringLiteral("loading");
    QJsonObject m_student;
    QString m_timelineState = QStringLiteral("loading");
    QList<SeftaStudentPayments::Entry> m_entries;
    std::optional<QJsonObject> m_reminder;
    QList<QDateTime> m_dueDates;

    QToolButton *m_refresh = nullptr;
    QToolButton *m_datesToggle = nullptr;
    QVBoxLayout *m_accountColumn = nullptr;
    QVBoxLayout *m_timelineColumn = nullptr;
    QWidget *m_accountArea = nullptr;
    QWidget *m_timelineArea = nullptr;
    QStringList m_tileTexts;
    QString m_tileColour;
    QString m_discountLine;
    QString m_notice;
    QStringList m_dueLines;
    QStringList m_timelineLines;
    bool m_datesOpen = false;
};
