/*
 * Loads a school's document and shows its phone numbers as cards with call and chat buttons. The
 * constructor builds an empty column with a progress bar and starts load(), which finds the
 * school's id, reads the document and replaces the bar with the cards, a note that there are no
 * numbers, or an error. Each button starts a page task that runs openLink, which reports a link
 * that could not be opened. Both coroutines hold a QPointer to the page, because it can be closed
 * while they wait.
 */
#include "pages/student_app/student_contact_page.h"

#include "style/sefta_look.h"

#include "widgets/distinguished/distinguished_widgets.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_url_opener.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace SC = SchoolContact;

StudentContactPage::StudentContactPage(const QString &schoolId, const QString &studentId, QWidget *parent)
    : StudentContactPage(schoolId, studentId, SC::Sources::documents(), parent)
{
}

// Takes the sources from the caller, so the page can run on other data than
// SC::Sources::documents(), which the shorter constructor passes.
StudentContactPage::StudentContactPage(const QString &schoolId, const QString &studentId, SC::Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolId(schoolId), m_studentId(studentId), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("StudentContactPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *holder = new QWidget;
    holder->setMaximumWidth(520);
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // The large stretch gives the holder nearly all the width until it reaches its maximum of 520;
    // beyond that the two side stretches share the rest and keep it centred.
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);
    auto *spinner = new QProgressBar(holder);
    spinner->setObjectName(QStringLiteral("contactLoading"));
    // Equal limits make the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(4);
    m_column->addWidget(spinner);
    // Started last, since load() clears and refills m_column, which has to exist by then.
    SeftaPageTask::run(this, nullptr, [this] { return load(); });
}

