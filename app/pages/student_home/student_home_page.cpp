/*
 * Builds the student's home screen and keeps it current along two separate paths. refresh() loads
 * a summary of figures, and applySummary() writes it to the counters, the bell, the ring and the
 * cards; followNotices() subscribes to the latest notices and hands them to StudentLatestEvents,
 * which replaces its rows. m_loadGeneration lets the newest load win when several overlap. The
 * constructor fills in missing sources before it uses them, builds the blocks and lists them in
 * m_blocks, which runEntrance() fades in when the page is first shown. Some widgets are held
 * through base pointers and cast back, so their concrete types must match between the constructor
 * and the methods that use them.
 */
#include "pages/student_home/student_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "pages/student_home/student_instagram_prompt.h"

#include "core/sefta_error.h"
#include "widgets/home/account_switcher_sheet.h"
#include "widgets/common/sefta_sign_out.h"
#include "services/auth/auth_service.h"
#include "services/backend/backend_client.h"
#include "services/documents/live_answer.h"
#include "services/student_home/legacy_arabic_text.h"
#include "services/student_home/student_notices.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/routes/timetables_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/home/school_count_badge.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/student_notice_icon.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/home/sefta_update_action.h"
#include "widgets/home/sefta_home_frame.h"
#include "widgets/home/sefta_home_tile.h"

#include <QDebug>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kContentMaxWidth = 1100;
constexpr QRgb kGold = SeftaTone::amber69v2;
constexpr QRgb kInk = SeftaTone::slate16v3;
constexpr QRgb kMuted = SeftaTone::slate48;

SeftaIcon iconOf(StudentNotices::Category c)
{
    return studentNoticeIcon(c);
}

// A white rounded card (the hero, the two cards, the banner, the events list all sit on one).
class Card : public QWidget
{
public:
    explicit Card(QColor fill = QColor::fromRgba(SeftaTone::white), QWidget *parent = nullptr) : QWidget(parent), m_fill(std::move(fill)) {}
    // A valid start colour switches paintEvent() from the flat fill with a border to a gradient
    // without one. Until this is called m_from is an invalid QColor, which marks the flat style.
    void setGradient(QColor from, QColor to)
    {
        m_from = std::move(from);
        m_to = std::move(to);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_from.isValid() && m_fill.alpha() == 0)
            return;  // a plain row: only its content is drawn
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path, so on the widget's very edge the outer half of the
        // line would be cut off. Moving the path in by 0.5 keeps the whole line inside.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 22, 22);
        if (m_from.isValid()) {
            // The gradient starts at the top right, where reading starts on this right-to-left
            // page.
            QLinearGradient g(r.topRight(), r.bottomLeft());
            g.setColorAt(0, m_from);
            g.setColorAt(1, m_to);
            p.fillPath(path, g);
        } else {
            p.fillPath(path, m_fill);
            p.setPen(QPen(QColor::fromRgba(SeftaTheme::cardBorder), 1));
            p.drawPath(path);
        }
    }

private:
    QColor m_fill;
    QColor m_from, m_to;
};

// A card that is also a button: the whole area reacts.
class TapCard : public Card
{
public:
    TapCard(std::function<void()> onTap, QWidget *parent = nullptr, QColor fill = QColor::fromRgba(SeftaTone::white))
        : Card(std::move(fill), parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The one way in for mouse and keyboard, so both do the same thing. A card built without a
    // handler does nothing.
    void activate()
    {
        if (m_onTap)
            m_onTap();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Letting go outside the card cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            activate();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            activate();
        else
            Card::keyPressEvent(e);
    }

private:
    std::function<void()> m_onTap;
};

// One of the hero's counters: the number counts up from 0 over 1100 ms (ease-out cubic), the label below.
class HeroStat : public QWidget
{
public:
    HeroStat(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(6, 8, 6, 8);
        v->setSpacing(2);
        m_number = new QLabel(QStringLiteral("0"), this);
        m_number->setObjectName(QStringLiteral("heroNumber"));
        m_number->setAlignment(Qt::AlignCenter);
        m_number->setFont(SeftaTheme::font(SeftaTextSize::hero, QFont::Black));
        // The ink is white because the counters sit on the hero's coloured gradient; on a white
        // card they could not be read.
        SeftaLook::set(m_number, SeftaBox().ink(SeftaTone::white));
        auto *l = new QLabel(label, this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(SeftaTheme::font(SeftaTextSize::body, QFont::DemiBold));
        SeftaLook::set(l, SeftaBox().ink(SeftaTone::whitea85));
        v->addWidget(m_number);
        v->addWidget(l);
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(1100);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_anim, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &v) { m_number->setText(QString::number(std::lround(v.toDouble()))); });
    }
    void setValue(int value)
    {
        // An unchanged figure does not count up again, so a refresh that brings the same numbers
        // stays quiet. This also covers a first value of 0, since m_value starts at 0. The same
        // value arriving in mid-count does restart the count.
        if (value == m_value && m_anim->state() != QAbstractAnimation::Running) {
            m_number->setText(QString::number(value));
            return;
        }
        // Stored before the animation starts, so finalText() gives the end figure while the label
        // is still counting.
        m_value = value;
        // start() has no effect on a running animation, so it has to be stopped first for the
        // count to begin again from 0.
        m_anim->stop();
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(double(value));
        m_anim->start();
    }
    // The figure it settles on.
    QString finalText() const { return QString::number(m_value); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(SeftaTone::whitea15));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QLabel *m_number = nullptr;
    QVariantAnimation *m_anim = nullptr;
    int m_value = 0;
};

