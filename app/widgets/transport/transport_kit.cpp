/*
 * Builds the widgets and helpers that the transport pages share: themed buttons and labels, cards,
 * a dashboard grid, avatars with number badges, a painted and animated feature card, and the state
 * of a list being loaded. Texts in the composed cards come from TransportTheme::label, while the
 * avatars and the feature card paint themselves. Tappable cards keep a callback and run it from
 * both the mouse and the keyboard. A list page runs TransportRowsLoad::run, whose redraw callback
 * is called once for the loading state and once for the outcome; freshColumn and showState serve
 * such a redraw.
 */
#include "widgets/transport/transport_kit.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "style/sefta_feature_palettes.h"

#include "core/sefta_error.h"

#include "widgets/common/sefta_sign_out.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_motion.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "services/auth/transport_saved_accounts.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"

#include <QDebug>

#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QLinearGradient>
#include <QFontMetrics>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

// Replaces the colour's alpha with 12 percent, whatever it was before. The result is translucent,
// so its look depends on the ground it is painted on.
QColor TransportTheme::tint(const QColor &color)
{
    QColor c = color;
    c.setAlphaF(0.12);
    return c;
}

void TransportTheme::apply(QWidget *page)
{
    page->setLayoutDirection(Qt::RightToLeft);
    // A plain child widget paints no ground unless this is set, so the Window colour below would
    // not show.
    page->setAutoFillBackground(true);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(SeftaTransportPalette::page));
    page->setPalette(p);
}

// A filled button has the colour as its ground and white text; the other kind has a white ground
// with the colour as text and border. The disabled rules override only what they name, so radius
// and padding still come from the first rule.
QPushButton *TransportTheme::button(const QString &text, QRgb color, bool filled, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(SeftaTheme::font(14, QFont::Bold));
    b->setMinimumHeight(filled ? 50 : 48);
    const QString c = SeftaTheme::css(QColor::fromRgba(color));
    if (filled)
        SeftaLook::set(b, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(c).ink(Qt::white).noBorder()
                .radius(SeftaRadius::panel).padding(0, 18))
            .rule(QStringLiteral("QPushButton:disabled"), SeftaBox()
                .ground(TransportTheme::tint(QColor::fromRgba(color)))
                .ink(QColor::fromRgba(SeftaTransportPalette::muted))));
    else
        SeftaLook::set(b, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(Qt::white).ink(c).border(c)
                .radius(SeftaRadius::panel).padding(0, 18))
            .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ink(QColor::fromRgba(SeftaTransportPalette::muted))
                .borderColour(QColor::fromRgba(SeftaTransportPalette::muted))));
    return b;
}

qreal TransportTheme::textScale()
{
    // The program's theme sets its text at 15 pixels; a larger application font is the user's enlargement.
    constexpr qreal normalPixels = 15.0;
    // QFontInfo gives the pixel size actually in use, even where the font was set in points and
    // QFont itself would report -1. For example, 18 pixels give a scale of 18 / 15 = 1.2.
    const int pixels = QFontInfo(QGuiApplication::font()).pixelSize();
    return pixels > 0 ? pixels / normalPixels : 1.0;
}

QLabel *TransportTheme::label(const QString &text, int size, QFont::Weight weight, QRgb color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Names and other data are shown as written; text that looks like markup is not interpreted.
    l->setTextFormat(Qt::PlainText);
    // Wrapping makes the label's height depend on its width, which
    // TransportDashboardGrid::sizeCells takes into account. A caller that needs a single line
    // turns it off, as TransportBadge does.
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    SeftaLook::set(l, SeftaBox().ink(QColor::fromRgba(color)).clear());
    return l;
}

QLabel *transportNote(const QString &text, QWidget *parent)
{
    QLabel *l = TransportTheme::label(text, SeftaTextSize::field, QFont::DemiBold, SeftaTransportPalette::muted, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setObjectName(QStringLiteral("transportNote"));
    return l;
}

// Puts a state view around an empty list and adds it to the column. The caller gets the view as
// the result and the layout for its rows through the rows pointer, which must not be null.
SeftaStateView *transportStateList(QVBoxLayout *column, QVBoxLayout **rows)
{
    auto *list = new QWidget;
    *rows = new QVBoxLayout(list);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(10);
    auto *view = new SeftaStateView(list);
    // The view starts in its loading state; the caller has to switch it once the rows or a failure
    // are known.
    view->showLoading();
    column->addWidget(view);
    return view;
}

// --- cards ---

TransportCard::TransportCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("transportCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The rule selects by object name, so the labels and frames inside the card do not inherit its
    // border. A card given another object name would lose this look.
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("#transportCard"), SeftaBox().ground(Qt::white).radius(SeftaRadius::card)
            .border(QColor::fromRgba(SeftaTheme::cardBorder))));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(16, 14, 16, 14);
    m_body->setSpacing(8);
}

