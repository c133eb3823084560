/*
 * Lets an administrator attach one more school to a manager's account. Opening the page reads the
 * manager's record once; when it exists, a live stream of the schools starts, and its updates pass
 * through showSchools, which sorts and stores the rows and has rebuild draw them. The widgets are
 * recreated from m_manager, m_schools and m_chosenId, so choose changes the id first and then
 * redraws. Saving sends the chosen id to the server and closes the page with a message saying
 * whether anything was written.
 */
#include "pages/admin_accounts/link_manager_school_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/admin/admin_account_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

LinkManagerSchoolPage::LinkManagerSchoolPage(const QString &userId, QWidget *parent) : QWidget(parent), m_userId(userId)
{
    setObjectName(QStringLiteral("LinkManagerSchoolPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_state = new SeftaStateView(nullptr, this);
    frame.column->addWidget(m_state, 1);
    m_body = new QWidget;
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);
    m_state->setContent(m_body);
    m_state->showLoading();
    QPointer<LinkManagerSchoolPage> self(this);
    SeftaPageTask::run(this, nullptr, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->loadManager();
    });
}

// The manager is read once and not followed, so the marks of linked schools show the record as it
// was when the page opened, while the schools themselves keep updating.
QCoro::Task<> LinkManagerSchoolPage::loadManager()
{
    QPointer<LinkManagerSchoolPage> self(this);
    try {
        // The result waits in a local because the page may be destroyed during the wait; m_manager
        // may be touched only after the check of self.
        std::optional<QJsonObject> manager = co_await SeftaDocumentStore::get(QStringLiteral("users"), m_userId);
        if (!self)
            co_return;
        m_manager = manager;
    } catch (...) {
        if (self)
            m_state->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
        // Returning here keeps a failed read from reaching the next test, where the still empty
        // m_manager would be reported as a user that does not exist.
        co_return;
    }
    if (!m_manager) {
        m_state->showEmpty(QStringLiteral("المستخدم غير موجود"));
        co_return;
    }
    // Nothing suspends between the check of self and this block, so members can be used directly.
    // The catch covers a throw while the stream is being opened; later errors go to the second
    // handler given to listen.
    try {
        m_stream = SeftaDocumentStore::streamCollection(QStringLiteral("schools"))
                       .listen(this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
                               [this](const std::exception_ptr &e) { m_state->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(e)); });
    } catch (...) {
        m_state->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
    }
}

QString LinkManagerSchoolPage::managerName() const
{
    return AdminUserRules::displayName(m_manager.value_or(QJsonObject()), QStringLiteral("مدير مدرسة"));
}

QStringList LinkManagerSchoolPage::currentSchoolIds() const
{
    QStringList out;
    const QJsonValue v = m_manager.value_or(QJsonObject()).value(QStringLiteral("schoolIds"));
    if (v.isArray())
        for (const QJsonValue &e : v.toArray())
            out << json::text(e);
    return out;
}

void LinkManagerSchoolPage::showSchools(QList<QJsonObject> schools)
{
    // Names compare by QString's plain character order, not by locale, and an empty name sorts
    // first. The stable sort leaves schools of the same name in the order they arrived.
    std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::text(a.value(QStringLiteral("name"))) < json::text(b.value(QStringLiteral("name")));
    });
    m_schools = schools;
    if (schools.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد مدارس حالياً"));
        return;
    }
    rebuild();
    m_state->showContent();
}

// An id that is not in m_schools leaves the former choice in place: with s1 chosen among s1 and
// s2, choose("s9") keeps s1. The redraw moves the check mark and the highlight.
void LinkManagerSchoolPage::choose(const QString &schoolId)
{
    for (const QJsonObject &s : m_schools)
        if (SchoolRecord::id(s) == schoolId) {
            m_chosenId = schoolId;
            m_chosenName = SchoolRecord::label(s);
        }
    rebuild();
}

