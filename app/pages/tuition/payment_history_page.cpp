/*
 * Shows one student's payment history as a column of cards, one for each entry of a
 * PaymentHistoryState. Phase changes of the state pick a page of the switch (spinner, message or
 * list), while its row signals build, insert, remove or replace cards. Row number, position in
 * m_cards and position in the column are the same index, and each handler has to keep it so. A
 * changed card is not updated but built again: cardOf goes to liveCard or deletedCard, and both
 * hand their texts to entryCard for the common look. The streams start last, once the signals are
 * connected.
 */
#include "pages/tuition/payment_history_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/tuition/payment_actions.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A card leaves the column at once and is deleted later: the event that changed it may be running in its menu.
void dropHistoryCard(QVBoxLayout *column, QWidget *card)
{
    column->removeWidget(card);
    // removeWidget leaves the card a visible child of the list at its old place, so it is hidden
    // until the event loop deletes it.
    card->hide();
    card->deleteLater();
}

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

double amountOf(const QJsonObject &o, const char *key)
{
    return SeftaTuitionUtils::storedNumber(o.value(QLatin1String(key)));
}

// Formats the date without converting its time zone, so a caller that needs local time converts
// first. The fifth of March 2024 gives 2024/03/05; an invalid time gives an empty string.
QString day(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy/MM/dd"));
}

// The 22 pixel icon sits centred in the 44 pixel square, 11 pixels from each side. The callers
// pass no parent; entryCard takes the badge over.
QLabel *badge(SeftaIcon icon, const QColor &ink, const QColor &fill, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(44, 44);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(SeftaIcons::pixmap(icon, 22, ink));
    SeftaLook::set(l, SeftaBox().ground(fill).radius(SeftaRadius::round(44)));
    return l;
}

QLabel *tag(const QString &t, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setObjectName(QStringLiteral("entryTag"));
    SeftaLook::set(l, SeftaBox().ground(SeftaTuitionPalette::deletedGround).ink(SeftaTuitionPalette::errorInk).radius(SeftaRadius::small).padding(2, 8));
    l->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::DemiBold));
    return l;
}

