#include "pages/pdf/pdf_template_management_page.h"

#include "shell/routes/pdf_routes.h"

#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/pdf_template_storage_service.h"
#include "services/pdf/school_pdf_template_service.h"
#include "platform/sefta_pdf_platform.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/pdf/sefta_pdf_post_process.h"
#include "core/sefta_error.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

const QColor cardColours[] = {SeftaTheme::colorScheme().secondary, SeftaTheme::info(), SeftaTheme::success(), SeftaTheme::warning()};

QProgressBar *smallBusyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 6);
    bar->hide();
    return bar;
}

// A chosen template file read and checked away from the UI thread.
struct PreparedTemplate {
    QByteArray bytes;
    QString error;   // shown after "تعذر رفع القالب: "
};

PreparedTemplate prepareTemplateFile(const QString &path)
{
    PreparedTemplate out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("تعذر فتح الملف المحدد");
        return out;
    }
    out.bytes = file.read(PdfTemplateManagementPage::maxTemplateBytes + 1);
    // A file that does not even start like a PDF is left to the template service, which refuses it with its message.
    if (!out.bytes.startsWith("%PDF-"))
        return out;
    // A template is drawn under every school document: one that cannot be read is refused now rather than breaking
    // each receipt later.
    try {
        const std::unique_ptr<SeftaQpdf::Document> document = SeftaPdfPostProcess::openTemplate(out.bytes);
        if (SeftaPdfPostProcess::pageCount(*document) < 1)
            out.error = QStringLiteral("قالب PDF لا يحتوي أي صفحة");
    } catch (const SeftaError &e) {
        out.error = e.message();
    } catch (const std::exception &) {
        out.error = SeftaPdfPostProcess::templateDamagedMessage;
    }
    return out;
}

QString errorText(const std::exception_ptr &error) { return seftaErrorMessage(error); }

} // namespace

// ----- card ------------------------------------------------------------------------------------------------------

