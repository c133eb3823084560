#pragma once

#include "core/sefta_export.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/day_register_reports.h"
#include "shell/routes/tuition_routes.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaBusyButton;

// The accountant's day register of one school ("السجل اليومي"): received in cash and by card, refunded to students,
// already handed over and still to hand over on the chosen local day, with the day's movements, the hand-over of the
// open amount (after a confirmation, re-checked by the server) and the day and range reports. Read-only for founders.
class SEFTA_APP_EXPORT SeftaDailyAccountantPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("السجل اليومي");

    // Where the page reads and writes; by default the signed-in profile, the school's records, its settings
    // accountant, the server's hand-over, a confirmation dialog and the PDF preview.
    struct Sources {
        std::function<QCoro::Task<QJsonObject>()> profile;
        std::function<QCoro::Task<SeftaDayRegister::Records>(QString)> records;
        std::function<QCoro::Task<QString>(QString)> accountant;
        std::function<QCoro::Task<double>(QString, QDate, double, QString)> handOver;
        std::function<QCoro::Task<bool>(QWidget *, QString)> confirm;
        // Shows a finished report (bytes, file name, title).
        std::function<QCoro::Task<>(QByteArray, QString, QString)> preview;
        // Sends a finished report to the system print dialog (bytes, job name).
        std::function<QCoro::Task<>(QByteArray, QString)> print;
        // Asks for the report period; none when cancelled.
        std::function<QCoro::Task<std::optional<QPair<QDate, QDate>>>(QWidget *, QDate)> period;
        // Asks for a day; none when cancelled.
        std::function<QCoro::Task<std::optional<QDate>>(QWidget *, QDate)> day;
        // Builds the reports (school id for the template).
        std::function<QCoro::Task<QByteArray>(SeftaDayRegisterReports::Input, QString, bool)> report;
    };
    explicit SeftaDailyAccountantPage(const SeftaDailyAccountantArgs &args, QWidget *parent = nullptr);
    SeftaDailyAccountantPage(const SeftaDailyAccountantArgs &args, Sources sources, QWidget *parent = nullptr);

    QString schoolId() const { return m_schoolId; }
    QDate day() const { return m_day; }
    void setDay(const QDate &day);
    QCoro::Task<> reload();

    // What the page shows, for tests and screenshots.
    QString state() const { return m_state; }     // "loading", "noSchool", "error: …", "ready"
    QString accountantName() const { return m_accountantName; }
    const SeftaDayRegister::Day &dayRecords() const { return m_records; }
    QStringList boxTexts() const { return m_boxTexts; }
    QStringList movementLines() const { return m_movementLines; }
    QStringList handOverLines() const { return m_handOverLines; }
    QPushButton *handOverButton() const { return m_handOverButton; }
    QString pendingText() const { return m_pendingText; }   // "لا يوجد مبلغ معلّق…" when shown, else empty
    QPushButton *previewButton() const { return m_previewButton; }
    QPushButton *printButton() const { return m_printButton; }
    QPushButton *rangeButton() const { return m_rangeButton; }

    QCoro::Task<> handOverOpenAmount();
    QCoro::Task<> previewDay();
    QCoro::Task<> printDay();
    QCoro::Task<> openRange();

private:
    QCoro::Task<> start();
    QCoro::Task<> pickDay();
    void rebuild();
    QString schoolName() const;
    SeftaDayRegisterReports::Input reportInput(const SeftaDayRegister::Day &records, const QDate &first, const QDate &last) const;

    SeftaDailyAccountantArgs m_args;
    Sources m_sources;
    QDate m_day;
    QString m_schoolId;
    QString m_accountantName;
    QString m_state = QStringLiteral("loading");
    SeftaDayRegister::Records m_all;
    SeftaDayRegister::Day m_records;
    int m_generation = 0;
    bool m_handingOver = false;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QStringList m_boxTexts, m_movementLines, m_handOverLines;
    QString m_pendingText;
    QPushButton *m_handOverButton = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_rangeButton = nullptr;
};
