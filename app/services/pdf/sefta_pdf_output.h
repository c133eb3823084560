#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_pdf_page_format.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// The one road by which every PDF of the program reaches the user: a producer hands over a layout operation or the
// finished bytes, with a file name; the service shows them in the preview page (print and save) on top of the current
// page, or — without a navigator on screen — sends them straight to the system print dialog.
class SEFTA_APP_EXPORT SeftaPdfOutput
{
public:
    // Receives the page format to lay out in (producers may ignore it) and yields the finished PDF bytes.
    using LayoutOperation = std::function<QCoro::Task<QByteArray>(SeftaPdfPageFormat)>;

    // A4 portrait, 595.275590551181 × 841.8897637795275 pt, margins 56.69291338582677 pt.
    static SeftaPdfPageFormat standardFormat() { return SeftaPdfPageFormat::a4(); }

    // Calls onLayout once with the standard format, then previews the bytes under the normalised name and its title.
    // A failure of onLayout reaches the caller unchanged. Completes when the preview is closed (true), or with the
    // print dialog's answer when there is no navigator.
    static QCoro::Task<bool> layoutPdf(QString name, LayoutOperation onLayout);
    static QCoro::Task<bool> previewBytes(QByteArray bytes, QString fileName, QString title);

    // Trimmed; empty gives "Sefta_Report"; ".pdf" appended unless the name already ends so (any letter case).
    static QString normalizedFileName(const QString &name);
    // A file name as it is shown inside right-to-left text: isolated from the text around it (FSI … PDI), and the
    // left-to-right run that ends an Arabic name ("2026.pdf" of "ترويسة النور 2026.pdf") isolated left to right
    // (LRI … PDI), so the digits and the extension read as written instead of "pdf.2026".
    static QString displayFileName(const QString &name);
    // The name without a final ".pdf" (any letter case), every "_" turned into a space.
    static QString displayTitle(const QString &name);
};