// Lays out an icon tile beside three lines: the small caption, the title and the subtitle. The
// title and subtitle labels are kept because the accessors read their text back from them.
TransportIdentityHeader::TransportIdentityHeader(const QString &title, const QString &caption, const QString &subtitle, SeftaIcon icon,
                                                 QWidget *parent)
    : TransportCard(parent)
{
    setObjectName(QStringLiteral("transportCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *tile = new QLabel(this);
    tile->setFixedSize(58, 58);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(SeftaIcons::pixmap(icon, 30, Qt::white));
    SeftaLook::set(tile, SeftaBox().ground(QColor::fromRgba(SeftaTransportPalette::ink)).radius(SeftaRadius::panel));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(TransportTheme::label(caption, SeftaTextSize::small, QFont::DemiBold, SeftaTransportPalette::muted, this));
    m_title = TransportTheme::label(title, SeftaTextSize::notice, QFont::ExtraBold, SeftaTransportPalette::ink, this);
    m_title->setObjectName(QStringLiteral("identityTitle"));
    texts->addWidget(m_title);
    m_subtitle = TransportTheme::label(subtitle, SeftaTextSize::text, QFont::Normal, SeftaTransportPalette::muted, this);
    m_subtitle->setObjectName(QStringLiteral("identitySubtitle"));
    // An empty subtitle is hidden so that it takes no room, but the label still exists and
    // subtitle() can read it.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    body()->addLayout(row);
}

QString TransportIdentityHeader::title() const { return m_title->text(); }
QString TransportIdentityHeader::subtitle() const { return m_subtitle->text(); }

TransportDashboardCard::TransportDashboardCard(const QString &title, const QString &subtitle, SeftaIcon icon, QRgb accent,
                                               std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_title(title), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("transportTile"));
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    // The tile can be reached with the Tab key as well as by a click; keyPressEvent then runs the
    // same action as a tap.
    setFocusPolicy(Qt::StrongFocus);
    SeftaAccessibility::markTappable(this);
    setAccessibleName(title);
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("#transportTile"), SeftaBox().ground(Qt::white).radius(SeftaRadius::card)
            .border(QColor::fromRgba(SeftaTheme::cardBorder))));
    setMinimumHeight(150);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    auto *iconTile = new QLabel(this);
    iconTile->setFixedSize(48, 48);
    iconTile->setAlignment(Qt::AlignCenter);
    iconTile->setPixmap(SeftaIcons::pixmap(icon, 26, QColor::fromRgba(accent)));
    SeftaLook::set(iconTile, SeftaBox().ground(TransportTheme::tint(QColor::fromRgba(accent)))
            .radius(SeftaRadius::tile));
    col->addWidget(iconTile, 0, Qt::AlignRight);
    QLabel *t = TransportTheme::label(title, SeftaTextSize::title, QFont::ExtraBold, SeftaTransportPalette::ink, this);
    t->setObjectName(QStringLiteral("tileTitle"));
    col->addWidget(t);
    col->addWidget(TransportTheme::label(subtitle, SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, this));
    // The grid gives its tiles one common height; the stretch takes what is left over, so the icon
    // and texts stay together at the top.
    col->addStretch(1);
}

// Shared by the mouse and the keyboard. A tile without a callback does nothing.
void TransportDashboardCard::tap()
{
    if (m_onTap)
        m_onTap();
}

void TransportDashboardCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release inside the tile counts, so a user can press, move off the tile and let
    // go to cancel. The action runs before the base handler, so a callback that removes the tile
    // has to defer the deletion.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QFrame::mouseReleaseEvent(event);
}

void TransportDashboardCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        tap();
    else
        QFrame::keyPressEvent(event);
}

// Takes over the given tiles, which must not be null, and arranges them in two or three columns of
// equally high cells. The width decides the columns, and the text size and the tiles' wrapped
// texts decide the height.
TransportDashboardGrid::TransportDashboardGrid(QList<QWidget *> tiles, QWidget *parent) : QWidget(parent), m_tiles(std::move(tiles))
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    for (QWidget *t : std::as_const(m_tiles))
        t->setParent(this);
    sizeCells();
    // Two columns are the starting arrangement; resizeEvent corrects it once the real width is
    // known.
    place(2);
}

// Gives 192 pixels at normal text size and 120 more for each full step of enlargement. A scale of
// 1.5 gives 192 + 60 = 252; scales below 1 stay at 192, and from 3 upwards the height stops at
// 432.
int TransportDashboardGrid::cellHeight(qreal textScale)
{
    const qreal enlargement = std::clamp(textScale - 1.0, 0.0, 2.0);
    return qRound(192 + 120 * enlargement);
}

