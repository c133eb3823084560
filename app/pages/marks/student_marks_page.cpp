/*
 * Shows a student's marks in three tabs (exams, quizzes, paper) and keeps them current from a
 * stream. Control runs one way: the profile, loaded first if the caller gave none, then the
 * student id, the lock check and the marks stream, with a message page covering the tabs until a
 * list arrives. Each list rebuilds the tabs from new widgets; the exam tab does so in a coroutine,
 * because its entries are awaited. Which cards are open and which have faded in is kept in
 * m_openCards and m_seenCards, outside the widgets, so it outlives a rebuild.
 */
#include "pages/marks/student_marks_page.h"

#include "core/sefta_error.h"
#include "pages/marks/quiz_fraction.h"
#include "style/sefta_look.h"
#include "style/sefta_marks_palettes.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/student_page_parts.h"
#include "services/auth/user_record.h"
#include "services/marks/mark_record.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/quiz_score_input.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_page_frame.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kRed(SeftaMarksPalette::raisedInk);
const QColor kDarkRed(SeftaMarksPalette::decisionInk);
const QColor kMuted(SeftaMarksPalette::mutedInk);

// Plain text is forced, so a subject, teacher or error text that contains markup characters
// appears as written. Without a valid colour the label keeps its inherited ink.
QLabel *label(const QString &text, int size = SeftaTextSize::body, bool bold = false, QColor color = {})
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(SeftaTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    if (color.isValid())
        SeftaLook::ink(l, color);
    return l;
}

QLabel *iconLabel(SeftaIcon icon, int size, const QColor &color)
{
    auto *l = new QLabel;
    l->setPixmap(SeftaIcons::pixmap(icon, size, color));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString digits(const std::optional<int> &v) { return v ? QString::number(*v) : QString(); }

// A centred card with a large icon, a bold title and the message below it.
QWidget *marksMessage(SeftaIcon icon, const QString &title, const QString &text)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addWidget(iconLabel(icon, 48, QColor::fromRgba(SeftaTheme::seed)));
    QLabel *t = label(title, SeftaTextSize::title, true);
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    QLabel *m = label(text, SeftaTextSize::body, false, kMuted);
    m->setAlignment(Qt::AlignCenter);
    column->addWidget(m);
    QWidget *card = StudentPageParts::card(box);
    card->setMaximumWidth(520);
    return card;
}

QWidget *periodTitle(const QString &text, const QColor &color)
{
    QLabel *l = label(text, SeftaTextSize::text, true, color);
    l->setContentsMargins(0, 6, 0, 0);
    return l;
}

// The ground is bound to the object name, so the two labels inside a highlighted row do not pick
// it up.
QWidget *markRow(const QString &labelText, const QString &value, bool highlighted)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("markRow"));
    if (highlighted) {
        row->setAttribute(Qt::WA_StyledBackground, true);
        SeftaLook::set(row, SeftaSheet().rule(QStringLiteral("#markRow"), SeftaBox().ground(SeftaMarksPalette::averageGround).radius(SeftaMarksRadius::row)));
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->addWidget(label(labelText, SeftaTextSize::body, highlighted), 1);
    QLabel *v = label(value, SeftaTextSize::text, true);
    // The value stays on one line; the name beside it has the stretch and wraps instead when space
    // is short.
    v->setWordWrap(false);
    h->addWidget(v);
    return row;
}

// The struck-through earlier final average, in red.
QLabel *struck(int value)
{
    QLabel *l = label(QString::number(value), SeftaTextSize::text, false, kRed);
    QFont f = l->font();
    f.setStrikeOut(true);
    l->setFont(f);
    l->setWordWrap(false);
    return l;
}

