#include "pages/pdf/sefta_pdf_preview_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_archive.h"
#include "services/pdf/sefta_pdf_output.h"
#include "platform/sefta_pdf_platform.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *actionButton(const QIcon &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SeftaPdfPreviewPage::SeftaPdfPreviewPage(QByteArray bytes, QString fileName, QString title, QWidget *parent)
    : QWidget(parent), m_bytes(std::move(bytes)), m_fileName(std::move(fileName)), m_title(std::move(title))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("seftaPdfPreviewPage"));

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("seftaPdfPreviewBar"));
    const SeftaColorScheme colours = SeftaTheme::colorScheme();
    SeftaLook::set(bar, SeftaSheet()
        .rule(QStringLiteral("#seftaPdfPreviewBar"), SeftaBox().ground(QColor::fromRgba(SeftaTheme::pageBackground))
            .side(SeftaSide::Bottom, colours.outlineVariant)));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    auto *back = actionButton(SeftaPdfIcons::back(), QStringLiteral("رجوع"), bar);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    auto *titleLabel = new SeftaElidedLabel(m_title, bar);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    m_printButton = actionButton(SeftaPdfIcons::print(), QStringLiteral("طباعة"), bar);
    m_downloadButton = actionButton(SeftaPdfIcons::download(), QStringLiteral("تحميل PDF"), bar);
    m_shareButton = actionButton(SeftaPdfIcons::share(), QStringLiteral("مشاركة"), bar);
    // The title is centred on the bar: the back button on one side balances the three actions on the other.
    auto *balance = new QWidget(bar);
    balance->setFixedWidth(2 * back->sizeHint().width());
    barLayout->addWidget(back);
    barLayout->addWidget(balance);
    barLayout->addWidget(titleLabel, 1);
    barLayout->addWidget(m_printButton);
    barLayout->addWidget(m_downloadButton);
    barLayout->addWidget(m_shareButton);

    m_buffer = new QBuffer(&m_bytes, this);
    m_buffer->open(QIODevice::ReadOnly);
    m_document = new QPdfDocument(this);
    m_document->load(m_buffer);
    // The viewer has no actions of its own: no print, share, format or orientation choice; only the bar's buttons.
    m_view = new QPdfView(this);
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageSpacing(12);
    m_view->setDocumentMargins(QMargins(16, 16, 16, 16));
    SeftaLook::set(m_view, SeftaSheet().rule(QStringLiteral("QPdfView"), SeftaBox().ground(colours.surfaceVariant)));

    m_messages = SeftaPageFrame::wrap(this, bar, m_view).messages;

    connect(m_printButton, &QToolButton::clicked, this, [this] { print(); });
    connect(m_downloadButton, &QToolButton::clicked, this, [this] { download(); });
    connect(m_shareButton, &QToolButton::clicked, this, [this] { share(); });
}

SeftaPdfPreviewPage::~SeftaPdfPreviewPage()
{
    // The viewer lets go of the document before the document and its buffer go.
    m_view->setDocument(nullptr);
    m_document->close();
}

int SeftaPdfPreviewPage::pageCount() const
{
    return m_document->pageCount();
}

QCoro::Task<> SeftaPdfPreviewPage::print()
{
    const QByteArray bytes = m_bytes;
    const QString jobName = m_fileName;
    co_await SeftaPdfPlatform::printer().print(bytes, jobName, SeftaPdfOutput::standardFormat());
}

QCoro::Task<> SeftaPdfPreviewPage::download()
{
    QPointer<SeftaPdfPreviewPage> self(this);
    const QByteArray bytes = m_bytes;
    const QString name = m_fileName;
    QString failure;
    try {
        co_await SeftaPdfArchive::save(bytes, name);
    } catch (const SeftaError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isNull())
        m_messages->queue(QStringLiteral("تم حفظ ملف PDF"));
    else
        m_messages->queue(QStringLiteral("تعذر تحميل PDF: ") + failure);
}

