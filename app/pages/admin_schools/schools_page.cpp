/*
 * Lists the schools that the signed-in account may see and opens a school's grades when its card
 * is clicked. The page first settles the account, from the profile it was given or from one it
 * fetches, because the role decides the stream's filter, the sort order, the header, the card
 * texts and the buttons. start therefore sets m_account before it calls subscribe. The lists that
 * follow pass through filterSchools into m_shown, and renderContent draws the header and cards
 * from there. Administrators also get the add bar and the edit and delete buttons, with running
 * deletions kept in m_deleting.
 */
#include "pages/admin_schools/schools_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "pages/admin_schools/admin_schools_parts.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/grades_routes.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Runs an action when the watched card is clicked (a press and release inside it).
class TapFilter : public QObject
{
public:
    // The filter is a child of the card it watches, so it is freed with the card and the caller
    // need not keep it.
    TapFilter(QWidget *target, std::function<void()> onTap) : QObject(target), m_onTap(std::move(onTap))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }
    // Acts on the release of the left button. A click on an enabled button within the card does
    // not come this far, since the button accepts its own mouse events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *w = static_cast<QWidget *>(watched);
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A press that is dragged off the card before release does not count: on a card 300
            // wide, a release at x = 320 lies outside the rect and is ignored.
            if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) {
                m_onTap();
                // The event counts as handled once the action has run. Other events return false
                // and take their normal way to the card.
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> m_onTap;
};

// Returns the first value that is not blank, trimmed, in the order of the keys, so that order is
// the priority. With {"uid": " ", "id": " 7 "} and the keys uid, id the result is "7". If no key
// has a value the result is empty, and the caller supplies its own default.
QString firstText(const QJsonObject &profile, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = json::text(profile.value(QLatin1String(key))).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

// Reduces a profile to what the page needs. It touches no member of the page and reads no session
// itself: the user id comes in as a parameter and wins over the ids in the profile, which serve
// when it is blank.
SchoolsPage::Account SchoolsPage::accountOf(const QJsonObject &profile, const QString &currentUserId)
{
    Account a;
    a.role = json::text(profile.value(QLatin1String("role")));
    a.id = currentUserId.trimmed();
    if (a.id.isEmpty())
        a.id = firstText(profile, {"uid", "id", "teacherId", "email"});
    a.name = firstText(profile, {"fullName", "name"});
    if (a.name.isEmpty())
        a.name = QStringLiteral("مدرس");
    // A missing or malformed list leaves the set empty, which filterSchools treats as no school at
    // all for an account that lists its assignments.
    const QJsonValue assignments = profile.value(QLatin1String("assignments"));
    if (assignments.isArray()) {
        // Entries that are not objects or have no school id are skipped, and repeats fall together
        // in the set: two assignments at "s1" and one at "s2" give two ids.
        for (const QJsonValue &entry : assignments.toArray()) {
            if (!entry.isObject())
                continue;
            const QString school = json::text(entry.toObject().value(QLatin1String("schoolId"))).trimmed();
            if (!school.isEmpty())
                a.assignmentSchoolIds.insert(school);
        }
    }
    return a;
}

// Takes the rows by value, as it removes and sorts in place. For accounts that list assignments
// the stream is unfiltered and this is where it is narrowed: rows s1, s2, s3 with assignments s1
// and s3 leave two. For the others the rows are just sorted, newest first for an administrator and
// by label otherwise.
QList<QJsonObject> SchoolsPage::filterSchools(const Account &account, QList<QJsonObject> rows)
{
    if (account.listsAssignments()) {
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const QJsonObject &s) { return !account.assignmentSchoolIds.contains(SchoolRecord::id(s)); }),
                   rows.end());
    }
    if (account.isAdmin())
        SchoolRecord::sortNewestFirst(rows);
    else
        SchoolRecord::sortByLabel(rows);
    return rows;
}

