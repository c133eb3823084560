/*
 * Draws the students of one school as expandable grade groups of cards and lets a contractor
 * assign, change or remove their driver. reload() fetches the student rows into m_load and then
 * the drivers into m_drivers, and rebuild() draws the list from those rows and the search text. A
 * click runs chooseDriver() or remove(), which call the service and then reload() instead of
 * editing a card in place. These network methods are coroutines and the page can be deleted while
 * one waits, so each holds a QPointer to the page and tests it before going on with the members.
 */
#include "pages/transport/contractor_students_page.h"

#include "core/sefta_error.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_profile.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

QString errorText(const std::exception &e)
{
    const auto *s = dynamic_cast<const SeftaError *>(&e);
    return s ? s->message() : QString::fromUtf8(e.what());
}

} // namespace

ContractorStudentsPage::ContractorStudentsPage(QString contractorId, QString schoolId, QWidget *parent)
    : QWidget(parent), m_contractorId(std::move(contractorId)), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("ContractorStudentsPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("بحث باسم الطالب لإضافته أو تغيير سائقه"));
    search->setMinimumHeight(44);
    connect(search, &QLineEdit::textChanged, this, &ContractorStudentsPage::setSearch);
    frame.column->addWidget(search);
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    frame.column->addLayout(m_list);
    frame.column->addStretch(1);
    // m_list must exist by now, since rebuild() puts its column there. reload() is started without
    // being awaited and goes on after the constructor returns.
    rebuild();
    reload();
}

// Ownership counts only while transport is enabled, and enabled means the JSON value true, not 1
// or "true". For contractor c1, an enabled row owned by c1 is Mine and one owned by c2 is
// OtherContractor; a disabled row is Waiting even if it still names c1. An enabled row without an
// owner is Waiting too, also when contractorId is empty.
ContractorStudentsPage::State ContractorStudentsPage::stateOf(const QJsonObject &row, const QString &contractorId)
{
    const bool enabled = row.value(QStringLiteral("transportEnabled")) == QJsonValue(true);
    const QString owner = txt(row, "assignmentContractorId");
    if (enabled && owner == contractorId && !owner.isEmpty())
        return State::Mine;
    if (enabled && !owner.isEmpty())
        return State::OtherContractor;
    return State::Waiting;
}

QMap<QString, TransportRows> ContractorStudentsPage::groups(const TransportRows &rows, const QString &search)
{
    const QString needle = search.trimmed();
    QMap<QString, TransportRows> out;
    for (const QJsonObject &row : rows) {
        // A blank search leaves an empty needle, which every name contains, so no row is dropped.
        // The match is case-sensitive.
        if (!txt(row, "fullName").contains(needle))
            continue;
        // Trimming first puts "Grade 1" and "Grade 1 " in one group, and a grade of blanks alone
        // falls under noGrade.
        QString grade = txt(row, "gradeName").trimmed();
        if (grade.isEmpty())
            grade = noGrade;
        out[grade] << row;
    }
    return out;
}

QCoro::Task<> ContractorStudentsPage::reload()
{
    QPointer<ContractorStudentsPage> self(this);
    // Until the new drivers arrive m_drivers has no value and chooseDriver() ends at once, so no
    // assignment is made from the old list.
    m_drivers.reset();
    co_await m_load.run(this, TransportService::contractorSchoolStudents(m_contractorId, m_schoolId), [this] { rebuild(); });
    if (!self)
        co_return;
    try {
        const TransportRows drivers = co_await TransportService::contractorDrivers(m_contractorId, m_schoolId);
        if (self)
            m_drivers = drivers;
    } catch (const std::exception &) {
        // The driver choice then ends without a message.
    }
}

void ContractorStudentsPage::setSearch(const QString &text)
{
    m_search = text;
    rebuild();
}