// Needs c.shownFinal to be set, because it is dereferenced without a check; fillSubjectCard tests
// it before calling.
QWidget *finalResult(const StudentMarkValues::Card &c)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("finalResult"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(box, SeftaSheet().rule(QStringLiteral("#finalResult"), SeftaBox().ground(SeftaMarksPalette::finalGround).radius(SeftaRadius::chip)));
    auto *column = new QVBoxLayout(box);
    column->addWidget(iconLabel(SeftaIcon::Verified, 32, QColor(SeftaMarksPalette::finalIcon)));
    // A decision that left the average unchanged is not drawn as a raise here. With before 48,
    // final 50 and points 2, the 50 turns red and a line below shows 48 struck through beside a
    // chip with +2; with before 50 and final 50 only the plain 50 appears.
    const bool raised = c.applied && c.before && *c.before != *c.shownFinal;
    QLabel *big = label(QString::number(*c.shownFinal), SeftaTextSize::display, true, raised ? kRed : QColor());
    big->setAlignment(Qt::AlignCenter);
    column->addWidget(big);
    if (raised) {
        auto *line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(struck(*c.before));
        QLabel *chip = label(QStringLiteral("قرار +") + QString::number(c.points.value_or(0)), SeftaTextSize::small, true, kDarkRed);
        chip->setWordWrap(false);
        SeftaLook::set(chip, SeftaBox().ink(SeftaMarksPalette::decisionInk).ground(SeftaMarksPalette::decisionGround).radius(SeftaRadius::small).padding(2, 8));
        line->addWidget(chip);
        line->addStretch(1);
        column->addLayout(line);
    }
    // The word is taken from the shown final, so after a decision it describes the raised average
    // and not the earlier one.
    QLabel *level = label(SeftaMarks::levelWord(*c.shownFinal), SeftaTextSize::field, true);
    level->setAlignment(Qt::AlignCenter);
    column->addWidget(level);
    return box;
}

// Takes the place of the plain final average row when a decision was applied. Like finalResult it
// needs c.shownFinal. The earlier average is left out when it is missing or equal to the final,
// but the points are shown in either case, as +0 if none are stored.
QWidget *decisionRow(const StudentMarkValues::Card &c)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("decisionRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(row, SeftaSheet().rule(QStringLiteral("#decisionRow"), SeftaBox().ground(SeftaMarksPalette::decisionGround).radius(SeftaMarksRadius::row)));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->addWidget(label(QStringLiteral("المعدل النهائي"), SeftaTextSize::body, true, kDarkRed), 1);
    if (c.before && *c.before != *c.shownFinal)
        h->addWidget(struck(*c.before));
    QLabel *v = label(QString::number(*c.shownFinal), SeftaTextSize::emphasis, true, kRed);
    v->setWordWrap(false);
    h->addWidget(v);
    QLabel *points = label(QStringLiteral("قرار +") + QString::number(c.points.value_or(0)), SeftaTextSize::small, true, kDarkRed);
    points->setWordWrap(false);
    h->addWidget(points);
    return row;
}

// Fills one exam card from top to bottom: the final result if there is one, then first term,
// second term and year. The three period titles are added even when no mark stands under them, so
// a card with a single mark still has the full outline.
void fillSubjectCard(SeftaExpandableCard *card, const QJsonObject &entry)
{
    const StudentMarkValues::Card c = StudentMarkValues::card(entry);
    QVBoxLayout *rows = card->rows();
    if (c.shownFinal)
        rows->addWidget(finalResult(c));
    // A missing mark adds no row at all, which keeps it apart from a stored 0, shown as "0".
    const auto row = [&](const char *text, const std::optional<int> &v, bool highlighted = false) {
        if (v)
            rows->addWidget(markRow(QString::fromUtf8(text), digits(v), highlighted));
    };
    rows->addWidget(periodTitle(QStringLiteral("الفصل الأول"), QColor(SeftaMarksPalette::firstTermInk)));
    row("الشهر الأول", c.m11);
    row("الشهر الثاني", c.m12);
    row("معدل الفصل الأول", c.t1, true);
    row("نصف السنة", c.mid);
    rows->addWidget(periodTitle(QStringLiteral("الفصل الثاني"), QColor(SeftaMarksPalette::secondTermInk)));
    row("الشهر الأول", c.m21);
    row("الشهر الثاني", c.m22);
    row("معدل الفصل الثاني", c.t2, true);
    rows->addWidget(periodTitle(QStringLiteral("النتيجة السنوية"), QColor(SeftaMarksPalette::yearInk)));
    row("السعي السنوي", c.annual, true);
    row("الامتحان النهائي", c.fin);
    // Only one of the two forms of the final average is added. Without a final neither appears,
    // since the row helper skips an empty value.
    if (c.applied && c.shownFinal)
        rows->addWidget(decisionRow(c));
    else
        row("المعدل النهائي", c.shownFinal, true);
}

