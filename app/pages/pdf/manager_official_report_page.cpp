/*
 * Builds the page on which a school manager writes an official letter, keeps a live preview of it
 * and exports it as a PDF. Each edit of the three inputs goes through refresh() to the preview,
 * while loadBackground() runs as a coroutine started by the constructor and fetches the school's
 * background image. exportPdf() depends on that result: it waits for backgroundSettled while the
 * background is still loading, then reads the stored bytes or the stored error. Both coroutines
 * hold a QPointer to the page, because it can be destroyed while they are suspended.
 */
#include "pages/pdf/manager_official_report_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "widgets/pdf/official_letter_preview.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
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

// Changes a copy of the label's own font, so family and size stay as inherited and just the weight
// differs.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Creates the widgets first, then connects them, and starts the background load last.
// loadBackground() may finish without suspending and then uses m_preview at once, so the preview
// has to exist by that point.
ManagerOfficialReportPage::ManagerOfficialReportPage(QString schoolId, BackgroundLoader loader, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("managerOfficialReportPage"));

    QWidget *title = new SeftaAppBar(QStringLiteral("إضافة تقرير PDF"), this);

    // Has no parent yet; scroll->setWidget() below takes ownership of it.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    m_subject = new QLineEdit(content);
    m_subject->setPlaceholderText(QStringLiteral("مثال: فصل طالب"));
    m_subject->setAccessibleName(QStringLiteral("الموضوع"));
    column->addWidget(fieldLabel(QStringLiteral("الموضوع"), content));
    column->addWidget(m_subject);

    m_message = new QPlainTextEdit(content);
    m_message->setAccessibleName(QStringLiteral("نص الرسالة"));
    const int line = m_message->fontMetrics().lineSpacing();
    // Frame and document margin count twice, for top and bottom. With a line spacing of 17, a
    // frame width of 1 and a margin of 4 this gives 2 * (1 + 4) = 10, so the box is between 7 * 17
    // + 10 = 129 and 14 * 17 + 10 = 248 pixels high.
    const int frame = 2 * (m_message->frameWidth() + int(m_message->document()->documentMargin()));
    m_message->setMinimumHeight(7 * line + frame);    // 7 to 14 lines visible; longer texts scroll inside
    m_message->setMaximumHeight(14 * line + frame);
    column->addWidget(fieldLabel(QStringLiteral("نص الرسالة"), content));
    column->addWidget(m_message);

    m_manager = new QLineEdit(content);
    m_manager->setAccessibleName(QStringLiteral("اسم المدير"));
    column->addWidget(fieldLabel(QStringLiteral("اسم المدير"), content));
    column->addWidget(m_manager);

    m_preview = new OfficialLetterPreview(content);
    m_preview->setMinimumWidth(300);
    column->addSpacing(8);
    column->addWidget(m_preview);

    auto *actions = new QHBoxLayout;
    m_exportButton = new QToolButton(content);
    m_exportButton->setIcon(SeftaPdfIcons::pdf());
    m_exportButton->setIconSize(QSize(20, 20));
    m_exportButton->setText(QStringLiteral("معاينة وطباعة PDF"));
    m_exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_exportButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_exportButton->setMinimumHeight(40);
    // The style rules below select by this name; renaming one without the other drops the button's
    // colours.
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    SeftaLook::set(m_exportButton, SeftaSheet()
        .rule(QStringLiteral("#exportButton"), SeftaBox().ground(SeftaTheme::colorScheme().secondary).ink(SeftaTone::white)
            .radius(SeftaRadius::small).padding(6, 16).bold())
        .rule(QStringLiteral("#exportButton:disabled"), SeftaBox()
            .ground(SeftaTheme::colorScheme().secondaryContainer)));
    m_busyIndicator = new QProgressBar(content);
    // An equal minimum and maximum turn the bar into an endless busy animation, since the export
    // reports no percentage.
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setFixedSize(48, 6);
    m_busyIndicator->hide();
    actions->addWidget(m_exportButton, 1);
    actions->addWidget(m_busyIndicator);
    column->addLayout(actions);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_messages = SeftaPageFrame::wrap(this, title, scroll).messages;

    connect(m_subject, &QLineEdit::textChanged, this, &ManagerOfficialReportPage::refresh);
    connect(m_message, &QPlainTextEdit::textChanged, this, &ManagerOfficialReportPage::refresh);
    connect(m_manager, &QLineEdit::textChanged, this, &ManagerOfficialReportPage::refresh);
    connect(m_exportButton, &QToolButton::clicked, this, [this] { exportPdf(); });

    // Gives the preview its first letter, with empty fields and today's date, before any input or
    // background arrives.
    refresh();
    if (!loader)
        loader = [](QString id, QString type) { return SchoolPdfTemplateService::loadBackgroundPng(id, type); };
    // The task is not awaited: the load goes on by itself after the constructor returns and
    // reports through backgroundSettled.
    loadBackground(std::move(loader));
}

ManagerOfficialReportPage::~ManagerOfficialReportPage() = default;

// The C locale keeps the digits 0-9 even when the system locale would write others.
QString ManagerOfficialReportPage::reportDate()
{
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy/MM/dd"));
}

