#include "pages/pdf/manager_official_report_page.h"

#include "core/sefta_error.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "widgets/pdf/official_letter_preview.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

ManagerOfficialReportPage::ManagerOfficialReportPage(QString schoolId, BackgroundLoader loader, QWidget *parent)
    : QWidget(parent), _schoolId(std::move(schoolId))
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("managerOfficialReportPage"));

    QWidget *title = new SeftaAppBar(QStringLiteral("إضافة تقرير PDF"), this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    _subject = new QLineEdit(content);
    _subject->setPlaceholderText(QStringLiteral("مثال: فصل طالب"));
    _subject->setAccessibleName(QStringLiteral("الموضوع"));
    column->addWidget(fieldLabel(QStringLiteral("الموضوع"), content));
    column->addWidget(_subject);

    _message = new QPlainTextEdit(content);
    _message->setAccessibleName(QStringLiteral("نص الرسالة"));
    const int line = _message->fontMetrics().lineSpacing();
    const int frame = 2 * (_message->frameWidth() + int(_message->document()->documentMargin()));
    _message->setMinimumHeight(7 * line + frame);    // 7 to 14 lines visible; longer texts scroll inside
    _message->setMaximumHeight(14 * line + frame);
    column->addWidget(fieldLabel(QStringLiteral("نص الرسالة"), content));
    column->addWidget(_message);

    _manager = new QLineEdit(content);
    _manager->setAccessibleName(QStringLiteral("اسم المدير"));
    column->addWidget(fieldLabel(QStringLiteral("اسم المدير"), content));
    column->addWidget(_manager);

    _preview = new OfficialLetterPreview(content);
    _preview->setMinimumWidth(300);
    column->addSpacing(8);
    column->addWidget(_preview);

    auto *actions = new QHBoxLayout;
    _exportButton = new QToolButton(content);
    _exportButton->setIcon(SeftaPdfIcons::pdf());
    _exportButton->setIconSize(QSize(20, 20));
    _exportButton->setText(QStringLiteral("معاينة وطباعة PDF"));
    _exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _exportButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _exportButton->setMinimumHeight(40);
    _exportButton->setObjectName(QStringLiteral("exportButton"));
    _exportButton->setStyleSheet(SeftaTheme::themed(QStringLiteral(
        "#exportButton { background: @secondary; color: white; border-radius: 8px; padding: 6px 16px; font-weight: bold; }"
        "#exportButton:disabled { background: @secondaryContainer; }")));
    _busyIndicator = new QProgressBar(content);
    _busyIndicator->setRange(0, 0);
    _busyIndicator->setTextVisible(false);
    _busyIndicator->setFixedSize(48, 6);
    _busyIndicator->hide();
    actions->addWidget(_exportButton, 1);
    actions->addWidget(_busyIndicator);
    column->addLayout(actions);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    _messages = SeftaPageFrame::wrap(this, title, scroll).messages;

    connect(_subject, &QLineEdit::textChanged, this, &ManagerOfficialReportPage::_refresh);
    connect(_message, &QPlainTextEdit::textChanged, this, &ManagerOfficialReportPage::_refresh);
    connect(_manager, &QLineEdit::textChanged, this, &ManagerOfficialReportPage::_refresh);
    connect(_exportButton, &QToolButton::clicked, this, [this] { _exportPdf(); });

    _refresh();
    if (!loader)
        loader = [](QString id, QString type) { return SchoolPdfTemplateService::loadBackgroundPng(id, type); };
    _loadBackground(std::move(loader));
}

ManagerOfficialReportPage::~ManagerOfficialReportPage() = default;

QString ManagerOfficialReportPage::reportDate()
{
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy/MM/dd"));
}

QString ManagerOfficialReportPage::fileName(const QString &subject, const QString &date)
{
    return QStringLiteral("تقرير_") + subject.trimmed() + QLatin1Char('_') + date + QStringLiteral(".pdf");
}