// One quiz or paper as a row: number badge, title over date, then the result. A status word, when
// the entry has one, stands in place of the fraction, so no score is shown beside it.
QWidget *entryRow(const MarkEntry &entry, bool paper)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 4, 4);
    QLabel *badge = label(entry.numberText(), SeftaTextSize::small, true, QColor(SeftaMarksPalette::onAccent));
    badge->setWordWrap(false);
    badge->setAlignment(Qt::AlignCenter);
    // The same 28 is passed to the radius below; change both together or the badge loses its
    // shape.
    badge->setFixedSize(28, 28);
    SeftaLook::set(badge, SeftaBox().ink(SeftaMarksPalette::onAccent).ground(SeftaMarksPalette::accent).radius(SeftaRadius::round(28)));
    h->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label(StudentMarks::entryTitle(entry.toJson(), paper), SeftaTextSize::body, true));
    texts->addWidget(label(StudentMarks::entryDate(entry.toJson()), SeftaTextSize::caption, false, kMuted));
    h->addLayout(texts, 1);
    const QString word = StudentMarks::entryStatusWord(entry.toJson());
    if (!word.isEmpty()) {
        QLabel *w = label(word, SeftaTextSize::body, true, kRed);
        w->setWordWrap(false);
        h->addWidget(w);
    } else {
        h->addWidget(new QuizFraction(QuizEntries::shown(entry.toJson(), QStringLiteral("score")),
                                     QuizEntries::shown(entry.toJson(), QStringLiteral("maxScore"))));
    }
    return row;
}

} // namespace

// Delegates with the section reader from StudentMarks::storeSections(); the other constructor lets
// the caller supply its own reader for the exam tab.
StudentMarksPage::StudentMarksPage(QJsonObject profile, QString initialSubject, int initialTab, QWidget *parent)
    : StudentMarksPage(std::move(profile), std::move(initialSubject), initialTab, StudentMarks::storeSections(), parent)
{
}

// Builds every widget before any loading starts, because the load steps write to the message
// labels and the tab areas at once. The subject is trimmed and the tab index clamped here, so
// later code uses both members as they are.
StudentMarksPage::StudentMarksPage(QJsonObject profile, QString initialSubject, int initialTab,
                                   StudentMarks::SectionReader sections, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_initialSubject(initialSubject.trimmed()),
      m_initialTab(StudentMarks::clampTab(initialTab)), m_sections(std::move(sections))
{
    setObjectName(QStringLiteral("studentMarksPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("درجاتي"), SeftaPageFrame::Body::Fixed);
    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(true);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideNone);
    const QColor iconColor = QColor::fromRgba(SeftaTheme::seed);
    m_tabs->addTab(SeftaIcons::icon(SeftaIcon::Checklist, iconColor), QStringLiteral("درجات الامتحانات"));
    m_tabs->addTab(SeftaIcons::icon(SeftaIcon::Edit, iconColor), QStringLiteral("درجات الكوزات"));
    m_tabs->addTab(SeftaIcons::icon(SeftaIcon::Pdf, iconColor), QStringLiteral("درجات الورقة"));
    m_tabs->setCurrentIndex(m_initialTab);
    frame.column->addWidget(m_tabs);
    m_body = new QStackedWidget(this);
    // The areas enter the stack in the order of the tabs, so a tab index is also its stack index:
    // 0 exams, 1 quizzes, 2 paper. The message page is added after them and gets index 3; adding a
    // page before these would break that match.
    for (int i = 0; i < 3; ++i) {
        m_tabAreas[i] = new QScrollArea(m_body);
        m_tabAreas[i]->setWidgetResizable(true);
        m_tabAreas[i]->setFrameShape(QFrame::NoFrame);
        m_tabAreas[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_body->addWidget(m_tabAreas[i]);
        resetTab(i);
    }
    m_message = new QWidget(m_body);
    auto *messageColumn = new QVBoxLayout(m_message);
    auto *box = new QWidget;
    auto *boxColumn = new QVBoxLayout(box);
    m_messageIcon = new QLabel;
    m_messageIcon->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(m_messageIcon);
    m_messageTitle = label(QString(), SeftaTextSize::title, true);
    m_messageTitle->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(m_messageTitle);
    m_messageText = label(QString(), SeftaTextSize::body, false, kMuted);
    m_messageText->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(m_messageText);
    QWidget *card = StudentPageParts::card(box);
    card->setMaximumWidth(520);
    auto *centre = new QHBoxLayout;
    centre->addWidget(card);
    messageColumn->addStretch(1);
    messageColumn->addLayout(centre);
    messageColumn->addStretch(2);
    m_body->addWidget(m_message);
    frame.column->addWidget(m_body, 1);
    // While a message is up, a click only moves the tab bar and the message stays. The choice is
    // not lost, since showTabs reads the bar's current index when it uncovers the tabs.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        if (m_phase == Phase::Shown)
            m_body->setCurrentIndex(m_tabs->currentIndex());
    });

    // An empty profile is fetched first, and loadProfile then calls start itself. Returning here
    // keeps start from running on the empty object.
    if (m_profile.isEmpty()) {
        m_phase = Phase::Profile;
        showMessage(int(SeftaIcon::Refresh), QStringLiteral("جاري التحميل..."), QString());
        loadProfile();
        return;
    }
    start();
}

int StudentMarksPage::currentTab() const { return m_tabs->currentIndex(); }

// Empty unless the message page is the one on top, so text left in the labels from an earlier
// message is not reported once the tabs are shown.
QString StudentMarksPage::messageTitle() const { return m_body->currentWidget() == m_message ? m_messageTitle->text() : QString(); }
QString StudentMarksPage::messageText() const { return m_body->currentWidget() == m_message ? m_messageText->text() : QString(); }

// Collects the label texts of a tab in child order, each direct child's own text before those
// nested in it. It asks isHidden and not isVisible, so a tab lying behind another still gives its
// texts while the body of a closed card does not.
QStringList StudentMarksPage::tabTexts(int tab) const
{
    QStringList out;
    if (QWidget *w = m_tabAreas[tab]->widget()) {
        for (QObject *child : w->children())
            if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isHidden()) {
                if (auto *l = qobject_cast<QLabel *>(cw); l && !l->text().isEmpty())
                    out.append(l->text());
                QStringList inner;
                // Hidden bodies of closed cards count as not shown.
                std::function<void(QWidget *)> walk = [&](QWidget *p) {
                    for (QObject *o : p->children())
                        if (auto *c = qobject_cast<QWidget *>(o); c && !c->isHidden()) {
                            if (auto *l = qobject_cast<QLabel *>(c); l && !l->text().isEmpty())
                                inner.append(l->text());
                            // A QuizFraction paints its text and holds no labels, so its two parts
                            // are added by hand, for example as "7 / 10".
                            if (auto *q = qobject_cast<QuizFraction *>(c))
                                inner.append(q->scoreText() + QStringLiteral(" / ") + q->maxText());
                            walk(c);
                        }
                };
                walk(cw);
                out += inner;
            }
    }
    return out;
}

