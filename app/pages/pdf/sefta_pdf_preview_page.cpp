#include "pages/pdf/sefta_pdf_preview_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_archive.h"
#include "services/pdf/sefta_pdf_output.h"
#include "platform/sefta_pdf_platform.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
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
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleLabel->setFont(titleFont);
    m_printButton = actionButton(SeftaPdfIcons::print(), QStringLiteral("طباعة"), bar);
    m_downloadButton = actionButton(SeftaPdfIcons::download(), QStringLiteral("تحميل PDF"), bar);
    // The title is centred on the bar: the back button on one side balances the two actions on the other.
    auto *balance = new QWidget(bar);
    balance->setFixedWidth(back->sizeHint().width());
    barLayout->addWidget(back);
    barLayout->addWidget(balance);
    barLayout->addWidget(titleLabel, 1);
    barLayout->addWidget(m_printButton);
    barLayout->addWidget(m_downloadButton);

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

#include "moc_sefta_pdf_preview_page.cpp"
