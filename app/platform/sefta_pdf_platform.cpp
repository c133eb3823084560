#include "platform/sefta_pdf_platform.h"

#include "core/clock.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroFuture>
#include <QPromise>


namespace {

class SystemDocumentsFolder : public SeftaDocumentsFolder
{
public:
    QString documentsPath() override { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
};

class DesktopFileOpener : public SeftaFileOpener
{
public:
    bool openWithDefaultApplication(const QString &path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

class DialogPdfPrinter : public SeftaPdfPrinter
{
public:
    QCoro::Task<bool> print(QByteArray bytes, QString jobName, SeftaPdfPageFormat format) override
    {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(jobName);
        printer->setPageLayout(QPageLayout(QPageSize(format.portrait().size(), QPageSize::Point),
                                           format.isLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                           format.margins(), QPageLayout::Point));
        printer->setFullPage(true);
        QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
        dialog->setWindowTitle(QStringLiteral("طباعة"));
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog)
            dialog->deleteLater();
        if (result != QDialog::Accepted)
            co_return false;
        co_return seftaPrintPdfBytes(*printer, bytes);
    }
};
class DialogFileChooser : public SeftaPdfFileChooser
{
public:
    QCoro::Task<std::optional<QString>> choosePdf(QWidget *parent) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : QApplication::activeWindow());
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
        dialog->setWindowTitle(QStringLiteral("اختيار ملف PDF"));
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        std::optional<QString> chosen;
        if (dialog) {
            if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
                chosen = dialog->selectedFiles().first();
            dialog->deleteLater();
        }
        co_return chosen;
    }
};

class DialogConfirmation : public SeftaPdfConfirmation
{
public:
    QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString cancelText, QString confirmText, bool destructive) override
    {
        QPointer<QMessageBox> box = new QMessageBox(parent ? parent->window() : QApplication::activeWindow());
        box->setLayoutDirection(Qt::RightToLeft);
        box->setWindowTitle(title);
        box->setText(text);
        QPushButton *cancel = box->addButton(cancelText, QMessageBox::RejectRole);
        QPushButton *confirm = box->addButton(confirmText, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        if (destructive)
            confirm->setStyleSheet(QStringLiteral("color: #dc2626; font-weight: bold;"));
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->open();
        co_await qCoro(box.data(), &QDialog::finished);
        const bool yes = box && box->clickedButton() == confirm;
        if (box)
            box->deleteLater();
        co_return yes;
    }
};

// The desktop's share targets: the file manager through the desktop's handler of folder addresses, the system
// clipboard, and the freedesktop mail helper (xdg-email), which hands the mail to the user's own mail program.
class DesktopSharing : public SeftaPdfSharing
{
public:
    bool showInFolder(const QString &filePath) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    }

    bool copyFile(const QString &filePath) override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        const QUrl url = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
        auto *data = new QMimeData;
        data->setUrls({url});
        data->setText(QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath()));
        // The form GNOME's and other file managers paste as a copy of the file.
        data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
        clipboard->setMimeData(data);
        return true;
    }

    bool canSendFile() const override { return !mailHelper().isEmpty(); }

    bool sendFile(const QString &filePath, const QString &subject) override
    {
        const QString helper = mailHelper();
        if (helper.isEmpty())
            return false;
        return QProcess::startDetached(helper, {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                                                QStringLiteral("--attach"), QFileInfo(filePath).absoluteFilePath()});
    }

private:
    static QString mailHelper() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }
};

struct Platform
{
    DesktopSharing desktopSharing;
    SeftaPdfSharing *sharing = nullptr;
    DialogFileChooser dialogChooser;
    DialogConfirmation dialogConfirmation;
    SeftaPdfFileChooser *chooser = nullptr;
    SeftaPdfConfirmation *confirmation = nullptr;
    SystemDocumentsFolder systemFolder;
    DesktopFileOpener desktopOpener;
    DialogPdfPrinter dialogPrinter;
    SeftaDocumentsFolder *folder = nullptr;
    SeftaFileOpener *opener = nullptr;
    SeftaPdfPrinter *printer = nullptr;
    SeftaPdfNavigator *navigator = nullptr;
};

Platform &platform()
{
    static Platform p;
    return p;
}

} // namespace

SeftaDocumentsFolder &SeftaPdfPlatform::documentsFolder()
{
    Platform &p = platform();
    return p.folder ? *p.folder : p.systemFolder;
}

SeftaFileOpener &SeftaPdfPlatform::fileOpener()
{
    Platform &p = platform();
    return p.opener ? *p.opener : p.desktopOpener;
}

SeftaPdfPrinter &SeftaPdfPlatform::printer()
{
    Platform &p = platform();
    return p.printer ? *p.printer : p.dialogPrinter;
}

SeftaPdfNavigator *SeftaPdfPlatform::navigator() { return platform().navigator; }

SeftaPdfFileChooser &SeftaPdfPlatform::fileChooser()
{
    Platform &p = platform();
    return p.chooser ? *p.chooser : p.dialogChooser;
}

SeftaPdfConfirmation &SeftaPdfPlatform::confirmation()
{
    Platform &p = platform();
    return p.confirmation ? *p.confirmation : p.dialogConfirmation;
}

SeftaPdfSharing &SeftaPdfPlatform::sharing()
{
    Platform &p = platform();
    return p.sharing ? *p.sharing : p.desktopSharing;
}

void SeftaPdfPlatform::setSharing(SeftaPdfSharing *sharing) { platform().sharing = sharing; }
void SeftaPdfPlatform::setFileChooser(SeftaPdfFileChooser *chooser) { platform().chooser = chooser; }
void SeftaPdfPlatform::setConfirmation(SeftaPdfConfirmation *confirmation) { platform().confirmation = confirmation; }

QDateTime SeftaPdfPlatform::localNow()
{
    return Clock::currentDateTimeUtc().toLocalTime();
}

void SeftaPdfPlatform::setDocumentsFolder(SeftaDocumentsFolder *folder) { platform().folder = folder; }
void SeftaPdfPlatform::setFileOpener(SeftaFileOpener *opener) { platform().opener = opener; }
void SeftaPdfPlatform::setPrinter(SeftaPdfPrinter *printer) { platform().printer = printer; }
void SeftaPdfPlatform::setNavigator(SeftaPdfNavigator *navigator) { platform().navigator = navigator; }


bool seftaPrintPdfBytes(QPrinter &printer, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        return false;
    int first = 0;
    int last = document.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, last);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Pages are rendered at the printer's resolution (at most 300 dots per inch keeps a page within ~35 MB).
    const double dpi = std::min(300, printer.resolution());
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QSizeF points = document.pagePointSize(i);
        const QSize pixels = (points * dpi / 72.0).toSize();
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter onImage(&image);
            onImage.drawImage(0, 0, document.render(i, pixels));
        }
        QSizeF target = points;
        target.scale(paper.size(), Qt::KeepAspectRatio);
        const QRectF place(paper.left() + (paper.width() - target.width()) / 2,
                           paper.top() + (paper.height() - target.height()) / 2, target.width(), target.height());
        painter.drawImage(place, image);
    }
    painter.end();
    return true;
}