void TransportDashboardGrid::sizeCells()
{
    int height = cellHeight(TransportTheme::textScale());
    // A narrow cell may wrap a tile's texts onto more lines than the height for the text size holds: the cells
    // then grow to the tallest tile's need at the cells' width.
    if (m_columns > 0 && width() > 0) {
        // The gaps are taken off before dividing. With a width of 700, three columns and a spacing
        // of 12 a cell gets (700 - 24) / 3 = 225 pixels.
        const int cellWidth = (width() - m_grid->horizontalSpacing() * (m_columns - 1)) / m_columns;
        for (QWidget *t : std::as_const(m_tiles))
            if (QLayout *l = t->layout(); l && l->hasHeightForWidth())
                height = std::max(height, l->totalHeightForWidth(cellWidth));
    }
    // Setting a new height can resize the grid and so lead back here; stopping at an unchanged
    // height ends that round.
    if (height == m_cellHeight)
        return;
    m_cellHeight = height;
    // All tiles get the same height, so one tile with long texts makes every row taller, not just
    // its own.
    for (QWidget *t : std::as_const(m_tiles))
        t->setFixedHeight(height);
}

bool TransportDashboardGrid::event(QEvent *event)
{
    // The height depends on the application font through textScale(), and the tiles' own needs
    // change with their fonts, so either change means measuring again.
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange)
        sizeCells();
    return QWidget::event(event);
}

// Rearranges the tiles only when the number of columns changes, so ordinary resizing does not
// rebuild the layout.
void TransportDashboardGrid::place(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Taking a tile out of the layout does not delete it; it stays a child of the grid and is
    // added again at its new cell.
    for (QWidget *t : std::as_const(m_tiles))
        m_grid->removeWidget(t);
    // Fills row by row in list order. The tile with index 4 lands in row 1, column 1 with three
    // columns, and in row 2, column 0 with two.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / columns, i % columns);
    // Goes over three columns even when two are used: after a change from three to two the empty
    // third column must lose its stretch, or it would keep a share of the width. The limit has to
    // grow if resizeEvent ever asks for more columns.
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void TransportDashboardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns must be settled before sizeCells(), which divides the width by them. A width of
    // 700 gives three columns, 699 gives two.
    place(event->size().width() >= 700 ? 3 : 2);
    sizeCells();
}

// Shows one tinted tile per entry, with the count above its label. The equal stretch gives the
// tiles a like share of the row.
TransportSummary::TransportSummary(const QList<TransportSummaryEntry> &entries, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transportSummary"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const TransportSummaryEntry &e : entries) {
        auto *tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("summaryTile"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        SeftaLook::set(tile, SeftaSheet()
            .rule(QStringLiteral("#summaryTile"), SeftaBox().ground(TransportTheme::tint(QColor::fromRgba(e.color)))
                .radius(SeftaRadius::panel)));
        auto *col = new QVBoxLayout(tile);
        col->setContentsMargins(8, 10, 8, 10);
        col->setSpacing(2);
        QLabel *count = TransportTheme::label(QString::number(e.count), SeftaTextSize::headline, QFont::ExtraBold, e.color, tile);
        count->setAlignment(Qt::AlignCenter);
        col->addWidget(count);
        QLabel *label = TransportTheme::label(e.label, SeftaTextSize::body, QFont::DemiBold, SeftaTransportPalette::ink, tile);
        label->setAlignment(Qt::AlignCenter);
        col->addWidget(label);
        row->addWidget(tile, 1);
        // Keeps each entry as a single line as well; a label "A" with a count of 3 is stored as
        // "A: 3".
        m_texts << e.label + QStringLiteral(": ") + QString::number(e.count);
    }
}

TransportBadge::TransportBadge(const QString &text, QRgb color, SeftaIcon icon, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("transportBadge"));
    setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("#transportBadge"), SeftaBox().ground(TransportTheme::tint(QColor::fromRgba(color)))
            .radius(SeftaRadius::control)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto *i = new QLabel(this);
    i->setPixmap(SeftaIcons::pixmap(icon, 16, QColor::fromRgba(color)));
    row->addWidget(i);
    m_text = TransportTheme::label(text, SeftaTextSize::body, QFont::Bold, color, this);
    // label() turns wrapping on; without this the badge could break into several lines instead of
    // asking for the width of its whole text.
    m_text->setWordWrap(false);
    row->addWidget(m_text);
    // The badge is not stretched beyond its text, and its height is fixed by the size hint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString TransportBadge::text() const { return m_text->text(); }
// Changes only the words; the colour and the icon remain those given at construction.
void TransportBadge::setText(const QString &text) { m_text->setText(text); }

// --- avatars ---