namespace {

// The subject cards of a tab in list order (found by name).
QList<const SeftaExpandableCard *> cardsOf(QScrollArea *area)
{
    QList<const SeftaExpandableCard *> out;
    if (QWidget *w = area->widget())
        for (QWidget *child : w->findChildren<QWidget *>(QStringLiteral("marksCard"), Qt::FindDirectChildrenOnly))
            if (auto *card = dynamic_cast<const SeftaExpandableCard *>(child))
                out.append(card);
    return out;
}

} // namespace

// Gives an empty list while the tab shows a message or the loading text, because only subject
// cards carry the name that cardsOf looks for.
QStringList StudentMarksPage::cardTitles(int tab) const
{
    QStringList out;
    for (const SeftaExpandableCard *card : cardsOf(m_tabAreas[tab]))
        out.append(card->title());
    return out;
}

// Runs over the cards in the same order as cardTitles, so equal positions in the two lists mean
// the same card.
QList<bool> StudentMarksPage::cardsOpen(int tab) const
{
    QList<bool> out;
    for (const SeftaExpandableCard *card : cardsOf(m_tabAreas[tab]))
        out.append(card->isOpen());
    return out;
}

QCoro::Task<> StudentMarksPage::loadProfile()
{
    // The page may be destroyed while the request is pending. Nothing of the page may be touched
    // after the await until this pointer has been checked, which is why the error text goes into a
    // local first.
    QPointer<StudentMarksPage> self(this);
    std::optional<QJsonObject> profile;
    QString failure;
    try {
        profile = co_await AuthService::myProfile();
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // A null string means that nothing was thrown; an error whose text is empty but not null still
    // counts as a failure.
    if (!failure.isNull()) {
        m_phase = Phase::StreamError;
        showMessage(int(SeftaIcon::Error), QStringLiteral("تعذر تحميل الدرجات"), failure);
        co_return;
    }
    // A missing profile becomes an empty object and goes on to start, which has its own message
    // for a profile without a student id.
    m_profile = profile.value_or(QJsonObject());
    start();
}

// Needs m_profile to be filled. The id taken from it is used twice later, to read the student's
// record for the lock and to filter the marks stream, so nothing is requested without one.
void StudentMarksPage::start()
{
    m_studentId = UserRecord::fromJson(m_profile).studentId();
    if (m_studentId.isEmpty()) {
        m_phase = Phase::NoStudent;
        showMessage(int(SeftaIcon::Person), QStringLiteral("تعذر تحديد الطالب"), QStringLiteral("سجّل الخروج ثم ادخل إلى الحساب مرة أخرى."));
        return;
    }
    m_phase = Phase::CheckingLock;
    showMessage(int(SeftaIcon::Refresh), QStringLiteral("جاري التحميل..."), QString());
    checkLock();
}

// Decides whether the marks stream is opened at all: follow is reached only when no lock was
// found, and a locked page ends on its message.
QCoro::Task<> StudentMarksPage::checkLock()
{
    QPointer<StudentMarksPage> self(this);
    bool locked = UserRecord::fromJson(m_profile).gradesLocked();
    try {
        // The student's own record as the server holds it: a lock set by the school since sign-in counts.
        const std::optional<QJsonObject> record = co_await SeftaDocumentStore::get(QStringLiteral("students"), m_studentId);
        if (record) {
            const QJsonValue flag = record->value(QStringLiteral("gradesLocked"));
            // The record can add a lock but not lift one: a profile flag of true with a record
            // flag of false stays locked. Only a real JSON true counts in the record, so the
            // string "true" does not lock.
            locked = locked || (flag.isBool() && flag.toBool());
        }
    } catch (...) {
        // The profile's flag alone decides; the server still keeps locked marks closed.
    }
    if (!self)
        co_return;
    if (locked) {
        m_phase = Phase::Locked;
        showMessage(int(SeftaIcon::Lock), QStringLiteral("الدرجات غير متاحة حالياً"), QStringLiteral("يرجى مراجعة إدارة المدرسة."));
        emit changed();
        co_return;
    }
    follow();
}

// Each delivery holds the full list, so it replaces m_documents and is not merged into it. An
// error covers the tabs with a message; should another list still arrive, showTabs brings them
// back.
void StudentMarksPage::follow()
{
    m_phase = Phase::WaitingForMarks;
    showMessage(int(SeftaIcon::Refresh), QStringLiteral("جاري التحميل..."), QString());
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("studentId"), m_studentId}};
    m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("marks"), filters)
                .listen(
                    this,
                    [this](const QList<QJsonObject> &documents) {
                        ++m_lists;
                        m_documents = documents;
                        showTabs();
                    },
                    [this](const std::exception_ptr &e) {
                        m_phase = Phase::StreamError;
                        showMessage(int(SeftaIcon::CloudOff), QStringLiteral("تعذر تحميل الدرجات"), seftaErrorMessage(e));
                        emit changed();
                    });
}

