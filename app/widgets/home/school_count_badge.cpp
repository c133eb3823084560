#include "widgets/home/school_count_badge.h"

#include "services/backend/backend_client.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSet>

#include <limits>

#include <algorithm>
#include <chrono>
#include <cmath>

SchoolCountBadge::SchoolCountBadge(QStringList schoolIds, QWidget *host, Rpc rpc)
    : QLabel(host), m_schoolIds(std::move(schoolIds)), m_rpc(std::move(rpc)), m_host(host)
{
    setObjectName(QStringLiteral("chatCountBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setFont(SeftaTheme::font(10, QFont::Bold));
    setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 0 5px;").arg(SeftaTheme::css(SeftaTheme::danger())));
    hide();
    if (!m_rpc) {
        m_rpc = [](QString name, QJsonObject params) -> QCoro::Task<QJsonValue> {
            co_return co_await SeftaBackend::client().rpc(name, params, std::chrono::milliseconds(kCallLimitMs));
        };
    }
    if (host)
        host->installEventFilter(this);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
    m_timer.start();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void SchoolCountBadge::setSchoolIds(const QStringList &schoolIds)
{
    if (schoolIds.join(QLatin1Char('|')) == m_schoolIds.join(QLatin1Char('|')))
        return;
    m_schoolIds = schoolIds;
    refresh();
}

bool SchoolCountBadge::onTop() const
{
    if (!m_host || !m_host->isVisible())
        return false;
    SeftaAppNavigator *nav = SeftaAppNavigator::of(m_host);
    if (!nav)
        return true;
    const QWidget *current = nav->currentPage();
    return !current || current == m_host || current->isAncestorOf(m_host);
}

QCoro::Task<> SchoolCountBadge::refresh()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    if (m_loading || !onTop() || state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
        co_return;
    QPointer<SchoolCountBadge> self(this);
    m_loading = true;
    QStringList ids;
    QSet<QString> seen;
    for (const QString &raw : std::as_const(m_schoolIds)) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    const Rpc rpc = m_rpc;
    qint64 total = 0;
    bool failed = false;
    for (const QString &id : std::as_const(ids)) {
        QJsonObject params;
        params.insert(QStringLiteral("p_school_id"), id);
        try {
            const QJsonValue reply = co_await rpc(procedure, params);
            if (!reply.isDouble()) {
                failed = true;
            } else {
                total += qint64(std::trunc(reply.toDouble()));
            }
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed)
            break;
    }
    m_loading = false;
    if (failed)
        co_return;
    const int count = int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
    setText(QString::number(count));
    setVisible(count > 0);
    place();
    if (count != m_count) {
        m_count = count;
        emit countChanged(count);
    }
}

void SchoolCountBadge::place()
{
    adjustSize();
    resize(qMax(18, width()), 18);
    move(0, 0);
    raise();
}

bool SchoolCountBadge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QLabel::eventFilter(watched, event);
}

#include "moc_school_count_badge.cpp"