// Collects the outcome in local variables first and changes members and widgets only after the
// waiting is over and the page is known to exist.
QCoro::Task<> StudentContactPage::load()
{
    QPointer<StudentContactPage> self(this);
    QString failure;
    QJsonObject school;
    try {
        const QString id = co_await SC::resolveSchoolId(m_sources, m_schoolId, m_studentId);
        // Without an id the school stays empty: the page then shows the text for missing numbers
        // and no board.
        if (!id.isEmpty()) {
            const std::optional<QJsonObject> doc = co_await m_sources.get(QStringLiteral("schools"), id);
            // A missing document counts as an empty one. The id is added all the same, so the
            // board below the cards can still be shown.
            school = doc.value_or(QJsonObject());
            school.insert(QStringLiteral("_resolvedSchoolId"), id);
        }
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // The page may have been deleted during the waits; nothing of it may be touched then.
    if (!self)
        co_return;
    m_loading = false;
    m_school = school;
    seftaClearLayout(m_column);
    QWidget *holder = m_column->parentWidget();
    // If reading threw, the school is still empty here, so school() is empty too and neither cards
    // nor board are added.
    if (!failure.isEmpty()) {
        QLabel *error = seftaTextLabel(loadFailedPrefix + failure, holder, SeftaTextSize::field);
        error->setObjectName(QStringLiteral("contactError"));
        error->setAlignment(Qt::AlignCenter);
        m_column->addWidget(error);
        co_return;
    }
    // Trimmed, so that a number made of spaces counts as missing and gets no card.
    const QString accounts = json::text(school.value(QStringLiteral("accountsPhone"))).trimmed();
    const QString administration = json::text(school.value(QStringLiteral("administrationPhone"))).trimmed();
    if (!accounts.isEmpty())
        m_column->addWidget(contactCard(QStringLiteral("قسم الحسابات والتسجيل"), SeftaIcon::Wallet, SeftaTheme::warning(), accounts));
    if (!administration.isEmpty())
        m_column->addWidget(contactCard(QStringLiteral("التواصل مع الإدارة"), SeftaIcon::SupportAgent, SeftaTheme::colorScheme().tertiary,
                                        administration));
    // Shown only when both numbers are missing; with one of them present, its card stands alone.
    if (accounts.isEmpty() && administration.isEmpty()) {
        QLabel *none = seftaTextLabel(noPhonesText, holder, SeftaTextSize::field, QFont::DemiBold);
        none->setObjectName(QStringLiteral("noPhones"));
        none->setAlignment(Qt::AlignCenter);
        m_column->addWidget(none);
    }
    // The school's board of distinguished graduates, under the contact cards (nothing while it is empty).
    const QString boardSchool = json::text(school.value(QStringLiteral("_resolvedSchoolId")));
    if (!boardSchool.isEmpty())
        m_column->addWidget(new DistinguishedStudentsBoard(boardSchool, holder));
}

// Builds the card but does not place it: the caller adds it to the column. The number is shown as
// it was passed in, while the links use forms of it prepared by SC.
QWidget *StudentContactPage::contactCard(const QString &heading, SeftaIcon icon, const QColor &colour, const QString &phone)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = seftaCard(m_column->parentWidget(), &column, QStringLiteral("contactCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *badge = new QLabel(card);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    QColor soft = colour;
    // The badge's ground is the icon's own colour at 14% opacity, so one colour argument sets
    // both.
    soft.setAlphaF(0.14);
    SeftaLook::set(badge, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(soft).radius(SeftaRadius::sheet)));
    badge->setPixmap(SeftaIcons::pixmap(icon, 26, colour));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(seftaTextLabel(heading, card, SeftaTextSize::field, QFont::Bold));
    QLabel *number = seftaTextLabel(phone, card, SeftaTextSize::title, QFont::DemiBold);
    number->setObjectName(QStringLiteral("contactPhone"));
    // The page runs right to left; without this a number such as +1 555 0100 could show its plus
    // sign and digit groups in the wrong order.
    number->setLayoutDirection(Qt::LeftToRight);
    number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(number);
    row->addLayout(texts, 1);
    // Captures by reference, which works because it is called only inside this function. The click
    // handler outlives the function and therefore captures its own copies of self and url.
    const auto roundButton = [&](SeftaIcon i, const QString &tip, const QColor &c, const QString &name, const QUrl &url) {
        auto *b = new QToolButton(card);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setIcon(SeftaIcons::icon(i, c));
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(44, 44);
        b->setProperty("url", url);
        QPointer<StudentContactPage> self(this);
        connect(b, &QToolButton::clicked, this, [self, url] {
            if (self)
                SeftaPageTask::run(self, nullptr, [self, url]() -> QCoro::Task<> {
                    if (self)
                        co_await self->openLink(url);
                });
        });
        row->addWidget(b, 0, Qt::AlignVCenter);
    };
    // Built from its parts: a cleaned number 5550100 gives tel:5550100, with no slashes.
    QUrl tel;
    tel.setScheme(QStringLiteral("tel"));
    tel.setPath(SC::cleanPhone(phone));
    roundButton(SeftaIcon::Phone, QStringLiteral("اتصال"), colour, QStringLiteral("callButton"), tel);
    roundButton(SeftaIcon::Chat, QStringLiteral("واتساب"), SeftaTheme::success(), QStringLiteral("whatsAppButton"),
                QUrl(SC::whatsAppPrefix + SC::internationalPhone(phone)));
    column->addLayout(row);
    return card;
}

// Takes the url by value, so that the coroutine keeps its own copy while it waits for the system
// to open the link.
QCoro::Task<> StudentContactPage::openLink(QUrl url)
{
    QPointer<StudentContactPage> self(this);
    bool opened = false;
    try {
        opened = co_await SeftaUrlOpener::instance().open(url);
    } catch (...) {
        // An exception is treated like a refusal: both lead to the same message.
        opened = false;
    }
    // self has to be tested before isVisible(), which is a call on the page itself. A page that is
    // no longer visible shows no message.
    if (!opened && self && isVisible())
        SeftaMessageBar::show(this, openFailedText, 4000);
}

#include "moc_student_contact_page.cpp"
