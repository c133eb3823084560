/*
 * Builds a card form for publishing a new installer of the current update channel and runs the
 * upload. The constructor fills in the services the caller left empty and lays out the form, then
 * suggests a version. Picking a file keeps its name and bytes in m_picked, which both the file
 * button's text and publish() depend on. The publish button runs publish() as its work, which
 * hands the bytes and the form's values to the publish service and forgets the file once that
 * succeeds. The file button is off during the upload and comes back through the busy button's
 * finished signal.
 */
#include "pages/updates/system_update_management_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/updates/sefta_update_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Passes an empty Services, so the main constructor puts its default in each of the three places
// it checks.
SystemUpdateManagementPage::SystemUpdateManagementPage(QWidget *parent) : SystemUpdateManagementPage(Services{}, parent)
{
}

SystemUpdateManagementPage::SystemUpdateManagementPage(Services services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_channel(SeftaUpdateChannel::current())
{
    setObjectName(QStringLiteral("SystemUpdateManagementPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Each service is replaced only if empty, so a caller can supply some and keep the defaults
    // for the rest. This has to come before the version suggestion below, because calling an empty
    // std::function throws.
    if (!m_services.pickFile)
        m_services.pickFile = &SystemUpdateManagementPage::pickWithDialog;
    if (!m_services.publish)
        m_services.publish = [](QByteArray bytes, bool mandatory, QString notes, QString version) -> QCoro::Task<SeftaRelease> {
            QCoro::Task<SeftaRelease> run = SeftaUpdateService::publishRelease(std::move(bytes), mandatory, std::move(notes), std::move(version));
            SeftaRelease release = co_await std::move(run);
            co_return release;
        };
    if (!m_services.currentVersion)
        m_services.currentVersion = &SeftaUpdateService::currentVersion;

    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 18, 16, 24);
    // The stretches of 1, 100 and 1 give the card nearly the whole width until it reaches its
    // maximum of 620; after that the two sides share the rest and keep it centred. A row 1032 wide
    // has 1000 inside its margins, so the card takes 620 and each side about 190.
    row->addStretch(1);
    auto *card = new QWidget;
    // The "#publishCard" rule below selects the card by this name, so the two must change
    // together.
    card->setObjectName(QStringLiteral("publishCard"));
    card->setMaximumWidth(620);
    card->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(card, SeftaSheet()
        .rule(QStringLiteral("#publishCard"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::card)));
    row->addWidget(card, 100);
    row->addStretch(1);
    frame.column->addLayout(row);
    frame.column->addStretch(1);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::SystemUpdate, 64, SeftaTheme::info()));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("نشر إصدار ") + m_channel.platformName() + QStringLiteral(" جديد"), card);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(SeftaTheme::font(SeftaTextSize::notice, QFont::Bold));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);

    auto *versionLabel = new QLabel(QStringLiteral("رقم الإصدار"), card);
    column->addWidget(versionLabel);
    m_version = new QLineEdit(card);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setPlaceholderText(QStringLiteral("1.0.1"));
    // The length is the only limit the page puts on the version; publish() passes the text on as
    // typed.
    m_version->setMaxLength(64);
    column->addWidget(m_version);

    auto *notesLabel = new QLabel(QStringLiteral("ملاحظات التحديث"), card);
    column->addWidget(notesLabel);
    m_notes = new QPlainTextEdit(card);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setPlaceholderText(QStringLiteral("التحسينات والإصلاحات الجديدة"));
    StudentPageParts::setMultiLineHeight(m_notes, 4);
    column->addWidget(m_notes);

    m_mandatory = new QCheckBox(QStringLiteral("تحديث إجباري"), card);
    m_mandatory->setObjectName(QStringLiteral("mandatory"));
    column->addWidget(m_mandatory);
    auto *explanation = new QLabel(QStringLiteral("لن يستطيع المستخدم تجاوز نافذة التحديث."), card);
    explanation->setWordWrap(true);
    SeftaLook::set(explanation, SeftaBox().ink(QColor::fromRgba(SeftaTheme::fieldLabel)));
    column->addWidget(explanation);

    m_file = new QPushButton(card);
    m_file->setObjectName(QStringLiteral("pickFile"));
    m_file->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::info()));
    m_file->setProperty("seftaVariant", QStringLiteral("outlined"));
    connect(m_file, &QPushButton::clicked, this, &SystemUpdateManagementPage::pickInstaller);
    column->addWidget(m_file);

    m_publish = new SeftaBusyButton(QStringLiteral("نشر التحديث"), card);
    m_publish->setObjectName(QStringLiteral("publish"));
    m_publish->setIcon(SeftaIcons::icon(SeftaIcon::Send, QColor::fromRgba(SeftaTone::white)));
    m_publish->setProperty("seftaVariant", QStringLiteral("filled"));
    m_publish->setBusyText(QStringLiteral("جاري رفع التحديث..."));
    // publish() lets a failed upload's exception pass through to the button, which is given the
    // opening words of the error text here.
    m_publish->setWork(this, [this]() -> QCoro::Task<> { co_await publish(); }, QStringLiteral("تعذر نشر التحديث: "));
    // publish() turns the file button off and never on again itself, so without this connection no
    // other file could be picked after an upload.
    connect(m_publish, &SeftaBusyButton::finished, this, [this] { m_file->setEnabled(true); });
    column->addWidget(m_publish);

    // The suggested version: the running one with its third number one higher (an unknown one suggests 0.0.1).
    m_version->setText(SeftaUpdateService::suggestedNextVersion(m_services.currentVersion()));
    // The file button was created without text and gets its first label here.
    refreshFileButton();
}