// Each call replaces the widgets in the column, the save button included, so a pointer taken
// earlier from saveButton() is no longer valid afterwards.
void LinkManagerSchoolPage::rebuild()
{
    // takeAt hands over the layout item but does not delete its widget, so both are deleted, the
    // widget first because it is reached through the item. The stretch at the end has no widget,
    // and deleting a null pointer does nothing.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *header = new QLabel(title + QStringLiteral("\n") + managerName(), m_body);
    header->setObjectName(QStringLiteral("linkHeader"));
    header->setWordWrap(true);
    header->setFont(SeftaTheme::font(SeftaTextSize::emphasis, QFont::Bold));
    SeftaLook::set(header, SeftaBox().ink(SeftaTone::white)
            .ground(SeftaGradient{{1, 0}, {0, 1}, {{0, QColor::fromRgba(SeftaTone::blue27)}, {1, QColor::fromRgba(SeftaTone::blue46)}}})
            .radius(SeftaRadius::large).padding(16));
    m_column->addWidget(header);
    auto *note = new QLabel(QStringLiteral("اختر المدرسة التي تريد ربط هذا المدير بها. بعد الربط سيحفظ النظام schoolIds داخل حساب المدير."), m_body);
    note->setWordWrap(true);
    SeftaLook::set(note, SeftaBox().ground(SeftaTone::amber97v2).ink(SeftaTone::amber36).radius(SeftaRadius::control)
            .padding(10));
    m_column->addWidget(note);
    auto *heading = new QLabel(QStringLiteral("المدارس"), m_body);
    heading->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    m_column->addWidget(heading);
    const QStringList current = currentSchoolIds();
    for (const QJsonObject &s : m_schools) {
        const QString id = SchoolRecord::id(s);
        const bool linked = current.contains(id);
        QStringList lines;
        const QString location = SchoolRecord::text(s, SchoolField::location);
        if (!location.isEmpty())
            lines << QStringLiteral("الموقع: ") + location;
        if (linked)
            lines << QStringLiteral("مرتبطة بهذا المدير حالياً");
        const QString name = json::text(s.value(QStringLiteral("name"))).isEmpty() ? QStringLiteral("مدرسة بدون اسم")
                                                                                    : json::text(s.value(QStringLiteral("name")));
        // With a location and an existing link the text has three lines; with neither it is the
        // name alone, without a trailing line break.
        auto *radio = new QRadioButton(name + (lines.isEmpty() ? QString() : QStringLiteral("\n") + lines.join(QStringLiteral("\n"))), m_body);
        radio->setObjectName(QStringLiteral("school_") + id);
        radio->setChecked(id == m_chosenId);
        radio->setIcon(QIcon(SeftaIcons::pixmap(linked ? SeftaIcon::CheckCircle : SeftaIcon::School, 20,
                                                linked ? QColor::fromRgba(SeftaTone::green59) : QColor::fromRgba(SeftaTone::blue46))));
        SeftaLook::set(radio, id == m_chosenId ? SeftaSheet()
            .rule(QStringLiteral("QRadioButton"), SeftaBox().ground(SeftaTone::blue97).border(SeftaTone::blue46)
                .radius(SeftaRadius::tile).padding(12)) : SeftaSheet()
            .rule(QStringLiteral("QRadioButton"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::tile).padding(12)));
        // clicked comes from the user's action and not from setChecked, so drawing the chosen
        // button as checked does not call choose again.
        connect(radio, &QRadioButton::clicked, this, [this, id] { choose(id); });
        m_column->addWidget(radio);
    }
    m_save = new SeftaBusyButton(QStringLiteral("حفظ الربط"), m_body);
    m_save->setObjectName(QStringLiteral("saveLink"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    m_save->setBusyText(QStringLiteral("جاري الحفظ..."));
    m_save->setWork(this, [this]() -> QCoro::Task<> { co_await saveLink(); }, QStringLiteral("حدث خطأ أثناء الربط: "));
    m_column->addWidget(m_save);
    m_column->addStretch(1);
}

QCoro::Task<> LinkManagerSchoolPage::saveLink()
{
    if (m_chosenId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر المدرسة أولاً"));
        co_return;
    }
    QPointer<LinkManagerSchoolPage> self(this);
    // The server adds the school to the lists as they are stored now, under the record's lock: a school another
    // administrator linked since this page read the manager stays linked.
    const QStringList add{m_chosenId};
    const QStringList none;
    // True means the server wrote the link, false that the manager already had the school; both
    // end by closing the page. A failure is thrown on to the save button's work, which was given
    // the error prefix.
    const bool written = co_await AdminAccountService::changeUserSchools(m_userId, add, none);
    if (!self)
        co_return;
    StudentPageParts::closeWithMessage(this, written ? QStringLiteral("تم ربط المدير بالمدرسة")
                                                     : QStringLiteral("المدير مرتبط بهذه المدرسة مسبقاً"));
}

#include "moc_link_manager_school_page.cpp"
