#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QBuffer;
class QPdfDocument;
class QPdfView;
class QToolButton;
class SeftaMessageBar;

// The in-program preview of a PDF: the title, a print button and a download button over a viewer that shows the
// pages one under the other. The page holds the bytes, the file name and the title, and nothing else; it is closed
// (and destroyed) by its back button or by the navigator.
class SEFTA_APP_EXPORT SeftaPdfPreviewPage : public QWidget
{
    Q_OBJECT
public:
    SeftaPdfPreviewPage(QByteArray bytes, QString fileName, QString title, QWidget *parent = nullptr);
    ~SeftaPdfPreviewPage() override;

    const QByteArray &bytes() const { return m_bytes; }
    const QString &fileName() const { return m_fileName; }
    const QString &title() const { return m_title; }
    int pageCount() const;
    SeftaMessageBar *messageBar() const { return m_messages; }
    QToolButton *printButton() const { return m_printButton; }
    QToolButton *downloadButton() const { return m_downloadButton; }

    // The system print dialog (job name = the file name, the standard format, the bytes as they are); the page stays.
    QCoro::Task<> print();
    // Saves a copy (opened in the viewer) and says so, or says why not.
    QCoro::Task<> download();

private:
    QByteArray m_bytes;
    QString m_fileName;
    QString m_title;
    QBuffer *m_buffer = nullptr;
    QPdfDocument *m_document = nullptr;
    QPdfView *m_view = nullptr;
    QToolButton *m_printButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
    SeftaMessageBar *m_messages = nullptr;
};
