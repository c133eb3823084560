/*
 * Shows a reception account's schools as cards and opens the attendance register of the one
 * clicked. The constructor sets up the app bar and the scrolling list, then hands load() to the
 * state view. load() turns the profile into school ids, reads their records and has rebuild()
 * replace the cards from m_schools; with no schools it shows the empty message. The static helpers
 * work on their arguments alone and touch no page.
 */
#include "pages/inquiry_home/inquiry_home_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/attendance_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMaxWidth = 900;

// School names come from stored records, so the text is set as plain: QLabel would otherwise guess
// whether it is markup.
QLabel *textLabel(const QString &text, int size, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

} // namespace

// The list comes first and the single id last: schoolIds of [" a ", "", "a", "b"] with schoolId
// "c" gives a, b, c.
QStringList InquiryHomePage::schoolIdsOf(const QJsonObject &profile)
{
    QStringList ids;
    const QJsonValue list = profile.value(QLatin1String("schoolIds"));
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray()) {
            const QString id = json::text(v).trimmed();
            if (!id.isEmpty() && !ids.contains(id))
                ids << id;
        }
    }
    const QString single = json::text(profile.value(QLatin1String("schoolId"))).trimmed();
    if (!single.isEmpty() && !ids.contains(single))
        ids << single;
    return ids;
}

// Walks the records rather than the ids: an id without a record gives no entry, and the first
// record of a repeated id wins.
QList<InquirySchool> InquiryHomePage::schoolsOf(const QStringList &ids, const QList<QJsonObject> &records)
{
    QList<InquirySchool> out;
    QStringList seen;
    for (const QJsonObject &r : records) {
        QString id = json::text(r.value(QLatin1String("_documentId"))).trimmed();
        if (id.isEmpty())
            id = json::text(r.value(QLatin1String("id"))).trimmed();
        // The ids are checked again here, so a record outside the account's list is dropped
        // whatever the caller read.
        if (id.isEmpty() || !ids.contains(id) || seen.contains(id))
            continue;
        seen << id;
        QString name = json::text(r.value(QLatin1String("name")));
        if (name.isEmpty())
            name = json::text(r.value(QLatin1String("schoolName")));
        if (name.isEmpty())
            name = QStringLiteral("مدرسة");
        out << InquirySchool{id, name};
    }
    // Compares by character code, not by locale rules; being stable, it keeps schools of the same
    // name in record order.
    std::stable_sort(out.begin(), out.end(), [](const InquirySchool &a, const InquirySchool &b) { return a.name < b.name; });
    return out;
}

// The profile is taken by value because the coroutine can outlive the caller's object while it
// waits; a reference could dangle.
QCoro::Task<QList<InquirySchool>> InquiryHomePage::loadSchools(QJsonObject profile)
{
    const QStringList ids = schoolIdsOf(profile);
    // An unlinked account ends here with an empty list and no query, which load() turns into the
    // noSchools message.
    if (ids.isEmpty())
        co_return QList<InquirySchool>{};
    // Only the account's own schools are read.
    SeftaDocumentQuery query;
    query.documentIds = ids;
    const QList<QJsonObject> records = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
    co_return schoolsOf(ids, records);
}

InquiryHomePage::InquiryHomePage(const SeftaHomeContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("InquiryHomePage"));
    setLayoutDirection(Qt::RightToLeft);
    auto *bar = new SeftaHomeAppBar(title);
    bar->setTransparent(true);
    m_switch = bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل أو إضافة حساب"), QStringLiteral("switchAccount"));
    m_signOut = bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(m_switch, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(m_signOut, &QToolButton::clicked, this, [this] { signOut(); });

    // Fills m_state and m_list through the pointers, so it has to run before load(), whose
    // rebuild() inserts into m_list.
    auto *scroll = seftaCentredStateList(kMaxWidth, 12, QMargins(20, 8, 20, 24), &m_state, &m_list);
    SeftaPageFrame::wrap(this, bar, new SeftaScreenBackground(scroll, 0.035, 0.94), SeftaPageFrame::Ground::Brand);
    m_state->load([this]() { return load(); }, loadError);
}

QCoro::Task<> InquiryHomePage::load()
{
    // The page can be deleted while the query is waiting; after the wait, self tells whether the
    // members may still be touched.
    QPointer<InquiryHomePage> self(this);
    const QList<InquirySchool> schools = co_await loadSchools(m_context.profile);
    if (!self)
        co_return;
    m_schools = schools;
    rebuild();
    if (m_schools.isEmpty())
        m_state->showEmpty(noSchools, SeftaIcon::SchoolOff);
}

// The intro card is m_cards[0], so the card of school i stands at i + 1; with no schools there is
// no intro either. Old cards are deleted at once, which works because the caller is load() and not
// a card's own click.
void InquiryHomePage::rebuild()
{
    for (QWidget *w : std::as_const(m_cards))
        delete w;
    m_cards.clear();
    QWidget *host = m_list->parentWidget();
    // Counts the insert position from the top, keeping the cards in order and ahead of whatever
    // else the list holds.
    int at = 0;
    if (m_schools.isEmpty())
        return;
    auto *introBody = new QWidget;
    auto *introRow = new QHBoxLayout(introBody);
    introRow->setContentsMargins(0, 0, 0, 0);
    introRow->setSpacing(14);
    introRow->addWidget(new SeftaIconBadge(SeftaIcon::Visibility, QColor::fromRgba(SeftaTheme::seed), 50, introBody), 0, Qt::AlignTop);
    introRow->addWidget(textLabel(intro, SeftaTextSize::field, QFont::DemiBold, introBody), 1);
    auto *introCard = new SeftaWatermarkCard(introBody, QMargins(18, 16, 18, 16), QColor::fromRgba(SeftaTone::white), std::nullopt, 24, {}, host);
    introCard->setObjectName(QStringLiteral("inquiryIntro"));
    m_list->insertWidget(at++, introCard);
    m_cards << introCard;
    for (const InquirySchool &school : std::as_const(m_schools)) {
        auto *body = new QWidget;
        auto *row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new SeftaIconBadge(SeftaIcon::School, QColor::fromRgba(SeftaTheme::seed), 40, body), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = textLabel(school.name, SeftaTextSize::title, QFont::ExtraBold, body);
        name->setObjectName(QStringLiteral("schoolName"));
        texts->addWidget(name);
        QLabel *line = textLabel(schoolLine, SeftaTextSize::body, QFont::Normal, body);
        SeftaLook::set(line, SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(body);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // The click handler keeps its own copy: a reference into m_schools would dangle once
        // load() replaces the list.
        const InquirySchool s = school;
        auto *card = new SeftaWatermarkCard(body, QMargins(16, 14, 16, 14), QColor::fromRgba(SeftaTone::white), std::nullopt, 18,
                                            [this, s] { openSchool(s); }, host);
        card->setObjectName(QStringLiteral("inquirySchool"));
        m_list->insertWidget(at++, card);
        m_cards << card;
    }
}

void InquiryHomePage::openSchool(const InquirySchool &school)
{
    SeftaRoutes::open(this, SeftaAttendanceRoutes::inquiryRegister, {school.id, school.name});
}

QCoro::Task<> InquiryHomePage::signOut()
{
    co_await SeftaSignOut::run(this, m_context.signOut);
}

#include "moc_inquiry_home_page.cpp"