// The attendance ring: 50 × 50, stroke 7 with round ends, animated to its value over 1300 ms over a faint track.
class Ring : public QWidget
{
public:
    explicit Ring(QColor colour, QWidget *parent = nullptr) : QWidget(parent), m_colour(std::move(colour))
    {
        setFixedSize(50, 50);
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(1300);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_shown = v.toDouble();
            update();
        });
    }
    // Replays from an empty ring at each call, also for an unchanged value. The share is limited
    // to 0..1, so a ratio above 1 draws one full circle.
    void setValue(double value)
    {
        m_anim->stop();
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(std::clamp(value, 0.0, 1.0));
        m_anim->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 px inset leaves a circle 42 px across. The 7 px stroke reaches 3.5 px outside it,
        // which still fits in the 50 px widget.
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        QColor track = m_colour;
        track.setAlphaF(0.14);
        p.setPen(QPen(track, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(r);
        // Skipped at zero because the round line ends would leave a coloured dot on an empty ring.
        if (m_shown > 0) {
            p.setPen(QPen(m_colour, 7, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, with 0 at three o'clock and positive
            // values running anticlockwise. 90 × 16 therefore starts at the top, and the minus
            // sign goes clockwise: a share of 0.75 gives -4320, which is 270 degrees.
            p.drawArc(r, 90 * 16, -int(std::lround(m_shown * 360 * 16)));
        }
    }

private:
    QColor m_colour;
    QVariantAnimation *m_anim = nullptr;
    double m_shown = 0;
};

// The marks card's rising line: seven points, drawn up to the animated share of its length.
class Sparkline : public QWidget
{
public:
    // The line is decoration and takes no marks. Its animation starts on construction and runs
    // once.
    explicit Sparkline(QColor colour, QWidget *parent = nullptr) : QWidget(parent), m_colour(std::move(colour))
    {
        setFixedHeight(34);
        auto *anim = new QVariantAnimation(this);
        anim->setDuration(1400);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        QObject::connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            update();
        });
        anim->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Heights as shares of the widget, measured from the top, so smaller means higher. At 34
        // px the line climbs from y = 27.2 to y = 4.08. Across, the points are a sixth of the
        // width apart: 20 px in a widget 120 px wide.
        static constexpr double ys[] = {0.8, 0.62, 0.7, 0.45, 0.5, 0.28, 0.12};
        QPainterPath path;
        for (int i = 0; i < 7; ++i) {
            const QPointF pt(i * width() / 6.0, ys[i] * height());
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const double total = path.length();
        QPainterPath shown;
        const int steps = 60;
        // Draws the part reached so far by sampling 61 points along it. At a progress of 0.5 the
        // last sample lies at half the total length. percentAtLength() turns a distance into the
        // position that pointAtPercent() needs.
        for (int i = 0; i <= steps; ++i) {
            const double at = path.percentAtLength(total * m_progress * i / steps);
            const QPointF pt = path.pointAtPercent(std::clamp(at, 0.0, 1.0));
            i == 0 ? shown.moveTo(pt) : shown.lineTo(pt);
        }
        p.drawPath(shown);
    }

private:
    QColor m_colour;
    double m_progress = 0;
};

// A 44 × 44 white round button with a red count pill at its top corner ("99+" above 99, none at 0).
class RoundButton : public QToolButton
{
public:
    RoundButton(SeftaIcon icon, const QString &tip, const QString &name, QWidget *parent = nullptr) : QToolButton(parent)
    {
        setObjectName(name);
        setToolTip(tip);
        // The button shows an icon without text, so the tip also serves as the name that screen
        // readers announce.
        setAccessibleName(tip);
        setIcon(SeftaIcons::icon(icon, QColor::fromRgba(kInk)));
        setIconSize(QSize(22, 22));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        SeftaLook::set(this, SeftaSheet()
            .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::card)
                .border(SeftaTone::blacka6))
            .rule(QStringLiteral("QToolButton:hover"), SeftaBox().ground(SeftaTone::violet95)));
    }
    void setCount(int count)
    {
        // A count of 0 or less gives an empty text, which paintEvent() reads as no pill.
        m_badge = count > 0 ? StudentDashboard::badgeText(count) : QString();
        update();
    }
    QString badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // The button is painted first so that the pill lies on top of its icon.
        QToolButton::paintEvent(e);
        if (m_badge.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = SeftaTheme::font(SeftaTextSize::tiny, QFont::Bold);
        p.setFont(f);
        // The pill is at least as wide as it is high, so a single digit sits in a circle. Text 7
        // px wide would need 15 and gets 18; text 22 px wide gets 30. It is drawn at the widget's
        // origin, the top left, because the painter is not mirrored on a right-to-left page.
        const int w = std::max(18, QFontMetrics(f).horizontalAdvance(m_badge) + 8);
        const QRectF pill(0, 0, w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(SeftaTone::red52));
        p.drawRoundedRect(pill, 9, 9);
        p.setPen(QColor::fromRgba(SeftaTone::white));
        p.drawText(pill, Qt::AlignCenter, m_badge);
    }

private:
    QString m_badge;
};

QLabel *label(const QString &text, int px, QFont::Weight weight, QRgb colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(SeftaTheme::font(px, weight));
    SeftaLook::set(l, SeftaBox().ink(QColor::fromRgba(colour)).clear());
    return l;
}

// A one-line label that cuts its text with an ellipsis at its width.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // The whole text is kept and also set as the tooltip, so a name that is cut off can still be
    // read.
    void setFullText(const QString &t)
    {
        m_full = t;
        setToolTip(t);
        updateText();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        // Cut again from the full text, not from what is on screen, so widening the label brings
        // hidden words back.
        updateText();
    }
    // Without this, the label's minimum would follow its text, and a long name would stop the row
    // from narrowing. At 40 px the layout is free to shrink it and the ellipsis takes over.
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

private:
    void updateText() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------------

