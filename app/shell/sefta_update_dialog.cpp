#include "shell/sefta_update_dialog.h"

#include "core/sefta_error.h"
#include "services/updates/sefta_update_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

SeftaUpdateDialog::SeftaUpdateDialog(SeftaRelease release, Install install, QWidget *parent)
    : QWidget(parent), m_release(std::move(release)), m_installWork(std::move(install))
{
    setObjectName(QStringLiteral("SeftaUpdateDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setMaximumWidth(430);
    if (!m_installWork)
        m_installWork = [](SeftaRelease r, std::function<void(double)> progress) -> QCoro::Task<> {
            QCoro::Task<> run = SeftaUpdateService::install(std::move(r), std::move(progress));
            co_await std::move(run);
        };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);

    auto *icon = new QLabel(this);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::SystemUpdate, 42, SeftaTheme::info()));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    auto *title = new QLabel(QStringLiteral("تحديث Sefta ") + m_release.version, this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(SeftaTheme::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);

    auto *notes = new QLabel(m_release.notes.isEmpty() ? QStringLiteral("يتوفر إصدار جديد يتضمن تحسينات وإصلاحات.") : m_release.notes, this);
    notes->setObjectName(QStringLiteral("notes"));
    notes->setWordWrap(true);
    notes->setTextFormat(Qt::PlainText);
    column->addWidget(notes);

    m_mandatoryLine = new QLabel(QStringLiteral("هذا تحديث ضروري لمتابعة استخدام التطبيق."), this);
    m_mandatoryLine->setObjectName(QStringLiteral("mandatory"));
    m_mandatoryLine->setWordWrap(true);
    m_mandatoryLine->setFont(SeftaTheme::font(15, QFont::Bold));
    m_mandatoryLine->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::css(SeftaTheme::danger())));
    m_mandatoryLine->setVisible(m_release.mandatory);
    column->addWidget(m_mandatoryLine);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    column->addWidget(m_bar);
    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("progressText"));
    m_progressLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_progressLabel);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::css(SeftaTheme::danger())));
    column->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_later = new QPushButton(QStringLiteral("لاحقاً"), this);
    m_later->setObjectName(QStringLiteral("later"));
    m_later->setProperty("seftaVariant", QStringLiteral("text"));
    buttons->addWidget(m_later);
    m_install = new QPushButton(SeftaIcons::icon(SeftaIcon::Download, Qt::white), QStringLiteral("تنزيل وتثبيت"), this);
    m_install->setObjectName(QStringLiteral("install"));
    m_install->setProperty("seftaVariant", QStringLiteral("filled"));
    buttons->addWidget(m_install);
    column->addLayout(buttons);

    connect(m_later, &QPushButton::clicked, this, [this] {
        if (canClose())
            if (SeftaModal *m = modal())
                m->done(false);
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        // Runs to its end on its own; the dialog is only touched while it still exists.
        [](QPointer<SeftaUpdateDialog> self) -> QCoro::Task<> {
            if (self)
                co_await self->startInstall();
        }(QPointer<SeftaUpdateDialog>(this));
    });
    refresh();
}

SeftaModal *SeftaUpdateDialog::open(QWidget *context, SeftaRelease release, Install install)
{
    auto *dialog = new SeftaUpdateDialog(std::move(release), std::move(install));
    auto *modal = new SeftaModal(dialog);
    modal->setMaximumContentWidth(430);
    auto *opened = SeftaModal::open(context, modal);
    dialog->refresh();
    return opened;
}

SeftaModal *SeftaUpdateDialog::modal() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *m = qobject_cast<SeftaModal *>(w))
            return m;
    return nullptr;
}

void SeftaUpdateDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 24, 24);
    p.fillPath(card, SeftaTheme::colorScheme().surface);
}

int SeftaUpdateDialog::percent(double fraction)
{
    return int(std::lround(fraction * 100.0));
}

void SeftaUpdateDialog::setProgress(double fraction)
{
    if (!m_progress)
        return;
    m_progress = std::clamp(fraction, 0.0, 1.0);
    refresh();
}

void SeftaUpdateDialog::refresh()
{
    const bool running = isDownloading();
    m_bar->setVisible(running);
    m_progressLabel->setVisible(running);
    if (running) {
        m_bar->setValue(int(std::lround(*m_progress * 1000.0)));
        m_progressLabel->setText(QStringLiteral("جاري التنزيل ") + QString::number(percent(*m_progress)) + QStringLiteral("%"));
    }
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_errorLabel->setText(m_error);
    m_later->setVisible(!m_release.mandatory && !running);
    m_install->setEnabled(!running);
    if (SeftaModal *m = modal()) {
        m->setDismissOnBack(canClose());
        m->setDismissOnOutsideTap(canClose());
    }
}

QCoro::Task<> SeftaUpdateDialog::startInstall()
{
    if (isDownloading())
        co_return;
    m_progress = 0.0;
    m_error.clear();
    refresh();
    QPointer<SeftaUpdateDialog> self(this);
    // Fractions that arrive after the dialog was closed are dropped.
    std::function<void(double)> onProgress = [self](double fraction) {
        if (self)
            self->setProgress(fraction);
    };
    Install work = m_installWork;
    QString failure;
    try {
        QCoro::Task<> run = work(m_release, std::move(onProgress));
        co_await std::move(run);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_progress.reset();
    m_error = failure;
    refresh();
}

#include "moc_sefta_update_dialog.cpp"
