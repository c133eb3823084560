#pragma once

#include "core/sefta_export.h"
#include "services/tuition/daily_summary_model.h"
#include "shell/routes/tuition_routes.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QVBoxLayout;

// The daily summary ("ملخص اليوم") of the owner's schools, one school or all of them: six totals, a list of what the
// day's report holds, and the day's PDF. A failed load says so in place of the totals; changing the day or the school
// tries again.
class SEFTA_APP_EXPORT SeftaDailySummaryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("ملخص اليوم");

    struct Sources {
        std::function<QCoro::Task<SeftaDailySummary::Data>(QStringList, QString, QDate)> load;
        std::function<QCoro::Task<std::optional<QDate>>(QWidget *, QDate)> day;
        std::function<QCoro::Task<>(QByteArray, QString, QString)> preview;
    };
    explicit SeftaDailySummaryPage(const SeftaDailySummaryArgs &args, QWidget *parent = nullptr);
    SeftaDailySummaryPage(const SeftaDailySummaryArgs &args, Sources sources, QWidget *parent = nullptr);

    QDate day() const { return m_day; }
    QString chosenSchool() const { return m_school; }
    void setDay(const QDate &day);
    void chooseSchool(const QString &schoolIdOrAll);
    QCoro::Task<> reload();
    QCoro::Task<> openPdf();

    QString state() const { return m_state; }  // "loading", "error: …", "ready"
    const SeftaDailySummary::Data &data() const { return m_data; }
    QStringList boxTexts() const { return m_boxTexts; }
    QStringList previewLines() const { return m_previewLines; }
    QComboBox *schoolList() const { return m_schools; }
    QPushButton *pdfButton() const { return m_pdf; }
    // "كل المدارس المرتبطة", the chosen school's name, or "المدرسة".
    QString schoolLabel() const;

private:
    QCoro::Task<> pickDay();
    void rebuild();

    SeftaDailySummaryArgs m_args;
    Sources m_sources;
    QStringList m_schoolIds;
    QDate m_day;
    QString m_school;
    QString m_state = QStringLiteral("loading");
    SeftaDailySummary::Data m_data;
    int m_generation = 0;
    bool m_pdfBusy = false;

    QComboBox *m_schools = nullptr;
    QPushButton *m_dayButton = nullptr;
    QPushButton *m_pdf = nullptr;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_contentArea = nullptr;
    QStringList m_boxTexts, m_previewLines;
};