// One line per known detail, blank ones left out. A teacher gets the location alone; the teacher,
// manager and email lines are for other roles. An empty result means that the card has no subtitle
// label.
QString SchoolsPage::subtitleOf(const Account &account, const QJsonObject &school)
{
    QStringList lines;
    const QString location = SchoolRecord::text(school, SchoolField::location);
    if (!location.isEmpty())
        lines << QStringLiteral("الموقع: ") + location;
    if (!account.isTeacher()) {
        const QString teacher = SchoolRecord::text(school, SchoolField::teacherName);
        const QString manager = SchoolRecord::text(school, SchoolField::managerName);
        const QString email = SchoolRecord::text(school, SchoolField::managerEmail);
        if (!teacher.isEmpty())
            lines << QStringLiteral("المدرس: ") + teacher;
        if (!manager.isEmpty())
            lines << QStringLiteral("المدير: ") + manager;
        if (!email.isEmpty())
            lines << QStringLiteral("إيميل المدير: ") + email;
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds the widgets, then calls start as the last step. A QCoro task begins at once, so with a
// ready profile start runs through to subscribe inside this constructor, and the widgets it uses
// must exist by then.
SchoolsPage::SchoolsPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("schoolsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_state = new SeftaStateView(content);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);

    auto *bottom = new QWidget;
    m_bottom = bottom;
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 8, 16, 12);
    m_add = new QPushButton(SeftaIcons::icon(SeftaIcon::School, QColor::fromRgba(SeftaTone::white)), QStringLiteral("إضافة مدرسة"));
    m_add->setObjectName(QStringLiteral("addSchool"));
    m_add->setProperty("seftaVariant", QStringLiteral("fab"));
    connect(m_add, &QPushButton::clicked, this, [this] { openAddSchool(); });
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_add);
    frame.layout->addWidget(bottom);
    // Hidden until start knows the role, so an account that is no administrator does not see the
    // add button flash up during loading.
    bottom->hide();

    // Retry goes through start and not straight to subscribe, because the error may have come from
    // reading the profile.
    m_state->setRetry([this] { start(); });
    start();
}