TransportAvatarStyle TransportAvatarStyle::of(const QString &kind, SeftaIcon fallback)
{
    // The kind is compared without outer spaces and in lower case, so " Teacher " and "teacher"
    // get the same style.
    const QString k = kind.trimmed().toLower();
    const struct {
        const char *word;
        SeftaIcon icon;
        SeftaPersonColors colors;
    } table[] = {
        {"student", SeftaIcon::School, SeftaPersonPalette::student},
        {"teacher", SeftaIcon::Presenter, SeftaPersonPalette::teacher},
        {"manager", SeftaIcon::AdminSettings, SeftaPersonPalette::manager},
        {"admin", SeftaIcon::AdminSettings, SeftaPersonPalette::manager},
        {"investor", SeftaIcon::Insights, SeftaPersonPalette::investor},
        {"driver", SeftaIcon::Bus, SeftaPersonPalette::driver},
        {"contractor", SeftaIcon::Verified, SeftaPersonPalette::contractor},
    };
    auto style = [](SeftaIcon icon, const SeftaPersonColors &c) { return TransportAvatarStyle{icon, c.foreground, c.background, c.border}; };
    // A word only has to occur within the kind, and the first matching row wins. "students"
    // therefore finds the student row, and "driver_admin" gets the admin style because that row
    // stands before the driver's. A new word must be placed with this order in mind.
    for (const auto &row : table)
        if (k.contains(QLatin1String(row.word)))
            return style(row.icon, row.colors);
    // Reached when no word matches, including an empty kind. Only here is the caller's fallback
    // icon used.
    return style(fallback, SeftaPersonPalette::other);
}

TransportLocalPhotoAvatar::TransportLocalPhotoAvatar(const QString &kind, const QString &personId, SeftaIcon fallback, int radius,
                                                     QWidget *parent)
    : QWidget(parent), m_style(TransportAvatarStyle::of(kind, fallback)), m_personId(personId), m_radius(radius)
{
    setObjectName(QStringLiteral("transportAvatar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Taps reach the card or row beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

QSize TransportLocalPhotoAvatar::sizeHint() const
{
    // The margin on each side holds the shadow. A radius of 22 gives a circle of 44 pixels plus
    // twice the margin.
    return QSize(2 * (m_radius + shadowMargin), 2 * (m_radius + shadowMargin));
}

void TransportLocalPhotoAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(shadowMargin, shadowMargin, 2 * m_radius, 2 * m_radius);
    // A soft shadow: a few widening rings of faint ink under the circle, a little lower.
    p.setPen(Qt::NoPen);
    // Painted from the widest ring to the narrowest, with alpha 10, 14 and 18, so the shadow
    // darkens towards the circle. The widest ring reaches 3 * 1.2 + 1.2 = 4.8 pixels below the
    // circle; painting outside the widget is clipped, so a wider shadow needs a larger
    // shadowMargin.
    for (int i = 3; i >= 1; --i) {
        QColor ink = QColor::fromRgba(SeftaTone::blue8a10);
        ink.setAlpha(10 + 4 * (3 - i));
        p.setBrush(ink);
        p.drawEllipse(circle.adjusted(-i * 0.8, -i * 0.4, i * 0.8, i * 1.2).translated(0, 1.2));
    }
    p.setBrush(QColor::fromRgba(m_style.background));
    p.setPen(QPen(QColor::fromRgba(m_style.border), 1.4));
    // Half of the 1.4 pen width is taken off each side, which keeps the border inside the circle.
    p.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
    const qreal iconSize = 0.95 * m_radius;
    SeftaIcons::paint(p, QRectF(circle.center().x() - iconSize / 2, circle.center().y() - iconSize / 2, iconSize, iconSize), m_style.icon,
                      QColor::fromRgba(m_style.foreground));
}

namespace {
constexpr int kBadge = 20;         // the number badge's diameter
constexpr int kBadgeBeyond = 4;    // how far it reaches past the avatar's circle

// The number's circle, a child above the avatar so it is drawn over the avatar's edge.
class NumberBadge : public QWidget
{
public:
    NumberBadge(int number, QRgb color, QWidget *parent) : QWidget(parent), m_number(number), m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        resize(kBadge, kBadge);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 pen width is left free on each side so the white edge is not cut, and
        // another half pixel below for the shadow. In a 20 pixel badge the dot is 18.5 wide and 18
        // high.
        const QRectF dot = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -1.25);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(SeftaPersonPalette::badgeShadow));
        p.drawEllipse(dot.translated(0, 0.5));
        p.setBrush(QColor::fromRgba(m_color));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(dot);
        p.setPen(Qt::white);
        const QString text = QString::number(m_number);
        // Any length of number inside the circle: the text shrinks until it fits.
        int size = SeftaTextSize::tiny;
        QFont font = SeftaTheme::font(size, QFont::Bold);
        // The text may take 18.5 - 4 = 14.5 pixels. The size goes down one step at a time and
        // stops at 6, even if the number is still wider then.
        while (size > 6 && QFontMetrics(font).horizontalAdvance(text) > dot.width() - 4)
            font = SeftaTheme::font(--size, QFont::Bold);
        p.setFont(font);
        p.drawText(dot, Qt::AlignCenter, text);
    }

private:
    int m_number;
    QRgb m_color;
};
} // namespace