// Leaves m_phase alone, so the caller sets the phase itself; the tab handler relies on it to keep
// the message on top. An empty text hides its label instead of leaving a blank line under the
// title.
void StudentMarksPage::showMessage(int icon, const QString &title, const QString &text)
{
    m_messageIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon(icon), 48, QColor::fromRgba(SeftaTheme::seed)));
    m_messageTitle->setText(title);
    m_messageText->setText(text);
    m_messageText->setVisible(!text.isEmpty());
    m_body->setCurrentWidget(m_message);
}

// The quiz and paper tabs are rebuilt at once from m_documents, while the exam tab may finish
// later. So changed is emitted here for the first two tabs, and rebuildExamTab emits it again when
// its entries are in place.
void StudentMarksPage::showTabs()
{
    m_phase = Phase::Shown;
    m_body->setCurrentIndex(m_tabs->currentIndex());
    rebuildEntryTab(1);
    rebuildEntryTab(2);
    if (m_documents.isEmpty()) {
        // An empty list is an answer too: marking the tab as loaded keeps the loading text from
        // flashing up when the first marks come in.
        m_examLoaded = true;
        tabMessage(0, QStringLiteral("لا توجد درجات امتحانات مسجلة"), QStringLiteral("ستظهر هنا مباشرةً بعد أن يحفظ مدرس المادة درجات الامتحانات."));
        emit changed();
        return;
    }
    rebuildExamTab(m_documents);
    emit changed();
}

