/*
 * Lets the user choose a school and upload or delete its four kinds of PDF template. Schools
 * arrive from a document stream through setSchools() or setSchoolsError(), and refresh() redraws
 * the page from the stored state: the schools, the chosen id, the progress text and the per-type
 * busy flags. The cards merely emit requests; uploadTemplate() and deleteTemplate() carry them out
 * as coroutines, set a flag, call refresh() and undo both at the end. A position in types() is
 * also the position of the card, its colour and its flags, so these orders must stay the same.
 */
#include "pages/pdf/pdf_template_management_page.h"

#include "style/sefta_look.h"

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
#include "style/sefta_tones.h"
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

// Taken by position in types(): entry 2, for example, colours the card of the portrait A5 receipt.
const QColor cardColours[] = {SeftaTheme::colorScheme().secondary, SeftaTheme::info(), SeftaTheme::success(), SeftaTheme::warning()};

// Endless animation, hidden until PdfTemplateCard::setState() shows it.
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
    // The file's content as read, at most one byte over the size limit; it is what gets uploaded.
    QByteArray bytes;
    QString error;   // shown after "تعذر رفع القالب: "
};

// Runs on a worker thread, so it touches no widget and reports problems in the returned value
// instead of throwing. An empty error does not mean the content is a PDF, since a file without the
// PDF signature is passed on unchecked.
PreparedTemplate prepareTemplateFile(const QString &path)
{
    PreparedTemplate out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("تعذر فتح الملف المحدد");
        return out;
    }
    // One byte more than allowed is enough to recognise a file that is too large without loading
    // all of it: a file exactly at the limit gives that many bytes and passes, a longer one gives
    // one more and fails the size test in uploadTemplate().
    out.bytes = file.read(PdfTemplateManagementPage::maxTemplateBytes + 1);
    // A file that does not even start like a PDF is left to the template service, which refuses it with its message.
    if (!out.bytes.startsWith("%PDF-"))
        return out;
    // A template is drawn under every school document: one that cannot be read is refused now rather than breaking
    // each receipt later.
    try {
        // Opened for the check alone; the document is dropped afterwards and the bytes stay
        // unchanged.
        const std::unique_ptr<SeftaQpdf::Document> document = SeftaPdfPostProcess::openTemplate(out.bytes);
        if (SeftaPdfPostProcess::pageCount(*document) < 1)
            out.error = QStringLiteral("قالب PDF لا يحتوي أي صفحة");
    } catch (const SeftaError &e) {
        out.error = e.message();
    } catch (const std::exception &) {
        // An exception from outside the program's own error type has no text meant for users, so a
        // fixed message replaces it.
        out.error = SeftaPdfPostProcess::templateDamagedMessage;
    }
    return out;
}

// One conversion for the schools stream, uploads and deletions, so the same error reads alike in
// all three.
QString errorText(const std::exception_ptr &error) { return seftaErrorMessage(error); }

} // namespace

// ----- card ------------------------------------------------------------------------------------------------------