// Combines an avatar with a number badge on its lower left edge. There is no layout here, so both
// children are placed by hand and sizeHint() and badgeRect() must agree with those positions.
TransportNumberedPhotoAvatar::TransportNumberedPhotoAvatar(const QString &kind, const QString &personId, const QString &fullName,
                                                           SeftaIcon fallback, int number, int radius, QWidget *parent)
    : QWidget(parent), m_fullName(fullName), m_number(number)
{
    setObjectName(QStringLiteral("transportNumberedAvatar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_avatar = new TransportLocalPhotoAvatar(kind, personId, fallback, radius, this);
    // Moved right to leave room for the badge, which hangs over on the left. Nothing hangs over at
    // the top, so no room is left there.
    m_avatar->move(kBadgeBeyond, 0);
    m_avatar->resize(m_avatar->sizeHint());
    setAccessibleName(fullName);
    // Zero and negative numbers mean no badge.
    if (m_number > 0) {
        // The badge takes the foreground colour of the avatar's style, so both follow the person's
        // kind.
        auto *badge = new NumberBadge(m_number, m_avatar->style().foreground, this);
        badge->move(badgeRect().topLeft().toPoint());
        badge->raise();
    }
}

QSize TransportNumberedPhotoAvatar::sizeHint() const
{
    // The extra width is the shift of the avatar; the extra height is the badge's reach below.
    return m_avatar->sizeHint() + QSize(kBadgeBeyond, kBadgeBeyond);
}

QRectF TransportNumberedPhotoAvatar::badgeRect() const
{
    // Over the circle's lower left edge, reaching 4 pixels beyond the circle's left and bottom.
    const int margin = TransportLocalPhotoAvatar::shadowMargin;
    // The avatar stands kBadgeBeyond to the right, so its circle starts at kBadgeBeyond + margin;
    // going back by the same amount leaves just the margin.
    const qreal left = kBadgeBeyond + margin - kBadgeBeyond;
    // With a radius of 22 the bottom lies at margin + 44 + 4 = margin + 48, so the badge starts at
    // margin + 28.
    const qreal bottom = margin + 2.0 * m_avatar->radius() + kBadgeBeyond;
    return QRectF(left, bottom - kBadge, kBadge, kBadge);
}

// --- the feature card ---

bool TransportFeatureCard::motionAllowed() { return SeftaMotion::allowed(); }

// The card has no child widgets: paintEvent draws the ground, artwork, texts and chevron at
// computed positions. The accessible name is set here because there is no label for a reader to
// find.
TransportFeatureCard::TransportFeatureCard(const QString &title, const QString &subtitle, bool artworkActive, std::function<void()> onTap,
                                           QWidget *parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle), m_active(artworkActive), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("transportFeatureCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    SeftaAccessibility::markTappable(this);
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The texts wrap, so a narrower card may need more height. This flag makes layouts ask
    // heightForWidth() instead of keeping the height of the size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TransportFeatureCard::tap()
{
    if (m_onTap)
        m_onTap();
}

// Called for each step of the entrance animation; the value takes effect when paintEvent turns it
// into opacity and offset.
void TransportFeatureCard::setEntrance(qreal value)
{
    m_entrance = value;
    update();
}

void TransportFeatureCard::setBusShift(qreal value)
{
    m_busShift = value;
    update();
}

namespace {
constexpr int kCardPadding = 18;
constexpr int kArtW = 104, kArtH = 92;
constexpr int kRise = 14;   // room above for the entrance's rise and the shadow
} // namespace

QRectF TransportFeatureCard::textArea(int width) const
{
    // Right to left: the artwork at the right edge, 14 of space, the texts, 6, the chevron (17) at the left.
    const qreal right = width - kCardPadding - kArtW - 14;
    const qreal left = kCardPadding + 17 + 6;
    // Only the horizontal span matters; callers work out the vertical position themselves. A width
    // of 420 gives 41 to 284, so 243 pixels for the texts, and a very narrow card still gets 40.
    return QRectF(left, 0, std::max<qreal>(40, right - left), 0);
}

// Measures with the same fonts, the same 1.35 factor for the subtitle and the same gap of 6 as
// paintEvent. A change on one side only would leave the texts cut off or badly centred.
int TransportFeatureCard::heightForWidth(int width) const
{
    const QRectF area = textArea(width);
    const QFontMetrics title(SeftaTheme::font(19, QFont::Black));
    const QFontMetrics sub(SeftaTheme::font(13, QFont::DemiBold));
    // The 10000 used as a height below is simply more than the texts need, so that only the width
    // limits the wrapping.
    const int w = int(area.width());
    const int texts = title.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, m_title).height()
                      + qRound(1.35 * sub.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, m_subtitle).height()) + 6;
    // The artwork sets the least height. Texts 50 high give max(92, 50) + 36 + 14 = 142.
    return std::max(kArtH, texts) + 2 * kCardPadding + kRise;
}

QSize TransportFeatureCard::sizeHint() const
{
    return QSize(420, heightForWidth(420));
}

QSize TransportFeatureCard::minimumSizeHint() const
{
    // Adds up the fixed parts and 120 pixels for the texts, 297 in all; textArea(297) yields
    // exactly those 120.
    return QSize(2 * kCardPadding + kArtW + 14 + 6 + 17 + 120, heightForWidth(2 * kCardPadding + kArtW + 14 + 6 + 17 + 120));
}

void TransportFeatureCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The entrance plays only the first time the card is shown, not when the user returns to its
    // page.
    if (m_started)
        return;
    m_started = true;
    // Without motion the card goes straight to the values on which the two animations end, so it
    // looks the same at rest.
    if (!motionAllowed()) {
        m_entrance = 1.0;
        m_busShift = 3.0;
        return;
    }
    // The property is found by this string at run time, so its declaration and this name must be
    // changed together.
    auto *rise = new QPropertyAnimation(this, "entrance", this);
    rise->setDuration(650);
    rise->setStartValue(0.0);
    rise->setEndValue(1.0);
    // This curve runs past its end value before settling, so opacityAt() and offsetAt() also
    // receive values above 1.
    rise->setEasingCurve(QEasingCurve::OutBack);
    // The animation frees itself when finished; as a child of the card it also goes if the card is
    // deleted sooner.
    rise->start(QAbstractAnimation::DeleteWhenStopped);
    auto *bus = new QPropertyAnimation(this, "busShift", this);
    bus->setDuration(1100);
    bus->setStartValue(-3.0);
    // The bus travels 6 pixels in all, from 3 left of its resting centre to 3 right of it.
    bus->setEndValue(3.0);
    bus->setEasingCurve(QEasingCurve::InOutCubic);
    bus->start(QAbstractAnimation::DeleteWhenStopped);
}