QString ManagerOfficialReportPage::fileName(const QString &subject, const QString &date)
{
    return QStringLiteral("تقرير_") + subject.trimmed() + QLatin1Char('_') + date + QStringLiteral(".pdf");
}

// Static and fed by its arguments alone, so the layout operation made in exportPdf() can call it
// without the page. On A4, about 595 by 842 pt, the margins leave a content box of roughly 485 by
// 627 pt for subject, date, message and signature.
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
    // Stands between the message and the signature block, so the signature's place is not tied to
    // a fixed gap after the text.
    doc.addFlexibleSpace();
    doc.addStack({{QStringLiteral("المدير"), SeftaPdfTextStyle::of(11, true)}, {manager, SeftaPdfTextStyle::of(11), 4}},
                 SeftaPdfAlign::Left, 52);
    return doc.toPdf();
}

// Passes the texts as typed, while exportPdf() trims them; outer blanks can therefore show in the
// preview but not in the letter. The date is taken anew at each call.
void ManagerOfficialReportPage::refresh()
{
    m_preview->setLetter(m_subject->text(), m_message->toPlainText(), m_manager->text(), reportDate());
}

// Turns each outcome into either a decoded image or an error text, then records it on the page.
// The loader is taken by value so that it lives in the coroutine's frame while its own task is
// suspended.
QCoro::Task<> ManagerOfficialReportPage::loadBackground(BackgroundLoader loader)
{
    QPointer<ManagerOfficialReportPage> self(this);
    const QString schoolId = m_schoolId;
    QByteArray png;
    QString error;
    QImage image;
    try {
        png = co_await loader(schoolId, QStringLiteral("report"));
        // Decoding here serves the preview and also proves the bytes usable before m_backgroundPng
        // hands them to the PDF. Bytes that are no readable image count as a failed load.
        if (!image.loadFromData(png))
            error = QStringLiteral("تعذر قراءة صورة خلفية PDF");
    } catch (const SeftaError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // The page may have been closed during the load; no member may be touched before this check.
    if (!self)
        co_return;
    // The flag and the result are stored before the signal goes out, because an exportPdf()
    // waiting on it reads m_backgroundError and m_backgroundPng as soon as it resumes.
    m_backgroundLoading = false;
    if (error.isNull()) {
        m_backgroundPng = png;
        m_preview->setBackground(image);
    } else {
        m_backgroundError = error;
        m_preview->setFailed();
    }
    emit backgroundSettled();
}

// Keeps the flag that exportPdf() tests and the visible state of the button and bar in step;
// change m_busy through here.
void ManagerOfficialReportPage::setBusy(bool busy)
{
    m_busy = busy;
    m_exportButton->setEnabled(!busy);
    m_exportButton->setText(busy ? QStringLiteral("جاري الإنشاء...") : QStringLiteral("معاينة وطباعة PDF"));
    m_busyIndicator->setVisible(busy);
}

QCoro::Task<> ManagerOfficialReportPage::exportPdf()
{
    if (m_busy)
        co_return;
    // Trimmed copies are taken up front, so edits made while the export is suspended do not reach
    // the letter, and a field holding just blanks counts as empty.
    const QString subject = m_subject->text().trimmed();
    const QString message = m_message->toPlainText().trimmed();
    const QString manager = m_manager->text().trimmed();
    if (subject.isEmpty() || message.isEmpty() || manager.isEmpty()) {
        m_messages->queue(QStringLiteral("أكمل الموضوع ونص الرسالة واسم المدير"));
        co_return;
    }
    QPointer<ManagerOfficialReportPage> self(this);
    // Set before the first suspension, so a second click finds m_busy and returns at once.
    setBusy(true);
    QString failure;
    try {
        // The flag must be tested first: the signal comes once per page, and waiting for it after
        // the load has settled would not end.
        if (m_backgroundLoading)
            co_await qCoro(this, &ManagerOfficialReportPage::backgroundSettled);
        if (!self)
            co_return;
        // Without its background the letter is not produced. The stored error is thrown so that it
        // takes the same path to the message bar as a failure of the output, and it stays for
        // later attempts on this page.
        if (!m_backgroundError.isNull())
            throw SeftaError::state(m_backgroundError);
        // Read once and used for both the letter and the file name, so the two agree even if
        // midnight passes during the export.
        const QString date = reportDate();
        // A local copy lets the lambda capture the bytes themselves; naming the member inside it
        // would capture the page pointer instead.
        const QByteArray background = m_backgroundPng;
        // The operation is a named object: g++ 12 destroys a lambda written inside a co_await expression twice.
        SeftaPdfOutput::LayoutOperation layout = [=](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
            co_return letterPdf(background, subject, message, manager, date);
        };
        const QString name = fileName(subject, date);
        // The operation ignores the page format it is given, so the letter keeps its A4 layout
        // whatever the output asks for.
        co_await SeftaPdfOutput::layoutPdf(name, std::move(layout));
    } catch (const SeftaError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        m_messages->queue(QStringLiteral("تعذر إنشاء التقرير: ") + failure);
    // Reached after success and failure alike, so the button becomes usable again in both cases.
    setBusy(false);
}

#include "moc_manager_official_report_page.cpp"