PdfTemplateCard::PdfTemplateCard(const QString &title, const QString &description, const QColor &colour, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pdfTemplateCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(SeftaTheme::themed(QStringLiteral("#pdfTemplateCard { background: white; border: 1px solid @outlineVariant; border-radius: 10px; }")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(SeftaPdfIcons::pdf().pixmap(28, 28));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(colour.lighter(185).name()));
    auto *titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    head->addWidget(icon);
    head->addWidget(titleLabel, 1);
    layout->addLayout(head);

    auto *descriptionLabel = new QLabel(description, this);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setStyleSheet(SeftaTheme::themed(QStringLiteral("color: @onSurfaceVariant;")));
    layout->addWidget(descriptionLabel);

    _status = new QLabel(this);
    _status->setWordWrap(true);
    layout->addWidget(_status);

    auto *buttons = new QHBoxLayout;
    _upload = new QToolButton(this);
    _upload->setObjectName(QStringLiteral("templateUpload"));
    _upload->setIcon(SeftaPdfIcons::download());
    _upload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _upload->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _upload->setMinimumHeight(36);
    _upload->setStyleSheet(SeftaTheme::themed(QStringLiteral("#templateUpload { background: %1; color: white; border-radius: 8px; padding: 4px 12px; }"
                                          "#templateUpload:disabled { background: @outlineVariant; }")
                               .arg(colour.name())));
    _remove = new QToolButton(this);
    _remove->setObjectName(QStringLiteral("templateRemove"));
    _remove->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _remove->setMinimumHeight(36);
    _remove->setStyleSheet(SeftaTheme::themed(QStringLiteral("#templateRemove { color: @danger; border: 1px solid @dangerContainer; border-radius: 8px; padding: 4px 12px; }"
                                          "#templateRemove:disabled { color: @outline; border-color: @outlineVariant; }")));
    _uploadBusy = smallBusyBar(this);
    _removeBusy = smallBusyBar(this);
    buttons->addWidget(_uploadBusy);
    buttons->addWidget(_upload, 1);
    buttons->addWidget(_removeBusy);
    buttons->addWidget(_remove);
    layout->addLayout(buttons);

    connect(_upload, &QToolButton::clicked, this, &PdfTemplateCard::uploadRequested);
    connect(_remove, &QToolButton::clicked, this, &PdfTemplateCard::removeRequested);
    setState({}, false, {}, false, false);
}

void PdfTemplateCard::setState(const QString &fileName, bool uploading, const QString &progressText, bool removing, bool pageBusy)
{
    if (fileName.isEmpty()) {
        _status->setText(QStringLiteral("لم يُرفع قالب بعد"));
        _status->setStyleSheet(SeftaTheme::themed(QStringLiteral("color: @onSurfaceVariant;")));
    } else {
        _status->setText(QStringLiteral("الملف: ") + SeftaPdfOutput::displayFileName(fileName));
        _status->setStyleSheet(SeftaTheme::themed(QStringLiteral("color: @success;")));
    }
    _upload->setText(uploading ? (progressText.isEmpty() ? QStringLiteral("جاري الرفع...") : progressText) : QStringLiteral("اختيار ورفع PDF"));
    _uploadBusy->setVisible(uploading);
    _remove->setText(removing ? QStringLiteral("جاري الحذف...") : QStringLiteral("حذف"));
    _removeBusy->setVisible(removing);
    _upload->setEnabled(!pageBusy);
    _remove->setEnabled(!pageBusy);
}

// ----- page ------------------------------------------------------------------------------------------------------

const std::array<PdfTemplateManagementPage::TemplateType, 4> &PdfTemplateManagementPage::types()
{
    static const std::array<TemplateType, 4> t{{
        {QStringLiteral("report"), QStringLiteral("قالب التقارير"), QStringLiteral("الخلفية الرسمية المستخدمة في تقارير هذه المدرسة."),
         QStringLiteral("قالب التقارير"), QStringLiteral("تم رفع قالب التقارير بنجاح")},
        {QStringLiteral("receipt"), QStringLiteral("قالب وصولات A4"), QStringLiteral("القالب الكامل المستخدم عند طباعة وصل A4."),
         QStringLiteral("قالب وصولات A4"), QStringLiteral("تم رفع قالب وصولات A4 بنجاح")},
        {QStringLiteral("receiptA5Portrait"), QStringLiteral("قالب A5 - عمودي"),
         QStringLiteral("خلفية ثابتة لـ A5 العمودي: إطار، شعار مائي، وتواقيع."), QStringLiteral("قالب A5 العمودي"),
         QStringLiteral("تم رفع قالب A5 العمودي بنجاح")},
        {QStringLiteral("receiptA5Landscape"), QStringLiteral("قالب A5 - أفقي"), QStringLiteral("خلفية ثابتة مستقلة لـ A5 الأفقي."),
         QStringLiteral("قالب A5 الأفقي"), QStringLiteral("تم رفع قالب A5 الأفقي بنجاح")},
    }};
    return t;
}

PdfTemplateManagementPage::PdfTemplateManagementPage(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("pdfTemplateManagementPage"));

    _body = new QStackedWidget(this);
    auto *loading = new QWidget(_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _bodyMessage = new QLabel(_body);
    _bodyMessage->setAlignment(Qt::AlignCenter);
    _bodyMessage->setWordWrap(true);
    _bodyMessage->setMargin(24);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    _resultButton = new QToolButton(content);
    _resultButton->setObjectName(QStringLiteral("resultTemplateButton"));
    _resultButton->setText(QStringLiteral("قالب بطاقة النتائج لهذه المدرسة"));
    _resultButton->setIcon(SeftaPdfIcons::pdf());
    _resultButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _resultButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _resultButton->setMinimumHeight(40);
    _resultButton->setStyleSheet(SeftaTheme::themed(QStringLiteral("#resultTemplateButton { border: 1px solid @secondaryContainer; border-radius: 8px; color: @onSecondaryContainer; padding: 6px; }"
                                                "#resultTemplateButton:disabled { color: @outline; border-color: @outlineVariant; }")));
    column->addWidget(_resultButton);

    auto *chooserLabel = new QLabel(QStringLiteral("المدرسة"), content);
    QFont bold = chooserLabel->font();
    bold.setBold(true);
    chooserLabel->setFont(bold);
    _chooser = new QComboBox(content);
    _chooser->setAccessibleName(QStringLiteral("المدرسة"));
    _chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _chooser->setMinimumContentsLength(12);
    column->addWidget(chooserLabel);
    column->addWidget(_chooser);

    for (int i = 0; i < 4; ++i) {
        const TemplateType &t = types()[size_t(i)];
        auto *card = new PdfTemplateCard(t.title, t.description, cardColours[i], content);
        connect(card, &PdfTemplateCard::uploadRequested, this, [this, i] { _uploadTemplate(shownSchool(), types()[size_t(i)].type); });
        connect(card, &PdfTemplateCard::removeRequested, this, [this, i] { _deleteTemplate(shownSchool(), types()[size_t(i)].type); });
        _cards << card;
        column->addWidget(card);
    }

    auto *info = new QLabel(QStringLiteral("استبدال القالب لا يحذف بيانات المدرسة. يحفظ النظام نسخة جديدة للقالب، وتستخدمه التقارير والوصولات اللاحقة."),
                            content);
    info->setWordWrap(true);
    info->setObjectName(QStringLiteral("templateInfo"));
    info->setStyleSheet(SeftaTheme::themed(QStringLiteral("#templateInfo { background: @infoContainer; color: @onInfoContainer; border: 1px solid @infoContainer; border-radius: 8px; padding: 10px; }")));
    column->addWidget(info);
    column->addStretch(1);

    auto *scroll = new QScrollArea(_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    _body->addWidget(loading);
    _body->addWidget(_bodyMessage);
    _body->addWidget(scroll);

    _messages = SeftaPageFrame::wrap(this, new SeftaAppBar(QStringLiteral("قوالب PDF"), this), _body).messages;

    connect(_chooser, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < _schools.size()) {
            _chosenSchoolId = _schools.at(index).value(QStringLiteral("_documentId")).toString();
            refresh();
        }
    });
    connect(_resultButton, &QToolButton::clicked, this, [this] { _openResultTemplate(); });

    refresh();
    if (SeftaBackend::isInitialized()) {
        _subscription = SeftaDocumentStore::streamCollection(QStringLiteral("schools")).listen(
            this, [this](const QList<QJsonObject> &rows) { setSchools(rows); },
            [this](const std::exception_ptr &e) { setSchoolsError(errorText(e)); });
    }
}