// Draws everything relative to the tile, so the artwork moves with the card. The active flag only
// changes how strongly the figures and the bus are coloured.
void TransportFeatureCard::paintArtwork(QPainter &p, const QRectF &tile) const
{
    const QPainterPath frame = [&] {
        QPainterPath path;
        path.addRoundedRect(tile, 20, 20);
        return path;
    }();
    p.fillPath(frame, QColor::fromRgba(SeftaTone::whitea15));
    p.setPen(QPen(QColor::fromRgba(SeftaTone::whitea22), 1));
    p.drawPath(frame);
    const QColor child = m_active ? QColor::fromRgba(SeftaTone::whitea95) : QColor::fromRgba(SeftaTone::whitea60);
    // A boy at the top right, a girl (a figure with a skirt) at the top left.
    SeftaIcons::paint(p, QRectF(tile.right() - 8 - 35, tile.top() + 4, 35, 35), SeftaIcon::Person, child);
    const QRectF girl(tile.left() + 8, tile.top() + 4, 35, 35);
    SeftaIcons::paint(p, girl, SeftaIcon::Person, child);
    // A triangle whose base is 14 wide and lies 3 above the icon's bottom, with its point 10
    // higher. It is filled over the person icon in the same colour.
    QPainterPath skirt;
    skirt.moveTo(girl.center().x() - 7, girl.bottom() - 3);
    skirt.lineTo(girl.center().x() + 7, girl.bottom() - 3);
    skirt.lineTo(girl.center().x(), girl.bottom() - 13);
    skirt.closeSubpath();
    p.fillPath(skirt, child);
    const QColor bus = m_active ? QColor::fromRgba(SeftaTransportFeaturePalette::busActive) : QColor::fromRgba(SeftaTone::whitea55);
    // The shift applies to the bus alone; the frame, the children and the road stand still.
    const QPointF centre = tile.center() + QPointF(m_busShift, 12);
    SeftaIcons::paint(p, QRectF(centre.x() - 26, centre.y() - 26, 52, 52), SeftaIcon::Bus, bus);
    // The road.
    QPainterPath road;
    road.addRoundedRect(QRectF(tile.center().x() - 39, tile.bottom() - 8 - 5, 78, 5), 2.5, 2.5);
    p.fillPath(road, QColor::fromRgba(SeftaTone::whitea47));
}

void TransportFeatureCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity and translation are set before anything is drawn, so the shadow, ground, artwork and
    // texts fade and rise together.
    p.setOpacity(opacityAt(m_entrance));
    p.translate(0, offsetAt(m_entrance));
    // Leaves 10 pixels above the card and 4 below it. At a height of 142 the card runs from 10 to
    // 138, which is the 128 that heightForWidth() counted for artwork and padding.
    const QRectF card(0, kRise - 4, width(), height() - kRise);
    // A soft blue shadow under the card.
    for (int i = 4; i >= 1; --i) {
        QPainterPath halo;
        // Each halo is shifted 3 down. The faint fills overlap, so the shadow is strongest close
        // to the card and fades outwards.
        halo.addRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), 24 + i, 24 + i);
        p.fillPath(halo, QColor::fromRgba(SeftaTransportFeaturePalette::cardHalo));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 24, 24);
    QLinearGradient ground(card.topRight(), card.bottomLeft());
    ground.setColorAt(0, QColor::fromRgba(SeftaTransportFeaturePalette::groundStart));
    ground.setColorAt(1, QColor::fromRgba(SeftaTransportFeaturePalette::groundEnd));
    p.fillPath(shape, ground);
    // The focus outline is the sign for keyboard users that Return or Space will run this card.
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(SeftaTone::whitea78), 2));
        p.drawPath(shape);
    }

    // Painted coordinates are not mirrored with the layout direction, so the right-hand place is
    // worked out explicitly, matching the space textArea() keeps free.
    const QRectF art(card.right() - kCardPadding - kArtW, card.center().y() - kArtH / 2.0, kArtW, kArtH);
    paintArtwork(p, art);

    const QRectF area = textArea(width());
    const QFont titleFont = SeftaTheme::font(19, QFont::Black);
    const QFont subFont = SeftaTheme::font(13, QFont::DemiBold);
    const int w = int(area.width());
    const int titleH = QFontMetrics(titleFont).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, m_title).height();
    const int subH = qRound(1.35 * QFontMetrics(subFont).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, m_subtitle).height());
    // Centres title, gap and subtitle as one block beside the artwork.
    qreal y = card.center().y() - (titleH + 6 + subH) / 2.0;
    // In a right to left widget Qt mirrors a plain AlignRight to the left; AlignAbsolute keeps the
    // texts at the real right edge.
    const int align = Qt::AlignRight | Qt::AlignAbsolute | Qt::TextWordWrap;
    p.setPen(Qt::white);
    p.setFont(titleFont);
    p.drawText(QRectF(area.left(), y, area.width(), titleH), align, m_title);
    y += titleH + 6;
    p.setPen(QColor::fromRgba(SeftaTone::whitea88));
    p.setFont(subFont);
    p.drawText(QRectF(area.left(), y, area.width(), subH), align, m_subtitle);
    // The chevron towards the end of the row (the left).
    SeftaIcons::paint(p, QRectF(kCardPadding, card.center().y() - 8.5, 17, 17), SeftaIcon::ChevronStart, QColor::fromRgba(SeftaTone::whitea70));
}

void TransportFeatureCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

void TransportFeatureCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // A handled key ends here, so the parent does not act on the same press.
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Builds a card from ready-made parts and becomes the parent of each. The avatar, trailing widget
// and footer may be null and the badge list may be empty, but a badge in the list must not be
// null. The card can be tapped only if an action is given.
TransportStudentCard::TransportStudentCard(const QString &title, const QString &subtitle, QWidget *avatar, QWidget *trailing,
                                           const QList<QWidget *> &badges, QWidget *footer, std::function<void()> onTap,
                                           QWidget *parent)
    : TransportCard(parent), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap))
{
    // The title can be read from the plain widget through this property, without knowing the
    // card's type.
    setProperty("transportTitle", title);
    // Cards of a list carry the same buttons; readers tell whose they are by the card's name. A card with an action
    // takes the keyboard (Return or Space runs it) and is a button to readers where it holds no controls of its own.
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        SeftaAccessibility::setTappable(this, !footer && !trailing);
    }
    setAccessibleName(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    if (!avatar)
        avatar = new TransportLocalPhotoAvatar(QStringLiteral("students"), QString(), SeftaIcon::Person, 22);
    avatar->setParent(this);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *t = TransportTheme::label(title, SeftaTextSize::title, QFont::ExtraBold, SeftaTransportPalette::ink, this);
    t->setObjectName(QStringLiteral("cardTitle"));
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        QLabel *s = TransportTheme::label(subtitle, SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, this);
        s->setObjectName(QStringLiteral("cardSubtitle"));
        texts->addWidget(s);
    }
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    body()->addLayout(row);
    if (!badges.isEmpty()) {
        auto *wrap = new QHBoxLayout;
        wrap->setSpacing(6);
        for (QWidget *b : badges) {
            b->setParent(this);
            wrap->addWidget(b);
        }
        // Takes the spare width so the badges stay together at the start of the row.
        wrap->addStretch(1);
        body()->addLayout(wrap);
    }
    if (footer) {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        SeftaLook::set(line, SeftaBox().ink(QColor::fromRgba(SeftaTheme::cardBorder)));
        body()->addWidget(line);
        footer->setParent(this);
        body()->addWidget(footer);
    }
}

// A card without an action still passes the release on to the base class, so it behaves like a
// plain frame.
void TransportStudentCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onTap();
    TransportCard::mouseReleaseEvent(event);
}