QString SystemUpdateManagementPage::fileButtonText() const
{
    return m_picked ? m_picked->name : QStringLiteral("اختيار ") + m_channel.pickerLabel;
}

void SystemUpdateManagementPage::refreshFileButton()
{
    m_file->setText(fileButtonText());
}

// Returns nothing when the dialog is cancelled and throws when the file can't be read, so the
// caller can stay silent for the first and show a message for the second.
std::optional<SystemUpdateManagementPage::PickedFile> SystemUpdateManagementPage::pickWithDialog(QWidget *page,
                                                                                                 const SeftaUpdateChannel &channel)
{
    // With a label of "Installer" and a filter of "exe" the dialog offers "Installer (*.exe)".
    const QString path = QFileDialog::getOpenFileName(page, title, QString(),
                                                      QStringLiteral("%1 (*.%2)").arg(channel.pickerLabel, channel.pickerFilter));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SeftaError::state(QStringLiteral("تعذر قراءة الملف: ") + file.errorString());
    // The whole content is read into memory now, so moving or changing the file on disk afterwards
    // doesn't affect what is published.
    PickedFile picked{QFileInfo(path).fileName(), file.readAll()};
    // readAll() has no way to report an error and returns whatever it got, so without this check a
    // partly read installer would pass as complete.
    if (file.error() != QFileDevice::NoError)
        throw SeftaError::state(QStringLiteral("تعذر قراءة الملف: ") + file.errorString());
    return picked;
}

void SystemUpdateManagementPage::pickInstaller()
{
    // A file picked during an upload would be thrown away by the reset at the end of publish().
    if (m_publish->isBusy())
        return;
    std::optional<PickedFile> picked;
    // Qt doesn't support exceptions leaving a slot, so every failure of the picker ends here as a
    // message.
    try {
        picked = m_services.pickFile(this, m_channel);
    } catch (...) {
        SeftaMessageBar::show(this, seftaErrorMessage(std::current_exception()));
        return;
    }
    // Cancelling keeps the file picked earlier, if there is one.
    if (!picked)
        return;
    m_picked = std::move(picked);
    refreshFileButton();
}

QCoro::Task<> SystemUpdateManagementPage::publish()
{
    // An empty file can be picked but is refused here. This return comes before the file button is
    // turned off, so the user can choose another at once.
    if (!m_picked || m_picked->bytes.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر ملف ") + m_channel.pickerLabel + QStringLiteral(" أولاً."));
        co_return;
    }
    m_file->setEnabled(false);
    // The page may be destroyed while the upload is awaited; the pointer then becomes null and no
    // member may be touched.
    QPointer<SystemUpdateManagementPage> self(this);
    // The copy lives in this coroutine's frame and so outlasts the page. A coroutine lambda keeps
    // its captures in the lambda object, which must stay alive until it finishes.
    Publish work = m_services.publish;
    // The form is read before the first suspension, so edits made during the upload don't change
    // what is sent.
    QCoro::Task<SeftaRelease> run = work(m_picked->bytes, m_mandatory->isChecked(), m_notes->toPlainText(), m_version->text());
    const SeftaRelease release = co_await std::move(run);
    if (!self)
        co_return;
    // Reached only on success: if the upload throws, the picked file stays and the user can try
    // again without choosing it anew.
    m_picked.reset();
    refreshFileButton();
    // The version shown is the one in the returned release, not the text in the field, which may
    // have been edited meanwhile.
    SeftaMessageBar::show(this, QStringLiteral("تم نشر تحديث Sefta ") + release.version + QStringLiteral(" بنجاح."));
}

#include "moc_system_update_management_page.cpp"