PdfTemplateManagementPage::~PdfTemplateManagementPage() { _subscription.cancel(); }

void PdfTemplateManagementPage::setSchools(const QList<QJsonObject> &schools)
{
    _schools = schools;
    std::stable_sort(_schools.begin(), _schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
    _loaded = true;
    _bodyMessage->clear();
    refresh();
}

void PdfTemplateManagementPage::setSchoolsError(const QString &error)
{
    _loaded = true;
    _schools.clear();
    _bodyMessage->setText(QStringLiteral("تعذر تحميل المدارس: ") + error);
    refresh();
}

QJsonObject PdfTemplateManagementPage::_template(const QJsonObject &school, const QString &entryKey)
{
    const QJsonValue v = school.value(QStringLiteral("pdfTemplates")).toObject().value(entryKey);
    return v.isObject() ? v.toObject() : QJsonObject();
}

QJsonObject PdfTemplateManagementPage::shownSchool() const
{
    for (const QJsonObject &s : _schools)
        if (!_chosenSchoolId.isEmpty() && s.value(QStringLiteral("_documentId")).toString() == _chosenSchoolId)
            return s;
    return _schools.isEmpty() ? QJsonObject() : _schools.first();
}

bool PdfTemplateManagementPage::isBusy() const
{
    return std::find(_uploading.begin(), _uploading.end(), true) != _uploading.end()
        || std::find(_removing.begin(), _removing.end(), true) != _removing.end();
}

int PdfTemplateManagementPage::typeIndex(const QString &type) const
{
    for (int i = 0; i < 4; ++i)
        if (types()[size_t(i)].type == type)
            return i;
    return -1;
}

void PdfTemplateManagementPage::refresh()
{
    if (!_loaded) {
        _body->setCurrentIndex(0);
        return;
    }
    if (!_bodyMessage->text().isEmpty() || _schools.isEmpty()) {
        if (_bodyMessage->text().isEmpty())
            _bodyMessage->setText(QStringLiteral("أضف مدرسة أولاً"));
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    const QJsonObject shown = shownSchool();
    const QString shownId = shown.value(QStringLiteral("_documentId")).toString();
    {
        const QSignalBlocker block(_chooser);
        _chooser->clear();
        for (const QJsonObject &s : _schools) {
            const QString name = s.value(QStringLiteral("name")).toString();
            _chooser->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, s.value(QStringLiteral("_documentId")).toString());
        }
        _chooser->setCurrentIndex(std::max(0, _chooser->findData(shownId)));
    }
    const bool busy = isBusy();
    _resultButton->setEnabled(!busy);
    _chooser->setEnabled(!busy);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject entry = _template(shown, SchoolPdfTemplateService::entryKey(types()[size_t(i)].type));
        _cards.at(i)->setState(entry.value(QStringLiteral("fileName")).toString(), _uploading[size_t(i)], _progressText,
                               _removing[size_t(i)], busy);
    }
}