void TransportStudentCard::keyPressEvent(QKeyEvent *event)
{
    // Without an action even Return and Space go to the base class and can reach the parent.
    if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space))
        m_onTap();
    else
        TransportCard::keyPressEvent(event);
}

QCoro::Task<> transportSignOut(QWidget *page, std::function<QCoro::Task<>()> signOut, QString username, TransportSavedLogins list)
{
    const QString name = username.trimmed();
    // A coroutine lambda reads its captures from the closure object, not from its own frame. The
    // closure must therefore live until the awaited work has finished, which is why it has a name
    // here instead of being a temporary.
    const std::function<QCoro::Task<>()> run = [signOut, name, list]() -> QCoro::Task<> {
        // The saved login is removed only after the sign-out has completed; if that throws, the
        // entry stays in the list.
        co_await signOut();
        if (name.isEmpty())
            co_return;
        // Failing to remove the saved login is only logged, because the account is already signed
        // out by then.
        try {
            if (list == TransportSavedLogins::Driver)
                co_await DriverSavedAccountsService::removeLogin(name);
            else
                co_await ContractorSavedAccountsService::removeLogin(name);
        } catch (const std::exception &e) {
            qWarning() << "Saved transport login not removed:" << e.what();
        }
    };
    const SeftaConfirmDialogSpec question = SeftaSignOut::question(QStringLiteral("هل أنت متأكد من تسجيل الخروج من الحساب؟"));
    co_await SeftaSignOut::run(page, run, question);
}

// Opens the dialog and returns at once, without waiting for it to be closed.
void transportShowCredentials(QWidget *page, const QString &title, const QString &objectName, const QString &username,
                              const QString &password)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(objectName);
    card->addText(QStringLiteral("احفظ بيانات الدخول الآن؛ لن تظهر كلمة المرور مرة أخرى."));
    const QStringList lines{QStringLiteral("اسم المستخدم: ") + username, QStringLiteral("كلمة المرور: ") + password};
    // The lines can be selected with mouse or keyboard, so the user can copy the login instead of
    // typing it out.
    for (const QString &line : lines)
        card->addText(line)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    // A stray tap beside the card must not close it, since the password is not shown a second
    // time.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(page, modal);
}

// Runs one load and keeps its outcome in loaded, error and rows. The result is true only if the
// rows were fetched and the page still exists.
QCoro::Task<bool> TransportRowsLoad::run(QPointer<QObject> page, QCoro::Task<TransportRows> fetch, std::function<void()> redraw)
{
    // The old state is cleared before the first redraw, so the page shows the loading note instead
    // of an earlier error.
    loaded = false;
    error.reset();
    redraw();
    std::optional<QString> failure;
    TransportRows fetched;
    try {
        fetched = co_await std::move(fetch);
    } catch (const std::exception &e) {
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        // A SeftaError carries its own message; for other exceptions the text of what() is used.
        failure = s ? s->message() : QString::fromUtf8(e.what());
    }
    // The page may have gone during the wait, and the members and redraw may have gone with it, so
    // nothing is touched after this point. This relies on the load object living as long as the
    // page.
    if (!page)
        co_return false;
    if (failure) {
        qWarning() << "Transport list not loaded:" << *failure;
        // The rows of an earlier load are kept on failure; error tells the page not to treat them
        // as the result.
        error = failure;
    } else {
        rows = fetched;
    }
    // Means that the attempt has ended, not that it succeeded; showState() checks error next.
    loaded = true;
    redraw();
    co_return !failure;
}

// Replaces the page's content widget with an empty one and returns its column. The content pointer
// is updated for the caller and may be null the first time.
QVBoxLayout *TransportRowsLoad::freshColumn(QVBoxLayout *host, QWidget *&content, int spacing, int index)
{
    if (content)
        content->deleteLater();
    content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    host->insertWidget(index, content);
    return col;
}

// Adds the loading note or the failure to the column and returns the text shown. An empty result
// means the load succeeded and the caller should draw the rows.
std::optional<QString> TransportRowsLoad::showState(QVBoxLayout *column, QWidget *content, const QString &failureText,
                                                    std::function<void()> retry) const
{
    if (!loaded) {
        column->addWidget(transportNote(loadingText, content));
        return loadingText;
    }
    if (!error)
        return std::nullopt;
    if (retry) {
        QPushButton *button = TransportTheme::button(failureText, SeftaTransportPalette::primary, false, content);
        button->setObjectName(QStringLiteral("retry"));
        // Tying the connection to content ends it when freshColumn() replaces that widget.
        QObject::connect(button, &QPushButton::clicked, content, std::move(retry));
        column->addWidget(button);
        return failureText;
    }
    // The error follows failureText directly, so the caller supplies any separator: "Failed: " and
    // "timeout" give "Failed: timeout". With a retry button the error itself is left out.
    const QString text = failureText + *error;
    column->addWidget(transportNote(text, content));
    return text;
}

#include "moc_transport_kit.cpp"