StudentLatestEvents::StudentLatestEvents(std::function<void(const QJsonObject &)> onOpen, std::function<QDateTime()> now, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_now(std::move(now))
{
    setObjectName(QStringLiteral("studentLatestEvents"));
    // The clock can be passed in, which makes the ages in the rows repeatable. Without one the
    // system time is used.
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTime(); };
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new Card(QColor::fromRgba(SeftaTone::white), this);
    outer->addWidget(card);
    m_list = new QVBoxLayout(card);
    m_list->setContentsMargins(16, 12, 16, 12);
    // There is no gap between rows, so the line each EventMark draws down to its bottom edge meets
    // the next row.
    m_list->setSpacing(0);
    m_state = label(QString(), SeftaTextSize::field, QFont::DemiBold, kMuted, card);
    m_state->setObjectName(QStringLiteral("eventsState"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setWordWrap(true);
    m_state->setMinimumHeight(70);
    m_list->addWidget(m_state);
    // The list starts in the loading state. A later call to setNotices() or showError() replaces
    // it.
    showLoading();
}

QString StudentLatestEvents::stateText() const
{
    // isVisible() is false as long as the page itself is not on screen. isHidden() tells whether
    // this label was hidden explicitly, so the text is also reported before the page is first
    // shown.
    return m_state->isVisible() || !m_state->isHidden() ? m_state->text() : QString();
}

// Deleting a row also takes it out of the layout. m_state is not among the rows and stays, ready
// to carry the next message. m_shown is cleared as well, so it does not describe rows that are
// gone.
void StudentLatestEvents::clearRows()
{
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_shown.clear();
}

void StudentLatestEvents::showLoading()
{
    clearRows();
    m_state->setText(loadingText);
    m_state->show();
}

// An error takes away the rows already on screen. The next successful setNotices() hides the
// message and draws rows again.
void StudentLatestEvents::showError(const QString &message)
{
    clearRows();
    m_state->setText(failedPrefix + message);
    m_state->show();
}

// Replaces the rows as a whole; nothing is compared with the previous set. latestEvents() decides
// which notices appear and in what order.
void StudentLatestEvents::setNotices(const QList<QJsonObject> &notices)
{
    clearRows();
    m_shown = StudentNotices::latestEvents(notices);
    if (m_shown.isEmpty()) {
        m_state->setText(emptyText);
        m_state->show();
        return;
    }
    m_state->hide();
    for (int i = 0; i < m_shown.size(); ++i) {
        // The final row is told that it is last and draws no line below its circle. With four rows
        // that is the one at index 3.
        QWidget *row = makeRow(m_shown[i], i == m_shown.size() - 1);
        m_rows.append(row);
        m_list->addWidget(row);
    }
}

namespace {

// The leading column of an event row: the category circle, ringed while unread, and the line down to the next row.
class EventMark : public QWidget
{
public:
    EventMark(SeftaIcon icon, QColor colour, bool unread, bool last, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_colour(std::move(colour)), m_unread(unread), m_last(last)
    {
        setFixedWidth(44);
        // The circle ends at y = 44, so this minimum leaves room below it for a visible piece of
        // the joining line even in a row with little text.
        setMinimumHeight(56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In the 44 px column the circle covers x from 2 to 42 and y from 4 to 44. The joining
        // line then runs at x = 22 from y = 46 to the bottom of the row.
        const QRectF circle((width() - 40) / 2.0, 4, 40, 40);
        if (!m_last) {
            p.setPen(QPen(QColor::fromRgba(SeftaTone::blacka11), 2));
            p.drawLine(QPointF(circle.center().x(), circle.bottom() + 2), QPointF(circle.center().x(), height()));
        }
        // One category colour is used at three strengths: 12 % for the disc, 55 % for the unread
        // ring and the full colour for the icon.
        QColor fill = m_colour;
        fill.setAlphaF(0.12);
        p.setBrush(fill);
        if (m_unread) {
            QColor ring = m_colour;
            ring.setAlphaF(0.55);
            p.setPen(QPen(ring, 2));
        } else {
            p.setPen(Qt::NoPen);
        }
        p.drawEllipse(circle);
        SeftaIcons::paint(p, QRectF(circle.center() - QPointF(10, 10), QSizeF(20, 20)), m_icon, m_colour);
    }

private:
    SeftaIcon m_icon;
    QColor m_colour;
    bool m_unread;
    bool m_last;
};

} // namespace

// Builds one event row without a parent; it gets one when setNotices() adds it to the list's
// layout. The notice is captured by value because m_shown is replaced at each update.
QWidget *StudentLatestEvents::makeRow(const QJsonObject &notice, bool last)
{
    const StudentNotices::Visual visual = StudentNotices::visualOf(notice);
    const bool unread = !StudentNotices::isRead(notice);
    auto *row = new TapCard(
        [this, notice] {
            if (m_onOpen)
                m_onOpen(notice);
        },
        nullptr, Qt::transparent);
    row->setObjectName(QStringLiteral("eventRow"));
    row->setAttribute(Qt::WA_StyledBackground, false);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(10);
    h->addWidget(new EventMark(iconOf(visual.category), QColor::fromRgba(visual.color), unread, last, row));

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = new ElidedLabel(row);
    title->setObjectName(QStringLiteral("eventTitle"));
    // Unread rows differ in three ways: a heavier title here, the chip beside it and the ring
    // round the icon.
    title->setFont(SeftaTheme::font(SeftaTextSize::field, unread ? QFont::Black : QFont::Bold));
    SeftaLook::set(title, SeftaBox().ink(SeftaTone::slate16v3).clear());
    title->setFullText(LegacyArabicText::repair(notice.value(QLatin1String("title")), QStringLiteral("إشعار")));
    titleRow->addWidget(title, 1);
    if (unread) {
        auto *chip = label(QStringLiteral("جديد"), SeftaTextSize::caption, QFont::Bold, SeftaTone::white, row);
        chip->setObjectName(QStringLiteral("eventNewChip"));
        SeftaLook::set(chip, SeftaBox().ink(SeftaTone::white).ground(QColor::fromRgba(visual.color)).radius(SeftaRadius::small)
                .padding(1, 8));
        titleRow->addWidget(chip);
    }
    text->addLayout(titleRow);
    const QString message = LegacyArabicText::repair(notice.value(QLatin1String("message")));
    // A notice without a message gets no label at all, so the footer moves up under the title.
    if (!message.isEmpty()) {
        auto *m = label(message, SeftaTextSize::body, QFont::Normal, SeftaTone::slate36v2, row);
        m->setObjectName(QStringLiteral("eventMessage"));
        m->setWordWrap(true);
        // Limits a wrapped message to about two lines: with a line spacing of 20 px the label may
        // be 42 px high. Text beyond that is cut off without an ellipsis.
        m->setMaximumHeight(QFontMetrics(m->font()).lineSpacing() * 2 + 2);
        text->addWidget(m);
    }
    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    auto *personIcon = new QLabel(row);
    personIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 14, QColor::fromRgba(kMuted)));
    footer->addWidget(personIcon);
    auto *sender = label(LegacyArabicText::repair(notice.value(QLatin1String("sentByName")), QStringLiteral("الإدارة")), SeftaTextSize::small,
                         QFont::DemiBold, kMuted, row);
    sender->setObjectName(QStringLiteral("eventSender"));
    footer->addWidget(sender);
    const QString age = StudentNotices::agoText(StudentNotices::timeOf(notice.value(QLatin1String("createdAt"))), m_now());
    // When no age can be given, the icon is left out together with the text, so that it does not
    // stand alone.
    if (!age.isEmpty()) {
        footer->addSpacing(10);
        auto *clock = new QLabel(row);
        clock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Calendar, 14, QColor::fromRgba(kMuted)));
        footer->addWidget(clock);
        auto *ageLabel = label(age, SeftaTextSize::small, QFont::DemiBold, kMuted, row);
        ageLabel->setObjectName(QStringLiteral("eventAge"));
        footer->addWidget(ageLabel);
    }
    footer->addStretch(1);
    text->addLayout(footer);
    h->addLayout(text, 1);
    return row;
}

