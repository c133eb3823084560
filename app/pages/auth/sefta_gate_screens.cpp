#include "pages/auth/sefta_gate_screens.h"

#include "shell/sefta_modal.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "core/sefta_error.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------------

SeftaGateLoading::SeftaGateLoading(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SeftaGateLoading"));
    setLayoutDirection(Qt::RightToLeft);
    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(1400);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update(barRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    m_sweep->start();
}

QRectF SeftaGateLoading::markRect() const
{
    if (!m_problem || !m_panel) {
        const double block = markSide + 26 + 3;
        const double top = (height() - block) / 2.0;
        return QRectF((width() - markSide) / 2.0, std::max(0.0, top), markSide, markSide);
    }
    // With the problem panel the mark, the bar and the panel are one block in the middle; in a window too low for
    // all of it the faint mark gives up its height first, so the message and both buttons always show.
    const int below = 26 + 3 + 24 + panelHeight();
    const double side = std::clamp(static_cast<double>(height() - 2 * 16 - below), 0.0, static_cast<double>(markSide));
    const double top = std::max(16.0, (height() - side - below) / 2.0);
    return QRectF((width() - side) / 2.0, top, side, side);
}

int SeftaGateLoading::panelWidth() const
{
    return std::max(0, std::min(width() - 32, 420));
}

int SeftaGateLoading::panelHeight() const
{
    if (!m_panel)
        return 0;
    const int w = panelWidth();
    return m_panel->heightForWidth(w) > 0 ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
}

QRectF SeftaGateLoading::barRect() const
{
    const QRectF mark = markRect();
    return QRectF((width() - 112) / 2.0, mark.bottom() + 26, 112, 3);
}

void SeftaGateLoading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(background));
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (!mark.isNull() && markRect().width() > 0) {
        p.setOpacity(0.12);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(markRect(), mark, mark.rect());
        p.setOpacity(1.0);
    }
    const QRectF track = barRect();
    QPainterPath clip;
    clip.addRoundedRect(track, 1.5, 1.5);
    p.fillPath(clip, QColor::fromRgba(SeftaGateLoading::track));
    if (!m_problem) {
        // An indeterminate bar: a segment of 40 % of the track sweeping across it.
        p.setClipPath(clip);
        const double segment = track.width() * 0.4;
        const double x = track.left() - segment + (track.width() + segment) * m_phase;
        QPainterPath seg;
        seg.addRoundedRect(QRectF(x, track.top(), segment, track.height()), 1.5, 1.5);
        p.fillPath(seg, QColor::fromRgba(bar));
    }
}

void SeftaGateLoading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SeftaGateLoading::place()
{
    if (!m_panel)
        return;
    const int w = panelWidth();
    m_panel->setGeometry((width() - w) / 2, static_cast<int>(barRect().bottom()) + 24, w, panelHeight());
}

