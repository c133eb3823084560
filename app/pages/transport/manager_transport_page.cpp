/*
 * Gives a school's manager three pages: the switch for school transport with the ways to the other
 * two, the drivers with each one's students, and the contractors with adding and renaming. Lists
 * and state are read from SeftaDocumentStore, while changes go through TransportService and are
 * followed by a fresh read, so the pages show what is stored and not what was asked for. The reads
 * are coroutines that can outlive their page: each holds a QPointer to it and touches the page
 * after an await only when that pointer is still set.
 */
#include "pages/transport/manager_transport_page.h"

#include "core/sefta_error.h"
#include "widgets/transport/transport_kit.h"
#include "services/documents/sefta_document_store.h"
#include "services/transport/transport_profile.h"
#include "shell/routes/transport_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ManagerTransportPage::ManagerTransportPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("ManagerTransportPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    m_column = frame.column;
    // Draws the page at once from the initial m_on; reload draws it again with the stored state.
    // reload is not awaited: a QCoro::Task starts running when called and goes on after its handle
    // is dropped.
    rebuild();
    reload();
}

QString ManagerTransportPage::stateText() const
{
    return m_on ? QStringLiteral("🔓 النقل المدرسي مفعّل") : QStringLiteral("🔒 النقل المدرسي متوقف");
}

// Reads the school's document and draws the page again, whether or not the read worked. A school
// without a document, a missing field and a value such as 1 all count as off. So does a failed
// read, which is only logged and keeps the contractors and drivers closed until a later read
// succeeds.
QCoro::Task<> ManagerTransportPage::reload()
{
    QPointer<ManagerTransportPage> self(this);
    try {
        const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QStringLiteral("schools"), m_schoolId);
        if (!self)
            co_return;
        // Only the boolean true switches transport on.
        m_on = school && school->value(QStringLiteral("transportEnabled")) == QJsonValue(true);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning() << "School transport state not read:" << e.what();
        m_on = false;
    }
    rebuild();
}

// Switches transport for the school, not the widget: in this class the name hides
// QWidget::setEnabled. Success and failure both end in reload, so m_on is set from the stored
// value and not from the argument.
QCoro::Task<> ManagerTransportPage::setEnabled(bool enabled)
{
    QPointer<ManagerTransportPage> self(this);
    try {
        co_await TransportService::setTransportEnabled(m_schoolId, enabled);
        if (!self)
            co_return;
        SeftaMessageBar::show(this, enabled ? QStringLiteral("تم تفعيل النقل المدرسي.") : QStringLiteral("تم إيقاف النقل المدرسي مع إبقاء البيانات محفوظة."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // A SeftaError is shown by its own message(); any other exception falls back to what().
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        SeftaMessageBar::show(this, QStringLiteral("تعذر تغيير حالة النقل المدرسي: ") + (s ? s->message() : QString::fromUtf8(e.what())));
    }
    // The switch shows what the server keeps.
    co_await reload();
}

// Decides by m_on, the state of the last read, without asking the server again.
void ManagerTransportPage::openContractors()
{
    if (!m_on) {
        SeftaMessageBar::show(this, locked);
        return;
    }
    SeftaRoutes::open(this, SeftaTransportRoutes::managerContractors, {m_schoolId, m_schoolName});
}

void ManagerTransportPage::openDrivers()
{
    if (!m_on) {
        SeftaMessageBar::show(this, locked);
        return;
    }
    SeftaRoutes::open(this, SeftaTransportRoutes::managerDrivers, {m_schoolId, m_schoolName});
}

void ManagerTransportPage::rebuild()
{
    // deleteLater keeps the old content alive until control is back in the event loop, so a
    // rebuild reached from a click on the switch does not delete that switch inside its own
    // signal.
    if (m_content)
        m_content->deleteLater();
    m_content = new QWidget;
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_content);
    auto *header = new TransportIdentityHeader(m_schoolName, title, stateText(), SeftaIcon::Bus, m_content);
    m_switch = new QCheckBox(QStringLiteral("النقل المدرسي"), header);
    m_switch->setObjectName(QStringLiteral("transportSwitch"));
    m_switch->setChecked(m_on);
    // By the time clicked arrives the box has already flipped itself. With transport off, a click
    // gives on = true; the box is put back to off, setEnabled(true) is sent, and the reload after
    // it draws a new switch with the stored value. setChecked does not emit clicked, so putting
    // the box back does not run this again.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        m_switch->setChecked(m_on);  // until the server's value comes back
        setEnabled(on);
    });
    header->body()->addWidget(m_switch);
    col->addWidget(header);
    QList<QWidget *> tiles{new TransportDashboardCard(QStringLiteral("المتعهدون"), QStringLiteral("إضافة المتعهد وإظهار اسم المستخدم وكلمة المرور."),
                                                      SeftaIcon::Briefcase, SeftaTransportPalette::primary, [this] { openContractors(); }),
                           new TransportDashboardCard(QStringLiteral("السائقون"), QStringLiteral("مشاهدة السائقين والطلاب المرتبطين بكل سائق فقط."),
                                                      SeftaIcon::Verified, SeftaTransportPalette::orange, [this] { openDrivers(); })};
    col->addWidget(new TransportDashboardGrid(tiles, m_content));
    col->addStretch(1);
}

