#include "pages/notices/school_chat_inbox.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "style/sefta_icons.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_tap_area.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString textOf(const QJsonObject &row, const char *key)
{
    return json::text(row.value(QLatin1String(key)));
}

QDateTime parsed(const QJsonValue &value)
{
    const QString text = json::text(value).trimmed();
    if (text.isEmpty())
        return {};
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    return at;
}

int unreadOf(const QJsonObject &row)
{
    const double n = json::toNumber(row.value(QStringLiteral("unreadCount")));
    return std::isfinite(n) ? int(std::trunc(n)) : 0;
}

QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("؟");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

} // namespace

SchoolChatInbox::SchoolChatInbox(QList<QJsonObject> rows, bool isTeacher, OpenAction open, RefreshAction refresh, QWidget *parent)
    : QWidget(parent), m_rows(std::move(rows)), m_isTeacher(isTeacher), m_open(std::move(open)), m_refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("schoolChatInbox"));
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_gradeRow = new QWidget(this);
    auto *gradeLayout = new QHBoxLayout(m_gradeRow);
    gradeLayout->setContentsMargins(0, 0, 0, 0);
    m_gradeBox = new QComboBox(m_gradeRow);
    m_gradeBox->setObjectName(QStringLiteral("gradeFilter"));
    m_gradeBox->setAccessibleName(QStringLiteral("الصف"));
    m_gradeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_gradeBox->setMinimumContentsLength(8);
    gradeLayout->addWidget(m_gradeBox, 1);
    connect(m_gradeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        const QString value = m_gradeBox->itemData(index).toString();
        chooseGrade(index == 0 ? std::nullopt : std::optional<QString>(value));
    });
    tools->addWidget(m_gradeRow, 1);
    tools->addStretch(0);
    auto *reload = new QPushButton(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::colorScheme().primary), QStringLiteral("تحديث"), this);
    reload->setObjectName(QStringLiteral("refreshContacts"));
    connect(reload, &QPushButton::clicked, this, [this, reload] { SeftaPageTask::run(window(), reload, [this] { return this->refresh(); }); });
    tools->addWidget(reload);
    column->addLayout(tools);

    auto *listCard = new QWidget(this);
    listCard->setObjectName(QStringLiteral("contactsList"));
    listCard->setAttribute(Qt::WA_StyledBackground);
    SeftaLook::set(listCard, SeftaSheet()
        .rule(QStringLiteral("#contactsList"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::tile)
            .border(QColor::fromRgba(SeftaTheme::cardBorder))));
    m_list = new QVBoxLayout(listCard);
    m_list->setContentsMargins(6, 6, 6, 6);
    m_list->setSpacing(0);
    column->addWidget(listCard);
    column->addStretch(1);
    rebuild();
}

QList<QJsonObject> SchoolChatInbox::newestFirst(QList<QJsonObject> rows)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    auto timeOf = [&](const QJsonObject &row) {
        const QDateTime at = parsed(row.value(QStringLiteral("lastMessageAt")));
        return at.isValid() ? at.toMSecsSinceEpoch() : epoch.toMSecsSinceEpoch();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const qint64 ta = timeOf(a), tb = timeOf(b);
        if (ta != tb)
            return ta > tb;
        const QString na = textOf(a, "name"), nb = textOf(b, "name");
        if (na != nb)
            return na < nb;
        return textOf(a, "uid") < textOf(b, "uid");
    });
    return rows;
}