void ContractorStudentsPage::rebuild()
{
    // The groups open now stay open in the rebuilt list (each assignment rebuilds it; they closed every time). They
    // are remembered across a rebuild that shows no groups (the loading state while an assignment reloads the list).
    if (m_content) {
        const QList<SeftaExpandableCard *> shown = m_content->findChildren<SeftaExpandableCard *>();
        if (!shown.isEmpty()) {
            m_openGroups.clear();
            for (const SeftaExpandableCard *group : shown)
                if (group->isOpen())
                    m_openGroups.insert(group->title());
        }
    }
    const QSet<QString> open = m_openGroups;
    m_cards.clear();
    m_groupTitles.clear();
    QVBoxLayout *col = TransportRowsLoad::freshColumn(m_list, m_content);
    // While showState() has a text to show, no groups are drawn and m_stateText keeps that text;
    // it is empty once groups are shown.
    if (const std::optional<QString> state = m_load.showState(col, m_content, QStringLiteral("تعذر تحميل طلاب المدرسة:\n"))) {
        m_stateText = *state;
        return;
    }
    const QMap<QString, TransportRows> grouped = groups(m_load.rows, m_search);
    if (grouped.isEmpty()) {
        m_stateText = emptyText;
        col->addWidget(transportNote(m_stateText, m_content));
        return;
    }
    m_stateText.clear();
    const bool searching = !m_search.trimmed().isEmpty();
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        m_groupTitles << it.key();
        auto *group = new SeftaExpandableCard(SeftaIcon::School, it.key(), QStringLiteral("%1 طالب").arg(it.value().size()),
                                              searching || open.contains(it.key()), m_content);
        QVBoxLayout *list = group->rows();
        // Numbers start again in each grade: groups of 3 and 2 students show 1, 2, 3 and then 1,
        // 2.
        int number = 0;
        for (const QJsonObject &row : it.value()) {
            ++number;
            const State state = stateOf(row, m_contractorId);
            QString studentId = txt(row, "studentId");
            if (studentId.isEmpty())
                studentId = txt(row, "_documentId");
            const QString name = txt(row, "fullName").isEmpty() ? QStringLiteral("طالب") : txt(row, "fullName");
            const QString section = txt(row, "sectionName").trimmed();
            const QString subtitle = TransportProfile::joined({it.key(), section.isEmpty() ? QString() : QStringLiteral("شعبة ") + section},
                                                              QStringLiteral(" • "));
            TransportBadge *badge = nullptr;
            QWidget *action = nullptr;
            // A student of another contractor gets a lock picture and no control, so the card
            // offers no way to take the student over.
            if (state == State::OtherContractor) {
                badge = new TransportBadge(QStringLiteral("مرتبط بمتعهد آخر"), SeftaTransportPalette::danger, SeftaIcon::Info);
                auto *lock = new QLabel;
                lock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Lock, 20, QColor::fromRgba(SeftaTransportPalette::muted)));
                lock->setObjectName(QStringLiteral("locked"));
                action = lock;
            } else if (state == State::Mine) {
                badge = new TransportBadge(QStringLiteral("السائق: ") + txt(row, "driverName"), SeftaTransportPalette::secondary, SeftaIcon::Bus);
                auto *menuButton = new QToolButton;
                menuButton->setObjectName(QStringLiteral("studentMenu"));
                // An icon alone: named for readers, and by its tooltip for the mouse.
                menuButton->setToolTip(QStringLiteral("خيارات الطالب"));
                menuButton->setIcon(SeftaIcons::icon(SeftaIcon::Tune, QColor::fromRgba(SeftaTransportPalette::ink)));
                menuButton->setPopupMode(QToolButton::InstantPopup);
                // setMenu() does not take ownership, so the button is made the menu's parent and
                // deletes it along with itself.
                auto *menu = new QMenu(menuButton);
                // The actions copy the row, because the grouped rows are local to this rebuild and
                // gone before a click.
                menu->addAction(QStringLiteral("تغيير السائق"), this, [this, row] { chooseDriver(row); });
                menu->addAction(QStringLiteral("إزالة من النقل"), this, [this, row] { remove(row); });
                menuButton->setMenu(menu);
                action = menuButton;
            } else {
                badge = new TransportBadge(QStringLiteral("بانتظار تعيين سائق"), SeftaTransportPalette::amber, SeftaIcon::Info);
                QPushButton *addButton = TransportTheme::button(QStringLiteral("إضافة للنقل"), SeftaTransportPalette::primary, false);
                addButton->setObjectName(QStringLiteral("addToTransport"));
                connect(addButton, &QPushButton::clicked, this, [this, row] { chooseDriver(row); });
                action = addButton;
            }
            auto *card = new TransportStudentCard(name, subtitle, new TransportNumberedPhotoAvatar(QStringLiteral("students"), studentId, name,
                                                                                                     SeftaIcon::Person, number, 22),
                                                  nullptr, {badge}, action, {}, group);
            card->setProperty("studentId", studentId);
            // Stored as the enum's number: 0 Mine, 1 OtherContractor, 2 Waiting. Reordering State
            // changes these values.
            card->setProperty("transportState", int(state));
            list->addWidget(card);
            m_cards << card;
        }
        col->addWidget(group);
    }
}

// The row and the id are taken by value, since the coroutine can go on after its caller's
// arguments are gone. A given driverId skips the dialog; without one the picked position is turned
// into an id.
QCoro::Task<> ContractorStudentsPage::chooseDriver(QJsonObject row, std::optional<QString> driverId)
{
    QPointer<ContractorStudentsPage> self(this);
    if (!m_drivers)
        co_return;  // the drivers did not load
    // An empty list differs from no value: the drivers did load and there are none, so the user is
    // told to add one first.
    if (m_drivers->isEmpty()) {
        SeftaMessageBar::show(this, noDriver);
        co_return;
    }
    if (!driverId) {
        SeftaChoiceDialogSpec spec;
        spec.title = QStringLiteral("اختر السائق");
        spec.objectName = QStringLiteral("driverChoice");
        for (const QJsonObject &d : std::as_const(*m_drivers)) {
            const QString name = txt(d, "fullName").isEmpty() ? QStringLiteral("سائق") : txt(d, "fullName");
            spec.choices << SeftaChoice{name + QStringLiteral(" — ") + txt(d, "vehicleType") + QLatin1Char(' ') + txt(d, "vehicleNumber"),
                                        SeftaIcon::Verified};
        }
        // The dialog answers with a position, and a reload can reset m_drivers while it is open.
        // The copy keeps positions matched to the choices shown: an answer of 1 is the second
        // driver listed.
        const TransportRows drivers = *m_drivers;
        const std::optional<int> picked = co_await SeftaChoiceDialog::ask(this, spec);
        if (!self || !picked || *picked < 0 || *picked >= drivers.size())
            co_return;
        driverId = txt(drivers[*picked], "driverId");
    }
    try {
        co_await TransportService::assignStudent(m_contractorId, *driverId, m_schoolId, txt(row, "studentId"));
        if (self)
            reload();
    } catch (const std::exception &e) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر ربط الطالب: ") + errorText(e));
    }
}

// The menu action leads straight to the service call, with no question first. After success the
// list is loaded again; after a failure it stays and the message gives the reason.
QCoro::Task<> ContractorStudentsPage::remove(QJsonObject row)
{
    QPointer<ContractorStudentsPage> self(this);
    try {
        co_await TransportService::removeStudentForContractor(m_contractorId, m_schoolId, txt(row, "studentId"));
        if (self)
            reload();
    } catch (const std::exception &e) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إزالة الطالب من النقل: ") + errorText(e));
    }
}

#include "moc_contractor_students_page.cpp"
