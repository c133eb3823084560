/*
 * Loads a student's activity by subject and shows it as cards that open on their latest days, or
 * as a loading, error or empty state. The constructor, the refresh button and the state view's
 * retry all go through refresh(), which awaits the load and calls render() before and after it.
 * render() rebuilds the cards from m_subjects, m_loading and m_failed. m_subjects holds the last
 * successful result; chipsOf and dayLinesOf read it with the same text builders as the cards, so
 * they answer even while no card is on show.
 */
#include "widgets/student_home/student_subject_activity_panel.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_state_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// Cuts the number to a whole one: 2.9 gives "2". A missing value or a number written as a string
// gives "0".
QString count(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? QString::number(qint64(v.toDouble())) : QStringLiteral("0");
}

QStringList chips(const QJsonObject &subject)
{
    return {QStringLiteral("محضّر: ") + count(subject, "prepared"), QStringLiteral("غير محضّر: ") + count(subject, "unprepared"),
            QStringLiteral("حاضر: ") + count(subject, "present"), QStringLiteral("غائب: ") + count(subject, "absent"),
            QStringLiteral("مجاز: ") + count(subject, "excused")};
}

QStringList dayLines(const QJsonObject &subject)
{
    QStringList out;
    // A missing "records" counts as an empty array and gives no lines; entries that are not
    // objects are passed over.
    for (const QJsonValue &v : subject.value(QStringLiteral("records")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        out.append(text(r, "date") + QStringLiteral(" — ") + text(r, "status") + QStringLiteral(" — ")
                   + StudentSubjectActivity::preparedText(r.value(QStringLiteral("prepared"))));
    }
    return out;
}

// One subject: the name and the five counts; a tap on the head opens the latest days.
class SubjectCard : public QFrame
{
public:
    explicit SubjectCard(const QJsonObject &subject)
    {
        setObjectName(QStringLiteral("activityCard"));
        // The panel holds its cards as plain widgets, and setExpanded finds the right one by this
        // property.
        setProperty("subject", text(subject, "subject"));
        // The rule names the card because QLabel is a QFrame too: a rule for the bare class would
        // put a border round the labels inside.
        SeftaLook::set(this, SeftaSheet()
            .rule(QStringLiteral("QFrame#activityCard"), SeftaBox().ground(Qt::white).radius(SeftaRadius::tile)
                .border(SeftaTheme::cardBorder)));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(14, 10, 14, 10);
        m_head = new QToolButton(this);
        m_head->setObjectName(QStringLiteral("activityHead"));
        m_head->setText(text(subject, "subject"));
        m_head->setFont(SeftaTheme::font(16, QFont::Bold));
        m_head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_head->setIcon(SeftaIcons::icon(SeftaIcon::ChevronStart, SeftaTheme::colorScheme().primary));
        m_head->setAutoRaise(true);
        // The checked state of the head is the card's open state; there is no separate flag.
        m_head->setCheckable(true);
        m_head->setCursor(Qt::PointingHandCursor);
        m_head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        v->addWidget(m_head);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        for (const QString &c : chips(subject)) {
            auto *chip = new QLabel(c, this);
            chip->setObjectName(QStringLiteral("activityChip"));
            SeftaLook::set(chip, SeftaSheet()
                .rule(QStringLiteral("QLabel"), SeftaBox().ground(SeftaTone::grey95v2).radius(SeftaRadius::chip)
                    .padding(3, 10)));
            row->addWidget(chip);
        }
        row->addStretch(1);
        v->addLayout(row);
        m_days = new QWidget(this);
        auto *d = new QVBoxLayout(m_days);
        d->setContentsMargins(0, 6, 0, 0);
        auto *line = new QLabel(StudentSubjectActivityPanel::daysLine, m_days);
        line->setFont(SeftaTheme::font(13, QFont::DemiBold));
        d->addWidget(line);
        for (const QString &l : dayLines(subject)) {
            auto *day = new QLabel(l, m_days);
            day->setObjectName(QStringLiteral("activityDay"));
            day->setWordWrap(true);
            d->addWidget(day);
        }
        // Hidden to match the head, which starts unchecked. From here on toggled keeps the two in
        // step, for a tap as well as for setOpen.
        m_days->hide();
        QObject::connect(m_head, &QToolButton::toggled, m_days, &QWidget::setVisible);
        m_subject = subject;
    }
    void setOpen(bool open) { m_head->setChecked(open); }
    QJsonObject subject() const { return m_subject; }

private:
    QToolButton *m_head = nullptr;
    QWidget *m_days = nullptr;
    QJsonObject m_subject;
};

} // namespace