PdfTemplateCard::PdfTemplateCard(const QString &title, const QString &description, const QColor &colour, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pdfTemplateCard"));
    // A plain QWidget subclass does not paint a style sheet's background or border unless this
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("#pdfTemplateCard"), SeftaBox().ground(SeftaTone::white)
            .border(SeftaTheme::colorScheme().outlineVariant).radius(SeftaRadius::chip)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(SeftaPdfIcons::pdf().pixmap(28, 28));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    // lighter(185) multiplies the colour's brightness by 1.85; what exceeds the maximum is taken
    // from the saturation. On a scale to 255, a brightness of 200 gives 370, so it stops at 255
    // and the saturation drops by 115, leaving a pale tint of the card's colour.
    SeftaLook::set(icon, SeftaBox().ground(colour.lighter(185)).radius(SeftaRadius::round(40)));
    auto *titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    SeftaLook::set(titleLabel, SeftaBox().ink(colour));
    head->addWidget(icon);
    head->addWidget(titleLabel, 1);
    layout->addLayout(head);

    auto *descriptionLabel = new QLabel(description, this);
    descriptionLabel->setWordWrap(true);
    SeftaLook::set(descriptionLabel, SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant));
    layout->addWidget(descriptionLabel);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    m_upload = new QToolButton(this);
    m_upload->setObjectName(QStringLiteral("templateUpload"));
    m_upload->setIcon(SeftaPdfIcons::download());
    m_upload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_upload->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_upload->setMinimumHeight(36);
    SeftaLook::set(m_upload, SeftaSheet()
        .rule(QStringLiteral("#templateUpload"), SeftaBox().ground(colour).ink(SeftaTone::white).radius(SeftaRadius::small)
            .padding(4, 12))
        .rule(QStringLiteral("#templateUpload:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outlineVariant)));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("templateRemove"));
    m_remove->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_remove->setMinimumHeight(36);
    SeftaLook::set(m_remove, SeftaSheet()
        .rule(QStringLiteral("#templateRemove"), SeftaBox().ink(SeftaTheme::status(SeftaStatus::Danger).color)
            .border(SeftaTheme::status(SeftaStatus::Danger).container).radius(SeftaRadius::small).padding(4, 12))
        .rule(QStringLiteral("#templateRemove:disabled"), SeftaBox().ink(SeftaTheme::colorScheme().outline)
            .borderColour(SeftaTheme::colorScheme().outlineVariant)));
    m_uploadBusy = smallBusyBar(this);
    m_removeBusy = smallBusyBar(this);
    buttons->addWidget(m_uploadBusy);
    buttons->addWidget(m_upload, 1);
    buttons->addWidget(m_removeBusy);
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);

    // Clicks are passed on as signals; the card knows neither its school nor its type, which the
    // page adds in its handlers.
    connect(m_upload, &QToolButton::clicked, this, &PdfTemplateCard::uploadRequested);
    connect(m_remove, &QToolButton::clicked, this, &PdfTemplateCard::removeRequested);
    // Brings the labels and bars into a valid idle state, since the button texts are set nowhere
    // else.
    setState({}, false, {}, false, false);
}

// Sets each changeable part from the arguments and remembers nothing, so it can be called at any
// time and in any order. An empty file name means that no template is stored. uploading and
// removing describe this card, while pageBusy is true during an action on another card too.
void PdfTemplateCard::setState(const QString &fileName, bool uploading, const QString &progressText, bool removing, bool pageBusy)
{
    if (fileName.isEmpty()) {
        m_status->setText(QStringLiteral("لم يُرفع قالب بعد"));
        SeftaLook::set(m_status, SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant));
    } else {
        m_status->setText(QStringLiteral("الملف: ") + SeftaPdfOutput::displayFileName(fileName));
        SeftaLook::set(m_status, SeftaBox().ink(SeftaTheme::status(SeftaStatus::Success).color));
    }
    // The progress text counts just while this card uploads; the page hands the same text to all
    // the cards. An empty one falls back to the general wording.
    m_upload->setText(uploading ? (progressText.isEmpty() ? QStringLiteral("جاري الرفع...") : progressText) : QStringLiteral("اختيار ورفع PDF"));
    m_uploadBusy->setVisible(uploading);
    m_remove->setText(removing ? QStringLiteral("جاري الحذف...") : QStringLiteral("حذف"));
    m_removeBusy->setVisible(removing);
    // Both buttons follow the page's state rather than the card's, so no second action can be
    // started from another card meanwhile.
    m_upload->setEnabled(!pageBusy);
    m_remove->setEnabled(!pageBusy);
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

// Builds the three views of the stack, connects them, and subscribes to the schools last, when the
// widgets that the callbacks update exist.
PdfTemplateManagementPage::PdfTemplateManagementPage(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("pdfTemplateManagementPage"));

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_bodyMessage = new QLabel(m_body);
    m_bodyMessage->setAlignment(Qt::AlignCenter);
    m_bodyMessage->setWordWrap(true);
    m_bodyMessage->setMargin(24);

    // Created without a parent; the scroll area takes ownership in setWidget().
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    m_resultButton = new QToolButton(content);
    m_resultButton->setObjectName(QStringLiteral("resultTemplateButton"));
    m_resultButton->setText(QStringLiteral("قالب بطاقة النتائج لهذه المدرسة"));
    m_resultButton->setIcon(SeftaPdfIcons::pdf());
    m_resultButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_resultButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_resultButton->setMinimumHeight(40);
    SeftaLook::set(m_resultButton, SeftaSheet()
        .rule(QStringLiteral("#resultTemplateButton"), SeftaBox().border(SeftaTheme::colorScheme().secondaryContainer)
            .radius(SeftaRadius::small).ink(SeftaTheme::colorScheme().onSecondaryContainer).padding(6))
        .rule(QStringLiteral("#resultTemplateButton:disabled"), SeftaBox().ink(SeftaTheme::colorScheme().outline)
            .borderColour(SeftaTheme::colorScheme().outlineVariant)));
    column->addWidget(m_resultButton);

    auto *chooserLabel = new QLabel(QStringLiteral("المدرسة"), content);
    QFont bold = chooserLabel->font();
    bold.setBold(true);
    chooserLabel->setFont(bold);
    m_chooser = new QComboBox(content);
    m_chooser->setAccessibleName(QStringLiteral("المدرسة"));
    // Keeps a long school name from widening the page: the box is sized for about 12 characters
    // instead of its longest entry.
    m_chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_chooser->setMinimumContentsLength(12);
    column->addWidget(chooserLabel);
    column->addWidget(m_chooser);

    for (int i = 0; i < 4; ++i) {
        const TemplateType &t = types()[size_t(i)];
        auto *card = new PdfTemplateCard(t.title, t.description, cardColours[i], content);
        // The school is looked up at the click, not when the card is made, so the request goes to
        // the one shown at that moment.
        connect(card, &PdfTemplateCard::uploadRequested, this, [this, i] { uploadTemplate(shownSchool(), types()[size_t(i)].type); });
        connect(card, &PdfTemplateCard::removeRequested, this, [this, i] { deleteTemplate(shownSchool(), types()[size_t(i)].type); });
        m_cards << card;
        column->addWidget(card);
    }

    auto *info = new QLabel(QStringLiteral("استبدال القالب لا يحذف بيانات المدرسة. يحفظ النظام نسخة جديدة للقالب، وتستخدمه التقارير والوصولات اللاحقة."),
                            content);
    info->setWordWrap(true);
    info->setObjectName(QStringLiteral("templateInfo"));
    SeftaLook::set(info, SeftaSheet()
        .rule(QStringLiteral("#templateInfo"), SeftaBox().ground(SeftaTheme::status(SeftaStatus::Info).container)
            .ink(SeftaTheme::status(SeftaStatus::Info).onContainer)
            .border(SeftaTheme::status(SeftaStatus::Info).container).radius(SeftaRadius::small).padding(10)));
    column->addWidget(info);
    column->addStretch(1);

    auto *scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    // refresh() selects these by number: 0 while loading, 1 for a message, 2 for the cards. The
    // order of the three calls therefore matters.
    m_body->addWidget(loading);
    m_body->addWidget(m_bodyMessage);
    m_body->addWidget(scroll);

    m_messages = SeftaPageFrame::wrap(this, new SeftaAppBar(QStringLiteral("قوالب PDF"), this), m_body).messages;

    // activated comes from the user's choice alone, so refilling the list in refresh() does not
    // lead back here. The index can be used on m_schools directly because refresh() fills the
    // chooser in the same order.
    connect(m_chooser, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_schools.size()) {
            m_chosenSchoolId = m_schools.at(index).value(QStringLiteral("_documentId")).toString();
            refresh();
        }
    });
    connect(m_resultButton, &QToolButton::clicked, this, [this] { openResultTemplate(); });

    // m_loaded is still false, so this shows the loading view until the first schools or an error
    // arrive.
    refresh();
    // Without an initialised backend there is no subscription, and the page stays in the loading
    // view until setSchools() or setSchoolsError() is called from elsewhere.
    if (SeftaBackend::isInitialized()) {
        m_subscription = SeftaDocumentStore::streamCollection(QStringLiteral("schools")).listen(
            this, [this](const QList<QJsonObject> &rows) { setSchools(rows); },
            [this](const std::exception_ptr &e) { setSchoolsError(errorText(e)); });
    }
}