QByteArray ManagerOfficialReportPage::letterPdf(const QByteArray &backgroundPng, const QString &subject,
                                                const QString &message, const QString &manager, const QString &date)
{
    const SeftaPdfPageFormat letterPage(SeftaPdfPageFormat::a4Width, SeftaPdfPageFormat::a4Height,
                                        QMarginsF(55, 145, 55, 70));
    SeftaPdfDocument doc(letterPage);
    doc.setBackground(SeftaPdfBackground::png(backgroundPng));
    doc.addParagraph(QStringLiteral("م/ ") + subject, SeftaPdfTextStyle::of(14, true, SeftaPdfAlign::Center));
    doc.addSpace(6);
    doc.addParagraph(QStringLiteral("التاريخ: ") + date, SeftaPdfTextStyle::of(10, false, SeftaPdfAlign::Center));
    doc.addSpace(20);
    SeftaPdfTextStyle body = SeftaPdfTextStyle::of(12, false, SeftaPdfAlign::Justify);
    body.lineGap = 5;
    doc.addParagraph(message, body);
    doc.addFlexibleSpace();
    doc.addStack({{QStringLiteral("المدير"), SeftaPdfTextStyle::of(11, true)}, {manager, SeftaPdfTextStyle::of(11), 4}},
                 SeftaPdfAlign::Left, 52);
    return doc.toPdf();
}

void ManagerOfficialReportPage::_refresh()
{
    _preview->setLetter(_subject->text(), _message->toPlainText(), _manager->text(), reportDate());
}

QCoro::Task<> ManagerOfficialReportPage::_loadBackground(BackgroundLoader loader)
{
    QPointer<ManagerOfficialReportPage> self(this);
    const QString schoolId = _schoolId;
    QByteArray png;
    QString error;
    QImage image;
    try {
        png = co_await loader(schoolId, QStringLiteral("report"));
        if (!image.loadFromData(png))
            error = QStringLiteral("تعذر قراءة صورة خلفية PDF");
    } catch (const SeftaError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    _backgroundLoading = false;
    if (error.isNull()) {
        _backgroundPng = png;
        _preview->setBackground(image);
    } else {
        _backgroundError = error;
        _preview->setFailed();
    }
    emit backgroundSettled();
}

void ManagerOfficialReportPage::setBusy(bool busy)
{
    _busy = busy;
    _exportButton->setEnabled(!busy);
    _exportButton->setText(busy ? QStringLiteral("جاري الإنشاء...") : QStringLiteral("معاينة وطباعة PDF"));
    _busyIndicator->setVisible(busy);
}

QCoro::Task<> ManagerOfficialReportPage::_exportPdf()
{
    if (_busy)
        co_return;
    const QString subject = _subject->text().trimmed();
    const QString message = _message->toPlainText().trimmed();
    const QString manager = _manager->text().trimmed();
    if (subject.isEmpty() || message.isEmpty() || manager.isEmpty()) {
        _messages->queue(QStringLiteral("أكمل الموضوع ونص الرسالة واسم المدير"));
        co_return;
    }
    QPointer<ManagerOfficialReportPage> self(this);
    setBusy(true);
    QString failure;
    try {
        if (_backgroundLoading)
            co_await qCoro(this, &ManagerOfficialReportPage::backgroundSettled);
        if (!self)
            co_return;
        if (!_backgroundError.isNull())
            throw SeftaError::state(_backgroundError);
        const QString date = reportDate();
        const QByteArray background = _backgroundPng;
        // The operation is a named object: g++ 12 destroys a lambda written inside a co_await expression twice.
        SeftaPdfOutput::LayoutOperation layout = [=](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
            co_return letterPdf(background, subject, message, manager, date);
        };
        const QString name = fileName(subject, date);
        co_await SeftaPdfOutput::layoutPdf(name, std::move(layout));
    } catch (const SeftaError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        _messages->queue(QStringLiteral("تعذر إنشاء التقرير: ") + failure);
    setBusy(false);
}