void SeftaGateLoading::showProblem(const QString &message, std::function<void()> retry,
                                   std::function<QCoro::Task<>()> signOut)
{
    m_problem = true;
    m_sweep->stop();
    m_retryAction = std::move(retry);
    m_signOutAction = std::move(signOut);
    if (!m_panel) {
        m_panel = new QWidget(this);
        auto *column = new QVBoxLayout(m_panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        m_message = new QLabel(m_panel);
        m_message->setObjectName(QStringLiteral("problem"));
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
        column->addWidget(m_message);
        m_retry = new QPushButton(SeftaIcons::icon(SeftaIcon::Refresh, QColor::fromRgba(SeftaTone::white)), retryText, m_panel);
        m_retry->setProperty("seftaVariant", QStringLiteral("filled"));
        column->addWidget(m_retry);
        m_signOut = new QPushButton(SeftaIcons::icon(SeftaIcon::Logout, QColor::fromRgba(SeftaTheme::nearBlack)),
                                    signOutText, m_panel);
        m_signOut->setProperty("seftaVariant", QStringLiteral("outlined"));
        column->addWidget(m_signOut);
        connect(m_retry, &QPushButton::clicked, this, [this]() {
            if (m_retryAction)
                m_retryAction();
        });
        connect(m_signOut, &QPushButton::clicked, this, [this]() {
            if (!m_signOutAction)
                return;
            auto action = m_signOutAction;
            QPointer<SeftaGateLoading> self(this);
            m_signOut->setEnabled(false);
            [](std::function<QCoro::Task<>()> run, QPointer<SeftaGateLoading> page) -> QCoro::Task<> {
                try {
                    co_await run();
                } catch (...) {
                    qDebug().noquote() << "Sign-out error: " + seftaErrorMessage(std::current_exception());
                }
                if (page && page->m_signOut)
                    page->m_signOut->setEnabled(true);
            }(std::move(action), self);
        });
    }
    m_message->setText(message);
    m_panel->show();
    place();
    update();
}

QString SeftaGateLoading::problemText() const
{
    return m_message ? m_message->text() : QString();
}

// ---------------------------------------------------------------------------------------------------------------------

SeftaNoAccessPage::SeftaNoAccessPage(const QString &role, std::function<QCoro::Task<>()> signOut, QWidget *parent)
    : QWidget(parent), m_signOutAction(std::move(signOut))
{
    setObjectName(QStringLiteral("SeftaNoAccessPage"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto *first = new QLabel(title, this);
    first->setAlignment(Qt::AlignCenter);
    first->setFont(SeftaTheme::font(SeftaTextSize::emphasis, QFont::Bold));
    column->addWidget(first);
    m_role = new QLabel(rolePrefix + role, this);
    m_role->setTextFormat(Qt::PlainText);
    m_role->setAlignment(Qt::AlignCenter);
    m_role->setFont(SeftaTheme::font(SeftaTextSize::title));
    column->addWidget(m_role);
    column->addSpacing(18);
    m_signOut = new QPushButton(SeftaIcons::icon(SeftaIcon::Logout, QColor::fromRgba(SeftaTone::white)), signOutText, this);
    m_signOut->setProperty("seftaVariant", QStringLiteral("filled"));
    m_signOut->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_signOut, &QPushButton::clicked, this, [this]() {
        if (m_running || !m_signOutAction)
            return;
        m_running = true;
        QPointer<SeftaNoAccessPage> self(this);
        [](std::function<QCoro::Task<>()> run, QPointer<SeftaNoAccessPage> page) -> QCoro::Task<> {
            try {
                co_await run();
            } catch (...) {
                const QString text = seftaErrorMessage(std::current_exception());
                qDebug().noquote() << "Sign-out error: " + text;
                if (page)
                    SeftaMessageBar::show(page, QStringLiteral("تعذر تسجيل الخروج: ") + text);
            }
            if (page)
                page->m_running = false;
        }(m_signOutAction, self);
    });
}

QString SeftaNoAccessPage::roleLine() const
{
    return m_role->text();
}

// ---------------------------------------------------------------------------------------------------------------------

SeftaRootBackGuard::SeftaRootBackGuard(QWidget *page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("SeftaRootBackGuard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page->setParent(this);
    layout->addWidget(page);
}

bool SeftaRootBackGuard::interceptBackRequest()
{
    if (!m_question || m_question->isFinished())
        ask();
    return true;
}

QCoro::Task<> SeftaRootBackGuard::ask()
{
    QPointer<SeftaRootBackGuard> self(this);
    SeftaModal *modal = SeftaConfirmDialog::open(this, {title, message, stayText, exitText, false,
                                                        QStringLiteral("ExitConfirm"), SeftaIcon::Exit});
    m_question = modal;
    const QVariant answer = co_await modal->waitForResult();
    if (!self)
        co_return;
    if (answer.isValid() && answer.toBool()) {
        if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(self))
            navigator->closeApplication();
    }
}

#include "moc_sefta_gate_screens.cpp"