// Ends the subscription while the members that its callbacks write to still exist.
PdfTemplateManagementPage::~PdfTemplateManagementPage() { m_subscription.cancel(); }

// Takes a complete new list, as the stream delivers it after each change, and redraws the page.
// The chosen id is left alone, so the selection survives an update.
void PdfTemplateManagementPage::setSchools(const QList<QJsonObject> &schools)
{
    m_schools = schools;
    // Compares by character code, not by the rules of a language; a school without a name counts
    // as an empty string and comes first. The stable sort leaves schools of equal name in the
    // order received.
    std::stable_sort(m_schools.begin(), m_schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
    m_loaded = true;
    // Must come before refresh(), which takes any text in this label as a reason to show the
    // message view; an earlier error would otherwise hide the new list.
    m_bodyMessage->clear();
    refresh();
}

// Counts as loaded, so the error replaces the loading view. The list is emptied as well, and a
// later setSchools() brings the cards back.
void PdfTemplateManagementPage::setSchoolsError(const QString &error)
{
    m_loaded = true;
    m_schools.clear();
    m_bodyMessage->setText(QStringLiteral("تعذر تحميل المدارس: ") + error);
    refresh();
}

// Each missing or wrongly typed level gives an empty object, so callers can read fileName from the
// result without checks and get an empty string.
QJsonObject PdfTemplateManagementPage::templateEntry(const QJsonObject &school, const QString &entryKey)
{
    const QJsonValue v = school.value(QStringLiteral("pdfTemplates")).toObject().value(entryKey);
    return v.isObject() ? v.toObject() : QJsonObject();
}

// Falls back to the first school by name when nothing was chosen or the chosen one is no longer in
// the list. The result is empty just when there are no schools. The chosen id is kept, so that
// school is shown again if it returns.
QJsonObject PdfTemplateManagementPage::shownSchool() const
{
    for (const QJsonObject &s : m_schools)
        if (!m_chosenSchoolId.isEmpty() && s.value(QStringLiteral("_documentId")).toString() == m_chosenSchoolId)
            return s;
    return m_schools.isEmpty() ? QJsonObject() : m_schools.first();
}

// Derived from the flags instead of being stored, so it cannot disagree with what the cards show.
bool PdfTemplateManagementPage::isBusy() const
{
    return std::find(m_uploading.begin(), m_uploading.end(), true) != m_uploading.end()
        || std::find(m_removing.begin(), m_removing.end(), true) != m_removing.end();
}

// Callers must handle -1 before using it as an index; uploading and deleting then use general
// wording and set no flag.
int PdfTemplateManagementPage::typeIndex(const QString &type) const
{
    for (int i = 0; i < 4; ++i)
        if (types()[size_t(i)].type == type)
            return i;
    return -1;
}

// Rebuilds the visible state from the members and changes no data, so each change of state ends
// with a call to it. The first condition that holds decides the view: not loaded, then a message
// or no schools, then the cards.
void PdfTemplateManagementPage::refresh()
{
    if (!m_loaded) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (!m_bodyMessage->text().isEmpty() || m_schools.isEmpty()) {
        // An error text already in the label takes precedence; the hint to add a school is filled
        // in just when the label is empty.
        if (m_bodyMessage->text().isEmpty())
            m_bodyMessage->setText(QStringLiteral("أضف مدرسة أولاً"));
        m_body->setCurrentIndex(1);
        return;
    }
    m_body->setCurrentIndex(2);
    const QJsonObject shown = shownSchool();
    const QString shownId = shown.value(QStringLiteral("_documentId")).toString();
    {
        // Clearing and refilling the list would otherwise send index changes that no user made;
        // the block ends with this scope.
        const QSignalBlocker block(m_chooser);
        m_chooser->clear();
        for (const QJsonObject &s : m_schools) {
            const QString name = s.value(QStringLiteral("name")).toString();
            m_chooser->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, s.value(QStringLiteral("_documentId")).toString());
        }
        // findData() gives -1 for an id that is not in the list, and the maximum turns that into
        // the first entry.
        m_chooser->setCurrentIndex(std::max(0, m_chooser->findData(shownId)));
    }
    const bool busy = isBusy();
    m_resultButton->setEnabled(!busy);
    m_chooser->setEnabled(!busy);
    for (int i = 0; i < 4; ++i) {
        // Templates are stored under a key that the template service derives from the type, so the
        // type's name must not be used for the lookup directly.
        const QJsonObject entry = templateEntry(shown, SchoolPdfTemplateService::entryKey(types()[size_t(i)].type));
        m_cards.at(i)->setState(entry.value(QStringLiteral("fileName")).toString(), m_uploading[size_t(i)], m_progressText,
                               m_removing[size_t(i)], busy);
    }
}

