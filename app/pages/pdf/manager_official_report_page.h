#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class OfficialLetterPreview;
class SeftaMessageBar;

// A school manager's official letter (subject, message, manager's name) on the school's "report" template, with a
// live preview while typing; "معاينة وطباعة PDF" builds the letter and opens it in the PDF preview.
class SEFTA_APP_EXPORT ManagerOfficialReportPage : public QWidget
{
    Q_OBJECT
public:
    // Loads the background of a school's template type as PNG bytes (the school template service by default).
    using BackgroundLoader = std::function<QCoro::Task<QByteArray>(QString schoolId, QString type)>;

    explicit ManagerOfficialReportPage(QString schoolId, BackgroundLoader loader = {}, QWidget *parent = nullptr);
    ~ManagerOfficialReportPage() override;

    // Today's local date as "yyyy/MM/dd", digits 0-9.
    static QString reportDate();
    // "تقرير_", the trimmed subject, "_", the date and ".pdf".
    static QString fileName(const QString &subject, const QString &date);
    // The one-page letter (continued on further pages only when the message does not fit): A4, the background edge to
    // edge, the content box 145 pt from the top, 70 pt from the bottom and 55 pt from each side.
    static QByteArray letterPdf(const QByteArray &backgroundPng, const QString &subject, const QString &message,
                                const QString &manager, const QString &date);

    // Builds the letter and hands it to the PDF output; ends when its preview is closed.
    QCoro::Task<> exportPdf();
    // Redraws the preview from the inputs.
    void refresh();

    QLineEdit *subjectEdit() const { return m_subject; }
    QPlainTextEdit *messageEdit() const { return m_message; }
    QLineEdit *managerEdit() const { return m_manager; }
    OfficialLetterPreview *preview() const { return m_preview; }
    QToolButton *exportButton() const { return m_exportButton; }
    SeftaMessageBar *messageBar() const { return m_messages; }
    bool isBusy() const { return m_busy; }

signals:
    void backgroundSettled();

private:
    QCoro::Task<> loadBackground(BackgroundLoader loader);
    void setBusy(bool busy);

    QString m_schoolId;
    bool m_busy = false;
    bool m_backgroundLoading = true;
    QByteArray m_backgroundPng;
    QString m_backgroundError;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLineEdit *m_manager = nullptr;
    OfficialLetterPreview *m_preview = nullptr;
    QToolButton *m_exportButton = nullptr;
    QProgressBar *m_busyIndicator = nullptr;
    SeftaMessageBar *m_messages = nullptr;
};