// Settles the account and then subscribes. A fetched profile is kept in m_profile, so a retry
// after a stream error does not ask for it again. The page may be closed during the fetch, hence
// the test of self on both the failed and the successful path.
QCoro::Task<> SchoolsPage::start()
{
    QPointer<SchoolsPage> self(this);
    m_state->showLoading();
    if (m_profile.isEmpty()) {
        std::optional<QJsonObject> profile;
        try {
            profile = co_await AuthService::myProfile();
        } catch (...) {
            if (self)
                m_state->showError(QStringLiteral("حدث خطأ:\n") + AdminSchoolsParts::errorText(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
        // The fetch can succeed and still bring no profile. Without an account there is nothing to
        // filter by, so no subscription is started.
        if (!profile) {
            m_state->showError(QStringLiteral("حدث خطأ:\n") + QStringLiteral("لم يتم العثور على حساب مسجل الدخول"));
            co_return;
        }
        m_profile = *profile;
    }
    // From here on the order matters: subscribe and the rendering it leads to both read m_account.
    m_account = accountOf(m_profile, SeftaDocumentStore::currentUserId());
    m_bottom->setVisible(m_account.isAdmin());
    subscribe();
}

// Replaces any earlier subscription. Administrators and accounts with assignments read the stream
// unfiltered, the latter being narrowed in filterSchools; for the rest the filter asks for schools
// whose teacherId equals the account's id.
void SchoolsPage::subscribe()
{
    m_subscription.cancel();
    SeftaStreamFilters filters;
    if (!m_account.isAdmin() && !m_account.listsAssignments())
        filters.equals = QJsonObject{{QString(SchoolField::teacherId), m_account.id}};
    m_subscription = AdminSchoolsSources::current().schools(filters)
                        .listen(
                            this,
                            [this](const QList<QJsonObject> &rows) {
                                // Stored already filtered and sorted, so the header's count and
                                // the cards agree.
                                m_shown = filterSchools(m_account, rows);
                                renderContent();
                            },
                            [this](const std::exception_ptr &e) {
                                m_state->showError(QStringLiteral("حدث خطأ:\n") + AdminSchoolsParts::errorText(e));
                            });
}

// Redraws from m_shown, m_account and m_deleting. It runs for a new list and also when a deletion
// starts or fails.
void SchoolsPage::renderContent()
{
    // The teacher's header holds the count, so it is made again; the school cards below it follow the list, only a
    // new or changed school's card made anew.
    if (m_header) {
        m_list->removeWidget(m_header);
        // Leaving the layout does not hide a widget, and deleteLater frees it only back in the
        // event loop. Without hide the old header could show beneath the new one for a moment.
        m_header->hide();
        m_header->deleteLater();
        m_header = nullptr;
    }
    // The header goes in first: the cards are placed at their rows below it.
    const bool header = !m_shown.isEmpty() && m_account.listsAssignments();
    if (header) {
        m_header = teacherHeader();
        m_list->insertWidget(0, m_header);
    }
    // The second argument is the layout position of the first card. With a header and three
    // schools the header is at 0 and the cards at 1 to 3; without a header they begin at 0.
    m_cards.update(m_list, header ? 1 : 0, m_shown, m_deleting, [this](const QJsonObject &school) { return schoolCard(school); });
    if (m_shown.isEmpty()) {
        m_state->showEmpty(m_account.isTeacher() ? QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب") : QStringLiteral("لا توجد مدارس بعد"),
                          SeftaIcon::School);
        return;
    }
    m_state->showContent();
}

// Greets the teacher and states the number of schools. The count is read from m_shown when the
// header is built, so the header is valid for that list alone. The caller puts it into the layout.
QWidget *SchoolsPage::teacherHeader()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("teacherHeader"));
    const SeftaStatusColors blue = SeftaTheme::status(SeftaStatus::Info);
    // The ground is tied to the object name because QLabel derives from QFrame: a plain QFrame
    // rule would paint the labels inside as well.
    SeftaLook::set(card, SeftaSheet()
        .rule(QStringLiteral("QFrame#teacherHeader"), SeftaBox().ground(blue.color).radius(SeftaRadius::card))
        .rule(QStringLiteral("QLabel"), SeftaBox().ink(blue.onColor)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 30, blue.onColor));
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    SeftaLook::set(icon, SeftaBox().ground(SeftaTone::whitea18).radius(SeftaRadius::tile));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(AdminSchoolsParts::text(QStringLiteral("أهلاً ") + m_account.name, SeftaTextSize::figure, true));
    texts->addWidget(AdminSchoolsParts::text(QStringLiteral("المدارس والمواد المرتبطة بحسابك فقط"), SeftaTextSize::text));
    QLabel *count = AdminSchoolsParts::text(QStringLiteral("عدد المدارس: ") + QString::number(m_shown.size()), SeftaTextSize::text, true);
    count->setObjectName(QStringLiteral("schoolCount"));
    texts->addWidget(count);
    row->addLayout(texts, 1);
    return card;
}

// Builds one card for m_cards. Role and deleting mark are read at this moment, and the click
// handlers keep their own copy of the school.
QWidget *SchoolsPage::schoolCard(const QJsonObject &school)
{
    const QString id = SchoolRecord::id(school);
    QHBoxLayout *row = nullptr;
    QFrame *card = AdminSchoolsParts::card(&row);
    card->setObjectName(QStringLiteral("school:") + id);
    row->addWidget(AdminSchoolsParts::avatar(SchoolRecord::logoBytes(school), SeftaIcon::School, 48), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = SchoolRecord::text(school, SchoolField::name);
    QLabel *titleLabel = AdminSchoolsParts::text(name.isEmpty() ? SchoolRecord::defaultLabel() : name, SeftaTextSize::heading, true);
    titleLabel->setObjectName(QStringLiteral("title"));
    texts->addWidget(titleLabel);
    const QString subtitle = subtitleOf(m_account, school);
    if (!subtitle.isEmpty()) {
        QLabel *sub = AdminSchoolsParts::text(subtitle, SeftaTextSize::text);
        sub->setObjectName(QStringLiteral("subtitle"));
        SeftaLook::set(sub, SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    // Other roles get a card without these buttons and can just open the grades.
    if (m_account.isAdmin()) {
        auto *edit = new QPushButton(QStringLiteral("تعديل"));
        edit->setObjectName(QStringLiteral("edit"));
        edit->setToolTip(QStringLiteral("تعديل المدرسة والشعار"));
        edit->setProperty("seftaVariant", QStringLiteral("text"));
        connect(edit, &QPushButton::clicked, this, [this, school] { openEditSchool(school); });
        auto *remove = new QPushButton(QStringLiteral("حذف"));
        remove->setObjectName(QStringLiteral("delete"));
        remove->setToolTip(QStringLiteral("حذف المدرسة"));
        remove->setProperty("seftaVariant", QStringLiteral("text"));
        SeftaLook::set(remove, SeftaBox().ink(SeftaTheme::danger()));
        // Blocks a second deletion while one runs; edit and the click on the card stay available.
        remove->setEnabled(!m_deleting.contains(id));
        connect(remove, &QPushButton::clicked, this, [this, school] { deleteSchool(school); });
        row->addWidget(edit, 0, Qt::AlignVCenter);
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }
    auto *arrow = new QLabel;
    arrow->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    // Nothing holds the filter here, as the card owns it.
    new TapFilter(card, [this, school] { openGrades(school); });
    return card;
}

// Opens the same form as openEditSchool. The empty id and empty record take the places of the
// school's own; the account's id and name follow the same order in both.
void SchoolsPage::openAddSchool()
{
    SeftaRoutes::open(this, SeftaAdminRoutes::schoolForm, {QString(), m_account.id, m_account.name, QJsonObject()});
}

void SchoolsPage::openEditSchool(const QJsonObject &school)
{
    SeftaRoutes::open(this, SeftaAdminRoutes::schoolForm, {SchoolRecord::id(school), m_account.id, m_account.name, school});
}

// Passes the name as stored, not the default label that the card shows for a school without one.
void SchoolsPage::openGrades(const QJsonObject &school)
{
    SeftaRoutes::open(this, SeftaGradeRoutes::grades,
                      {SchoolRecord::id(school), json::text(school.value(SchoolField::name)), false, false});
}

// The school is a copy, since the coroutine outlives the click that started it. The guard ignores
// a school already being deleted, and the mark is set after the confirmation, so a declined
// question changes nothing.
QCoro::Task<> SchoolsPage::deleteSchool(QJsonObject school)
{
    QPointer<SchoolsPage> self(this);
    const QString id = SchoolRecord::id(school);
    const QString name = SchoolRecord::text(school, SchoolField::name);
    const QString label = name.isEmpty() ? SchoolRecord::defaultLabel() : name;
    if (m_deleting.contains(id))
        co_return;
    const bool yes = co_await AdminSchoolsParts::confirmDeleteSchool(
        this, QStringLiteral("هل تريد حذف مدرسة \"") + label + QStringLiteral("\"؟\n\nهذا سيحذف المدرسة من قاعدة البيانات."));
    if (!yes || !self)
        co_return;
    m_deleting.insert(id);
    renderContent();
    const std::optional<QString> failure = co_await AdminSchoolsParts::deleteSchool(id, false);
    if (!self)
        co_return;
    // The mark goes in both outcomes, but the cards are redrawn just after a failure. After a
    // success the card keeps its disabled delete button until the next redraw, which avoids
    // offering the deletion again for a school that is gone.
    m_deleting.remove(id);
    if (failure) {
        // The card is drawn again without its deleting mark; a deleted one leaves with the live list.
        renderContent();
        SeftaMessageBar::show(self, QStringLiteral("فشل حذف المدرسة: ") + *failure);
        co_return;
    }
    SeftaMessageBar::show(self, QStringLiteral("تم حذف مدرسة ") + label);
}

#include "moc_schools_page.cpp"