// Both parameters are copies and stay valid across the waits; the upload goes to the school shown
// at the click, even if the stream changes the list meanwhile. The steps are choosing, checking
// the size, reading on a worker thread, uploading and resetting. Leaving before the busy flag is
// set changes nothing and emits no actionFinished.
QCoro::Task<> PdfTemplateManagementPage::uploadTemplate(QJsonObject school, QString type)
{
    if (isBusy())
        co_return;
    const int index = typeIndex(type);
    QPointer<PdfTemplateManagementPage> self(this);
    const std::optional<QString> path = co_await SeftaPdfPlatform::fileChooser().choosePdf(this);
    // The page may have been closed behind the file dialog, so self is tested first; a cancelled
    // choice ends quietly.
    if (!self || !path || path->isEmpty())
        co_return;
    const QFileInfo info(*path);
    // QFileInfo gives 0 for a file that does not exist, so this covers missing and empty files
    // alike.
    if (info.size() <= 0)
        co_return;
    // Checked before reading, so an oversized file is refused without being loaded.
    if (info.size() > maxTemplateBytes) {
        m_messages->queue(tooLargeMessage);
        co_return;
    }
    if (index >= 0)
        m_uploading[size_t(index)] = true;
    m_progressText = QStringLiteral("جاري تجهيز ملف PDF...");
    // Shows the flag and text set above before the first long wait and locks the buttons and the
    // chooser.
    refresh();

    QString failure;
    std::optional<QString> warning;
    try {
        // Reading and parsing happen on the thread pool, so the window keeps responding; the
        // coroutine then goes on with the result here.
        const PreparedTemplate prepared = co_await QtConcurrent::run(prepareTemplateFile, *path);
        if (!self)
            co_return;
        // The worker reports its error as text; throwing it leads to the common handling below,
        // which adds the prefix.
        if (!prepared.error.isEmpty())
            throw SeftaError::state(prepared.error);
        if (prepared.bytes.size() > maxTemplateBytes) {   // the file grew after it was chosen
            m_messages->queue(tooLargeMessage);
        } else if (!prepared.bytes.isEmpty()) {
            m_progressText = QStringLiteral("جاري رفع ملف PDF...");
            refresh();
            warning = co_await PdfTemplateStorageService::upload(prepared.bytes, info.fileName(),
                                                                 school.value(QStringLiteral("_documentId")).toString(), type);
            if (!self)
                co_return;
            // A warning does not mean failure: it is queued first and the success message follows
            // it.
            if (warning)
                m_messages->queue(*warning);
            m_messages->queue(index >= 0 ? types()[size_t(index)].uploadedMessage : QStringLiteral("تم رفع القالب بنجاح"));
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // failure stays null unless something was thrown, so the messages queued inside the try block
    // stand alone.
    if (!failure.isNull())
        m_messages->queue(QStringLiteral("تعذر رفع القالب: ") + failure);
    m_progressText.clear();
    // Clearing the whole array also covers an unknown type, for which there is no index to reset.
    m_uploading.fill(false);
    refresh();
    // Sent after the reset, so a receiver already finds the page idle.
    emit actionFinished();
}

// Works like uploadTemplate(), with a confirmation in place of the file choice. The busy flag is
// set after the user agrees, so refusing leaves nothing to undo.
QCoro::Task<> PdfTemplateManagementPage::deleteTemplate(QJsonObject school, QString type)
{
    if (isBusy())
        co_return;
    const int index = typeIndex(type);
    // The label is built into the question, the success text and the error text, which keeps the
    // three consistent; an unknown type gets the general word.
    const QString label = index >= 0 ? types()[size_t(index)].label : QStringLiteral("القالب");
    QPointer<PdfTemplateManagementPage> self(this);
    const bool yes = co_await SeftaPdfPlatform::confirmation().ask(this, QStringLiteral("حذف ") + label,
                                                                   QStringLiteral("سيتم إزالة ") + label + QStringLiteral(" لهذه المدرسة. هل تريد المتابعة؟"),
                                                                   QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!self || !yes)
        co_return;
    if (index >= 0)
        m_removing[size_t(index)] = true;
    refresh();
    QString message;
    try {
        const std::optional<QString> warning =
            co_await PdfTemplateStorageService::delete_(school.value(QStringLiteral("_documentId")).toString(), type);
        // Unlike after an upload, a warning here replaces the success message instead of preceding
        // it.
        message = warning ? *warning : QStringLiteral("تم حذف ") + label + QStringLiteral(" بنجاح");
    } catch (...) {
        message = QStringLiteral("تعذر حذف ") + label + QStringLiteral(": ") + errorText(std::current_exception());
    }
    // The page may be gone after the wait; the message was gathered in a local variable, so
    // nothing of the page was touched before this test.
    if (!self)
        co_return;
    m_messages->queue(message);
    m_removing.fill(false);
    refresh();
    emit actionFinished();
}

// Refuses while an upload or deletion runs, in line with the disabled button. The school's id and
// name are passed on as they are at the click; with no schools both are empty strings.
QCoro::Task<> PdfTemplateManagementPage::openResultTemplate()
{
    if (isBusy())
        co_return;
    const QJsonObject school = shownSchool();
    co_await SeftaRoutes::push(this, SeftaPdfRoutes::resultTemplate,
                               {school.value(QStringLiteral("_documentId")).toString(),
                                school.value(QStringLiteral("name")).toString()});
}

#include "moc_pdf_template_management_page.cpp"
