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

// The in-program preview of a PDF: the title, a print, a download and a share button over a viewer that shows the
// pages one under the other. The page holds the bytes, the file name and the title, and nothing else; it is closed
// (and destroyed) by its back button or by the navigator.
//
// The share form is the desktop's: the file is saved once under the documents folder ("Sefta PDF", the cleaned
// file name; a different file of that name keeps its place and this one gets "_2", "_3", …), then its folder is
// opened, or the file is put on the clipboard, or handed to the installed mail program as an attachment.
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
    QToolButton *shareButton() const { return m_shareButton; }

    enum class ShareWay { Folder, Copy, Mail };

    // The system print dialog (job name = the file name, the standard format, the bytes as they are); the page stays.
    QCoro::Task<> print();
    // Saves a copy (opened in the viewer) and says so, or says why not.
    QCoro::Task<> download();
    // The share form: the three ways in a choice dialog, then shareBy.
    QCoro::Task<> share();
    // Saves the shared copy (once) and hands it on; says what happened, or why not, in the message bar.
    void shareBy(ShareWay way);
    // The path of the shared copy once saved (empty before).
    const QString &sharedPath() const { return m_sharedPath; }

private:
    // The shared copy's path, written now when it is not yet; throws SeftaError with the reason.
    QString sharedCopy();

    QByteArray m_bytes;
    QString m_fileName;
    QString m_title;
    QBuffer *m_buffer = nullptr;
    QPdfDocument *m_document = nullptr;
    QPdfView *m_view = nullptr;
    QToolButton *m_printButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    QString m_sharedPath;
    SeftaMessageBar *m_messages = nullptr;
};