QString SchoolChatInbox::timeLabel(const QJsonValue &value, const QDateTime &now)
{
    const QDateTime at = parsed(value);
    if (!at.isValid())
        return {};
    const QDateTime local = at.toUTC().addSecs(3 * 3600);
    const QDateTime today = now.toUTC().addSecs(3 * 3600);
    if (local.date() == today.date())
        return local.toString(QStringLiteral("HH:mm"));
    const QDate d = local.date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QStringList SchoolChatInbox::grades(const QList<QJsonObject> &rows)
{
    QSet<QString> seen;
    QStringList out;
    for (const QJsonObject &row : rows) {
        const QString g = textOf(row, "gradeName");
        if (!g.isEmpty() && !seen.contains(g)) {
            seen.insert(g);
            out.append(g);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString SchoolChatInbox::tags(const QJsonObject &row, bool isTeacher)
{
    QStringList parts;
    if (isTeacher) {
        parts << textOf(row, "gradeName") << textOf(row, "sectionName");
    } else if (row.value(QStringLiteral("subjects")).isArray()) {
        for (const QJsonValue &v : row.value(QStringLiteral("subjects")).toArray())
            parts << json::text(v);
    }
    parts.removeIf([](const QString &s) { return s.isEmpty(); });
    return parts.join(QStringLiteral(" • "));
}

void SchoolChatInbox::setRows(QList<QJsonObject> rows)
{
    m_rows = std::move(rows);
    rebuild();
}

void SchoolChatInbox::chooseGrade(const std::optional<QString> &grade)
{
    m_grade = grade;
    rebuild();
}

std::optional<QString> SchoolChatInbox::effectiveGrade() const
{
    if (!m_isTeacher || !m_grade || !grades(m_rows).contains(*m_grade))
        return std::nullopt;
    return m_grade;
}

QStringList SchoolChatInbox::shownUids() const
{
    return m_shown;
}

QCoro::Task<> SchoolChatInbox::refresh()
{
    if (m_refresh)
        co_await m_refresh();
}

void SchoolChatInbox::rebuild()
{
    const QStringList gradeList = grades(m_rows);
    const std::optional<QString> effective = effectiveGrade();
    m_filling = true;
    m_gradeBox->clear();
    m_gradeBox->addItem(allGradesText, QString());
    for (const QString &g : gradeList)
        m_gradeBox->addItem(g, g);
    m_gradeBox->setCurrentIndex(effective ? int(gradeList.indexOf(*effective)) + 1 : 0);
    m_filling = false;
    m_gradeRow->setVisible(m_isTeacher && !gradeList.isEmpty());

    seftaClearLayout(m_list);
    m_shown.clear();
    QWidget *card = m_list->parentWidget();
    for (const QJsonObject &row : newestFirst(m_rows)) {
        if (effective && textOf(row, "gradeName") != *effective)
            continue;
        if (!m_shown.isEmpty()) {
            auto *line = new QWidget(card);
            line->setFixedHeight(1);
            line->setAttribute(Qt::WA_StyledBackground);
            SeftaLook::set(line, SeftaBox().ground(QColor::fromRgba(SeftaTheme::cardBorder)));
            m_list->addWidget(line);
        }
        m_list->addWidget(rowWidget(row));
        m_shown.append(textOf(row, "uid"));
    }
    if (m_shown.isEmpty()) {
        QLabel *empty = seftaTextLabel(emptyText, card, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        empty->setObjectName(QStringLiteral("contactsEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(12, 24, 12, 24);
        m_list->addWidget(empty);
    }
}

QWidget *SchoolChatInbox::rowWidget(const QJsonObject &row)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const int unread = unreadOf(row);
    auto *w = new SeftaTapArea([this, row] {
        if (m_open)
            m_open(row);
    }, m_list->parentWidget());
    w->setObjectName(QStringLiteral("contactRow"));
    w->setProperty("uid", textOf(row, "uid"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(10);

    const QString name = textOf(row, "name");
    auto *avatar = new QLabel(firstGrapheme(name.trimmed()), w);
    avatar->setObjectName(QStringLiteral("contactAvatar"));
    avatar->setFixedSize(42, 42);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    SeftaLook::set(avatar, SeftaBox().ground(scheme.primaryContainer).ink(scheme.onPrimaryContainer)
            .radius(SeftaRadius::round(42)));
    h->addWidget(avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new SeftaClampedText(name, 1, w);
    title->setObjectName(QStringLiteral("contactName"));
    title->setFont(SeftaTheme::font(SeftaTextSize::field, unread > 0 ? QFont::ExtraBold : QFont::DemiBold));
    texts->addWidget(title);
    const QString tagLine = tags(row, m_isTeacher);
    if (!tagLine.isEmpty()) {
        QLabel *tagLabel = seftaTextLabel(tagLine, w, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(scheme.primary));
        tagLabel->setObjectName(QStringLiteral("contactTags"));
        texts->addWidget(tagLabel);
    }
    const QString last = textOf(row, "lastMessage");
    auto *lastLabel = new SeftaClampedText(last.isEmpty() ? startText : last.simplified(), 1, w);
    lastLabel->setObjectName(QStringLiteral("contactLastMessage"));
    lastLabel->setFont(SeftaTheme::font(SeftaTextSize::body));
    lastLabel->setColor(scheme.onSurfaceVariant);
    texts->addWidget(lastLabel);
    h->addLayout(texts, 1);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    auto *time = new QLabel(timeLabel(row.value(QStringLiteral("lastMessageAt"))), w);
    time->setObjectName(QStringLiteral("contactTime"));
    time->setFont(SeftaTheme::font(SeftaTextSize::small));
    SeftaLook::set(time, SeftaBox().ink(unread > 0 ? scheme.primary : scheme.outline));
    trailing->addWidget(time, 0, Qt::AlignLeft);
    if (unread > 0) {
        auto *badge = new QLabel(QString::number(unread), w);
        badge->setObjectName(QStringLiteral("contactUnread"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFont(SeftaTheme::font(SeftaTextSize::caption, QFont::Bold));
        badge->setMinimumSize(22, 22);
        badge->setContentsMargins(6, 0, 6, 0);
        SeftaLook::set(badge, SeftaBox().ground(scheme.primary).ink(scheme.onPrimary).radius(SeftaRadius::round(22)));
        trailing->addWidget(badge, 0, Qt::AlignLeft);
    }
    trailing->addStretch(1);
    h->addLayout(trailing);
    return w;
}

#include "moc_school_chat_inbox.cpp"
