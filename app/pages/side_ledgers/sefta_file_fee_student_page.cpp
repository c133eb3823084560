#include "pages/side_ledgers/sefta_file_fee_student_page.h"

#include "style/sefta_tones.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"

#include "core/sefta_error.h"
#include "pages/side_ledgers/sefta_file_fee_dialog.h"
#include "services/auth/auth_service.h"
#include "services/tuition/tuition_account_service.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

SeftaFileFeeStudentPage::SeftaFileFeeStudentPage(QString investorKey, bool readOnly, QString schoolId, QString studentId,
                                                 QString studentName, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_readOnly(readOnly), m_schoolId(std::move(schoolId).trimmed()),
      m_studentId(std::move(studentId)), m_studentName(std::move(studentName))
{
    setObjectName(QStringLiteral("fileFeeStudentPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("فتح فايل"));
    m_bar = frame.appBar;
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *middle = new QWidget(this);
    middle->setMaximumWidth(440);
    middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(middle);
    m_column->setContentsMargins(12, 16, 12, 16);
    row->addWidget(middle, 4);
    row->addStretch(1);
    frame.column->addLayout(row);
    frame.column->addStretch(1);

    m_notice = seftaTextLabel(QString(), middle, SeftaTextSize::field, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35)));
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->hide();
    m_column->addWidget(m_notice);
    start();
}

SeftaFileFeeDialog *SeftaFileFeeStudentPage::dialog() const
{
    return m_dialog;
}

bool SeftaFileFeeStudentPage::interceptBackRequest()
{
    // A registration or refund that runs keeps the page.
    return m_dialog && m_dialog->isBusy();
}

void SeftaFileFeeStudentPage::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->show();
}

QCoro::Task<> SeftaFileFeeStudentPage::start()
{
    QPointer<SeftaFileFeeStudentPage> self(this);
    if (!m_readOnly) {
        bool allowed = false;
        try {
            const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
            allowed = TuitionAccountService::canManageAccounts(profile);
        } catch (...) {
            qDebug().noquote() << "File fee role check error: " + seftaErrorMessage(std::current_exception());
        }
        if (!self)
            co_return;
        if (!allowed) {
            showNotice(TuitionAccountService::refusedRoleMessage);
            SeftaMessageBar::show(this, TuitionAccountService::refusedRoleMessage);
            co_return;
        }
    }
    if (m_schoolId.isEmpty()) {
        showNotice(noSchoolMessage);
        SeftaMessageBar::show(this, noSchoolMessage);
        co_return;
    }
    auto *dialog = new SeftaFileFeeDialog(m_investorKey, m_readOnly, m_schoolId, m_studentId, m_studentName, m_notice->parentWidget());
    m_dialog = dialog;
    m_column->addWidget(dialog);
    connect(dialog, &SeftaFileFeeDialog::busyChanged, this, [this](bool busy) {
        if (m_bar && m_bar->backButton())
            m_bar->backButton()->setEnabled(!busy);
    });
    connect(dialog, &SeftaFileFeeDialog::closeRequested, this, [this](const QString &message) { leave(message); });
    dialog->load();
}

void SeftaFileFeeStudentPage::leave(const QString &message)
{
    SeftaAppNavigator *navigator = SeftaAppNavigator::of(this);
    if (!navigator || navigator->currentPage() != this)
        return;
    navigator->pop();
    if (!message.isEmpty())
        if (QWidget *below = navigator->currentPage())
            SeftaMessageBar::show(below, message);
}

#include "moc_sefta_file_fee_student_page.cpp"