// ---------------------------------------------------------------------------------------------------------------------

StudentHomePage::Sources StudentHomePage::Sources::documents()
{
    Sources s;
    s.figures = StudentDashboard::Sources::documents();
    // The four latest events from the server, asked again after each change of the student's notices.
    s.notices = [](QString) {
        // The student id handed in is not used: the call is sent with an empty argument object.
        // Each answer is turned into a list of notices before it reaches the page.
        return SeftaLiveAnswer::follow(StudentNotices::collection, []() -> QCoro::Task<QJsonValue> {
                   const QJsonObject none;
                   const QJsonValue answer = co_await SeftaBackend::client().rpc(StudentDashboard::eventsProcedure, none);
                   co_return answer;
               })
            .map<QList<QJsonObject>>([](const QJsonValue &answer) { return StudentDashboard::eventsOf(answer); });
    };
    s.recordActivity = [](QJsonObject profile) { return AuthService::recordCurrentStudentActivity(std::move(profile)); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

StudentHomePage::StudentHomePage(const SeftaHomeContext &context, QWidget *parent) : StudentHomePage(context, Sources::documents(), parent)
{
}

StudentHomePage::StudentHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent)
    : QWidget(parent), m_context(context), m_sources(std::move(sources))
{
    // Gaps in the given sources are filled before anything below uses them, since calling an empty
    // std::function throws. The figures are swapped as one set when counts is missing.
    // recordActivity is left empty on purpose of the caller: recordActivity() then does nothing.
    const Sources defaults = Sources::documents();
    if (!m_sources.figures.counts)
        m_sources.figures = defaults.figures;
    if (!m_sources.notices)
        m_sources.notices = defaults.notices;
    if (!m_sources.now)
        m_sources.now = defaults.now;

    setObjectName(QStringLiteral("StudentHomePage"));
    setLayoutDirection(Qt::RightToLeft);
    // Refers to the page's own copy of the profile, not to the constructor's argument. The tap
    // handlers below read m_context.profile when they run.
    const QJsonObject &profile = m_context.profile;
    const QString schoolId = StudentDashboard::schoolId(profile);
    const QString studentId = StudentDashboard::studentDocId(profile);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const SeftaHomeScroll ready = SeftaHomeScroll::make(kContentMaxWidth, {20, 14, 20, 20}, content);
    column->addWidget(ready.scroll, 1);
    auto *list = new QVBoxLayout(ready.column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);

    // 1. The top bar: the avatar (the account menu), the greeting and the name, refresh, chat and the bell.
    auto *top = new QWidget(ready.column);
    top->setObjectName(QStringLiteral("studentTopBar"));
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(10);
    m_avatar = new QToolButton(top);
    m_avatar->setObjectName(QStringLiteral("studentAvatar"));
    m_avatar->setToolTip(QStringLiteral("الحساب"));
    m_avatar->setAccessibleName(QStringLiteral("الحساب"));
    m_avatar->setIcon(SeftaIcons::icon(SeftaIcon::Person, QColor::fromRgba(SeftaTheme::seed)));
    m_avatar->setIconSize(QSize(26, 26));
    m_avatar->setFixedSize(50, 50);
    m_avatar->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(m_avatar, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTone::violet96v2).radius(SeftaRadius::round(50))
            .border(QColor::fromRgba(kGold), 2)));
    connect(m_avatar, &QToolButton::clicked, this, [this] { showAccountMenu(); });
    topRow->addWidget(m_avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    // The hour is read once, while the page is being built. refresh() does not touch the greeting.
    m_greeting = label(StudentDashboard::greeting(m_sources.now().time().hour()), SeftaTextSize::body, QFont::DemiBold, kMuted, top);
    m_greeting->setObjectName(QStringLiteral("studentGreeting"));
    names->addWidget(m_greeting);
    auto *name = new ElidedLabel(top);
    name->setObjectName(QStringLiteral("studentName"));
    name->setFont(SeftaTheme::font(SeftaTextSize::figure, QFont::Black));
    SeftaLook::set(name, SeftaBox().ink(SeftaTone::slate16v3));
    name->setFullText(StudentDashboard::studentName(profile));
    m_name = name;
    names->addWidget(m_name);
    topRow->addLayout(names, 1);
    // The update action first among the bar's buttons (hidden, taking no room, while it has nothing to offer).
    topRow->addWidget(new SeftaUpdateAction(top));
    m_refresh = new RoundButton(SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("studentRefresh"), top);
    m_chat = new RoundButton(SeftaIcon::Chat, QStringLiteral("المراسلات"), QStringLiteral("studentChat"), top);
    m_bell = new RoundButton(SeftaIcon::NotificationAdd, QStringLiteral("الإشعارات"), QStringLiteral("studentBell"), top);
    for (QToolButton *b : {m_refresh, m_chat, m_bell})
        topRow->addWidget(b);
    // The button and the refresh key reload the figures only. The events need no reload because
    // they follow their own subscription.
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    auto *f5 = new QShortcut(QKeySequence::Refresh, this);
    connect(f5, &QShortcut::activated, this, [this] { refresh(); });
    connect(m_chat, &QToolButton::clicked, this,
            [this, schoolId] { SeftaRoutes::open(this, SeftaStudentAppRoutes::chat, {QStringList{schoolId.trimmed()}, false}); });
    new SchoolCountBadge(QStringList{schoolId.trimmed()}, m_chat);
    // Shared by the bell, the third counter, the notifications tile and the button above the
    // events, so these four lead to the same page.
    const auto openNotices = [this] { SeftaRoutes::open(this, SeftaStudentAppRoutes::notifications, {m_context.profile}); };
    connect(m_bell, &QToolButton::clicked, this, openNotices);
    list->addWidget(top);

    // 2. The hero: the school, the class and the three counters.
    auto *hero = new Card(QColor::fromRgba(SeftaTone::white), ready.column);
    hero->setObjectName(QStringLiteral("studentHero"));
    hero->setGradient(QColor::fromRgba(SeftaTheme::seed), QColor::fromRgba(SeftaTone::indigo41));
    auto *heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(20, 18, 20, 18);
    heroColumn->setSpacing(8);
    auto *schoolRow = new QHBoxLayout;
    auto *schoolIcon = new QLabel(hero);
    schoolIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::School, 20, QColor::fromRgba(SeftaTone::white)));
    schoolRow->addWidget(schoolIcon);
    auto *school = new ElidedLabel(hero);
    school->setObjectName(QStringLiteral("studentSchool"));
    school->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    SeftaLook::set(school, SeftaBox().ink(SeftaTone::whitea90));
    school->setFullText(StudentDashboard::schoolName(profile));
    m_school = school;
    schoolRow->addWidget(m_school, 1);
    heroColumn->addLayout(schoolRow);
    m_class = label(StudentDashboard::classText(profile), SeftaTextSize::hero, QFont::Black, SeftaTone::white, hero);
    m_class->setObjectName(QStringLiteral("studentClass"));
    m_class->setWordWrap(true);
    heroColumn->addWidget(m_class);
    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    // Opens the student's own attendance with a filter. The first two counters pass a status,
    // while the attendance card and its tile pass an empty string.
    const auto openAttendance = [this](const QString &filter) {
        SeftaRoutes::open(this, SeftaAttendanceRoutes::studentOwn, {m_context.profile, filter});
    };
    // The order matters: applySummary() writes the days present to index 0, the days absent to
    // index 1 and the unread count to index 2. heroFigures() returns them in the same order.
    m_heroStats = {new HeroStat(QStringLiteral("حضور"), [openAttendance] { openAttendance(QStringLiteral("حاضر")); }, hero),
                   new HeroStat(QStringLiteral("غياب"), [openAttendance] { openAttendance(QStringLiteral("غائب")); }, hero),
                   new HeroStat(QStringLiteral("جديد"), openNotices, hero)};
    for (QWidget *s : std::as_const(m_heroStats))
        stats->addWidget(s, 1);
    heroColumn->addLayout(stats);
    list->addWidget(hero);

    // 3. The attendance and marks cards, and the transport banner.
    auto *cardsBlock = new QWidget(ready.column);
    auto *cardsColumn = new QVBoxLayout(cardsBlock);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(12);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Gives a card its title row and returns the column for the caller to fill. The stretch at the
    // end pushes what is added later to the bottom of the card, so the contents of both 138 px
    // cards end on the same line.
    const auto cardHead = [](QWidget *card, const QString &title, SeftaIcon icon, QRgb colour) {
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(16, 14, 16, 14);
        auto *head = new QHBoxLayout;
        head->addWidget(label(title, SeftaTextSize::title, QFont::Bold, kInk, card), 1);
        auto *i = new QLabel(card);
        i->setPixmap(SeftaIcons::pixmap(icon, 26, QColor::fromRgba(colour)));
        head->addWidget(i);
        v->addLayout(head);
        v->addStretch(1);
        return v;
    };
    auto *attendanceCard = new TapCard([openAttendance] { openAttendance(QString()); }, cardsBlock);
    attendanceCard->setObjectName(QStringLiteral("studentAttendanceCard"));
    attendanceCard->setFixedHeight(138);
    QVBoxLayout *a = cardHead(attendanceCard, QStringLiteral("الحضور"), SeftaIcon::Checklist, SeftaTheme::successSource);
    auto *ringRow = new QHBoxLayout;
    auto *ring = new Ring(SeftaTheme::success(), attendanceCard);
    m_ring = ring;
    ringRow->addWidget(ring);
    auto *ringText = new QVBoxLayout;
    // The starting texts stand for zero days until the first summary arrives.
    m_percent = label(QStringLiteral("0%"), SeftaTextSize::notice, QFont::Black, kInk, attendanceCard);
    m_percent->setObjectName(QStringLiteral("attendancePercent"));
    m_days = label(QStringLiteral("0 يوم"), SeftaTextSize::body, QFont::DemiBold, kMuted, attendanceCard);
    m_days->setObjectName(QStringLiteral("attendanceDays"));
    ringText->addWidget(m_percent);
    ringText->addWidget(m_days);
    ringRow->addLayout(ringText);
    ringRow->addStretch(1);
    a->addLayout(ringRow);
    cards->addWidget(attendanceCard, 1);

    const auto openMarks = [this] { SeftaRoutes::open(this, SeftaMarksRoutes::studentMarks, {m_context.profile, QString(), 0}); };
    auto *marksCard = new TapCard(openMarks, cardsBlock);
    marksCard->setObjectName(QStringLiteral("studentMarksCard"));
    marksCard->setFixedHeight(138);
    QVBoxLayout *m = cardHead(marksCard, QStringLiteral("درجاتي"), SeftaIcon::Insights, SeftaTone::indigo45);
    m_marksText = label(QStringLiteral("كل درجاتك"), SeftaTextSize::field, QFont::Bold, SeftaTone::indigo45, marksCard);
    m_marksText->setObjectName(QStringLiteral("marksCardText"));
    m->addWidget(m_marksText);
    m->addWidget(new Sparkline(QColor::fromRgba(SeftaTone::indigo45), marksCard));
    cards->addWidget(marksCard, 1);
    cardsColumn->addLayout(cards);

    auto *banner = new TapCard([this] { SeftaRoutes::open(this, SeftaStudentAppRoutes::transport, {m_context.profile}); }, cardsBlock);
    banner->setObjectName(QStringLiteral("studentTransportBanner"));
    auto *b = new QHBoxLayout(banner);
    b->setContentsMargins(16, 12, 16, 12);
    b->setSpacing(12);
    auto *bus = new QLabel(banner);
    bus->setPixmap(SeftaIcons::pixmap(SeftaIcon::Bus, 30, QColor::fromRgba(SeftaTone::amber72)));
    b->addWidget(bus);
    auto *busText = new QVBoxLayout;
    busText->addWidget(label(QStringLiteral("النقل المدرسي"), SeftaTextSize::title, QFont::Bold, kInk, banner));
    auto *busSub = label(QStringLiteral("السائق والرحلة وتتبع الحافلة"), SeftaTextSize::body, QFont::Normal, kMuted, banner);
    busSub->setWordWrap(true);
    busText->addWidget(busSub);
    b->addLayout(busText, 1);
    auto *chevron = new QLabel(banner);
    chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(kMuted)));
    b->addWidget(chevron);
    // Stays hidden until applySummary() finds transport enabled, so a school without it does not
    // see the banner flash up while the figures load.
    banner->hide();
    m_transport = banner;
    cardsColumn->addWidget(banner);
    list->addWidget(cardsBlock);

    // 4–5. The services.
    auto *servicesTitleLabel = label(servicesTitle, SeftaTextSize::notice, QFont::Bold, kInk, ready.column);
    servicesTitleLabel->setObjectName(QStringLiteral("studentServicesTitle"));
    list->addWidget(servicesTitleLabel);
    m_grid = new SeftaHomeTileGrid(ready.column);
    m_grid->setSpacing(12);
    m_grid->setTileAspect(1.3);
    // The nine tiles make three full rows in three columns. From 760 px on there are five columns,
    // with five tiles and then four.
    m_grid->setColumnsForWidth([](int width) { return width >= 760 ? 5 : 3; });
    struct Tile { SeftaIcon icon; QRgb accent; QString title; std::function<void()> open; };
    const QList<Tile> tiles{
        {SeftaIcon::Insights, SeftaTone::indigo45, QStringLiteral("درجاتي"), openMarks},
        {SeftaIcon::Checklist, SeftaTone::green59, QStringLiteral("حضوري"), [openAttendance] { openAttendance(QString()); }},
        {SeftaIcon::Presenter, SeftaTone::teal51v2, QStringLiteral("التحضير"),
         [this] { SeftaRoutes::open(this, SeftaStudentAppRoutes::lessonPlans, {m_context.profile}); }},
        {SeftaIcon::NotificationAdd, SeftaTone::pink52, QStringLiteral("الإشعارات"), openNotices},
        {SeftaIcon::Calendar, SeftaTone::blue42v2, QStringLiteral("جدولي"),
         [this] { SeftaRoutes::open(this, SeftaTimetableRoutes::studentWeek, {m_context.profile, QString()}); }},
        {SeftaIcon::Verified, SeftaTone::purple45, QStringLiteral("السلوك"),
         [this] { SeftaRoutes::open(this, SeftaTeacherWorkspaceRoutes::studentBehavior, {m_context.profile}); }},
        {SeftaIcon::Wallet, SeftaTone::teal55v2, QStringLiteral("الأقساط"),
         [this] { SeftaRoutes::open(this, SeftaStudentAppRoutes::payments, {m_context.profile}); }},
        {SeftaIcon::SupportAgent, SeftaTone::cyan56, QStringLiteral("التواصل"),
         [this, schoolId, studentId] { SeftaRoutes::open(this, SeftaStudentAppRoutes::contact, {schoolId.trimmed(), studentId}); }},
        {SeftaIcon::Info, SeftaTone::orange57, QStringLiteral("حول"), [this] { SeftaRoutes::open(this, SeftaShellRoutes::about); }},
    };
    // The tiles are added in list order, which is the order the grid receives them in.
    for (const Tile &t : tiles)
        m_grid->addTile(new SeftaHomeTile(t.icon, QColor::fromRgba(t.accent), t.title, QString(), t.open));
    list->addWidget(m_grid);

    // 6–7. The latest events.
    auto *eventsHead = new QWidget(ready.column);
    auto *eh = new QHBoxLayout(eventsHead);
    eh->setContentsMargins(0, 0, 0, 0);
    auto *eventsLabel = label(eventsTitle, SeftaTextSize::notice, QFont::Bold, kInk, eventsHead);
    eventsLabel->setObjectName(QStringLiteral("studentEventsTitle"));
    eh->addWidget(eventsLabel, 1);
    auto *showAll = new QPushButton(showAllText, eventsHead);
    showAll->setObjectName(QStringLiteral("studentShowAll"));
    showAll->setProperty("seftaVariant", QStringLiteral("text"));
    showAll->setIcon(SeftaIcons::icon(SeftaIcon::ChevronStart, QColor::fromRgb(SeftaTheme::seed)));
    // The page runs right to left, which would put the icon to the right of the text. Setting this
    // one button to left to right keeps the chevron on the left.
    showAll->setLayoutDirection(Qt::LeftToRight);
    showAll->setCursor(Qt::PointingHandCursor);
    connect(showAll, &QPushButton::clicked, this, openNotices);
    eh->addWidget(showAll);
    list->addWidget(eventsHead);
    // Rows get the page's clock, so their ages and the greeting are based on the same source of
    // time.
    m_events = new StudentLatestEvents([this](const QJsonObject &n) { openEvent(n); }, m_sources.now, ready.column);
    list->addWidget(m_events);
    list->addStretch(1);

    // The order from top to bottom sets the order of the entrance. runEntrance() has a fixed table
    // with one number for each of these seven blocks, so a block added here needs an entry there
    // too.
    m_blocks = {top, hero, cardsBlock, servicesTitleLabel, m_grid, eventsHead, m_events};

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.022, 1.18, this));

    if (studentId.isEmpty())
        m_events->hide();  // no student record: no events, not even the empty card
    followNotices();
    // Called once the widgets exist: a QCoro task runs at once up to its first real wait, so
    // applySummary() could be reached before this call returns.
    refresh();
    // Put off to the event loop, so the first activity record is sent after the constructor has
    // finished. Later ones follow when the application becomes active again.
    QTimer::singleShot(0, this, [this] { recordActivity(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            recordActivity();
    });    // The school's Instagram invitation, when the server says it is due.
    new StudentInstagramPrompt(schoolId, this);
}