// One card: the badge, the title (with its tag) over the lines, and the trailing menu when there is one.
QWidget *entryCard(QLabel *lead, const QString &title, bool struck, const QColor &titleInk, const QString &tagText,
                   const QStringList &lines, QWidget *trailing, QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("historyEntry"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The rule names the card by its object name, so its border and ground do not spread to the
    // labels inside.
    SeftaLook::set(card, SeftaSheet().rule(QStringLiteral("#historyEntry"),
                                          SeftaBox().ground(SeftaTuitionPalette::cardGround).border(SeftaTuitionPalette::cardBorder).radius(SeftaRadius::tile)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    lead->setParent(card);
    row->addWidget(lead, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *t = new QLabel(title, card);
    t->setObjectName(QStringLiteral("entryTitle"));
    QFont f = SeftaTheme::font(SeftaTextSize::title, QFont::Bold);
    f.setStrikeOut(struck);
    t->setFont(f);
    // An invalid colour means the default ink; liveCard passes one for a payment without a refund.
    if (titleInk.isValid())
        SeftaLook::ink(t, titleInk);
    head->addWidget(t);
    if (!tagText.isEmpty())
        head->addWidget(tag(tagText, card));
    head->addStretch(1);
    column->addLayout(head);
    for (const QString &line : lines) {
        auto *l = new QLabel(line, card);
        l->setObjectName(QStringLiteral("entryLine"));
        l->setWordWrap(true);
        SeftaLook::ink(l, SeftaTuitionPalette::secondaryInk);
        column->addWidget(l);
    }
    row->addLayout(column, 1);
    if (trailing) {
        trailing->setParent(card);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    // The properties repeat what the labels above show, so the card can be read without searching
    // its children. A change to the texts has to reach both.
    card->setProperty("titleText", title);
    card->setProperty("tagText", tagText);
    card->setProperty("lines", lines);
    card->setProperty("hasMenu", trailing != nullptr);
    card->setProperty("struck", struck);
    return card;
}

} // namespace

// m_args is declared before m_state and so initialised first: studentId is already in place when
// the state takes it.
StudentPaymentHistoryPage::StudentPaymentHistoryPage(SeftaTuitionStudentArgs args, Source source, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_state(new PaymentHistoryState(m_args.studentId, this))
{
    setObjectName(QStringLiteral("StudentPaymentHistoryPage"));
    setLayoutDirection(Qt::RightToLeft);
    if (!source)
        source = [](QString collection, QString studentId) {
            SeftaStreamFilters filters;
            filters.equals = QJsonObject{{QStringLiteral("studentId"), studentId}};
            return SeftaDocumentStore::streamCollection(collection, filters);
        };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("دفعات ") + m_args.studentName, SeftaPageFrame::Body::Fixed,
                                                       SeftaPageFrame::Ground::Plain);
    setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(this, SeftaSheet().rule(QStringLiteral("#StudentPaymentHistoryPage"), SeftaBox().ground(SeftaTuitionPalette::pageGround)));
    m_switch = new TuitionSwitch(this);
    // The order of the three addWidget calls sets the indexes that showPhase, stateText and
    // isLoading use: 0 spinner, 1 message, 2 list.
    m_switch->addWidget(seftaSpinnerPane(QStringLiteral("historyLoading")));
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("historyMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The message can carry the text of an error; as plain text, markup in it is shown as written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    m_message->setMinimumHeight(120);
    m_switch->addWidget(m_message);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(scroll);
    m_list = new QWidget;
    m_list->setMaximumWidth(920);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(m_list, 1);
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(8);
    // The stretch stays the last item and keeps a short list at the top. Cards go in by row number
    // before it, so it never shifts their indexes.
    m_column->addStretch(1);
    scroll->setWidget(holder);
    m_switch->addWidget(scroll);
    m_switch->setCurrentIndex(0);
    frame.column->addWidget(m_switch, 1);

    connect(m_state, &PaymentHistoryState::phaseChanged, this, [this] { showPhase(); });
    connect(m_state, &QAbstractItemModel::modelReset, this, [this] { buildCards(); });
    connect(m_state, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) { insertCards(first, last); });
    connect(m_state, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) { removeCards(first, last); });
    connect(m_state, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { replaceCards(from.row(), to.row()); });
    m_state->follow(source);
}

// Empty both while loading and while the cards show; isLoading tells the two apart.
QString StudentPaymentHistoryPage::stateText() const
{
    return m_switch->currentIndex() == 1 ? m_message->text() : QString();
}

bool StudentPaymentHistoryPage::isLoading() const
{
    return m_switch->currentIndex() == 0;
}

// Turns the phase into a page of the switch; failure and empty history share the message page and
// differ in ink. The cards are not touched, so after a failure they return as they were. The state
// updates its rows before it tells the phase, so the list is ready when it appears.
void StudentPaymentHistoryPage::showPhase()
{
    switch (m_state->phase()) {
    case PaymentHistoryState::Phase::Loading:
        m_switch->setCurrentIndex(0);
        return;
    case PaymentHistoryState::Phase::Failed:
    case PaymentHistoryState::Phase::Empty:
        m_message->setText(m_state->message());
        SeftaLook::ink(m_message, m_state->phase() == PaymentHistoryState::Phase::Failed ? SeftaTuitionPalette::errorInk
                                                                                         : SeftaTuitionPalette::secondaryInk);
        m_switch->setCurrentIndex(1);
        return;
    case PaymentHistoryState::Phase::Shown:
        m_switch->setCurrentIndex(2);
        return;
    }
}

QWidget *StudentPaymentHistoryPage::cardOf(const TuitionCorrectionService::HistoryEntry &e)
{
    return e.deleted ? deletedCard(e) : liveCard(e);
}

// Answers a model reset. Three entries give insertCards(0, 2); an empty history gives a last row
// of -1, and the loop there does not run.
void StudentPaymentHistoryPage::buildCards()
{
    for (QWidget *c : std::as_const(m_cards))
        dropHistoryCard(m_column, c);
    m_cards.clear();
    insertCards(0, int(m_state->entries().size()) - 1);
}

// Goes upwards, so each card finds those before it in place: for rows 2 to 3 the first card goes
// in at 2 and the next one at 3, right behind it.
void StudentPaymentHistoryPage::insertCards(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QWidget *card = cardOf(m_state->entryAt(row));
        m_column->insertWidget(row, card);
        m_cards.insert(row, card);
    }
}

// Goes from last to first, because taking a card moves the later ones down: rows 1 to 3 are taken
// as 3, 2, 1. The model has already lost these rows, so entryAt must not be asked here.
void StudentPaymentHistoryPage::removeCards(int first, int last)
{
    for (int row = last; row >= first; --row)
        dropHistoryCard(m_column, m_cards.takeAt(row));
}

void StudentPaymentHistoryPage::replaceCards(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QWidget *card = cardOf(m_state->entryAt(row));
        // The old card has to leave the column before the new one takes its index; the other cards
        // then keep their places.
        dropHistoryCard(m_column, m_cards.at(row));
        m_column->insertWidget(row, card);
        m_cards[row] = card;
    }
}

// The refund state decides the look: without a refund the card is plain and may have a menu, with
// one it turns red, is struck out and gets a tag. A partial refund is struck out too, and the
// title keeps the full amount paid.
QWidget *StudentPaymentHistoryPage::liveCard(const TuitionCorrectionService::HistoryEntry &e)
{
    const PaymentRecord payment = PaymentRecord::fromJson(e.record);
    const double amount = payment.amount();
    const TuitionCorrectionService::RefundState state = TuitionCorrectionService::refundState(amount, e.refunded);
    const bool refunded = state != TuitionCorrectionService::RefundState::None;
    const QColor red(SeftaTuitionPalette::deletedInk);
    QLabel *lead = refunded ? badge(SeftaIcon::Restart, red, QColor(SeftaTuitionPalette::deletedGround), nullptr)
                            : badge(SeftaIcon::Payments, SeftaTuitionPalette::accent, QColor(SeftaTuitionPalette::benefitGround), nullptr);
    QStringList lines{QStringLiteral("تاريخ التسديد: ") + day(SeftaTuitionUtils::paymentDate(payment.dayValue()))};
    if (refunded)
        lines << QStringLiteral("المبلغ المسترجع: ") + TuitionCorrectionService::historyMoney(e.refunded);
    // For a partial refund the rest is shown as well: 100000 paid with 40000 returned leaves
    // 60000. The rest never shows below zero.
    if (state == TuitionCorrectionService::RefundState::Partial)
        lines << QStringLiteral("المستفاد من الاسترجاع: ") + TuitionCorrectionService::historyMoney(std::max(0.0, amount - e.refunded));
    const QString tagText = state == TuitionCorrectionService::RefundState::Full      ? QStringLiteral("دفعة مسترجعة")
                            : state == TuitionCorrectionService::RefundState::Partial ? QStringLiteral("استرجاع جزئي")
                                                                                        : QString();
    QWidget *menu = !m_args.readOnly && !refunded ? TuitionPaymentActions::menu(this, e.record, nullptr) : nullptr;
    return entryCard(lead, TuitionCorrectionService::historyMoney(amount), refunded, refunded ? red : QColor(), tagText, lines, menu, m_list);
}

QWidget *StudentPaymentHistoryPage::deletedCard(const TuitionCorrectionService::HistoryEntry &e)
{
    const QColor red(SeftaTuitionPalette::deletedInk);
    // The payment day comes from originalPaymentDate; if that is missing or null, from paymentDate
    // when the record has that key, else from createdAt.
    QJsonValue original = e.record.value(QLatin1String("originalPaymentDate"));
    if (original.isUndefined() || original.isNull())
        original = e.record.contains(QLatin1String("paymentDate")) ? e.record.value(QLatin1String("paymentDate"))
                                                                   : e.record.value(QLatin1String("createdAt"));
    QStringList lines{QStringLiteral("تاريخ التسديد: ") + day(SeftaTuitionUtils::paymentDate(original))};
    const QDateTime at = SeftaTuitionUtils::paymentDate(e.record.value(QLatin1String("deletedAt")));
    // A deletion time that is invalid or falls in 1970 or earlier counts as unknown, and its line
    // is left out.
    if (at.isValid() && at.date().year() > 1970)
        lines << QStringLiteral("تاريخ الحذف: ") + at.toLocalTime().toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
    const QString by = text(e.record, "deletedByName").trimmed();
    if (!by.isEmpty())
        lines << QStringLiteral("حذفها: ") + by;
    return entryCard(badge(SeftaIcon::Delete, red, QColor(SeftaTuitionPalette::deletedGround), nullptr),
                     TuitionCorrectionService::historyMoney(amountOf(e.record, "amount")), true, red, QStringLiteral("دفعة محذوفة"), lines,
                     nullptr, m_list);
}

#include "moc_payment_history_page.cpp"