QString SeftaPdfPreviewPage::sharedCopy()
{
    if (!m_sharedPath.isEmpty() && QFileInfo::exists(m_sharedPath))
        return m_sharedPath;
    const QString documents = SeftaPdfPlatform::documentsFolder().documentsPath();
    if (documents.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد مجلد المستندات"));
    const QDir folder(QDir(documents).filePath(SeftaPdfArchive::folderName));
    if (!folder.mkpath(QStringLiteral(".")))
        throw SeftaError::state(QStringLiteral("تعذر إنشاء المجلد ") + QDir::toNativeSeparators(folder.path()));
    const QString name = SeftaPdfArchive::cleanName(m_fileName);
    // The same file saved before is shared again; a different file of the same name is never replaced.
    for (int n = 1; n < 1000; ++n) {
        const QString path = folder.filePath(n == 1 ? name + QStringLiteral(".pdf") : name + QStringLiteral("_%1.pdf").arg(n));
        QFile existing(path);
        if (existing.exists()) {
            if (existing.open(QIODevice::ReadOnly) && existing.size() == m_bytes.size() && existing.readAll() == m_bytes) {
                m_sharedPath = path;
                return path;
            }
            continue;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_bytes) != m_bytes.size() || !file.commit())
            throw SeftaError::state(QStringLiteral("تعذر حفظ الملف في ") + QDir::toNativeSeparators(folder.path()));
        m_sharedPath = path;
        return path;
    }
    throw SeftaError::state(QStringLiteral("تعذر حفظ الملف في ") + QDir::toNativeSeparators(folder.path()));
}

QCoro::Task<> SeftaPdfPreviewPage::share()
{
    QPointer<SeftaPdfPreviewPage> self(this);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("مشاركة ملف PDF");
    spec.message = QStringLiteral("يُحفظ الملف في مجلد المستندات ثم يُشارك بالطريقة التي تختارها.");
    spec.choices = {{QStringLiteral("حفظ وفتح المجلد"), SeftaIcon::Save},
                    {QStringLiteral("نسخ الملف للصقه في برنامج آخر"), SeftaIcon::Link},
                    {QStringLiteral("إرسال بالبريد"), SeftaIcon::Send}};
    spec.objectName = QStringLiteral("seftaPdfShareChoice");
    const std::optional<int> chosen = co_await SeftaChoiceDialog::ask(this, spec);
    if (!self || !chosen)
        co_return;
    shareBy(*chosen == 0 ? ShareWay::Folder : *chosen == 1 ? ShareWay::Copy : ShareWay::Mail);
}

void SeftaPdfPreviewPage::shareBy(ShareWay way)
{
    QString path;
    try {
        path = sharedCopy();
    } catch (const SeftaError &e) {
        m_messages->queue(QStringLiteral("تعذرت مشاركة PDF: ") + e.message());
        return;
    }
    const QString shown = QDir::toNativeSeparators(path);
    SeftaPdfSharing &sharing = SeftaPdfPlatform::sharing();
    switch (way) {
    case ShareWay::Folder:
        if (sharing.showInFolder(path))
            m_messages->queue(QStringLiteral("تم حفظ ملف PDF في: ") + shown);
        else
            m_messages->queue(QStringLiteral("حُفظ ملف PDF لكن تعذر فتح مجلده: ") + shown);
        return;
    case ShareWay::Copy:
        if (sharing.copyFile(path))
            m_messages->queue(QStringLiteral("تم نسخ ملف PDF، الصقه في المحادثة أو الرسالة أو المجلد الذي تريده"));
        else
            m_messages->queue(QStringLiteral("تعذر نسخ ملف PDF إلى الحافظة. الملف محفوظ في: ") + shown);
        return;
    case ShareWay::Mail:
        if (!sharing.canSendFile())
            m_messages->queue(QStringLiteral("لا يوجد برنامج بريد مثبت على هذا الجهاز. الملف محفوظ في: ") + shown
                              + QStringLiteral("، ويمكنك إرفاقه يدوياً أو نسخه للصقه في برنامج مراسلة"));
        else if (sharing.sendFile(path, m_title))
            m_messages->queue(QStringLiteral("تم فتح برنامج البريد والملف مرفق برسالة جديدة"));
        else
            m_messages->queue(QStringLiteral("تعذر فتح برنامج البريد. الملف محفوظ في: ") + shown);
        return;
    }
}

#include "moc_sefta_pdf_preview_page.cpp"
