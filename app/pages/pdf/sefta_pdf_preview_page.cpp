#include "pages/pdf/sefta_pdf_preview_page.h"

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
    : QWidget(parent), _bytes(std::move(bytes)), _fileName(std::move(fileName)), _title(std::move(title))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("seftaPdfPreviewPage"));

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("seftaPdfPreviewBar"));
    const SeftaColorScheme colours = SeftaTheme::colorScheme();
    bar->setStyleSheet(QStringLiteral("#seftaPdfPreviewBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(SeftaTheme::css(QColor::fromRgba(SeftaTheme::pageBackground)), SeftaTheme::css(colours.outlineVariant)));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    auto *back = actionButton(SeftaPdfIcons::back(), QStringLiteral("رجوع"), bar);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    auto *titleLabel = new SeftaElidedLabel(_title, bar);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleLabel->setFont(titleFont);
    _printButton = actionButton(SeftaPdfIcons::print(), QStringLiteral("طباعة"), bar);
    _downloadButton = actionButton(SeftaPdfIcons::download(), QStringLiteral("تحميل PDF"), bar);
    // The title is centred on the bar: the back button on one side balances the two actions on the other.
    auto *balance = new QWidget(bar);
    balance->setFixedWidth(back->sizeHint().width());
    barLayout->addWidget(back);
    barLayout->addWidget(balance);
    barLayout->addWidget(titleLabel, 1);
    barLayout->addWidget(_printButton);
    barLayout->addWidget(_downloadButton);

    _buffer = new QBuffer(&_bytes, this);
    _buffer->open(QIODevice::ReadOnly);
    _document = new QPdfDocument(this);
    _document->load(_buffer);
    // The viewer has no actions of its own: no print, share, format or orientation choice; only the bar's buttons.
    _view = new QPdfView(this);
    _view->setDocument(_document);
    _view->setPageMode(QPdfView::PageMode::MultiPage);
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    _view->setPageSpacing(12);
    _view->setDocumentMargins(QMargins(16, 16, 16, 16));
    _view->setStyleSheet(QStringLiteral("QPdfView { background: %1; }").arg(SeftaTheme::css(colours.surfaceVariant)));

    _messages = SeftaPageFrame::wrap(this, bar, _view).messages;

    connect(_printButton, &QToolButton::clicked, this, [this] { _print(); });
    connect(_downloadButton, &QToolButton::clicked, this, [this] { _download(); });
}

SeftaPdfPreviewPage::~SeftaPdfPreviewPage()
{
    // The viewer lets go of the document before the document and its buffer go.
    _view->setDocument(nullptr);
    _document->close();
}

int SeftaPdfPreviewPage::pageCount() const
{
    return _document->pageCount();
}

QCoro::Task<> SeftaPdfPreviewPage::_print()
{
    const QByteArray bytes = _bytes;
    const QString jobName = _fileName;
    co_await SeftaPdfPlatform::printer().print(bytes, jobName, SeftaPdfOutput::standardFormat());
}

QCoro::Task<> SeftaPdfPreviewPage::_download()
{
    QPointer<SeftaPdfPreviewPage> self(this);
    const QByteArray bytes = _bytes;
    const QString name = _fileName;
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
        _messages->queue(QStringLiteral("تم حفظ ملف PDF"));
    else
        _messages->queue(QStringLiteral("تعذر تحميل PDF: ") + failure);
}