QCoro::Task<> PdfTemplateManagementPage::_uploadTemplate(QJsonObject school, QString type)
{
    if (isBusy())
        co_return;
    const int index = typeIndex(type);
    QPointer<PdfTemplateManagementPage> self(this);
    const std::optional<QString> path = co_await SeftaPdfPlatform::fileChooser().choosePdf(this);
    if (!self || !path || path->isEmpty())
        co_return;
    const QFileInfo info(*path);
    if (info.size() <= 0)
        co_return;
    if (info.size() > maxTemplateBytes) {
        _messages->queue(tooLargeMessage);
        co_return;
    }
    if (index >= 0)
        _uploading[size_t(index)] = true;
    _progressText = QStringLiteral("جاري تجهيز ملف PDF...");
    refresh();

    QString failure;
    std::optional<QString> warning;
    try {
        const PreparedTemplate prepared = co_await QtConcurrent::run(prepareTemplateFile, *path);
        if (!self)
            co_return;
        if (!prepared.error.isEmpty())
            throw SeftaError::state(prepared.error);
        if (prepared.bytes.size() > maxTemplateBytes) {   // the file grew after it was chosen
            _messages->queue(tooLargeMessage);
        } else if (!prepared.bytes.isEmpty()) {
            _progressText = QStringLiteral("جاري رفع ملف PDF...");
            refresh();
            warning = co_await PdfTemplateStorageService::upload(prepared.bytes, info.fileName(),
                                                                 school.value(QStringLiteral("_documentId")).toString(), type);
            if (!self)
                co_return;
            if (warning)
                _messages->queue(*warning);
            _messages->queue(index >= 0 ? types()[size_t(index)].uploadedMessage : QStringLiteral("تم رفع القالب بنجاح"));
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        _messages->queue(QStringLiteral("تعذر رفع القالب: ") + failure);
    _progressText.clear();
    _uploading.fill(false);
    refresh();
    emit actionFinished();
}

QCoro::Task<> PdfTemplateManagementPage::_deleteTemplate(QJsonObject school, QString type)
{
    if (isBusy())
        co_return;
    const int index = typeIndex(type);
    const QString label = index >= 0 ? types()[size_t(index)].label : QStringLiteral("القالب");
    QPointer<PdfTemplateManagementPage> self(this);
    const bool yes = co_await SeftaPdfPlatform::confirmation().ask(this, QStringLiteral("حذف ") + label,
                                                                   QStringLiteral("سيتم إزالة ") + label + QStringLiteral(" لهذه المدرسة. هل تريد المتابعة؟"),
                                                                   QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!self || !yes)
        co_return;
    if (index >= 0)
        _removing[size_t(index)] = true;
    refresh();
    QString message;
    try {
        const std::optional<QString> warning =
            co_await PdfTemplateStorageService::delete_(school.value(QStringLiteral("_documentId")).toString(), type);
        message = warning ? *warning : QStringLiteral("تم حذف ") + label + QStringLiteral(" بنجاح");
    } catch (...) {
        message = QStringLiteral("تعذر حذف ") + label + QStringLiteral(": ") + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    _messages->queue(message);
    _removing.fill(false);
    refresh();
    emit actionFinished();
}

QCoro::Task<> PdfTemplateManagementPage::_openResultTemplate()
{
    if (isBusy())
        co_return;
    const QJsonObject school = shownSchool();
    co_await SeftaRoutes::push(this, SeftaPdfRoutes::resultTemplate,
                               {school.value(QStringLiteral("_documentId")).toString(),
                                school.value(QStringLiteral("name")).toString()});
}
