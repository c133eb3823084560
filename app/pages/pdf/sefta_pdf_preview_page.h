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

    const QByteArray &bytes() const { return _bytes; }
    const QString &fileName() const { return _fileName; }
    const QString &title() const { return _title; }
    int pageCount() const;
    SeftaMessageBar *messageBar() const { return _messages; }
    QToolButton *printButton() const { return _printButton; }
    QToolButton *downloadButton() const { return _downloadButton; }

    // The system print dialog (job name = the file name, the standard format, the bytes as they are); the page stays.
    QCoro::Task<> _print();
    // Saves a copy (opened in the viewer) and says so, or says why not.
    QCoro::Task<> _download();

private:
    QByteArray _bytes;
    QString _fileName;
    QString _title;
    QBuffer *_buffer = nullptr;
    QPdfDocument *_document = nullptr;
    QPdfView *_view = nullptr;
    QToolButton *_printButton = nullptr;
    QToolButton *_downloadButton = nullptr;
    SeftaMessageBar *_messages = nullptr;
};