QList<SeftaHomeTile *> StudentHomePage::tiles() const
{
    return m_grid->tiles();
}

// Returns the end figures, not the numbers on screen, so the result does not depend on how far the
// count-up has come.
QStringList StudentHomePage::heroFigures() const
{
    QStringList out;
    for (QWidget *w : m_heroStats)
        out.append(static_cast<HeroStat *>(w)->finalText());
    return out;
}

QString StudentHomePage::bellBadge() const
{
    return static_cast<RoundButton *>(m_bell)->badge();
}

// Needs m_events to exist. Without a student id there is no subscription, and the constructor has
// already hidden the list.
void StudentHomePage::followNotices()
{
    const QString studentId = StudentDashboard::studentDocId(m_context.profile);
    if (studentId.isEmpty())
        return;
    m_events->showLoading();
    // Each delivery replaces the rows and an error replaces them with its message. Neither touches
    // the counters or the bell, which come from refresh().
    m_noticeSub = m_sources.notices(studentId).listen(
        this, [this](const QList<QJsonObject> &rows) { m_events->setNotices(rows); },
        [this](const std::exception_ptr &e) { m_events->showError(seftaErrorMessage(e)); });
}

// Loads the figures and shows them, or shows zeros and a message when loading fails. Overlapping
// calls are allowed: if F5 starts load 2 while load 1 is waiting, load 1 comes back, finds the
// counter at 2 and leaves without changing anything.
QCoro::Task<> StudentHomePage::refresh()
{
    QPointer<StudentHomePage> self(this);
    const int generation = ++m_loadGeneration;
    m_loading = true;
    StudentDashboard::Summary loaded;
    QString failure;
    try {
        loaded = co_await StudentDashboard::load(m_context.profile, m_sources.figures);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // A page gone meanwhile, or a later refresh, takes over.
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (!failure.isEmpty()) {
        // The figures fall back to zeros, and the student is told why.
        m_summary = {};
        applySummary();
        SeftaMessageBar::show(this, figuresFailedPrefix + failure);
        co_return;
    }
    m_summary = loaded;
    applySummary();
}

// Writes m_summary to the widgets and is used for success and failure alike. The casts are not
// checked at run time, so the constructor must keep creating a HeroStat for each counter, a
// RoundButton for the bell and a Ring for the ring.
void StudentHomePage::applySummary()
{
    static_cast<HeroStat *>(m_heroStats[0])->setValue(m_summary.presentDays);
    static_cast<HeroStat *>(m_heroStats[1])->setValue(m_summary.absentDays);
    static_cast<HeroStat *>(m_heroStats[2])->setValue(m_summary.unreadCount);
    static_cast<RoundButton *>(m_bell)->setCount(m_summary.unreadCount);
    static_cast<Ring *>(m_ring)->setValue(StudentDashboard::presentRatio(m_summary));
    m_percent->setText(QString::number(StudentDashboard::presentPercent(m_summary)) + QLatin1Char('%'));
    m_days->setText(QString::number(m_summary.presentDays) + QStringLiteral(" يوم"));
    // The marks card announces a new mark while the marks section has something unread, and
    // otherwise goes back to its usual text.
    m_marksText->setText(m_summary.unreadSections.contains(QStringLiteral("marks")) ? QStringLiteral("درجة جديدة")
                                                                                      : QStringLiteral("كل درجاتك"));
    m_transport->setVisible(m_summary.transportEnabled);
}

void StudentHomePage::recordActivity()
{
    if (!m_sources.recordActivity)
        return;
    auto record = m_sources.recordActivity;
    const QJsonObject profile = m_context.profile;
    // The lambda captures nothing and takes its data as parameters by value. They are copied into
    // the coroutine, so it can go on after this method has returned and even after the page has
    // closed. Nothing waits for it.
    [](auto record, QJsonObject profile) -> QCoro::Task<> {
        try {
            co_await record(profile);
        } catch (...) {
            // Recording the activity never disturbs the page.
            qDebug().noquote() << "Student activity update failed: " + seftaErrorMessage(std::current_exception());
        }
    }(record, profile);
}

// Opens the page that targetOf() picks for a notice; for marks it passes on the subject and the
// tab. Unlike openNotice() on the notifications page, this method does not mark the notice as
// read.
void StudentHomePage::openEvent(const QJsonObject &notice)
{
    const StudentNotices::EventTarget target = StudentNotices::targetOf(notice);
    switch (target.page) {
    case StudentNotices::EventTarget::Page::Marks:
        SeftaRoutes::open(this, SeftaMarksRoutes::studentMarks, {m_context.profile, target.subjectName, target.marksTab});
        return;
    case StudentNotices::EventTarget::Page::LessonPlans:
        SeftaRoutes::open(this, SeftaStudentAppRoutes::lessonPlans, {m_context.profile});
        return;
    case StudentNotices::EventTarget::Page::Notifications:
        SeftaRoutes::open(this, SeftaStudentAppRoutes::notifications, {m_context.profile});
        return;
    }
}

QCoro::Task<> StudentHomePage::showAccountMenu()
{
    QPointer<StudentHomePage> self(this);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("الحساب");
    spec.objectName = QStringLiteral("StudentAccountMenu");
    spec.choices = {SeftaChoice{QStringLiteral("تبديل الحساب"), SeftaIcon::SwitchAccount},
                    SeftaChoice{QStringLiteral("تسجيل خروج"), SeftaIcon::Logout, true, true}};
    const std::optional<int> choice = co_await SeftaChoiceDialog::ask(this, spec);
    // The page may have closed while the menu was open, and an empty choice means that the menu
    // was dismissed. Both end here.
    if (!self || !choice)
        co_return;
    // The result is the position in spec.choices. Anything other than 0 goes on to sign-out, so a
    // new choice needs its own branch here, and reordering the list changes what each one does.
    if (*choice == 0) {
        AccountSwitcherSheet::show(this, QSet<QString>{QStringLiteral("student")});
        co_return;
    }
    co_await confirmSignOut();
}

QCoro::Task<> StudentHomePage::confirmSignOut()
{
    // The fields set below replace what question() filled in, so they have to come after it.
    SeftaConfirmDialogSpec question = SeftaSignOut::question(signOutMessage, signOutConfirm, QStringLiteral("StudentSignOutConfirm"));
    question.title = signOutTitle;
    question.cancelText = QStringLiteral("إلغاء");
    // A tap beside the dialog does not close it; together with the delay on the confirm button
    // this makes an accidental answer less likely.
    question.dismissOnOutsideTap = false;
    question.destructive = true;
    question.confirmIcon = SeftaIcon::Logout;
    question.confirmDelaySeconds = signOutDelaySeconds;
    co_await SeftaSignOut::run(this, m_context.signOut, question);
}

void StudentHomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page comes back into view. The flag limits the entrance
    // to the first one.
    if (!m_entered) {
        m_entered = true;
        runEntrance();
    }
}