// --- the drivers view ---

ManagerDriversViewPage::ManagerDriversViewPage(QString schoolId, QWidget *parent) : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("ManagerDriversViewPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    // Has to come before reload, which writes to both m_state and m_rows.
    m_state = transportStateList(frame.column, &m_rows);
    reload();
}

QString ManagerDriversViewPage::stateText() const
{
    return m_state->message();
}

// Lists the drivers whose schoolId is this school. The old rows and m_titles are replaced only
// once the read has succeeded, so they stay in place while it runs.
QCoro::Task<> ManagerDriversViewPage::reload()
{
    QPointer<ManagerDriversViewPage> self(this);
    QList<QJsonObject> drivers;
    try {
        const QJsonObject params1{{"schoolId", m_schoolId}};
        drivers = co_await SeftaDocumentStore::where(QStringLiteral("transport_drivers"), params1);
    } catch (...) {
        if (self)
            m_state->showError(QStringLiteral("تعذر تحميل السائقين:\n") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    seftaClearLayout(m_rows);
    m_titles.clear();
    if (drivers.isEmpty()) {
        m_state->showEmpty(noDrivers);
        co_return;
    }
    m_state->showContent();
    int number = 0;
    for (const QJsonObject &d : drivers) {
        ++number;
        const QString id = TransportProfile::text(d, QStringLiteral("_documentId"));
        const QString name = TransportProfile::firstText(d, {QStringLiteral("fullName")}, QStringLiteral("سائق"));
        m_titles << name;
        const QString subtitle = TransportProfile::text(d, QStringLiteral("vehicleType")) + QStringLiteral(" • ") +
                                 TransportProfile::text(d, QStringLiteral("vehicleNumber")) + QLatin1Char('\n') +
                                 TransportProfile::text(d, QStringLiteral("phone"));
        // The click holds its own copy of the id, because the drivers list ends with this
        // coroutine while the card stays. The number counts from 1 in the order read.
        m_rows->addWidget(new TransportStudentCard(name, subtitle, new TransportNumberedPhotoAvatar(QStringLiteral("drivers"), id, name, SeftaIcon::Verified, number, 24),
                                                   nullptr, {}, nullptr, [this, id] { showStudents(id); }));
    }
}

// Opens a dialog with the students linked to one driver, taking only the links whose
// transportEnabled is true. The id is passed by value so that the coroutine owns it: a reload
// during the read may delete the card whose click supplied it.
QCoro::Task<> ManagerDriversViewPage::showStudents(QString driverId)
{
    QPointer<ManagerDriversViewPage> self(this);
    QList<QJsonObject> links;
    try {
        const QJsonObject params2{{"driverId", driverId}, {"transportEnabled", true}};
        links = co_await SeftaDocumentStore::where(QStringLiteral("transport_assignments"), params2);
    } catch (const std::exception &e) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل طلاب السائق: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    m_studentTitles.clear();
    QStringList lines;
    for (const QJsonObject &l : links) {
        const QString name = TransportProfile::firstText(l, {QStringLiteral("studentName")}, QStringLiteral("طالب"));
        const QString section = TransportProfile::text(l, QStringLiteral("sectionName")).trimmed();
        m_studentTitles << name;
        // A section that is blank after trimming is left out together with its dash: grade 5 and
        // section B give "name — 5 - B", and without a section "name — 5".
        lines << name + QStringLiteral(" — ") + TransportProfile::text(l, QStringLiteral("gradeName")) +
                     (section.isEmpty() ? QString() : QStringLiteral(" - ") + section);
    }
    auto *card = new SeftaDialogCard(QStringLiteral("طلاب السائق"));
    card->setObjectName(QStringLiteral("driverStudents"));
    if (lines.isEmpty())
        card->addText(noStudents);
    for (const QString &line : std::as_const(lines))
        card->addText(line);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(480);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(this, modal);
}

// --- the contractors ---

ManagerContractorsPage::ManagerContractorsPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("ManagerContractorsPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    QPushButton *addButton = TransportTheme::button(QStringLiteral("إضافة متعهد"), SeftaTransportPalette::primary, true);
    addButton->setObjectName(QStringLiteral("addContractor"));
    connect(addButton, &QPushButton::clicked, this, [this] { add(); });
    frame.column->addWidget(addButton);
    m_state = transportStateList(frame.column, &m_rows);
    frame.column->addStretch(1);
    reload();
}

QString ManagerContractorsPage::stateText() const
{
    return m_state->message();
}

// Joins two reads, by the single schoolId and by the schoolIds list, since a contractor may match
// either or both. The document id keeps one found by both from being listed twice: A and B from
// the first and B and C from the second give A, B, C.
QCoro::Task<> ManagerContractorsPage::reload()
{
    QPointer<ManagerContractorsPage> self(this);
    QList<QJsonObject> rows;
    QString failure;
    try {
        // The contractors whose school, or one of whose schools, this is.
        const QJsonObject bySchool{{"schoolId", m_schoolId}};
        // Both queries are built before the first await, so the page's members are not read
        // between the two reads, when the page may already be gone.
        const QJsonObject byList{{"schoolIds", QJsonArray{m_schoolId}}};
        rows = co_await SeftaDocumentStore::where(QStringLiteral("transport_contractors"), bySchool);
        const QList<QJsonObject> more = co_await SeftaDocumentStore::where(QStringLiteral("transport_contractors"), byList);
        QStringList seen;
        for (const QJsonObject &r : std::as_const(rows))
            seen << TransportProfile::text(r, QStringLiteral("_documentId"));
        for (const QJsonObject &r : more) {
            if (!seen.contains(TransportProfile::text(r, QStringLiteral("_documentId"))))
                rows << r;
        }
    } catch (...) {
        // Kept as text so that the page check below serves success and failure alike. If the
        // second read fails, the rows of the first are not shown either: the list is whole or it
        // is an error.
        failure = QStringLiteral("تعذر تحميل المتعهدين:\n") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared before the failure is looked at, so an error does not stand beside rows of an
    // earlier read.
    seftaClearLayout(m_rows);
    m_titles.clear();
    if (!failure.isEmpty()) {
        m_state->showError(failure);
        co_return;
    }
    if (rows.isEmpty()) {
        m_state->showEmpty(noContractors);
        co_return;
    }
    m_state->showContent();
    int number = 0;
    for (const QJsonObject &c : rows) {
        ++number;
        const QString id = TransportProfile::text(c, QStringLiteral("_documentId"));
        const QString name = TransportProfile::firstText(c, {QStringLiteral("fullName")}, QStringLiteral("المتعهد"));
        m_titles << name;
        QPushButton *renameButton = TransportTheme::button(QStringLiteral("تعديل الاسم"), SeftaTransportPalette::primary, false);
        renameButton->setObjectName(QStringLiteral("rename"));
        connect(renameButton, &QPushButton::clicked, this, [this, id] { rename(id); });
        m_rows->addWidget(new TransportStudentCard(name, QStringLiteral("اسم المستخدم: ") + TransportProfile::text(c, QStringLiteral("username")),
                                                   new TransportNumberedPhotoAvatar(QStringLiteral("contractors"), id, name, SeftaIcon::Verified, number, 22), nullptr, {},
                                                   renameButton, {}));
    }
}

// Creates a contractor for this school and shows the new account's username and password. A name
// passed in skips the prompt; without one the user is asked, and a cancelled prompt ends here with
// nothing sent. A name of spaces only ends just as quietly, before the service is called.
QCoro::Task<> ManagerContractorsPage::add(std::optional<QString> name)
{
    QPointer<ManagerContractorsPage> self(this);
    if (!name) {
        SeftaTextPromptSpec spec;
        spec.title = QStringLiteral("إضافة متعهد");
        spec.label = QStringLiteral("اسم المتعهد");
        spec.confirmText = QStringLiteral("إضافة");
        spec.maxLength = 200;
        spec.objectName = QStringLiteral("addContractorDialog");
        name = co_await SeftaTextPrompt::ask(this, spec);
        if (!self || !name)
            co_return;
    }
    if (name->trimmed().isEmpty())
        co_return;
    QJsonObject created;
    try {
        created = co_await TransportService::createContractor(*name, m_schoolId);
    } catch (const std::exception &e) {
        if (self) {
            const auto *s = dynamic_cast<const SeftaError *>(&e);
            SeftaMessageBar::show(this, QStringLiteral("تعذر إضافة المتعهد: ") + (s ? s->message() : QString::fromUtf8(e.what())));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Not awaited, so the credentials appear without waiting for the list. They come from the
    // creating call's answer, which is local to this coroutine; the page keeps no copy.
    reload();
    transportShowCredentials(this, QStringLiteral("تم إنشاء حساب المتعهد"), QStringLiteral("contractorCredentials"),
                             created.value(QStringLiteral("username")).toString(), created.value(QStringLiteral("password")).toString());
}

// Renames through the service and lets reload bring the new name into the list, so the row is not
// edited in place. As in add, a passed name skips the prompt and a cancelled prompt changes
// nothing. After a failure there is no reload, and the list keeps the old name.
QCoro::Task<> ManagerContractorsPage::rename(QString contractorId, std::optional<QString> name)
{
    QPointer<ManagerContractorsPage> self(this);
    if (!name) {
        SeftaTextPromptSpec spec;
        spec.title = QStringLiteral("تعديل اسم المتعهد");
        spec.label = QStringLiteral("الاسم الجديد");
        spec.maxLength = 200;
        name = co_await SeftaTextPrompt::ask(this, spec);
        if (!self || !name)
            co_return;
    }
    try {
        co_await TransportService::renameContractor(contractorId, *name, m_schoolId);
        if (self)
            reload();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        SeftaMessageBar::show(this, QStringLiteral("تعذر تعديل اسم المتعهد: ") + (s ? s->message() : QString::fromUtf8(e.what())));
    }
}

#include "moc_manager_transport_page.cpp"