// Replaces the tab's content with an empty column and returns it. The column already ends in a
// stretch that pushes everything to the top, so callers must insert at an index counted from 0; a
// widget appended with addWidget would land below the stretch. The old content is deleted with its
// cards, so pointers to them must not be kept across this call.
QVBoxLayout *StudentMarksPage::resetTab(int tab)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    column->addStretch(1);
    delete m_tabAreas[tab]->takeWidget();
    m_tabAreas[tab]->setWidget(content);
    return column;
}

// Clears the tab before showing the message, so any cards in it are gone afterwards. The message
// goes in at 0, above the stretch.
void StudentMarksPage::tabMessage(int tab, const QString &title, const QString &text)
{
    QVBoxLayout *column = resetTab(tab);
    auto *centre = new QHBoxLayout;
    centre->addWidget(marksMessage(SeftaIcon::Info, title, text));
    column->insertLayout(0, centre);
}

// Fades a card in the first time its key appears in this tab and returns it untouched after that,
// so a new list from the stream does not make the whole tab blink. The key is recorded before the
// fade ends; a card rebuilt halfway through therefore appears at full strength.
QWidget *StudentMarksPage::animated(QWidget *card, int position, const QString &key, int tab)
{
    if (m_seenCards[tab].contains(key))
        return card;
    m_seenCards[tab].insert(key);
    auto *effect = new QGraphicsOpacityEffect(card);
    effect->setOpacity(0);
    card->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", card);
    // Later cards take longer, which gives a staggered look although all start together: 480 ms
    // for the first card, 580 for the second, 780 for the fourth.
    fade->setDuration(480 + 100 * position);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> guard(card);
    connect(fade, &QPropertyAnimation::finished, card, [guard] {
        if (guard)
            guard->setGraphicsEffect(nullptr);   // drawn plainly once in place
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return card;
}

// Serves both the quiz tab (1) and the paper tab (2), which differ only in the grouping flag, the
// texts and the icon. It runs without waiting, so the tab never needs a loading text.
void StudentMarksPage::rebuildEntryTab(int tab)
{
    const bool paper = tab == 2;
    const QList<QJsonObject> groups = StudentMarks::entryGroups(m_documents, m_initialSubject, paper);
    if (groups.isEmpty()) {
        if (paper)
            tabMessage(tab, QStringLiteral("لا توجد درجات ورقة مسجلة"), QStringLiteral("ستظهر هنا بعد أن يحفظ مدرس المادة درجة ورقة."));
        else
            tabMessage(tab, QStringLiteral("لا توجد درجات كوزات مسجلة"),
                       QStringLiteral("ستظهر هنا بعد أن يحفظ مدرس المادة درجة أحد الكوزات."));
        return;
    }
    QVBoxLayout *column = resetTab(tab);
    // The next insert position: the note takes 0 and the cards follow from 1, which keeps all of
    // them above the stretch.
    int at = 0;
    auto *note = new QWidget;
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(8, 6, 8, 6);
    noteRow->addWidget(iconLabel(SeftaIcon::Info, 20, QColor::fromRgba(SeftaTheme::seed)));
    noteRow->addWidget(label(paper ? QStringLiteral("درجات الورقة للاطلاع فقط، ولا تدخل في المعدل ولا في حساب الدرجات.")
                                   : QStringLiteral("درجات الكوزات للتقييم والمتابعة فقط، ولا تُجمع تلقائياً مع درجات الامتحانات."),
                                   SeftaTextSize::small),
                       1);
    column->insertWidget(at++, note);
    for (int i = 0; i < groups.size(); ++i) {
        const MarkRecord g = MarkRecord::fromJson(groups.at(i));
        const QString subject = g.subjectName();
        // The key ties a card to its saved open state and its fade across rebuilds. If it changed
        // between two lists, the card would fall back to its default state and fade in again.
        const QString key = g.cardKey();
        // Only the default for a card the user has not touched. With no initial subject all cards
        // start open; otherwise just the matching one does. Once a card has been closed,
        // m_openCards holds false for its key and that wins over this value.
        const bool openAtFirst = m_initialSubject.isEmpty() || m_initialSubject == subject.trimmed();
        auto *card = new SeftaExpandableCard(paper ? SeftaIcon::Pdf : SeftaIcon::Edit, subject,
                                        g.teacherName(), m_openCards[tab].value(key, openAtFirst));
        card->setObjectName(QStringLiteral("marksCard"));
        // Connected after construction, so the state given to the constructor is not stored as a
        // choice of the user. Tab and key are captured by value because they must outlast this
        // call.
        connect(card->header(), &QToolButton::toggled, this, [this, tab, key](bool open) { m_openCards[tab].insert(key, open); });
        for (const MarkEntry &e : g.entriesByNumber(paper))
            card->rows()->addWidget(entryRow(e, paper));
        column->insertWidget(at++, animated(card, i, key, tab));
    }
}

// Takes the list by value, since a newer delivery may replace m_documents while this run is
// suspended.
QCoro::Task<> StudentMarksPage::rebuildExamTab(QList<QJsonObject> documents)
{
    QPointer<StudentMarksPage> self(this);
    // Each run takes the next number. If run 1 is still waiting when run 2 starts, m_examRuns is 2
    // by the time run 1 resumes, so it leaves without drawing its older entries over the newer
    // ones.
    const int run = ++m_examRuns;
    // Only the first load shows the waiting text. Later runs leave the present content standing
    // until their own result is ready.
    if (!m_examLoaded) {
        QVBoxLayout *column = resetTab(0);
        auto *wait = label(QStringLiteral("جاري التحميل..."), SeftaTextSize::body, false, kMuted);
        wait->setAlignment(Qt::AlignCenter);
        column->insertWidget(0, wait);
    }
    QList<QJsonObject> entries;
    QString failure;
    try {
        entries = co_await StudentMarks::examEntries(documents, m_initialSubject, m_sections);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // The pointer has to be tested first, because m_examRuns is itself a member of the page.
    if (!self || run != m_examRuns)
        co_return;   // a newer list has its own run
    // Set after a failure as well, so the error text stays up during the next run instead of
    // giving way to the loading text.
    m_examLoaded = true;
    if (!failure.isNull())
        tabMessage(0, QStringLiteral("تعذر تحميل تفاصيل الدرجات"), failure);
    else if (entries.isEmpty())
        tabMessage(0, QStringLiteral("لا توجد درجات امتحانات مسجلة"), QStringLiteral("ستظهر هنا مباشرةً بعد أن يحفظ مدرس المادة درجات الامتحانات."));
    else
        fillExamTab(entries);
    emit changed();
}

// Draws the exam tab from entries that are already complete; the caller handles the empty and
// failed cases. Open state and fades work as in the entry tabs, under index 0, so the same key in
// another tab has its own state.
void StudentMarksPage::fillExamTab(const QList<QJsonObject> &entries)
{
    QVBoxLayout *column = resetTab(0);
    int at = 0;
    auto *banner = new QWidget;
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->addWidget(iconLabel(SeftaIcon::Refresh, 24, QColor::fromRgba(SeftaTheme::seed)));
    auto *texts = new QVBoxLayout;
    texts->addWidget(label(QStringLiteral("درجاتك من مدرسي المواد مباشرةً"), SeftaTextSize::text, true));
    texts->addWidget(label(QStringLiteral("تتحدث تلقائيًا فور حفظ المدرس"), SeftaTextSize::small, false, kMuted));
    bannerRow->addLayout(texts, 1);
    bannerRow->addWidget(iconLabel(SeftaIcon::CheckCircle, 24, QColor(SeftaMarksPalette::liveIcon)));
    column->insertWidget(at++, StudentPageParts::card(banner));
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject &e = entries.at(i);
        const MarkRecord record = MarkRecord::fromJson(e);
        const QString subject = record.subjectName();
        const QString teacher = record.teacherName();
        const QString key = record.cardKey();
        const bool openAtFirst = m_initialSubject.isEmpty() || m_initialSubject == subject;
        auto *card = new SeftaExpandableCard(SeftaIcon::Checklist, subject, teacher, m_openCards[0].value(key, openAtFirst));
        card->setObjectName(QStringLiteral("marksCard"));
        connect(card->header(), &QToolButton::toggled, this, [this, key](bool open) { m_openCards[0].insert(key, open); });
        fillSubjectCard(card, e);
        // The loop index, not the insert position, sets the fade time, so the banner above does
        // not lengthen the first card's fade.
        column->insertWidget(at++, animated(card, i, key, 0));
    }
}

#include "moc_student_marks_page.cpp"