// Each block fades in on one 1400 ms run: block i from s = min(i × 0.08, 0.7) to min(s + 0.45, 1), eased with an
// overshooting curve (the opacity kept within 0..1). The effects are taken away when the run ends.
void StudentHomePage::runEntrance()
{
    // The number of steps each block waits, in the order of m_blocks. The gap after 1 gives the
    // cards an extra step of delay after the hero.
    static constexpr int indices[] = {0, 1, 3, 4, 5, 6, 7};
    QList<QGraphicsOpacityEffect *> effects;
    for (QWidget *block : std::as_const(m_blocks)) {
        auto *effect = new QGraphicsOpacityEffect(block);
        // Blocks start fully transparent before the animation runs, so they are not seen at full
        // strength for a moment first.
        effect->setOpacity(0.0);
        block->setGraphicsEffect(effect);
        effects.append(effect);
    }
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(entranceMs);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [effects](const QVariant &v) {
        const double t = v.toDouble();
        QEasingCurve curve(QEasingCurve::OutBack);
        for (int i = 0; i < effects.size(); ++i) {
            // The hero, with index 1, fades from 0.08 to 0.53 of the run, about 112 to 742 ms of
            // 1400. The last block, with index 7, starts at 0.56; its end would be 1.01 and is
            // held at 1, so it finishes with the run. The 0.7 limit is not reached by these
            // indices.
            const double s = std::min(indices[i] * 0.08, 0.7);
            const double e = std::min(s + 0.45, 1.0);
            // Turns the overall time into the block's own progress. Before its start the result is
            // held at 0 and after its end at 1, so a block waits transparent and then stays
            // opaque.
            const double local = std::clamp((t - s) / (e - s), 0.0, 1.0);
            effects[i]->setOpacity(std::clamp(curve.valueForProgress(local), 0.0, 1.0));
        }
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        for (QWidget *block : std::as_const(m_blocks))
            block->setGraphicsEffect(nullptr);
    });
    m_entrance->start(QAbstractAnimation::DeleteWhenStopped);
}

#include "moc_student_home_page.cpp"