StudentSubjectActivityPanel::StudentSubjectActivityPanel(QString studentId, StudentSubjectActivity::Call call, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_call(std::move(call))
{
    setObjectName(QStringLiteral("studentSubjectActivity"));
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    bar->addStretch(1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("activityRefresh"));
    m_refresh->setToolTip(QStringLiteral("تحديث"));
    m_refresh->setIcon(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::colorScheme().primary));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    bar->addWidget(m_refresh);
    outer->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget;
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(16, 8, 16, 16);
    auto *cards = new QWidget;
    m_list = new QVBoxLayout(cards);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    // This stretch stays the last item, since render() inserts the cards before it; it keeps a few
    // cards at the top instead of spreading them.
    m_list->addStretch(1);
    // The state view is given the cards' widget as its content, so render() switches between cards
    // and notices through m_state alone.
    m_state = new SeftaStateView(cards, host);
    m_state->setObjectName(QStringLiteral("activityState"));
    m_state->setRetry([this] { refresh(); });
    hostColumn->addWidget(m_state);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);
    // Must come last: refresh() runs up to its first suspension right away, and its render()
    // already uses m_list and m_state.
    refresh();
}

QString StudentSubjectActivityPanel::stateText() const
{
    return m_state->message();
}

QPushButton *StudentSubjectActivityPanel::retryButton() const
{
    return m_state->retryButton();
}

// Loads may overlap, and the latest one wins. If loads 4 and 5 are both under way, the answer of 4
// finds m_generation at 5 and ends without changing anything, whichever arrives first.
QCoro::Task<> StudentSubjectActivityPanel::refresh()
{
    QPointer<StudentSubjectActivityPanel> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    // Clearing the failure first lets render() show the loading notice, or the cards of an earlier
    // load, in place of the old error.
    m_failed = false;
    render();
    QList<QJsonObject> subjects;
    bool failed = false;
    try {
        subjects = co_await StudentSubjectActivity::load(m_studentId, m_call);
    } catch (...) {
        // Every kind of exception counts as a failed load. It is noted in a local because the
        // panel may no longer exist at this point.
        failed = true;
    }
    // A panel gone, or a later load, takes over.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    m_failed = failed;
    // After a failure the earlier subjects are kept: the error hides them, and they show again
    // while the next load runs.
    if (!failed)
        m_subjects = subjects;
    render();
}

// The order of the checks matters: loading is announced only when there is nothing to show yet,
// and an error comes before the empty notice, so that a failed first load is not taken for a
// student without subjects.
void StudentSubjectActivityPanel::render()
{
    // Deleting a card also takes it out of the layout, so the insertion below can count from 0.
    // New cards start closed, so an opened card does not stay open through a render.
    for (QWidget *c : std::as_const(m_cards))
        delete c;
    m_cards.clear();
    if (m_loading && m_subjects.isEmpty()) {
        m_state->showLoading();
        return;
    }
    if (m_failed) {
        m_state->showError(failedText);
        return;
    }
    if (m_subjects.isEmpty()) {
        m_state->showEmpty(emptyText);
        return;
    }
    m_state->showContent();
    int at = 0;
    for (const QJsonObject &s : std::as_const(m_subjects)) {
        auto *card = new SubjectCard(s);
        // Counting up from 0 keeps the order of the subjects and leaves the stretch behind them.
        m_list->insertWidget(at++, card);
        m_cards.append(card);
    }
}

// The first subject of that name answers; an unknown name gives an empty list.
QStringList StudentSubjectActivityPanel::chipsOf(const QString &subject) const
{
    for (const QJsonObject &s : m_subjects)
        if (text(s, "subject") == subject)
            return chips(s);
    return {};
}

QStringList StudentSubjectActivityPanel::dayLinesOf(const QString &subject) const
{
    for (const QJsonObject &s : m_subjects)
        if (text(s, "subject") == subject)
            return dayLines(s);
    return {};
}

// Acts on every card with that name and does nothing when no card matches. The cast holds because
// render() puts nothing but SubjectCard objects into m_cards.
void StudentSubjectActivityPanel::setExpanded(const QString &subject, bool open)
{
    for (QWidget *c : std::as_const(m_cards))
        if (c->property("subject").toString() == subject)
            static_cast<SubjectCard *>(c)->setOpen(open);
}

#include "moc_student_subject_activity_panel.cpp"
