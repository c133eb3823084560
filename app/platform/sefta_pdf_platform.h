#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_pdf_page_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

// What the PDF output needs of the platform, each behind a small interface so tests can put a double in its place.

// The user's documents folder ("Documents" on Windows); an empty text when it cannot be determined.
class SEFTA_APP_EXPORT SeftaDocumentsFolder
{
public:
    virtual ~SeftaDocumentsFolder() = default;
    virtual QString documentsPath() = 0;
};

// Opens a file with the system's default application, without waiting for it. The path is handed over whole, as a
// file address; it never passes through a shell or a command line.
class SEFTA_APP_EXPORT SeftaFileOpener
{
public:
    virtual ~SeftaFileOpener() = default;
    virtual bool openWithDefaultApplication(const QString &path) = 0;
};

// The system print dialog for PDF bytes: the job name, the page format asked for, and the pages as they are whatever
// paper the printer has. Completes with true when the user printed.
class SEFTA_APP_EXPORT SeftaPdfPrinter
{
public:
    virtual ~SeftaPdfPrinter() = default;
    virtual QCoro::Task<bool> print(QByteArray bytes, QString jobName, SeftaPdfPageFormat format) = 0;
};

// The system file chooser for one PDF file (extension "pdf"): the chosen file's path, or nothing when cancelled.
class SEFTA_APP_EXPORT SeftaPdfFileChooser
{
public:
    virtual ~SeftaPdfFileChooser() = default;
    virtual QCoro::Task<std::optional<QString>> choosePdf(QWidget *parent) = 0;
};

// A question with two answers: the cancel button answers false, the confirm button (red when destructive) true;
// closing the dialog any other way is false.
class SEFTA_APP_EXPORT SeftaPdfConfirmation
{
public:
    virtual ~SeftaPdfConfirmation() = default;
    virtual QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString cancelText, QString confirmText,
                                  bool destructive) = 0;
};

// The application's navigator as the PDF output sees it: whether one is on screen, and a way to show a document in
// the preview page on top of the current page until it is closed.
class SEFTA_APP_EXPORT SeftaPdfNavigator
{
public:
    virtual ~SeftaPdfNavigator() = default;
    virtual bool isMounted() const = 0;
    // Completes after the preview has been closed.
    virtual QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString title) = 0;
};

// What the share form of a PDF needs of the desktop, for a file already saved: the file manager on its folder, the
// clipboard, and an installed program that writes a mail with the file attached. Paths are handed over whole, as
// file addresses or single program arguments; they never pass through a shell.
class SEFTA_APP_EXPORT SeftaPdfSharing
{
public:
    virtual ~SeftaPdfSharing() = default;
    // Opens the folder that holds the file in the file manager; false when nothing could open it.
    virtual bool showInFolder(const QString &filePath) = 0;
    // Puts the file on the clipboard as a file address (pasted as the file into a file manager, a mail or a chat)
    // with its path as text; false when there is no clipboard.
    virtual bool copyFile(const QString &filePath) = 0;
    // Whether a program that writes a mail with an attachment is installed.
    virtual bool canSendFile() const = 0;
    // Starts that program on a new mail with the subject and the file attached, without waiting for it; false when
    // it does not start.
    virtual bool sendFile(const QString &filePath, const QString &subject) = 0;
};

// The platform in use. Each setter takes an object owned by the caller (a test double) or nullptr for the real one.
class SEFTA_APP_EXPORT SeftaPdfPlatform
{
public:
    static SeftaDocumentsFolder &documentsFolder();
    static SeftaFileOpener &fileOpener();
    static SeftaPdfPrinter &printer();
    static SeftaPdfNavigator *navigator();    // none until the application shell registers its navigator
    static SeftaPdfFileChooser &fileChooser();
    static SeftaPdfConfirmation &confirmation();
    static SeftaPdfSharing &sharing();
    // The local date and time of the application's clock (core/clock.h; tests install their own).
    static QDateTime localNow();

    static void setDocumentsFolder(SeftaDocumentsFolder *folder);
    static void setFileOpener(SeftaFileOpener *opener);
    static void setPrinter(SeftaPdfPrinter *printer);
    static void setNavigator(SeftaPdfNavigator *navigator);
    static void setFileChooser(SeftaPdfFileChooser *chooser);
    static void setConfirmation(SeftaPdfConfirmation *confirmation);
    static void setSharing(SeftaPdfSharing *sharing);
};

// Prints PDF bytes on a printer that is already set up: every page (or the range the user chose), each scaled to
// fit the paper and centred. Returns false when the bytes are not a readable PDF or the printer cannot start.
SEFTA_APP_EXPORT bool seftaPrintPdfBytes(QPrinter &printer, const QByteArray &bytes);
