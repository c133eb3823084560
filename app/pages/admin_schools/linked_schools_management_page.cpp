#include "pages/admin_schools/linked_schools_management_page.h"

#include "style/sefta_look.h"

#include "pages/admin_schools/admin_schools_parts.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/linked_schools_service.h"
#include "services/schools/school_record.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

LinkedSchoolsService::Lookup lookupIn(const QList<QJsonObject> &schools)
{
    QHash<QString, QJsonObject> index;
    for (const QJsonObject &s : schools)
        index.insert(SchoolRecord::id(s), s);
    return [index](const QString &id) -> std::optional<QJsonObject> {
        const auto it = index.constFind(id);
        if (it == index.constEnd())
            return std::nullopt;
        return *it;
    };
}

} // namespace

void LinkedSchoolsState::tick(const QString &id, bool on)
{
    if (on && !ticked.contains(id))
        ticked << id;
    else if (!on)
        ticked.removeAll(id);
}

bool LinkedSchoolsState::belongsToAnotherGroup(const QJsonObject &school) const
{
    return LinkedSchoolsService::belongsToAnotherGroup(school, rootId, lookupIn(schools));
}

QString LinkedSchoolsState::groupHint(const QJsonObject &school)
{
    const QString name = SchoolRecord::text(school, SchoolField::linkedSchoolRootName);
    return name.isEmpty() ? QStringLiteral("مرتبطة بمجموعة مدارس أخرى") : QStringLiteral("مرتبطة حالياً بمجموعة: ") + name;
}

LinkedSchoolsManagementPage::LinkedSchoolsManagementPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(schoolId.trimmed()), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("linkedSchoolsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_refreshButton = AdminSchoolsParts::addBarAction(frame.appBar, SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { load(); });

    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    // A save refused because the group changed since it was read says so here; its reload reads the group again and
    // keeps the ticks this page changed.
    m_stale = new SeftaStaleNotice(this);
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { load(true); });
    frame.column->addWidget(m_stale);
    m_view = new SeftaStateView(content);
    frame.column->addWidget(m_view);
    frame.column->addStretch(1);

    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("bottomBar"));
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(16, 8, 16, 12);
    row->setSpacing(10);
    m_clearButton = new QPushButton(QStringLiteral("فك الربط"));
    m_clearButton->setObjectName(QStringLiteral("clearGroup"));
    m_clearButton->setProperty("seftaVariant", QStringLiteral("outlined"));
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearGroup(); });
    m_saveButton = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, QColor::fromRgba(SeftaTone::white)), QStringLiteral("حفظ الربط"));
    m_saveButton->setObjectName(QStringLiteral("saveGroup"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    row->addWidget(m_clearButton);
    row->addWidget(m_saveButton, 1);
    frame.layout->addWidget(bottom);

    m_view->setRetry([this] { load(); });
    load();
}

QCheckBox *LinkedSchoolsManagementPage::checkBoxFor(const QString &schoolId) const
{
    return findChild<QCheckBox *>(QStringLiteral("tick:") + schoolId);
}

QCoro::Task<> LinkedSchoolsManagementPage::load(bool keepChanges)
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    m_s.loading = true;
    if (m_s.schools.isEmpty())
        m_view->showLoading();
    updateControls();
    QList<QJsonObject> schools;
    try {
        // One read of every school gives both the rows and the group (its root is among them, or is gone).
        schools = co_await AdminSchoolsSources::current().allSchools();
    } catch (...) {
        const QString message = AdminSchoolsParts::errorText(std::current_exception());
        if (!self)
            co_return;
        m_s.loading = false;
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل المدارس المرتبطة: ") + message);
        if (m_s.schools.isEmpty())
            m_view->showError(QStringLiteral("تعذر تحميل المدارس المرتبطة: ") + message);
        updateControls();
        co_return;
    }
    if (!self)
        co_return;
    std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return LinkedSchoolsService::schoolNameFromData(a) < LinkedSchoolsService::schoolNameFromData(b);
    });
    const LinkedSchoolGroup group = LinkedSchoolsService::groupDetailsIn(m_schoolId, lookupIn(schools));
    const SeftaListChanges own = SeftaListChanges::between(m_s.read, m_s.ticked);
    m_s.schools = schools;
    m_s.rootId = group.rootId.isEmpty() ? m_schoolId : group.rootId;
    m_s.rootName = group.rootName.isEmpty() ? m_schoolName : group.rootName;
    m_s.ticked = group.schoolIds;
    m_s.tick(m_s.rootId, true);
    m_s.read = m_s.ticked;
    if (keepChanges) {
        m_s.ticked.clear();
        for (const QString &id : own.appliedTo(m_s.read))
            if (id == m_s.rootId || lookupIn(schools)(id))
                m_s.tick(id, true);
        m_s.tick(m_s.rootId, true);
    }
    m_s.loading = false;
    m_stale->dismiss();
    renderContent();
}

void LinkedSchoolsManagementPage::renderContent()
{
    for (QWidget *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();

    auto *header = new QFrame;
    header->setProperty("seftaCard", true);
    header->setObjectName(QStringLiteral("groupHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 16, 18, 16);
    QLabel *rootName = AdminSchoolsParts::text(m_s.rootName.isEmpty() ? m_schoolName : m_s.rootName, SeftaTextSize::headline, true);
    rootName->setObjectName(QStringLiteral("rootName"));
    headerColumn->addWidget(rootName);
    headerColumn->addWidget(AdminSchoolsParts::text(
        QStringLiteral("اختر المدارس التي تريد ربطها بهذه المجموعة. الربط لا يدمج البيانات ولا يغيّر schoolId، والميزات "
                       "الجماعية فقط هي التي ستستخدم هذا النطاق."),
        SeftaTextSize::text));
    m_list->addWidget(header);
    m_rows << header;

    const QColor muted = SeftaTheme::colorScheme().onSurfaceVariant;
    for (const QJsonObject &school : std::as_const(m_s.schools)) {
        const QString id = SchoolRecord::id(school);
        const bool isRoot = id == m_s.rootId;
        const bool other = !isRoot && m_s.belongsToAnotherGroup(school);
        QHBoxLayout *row = nullptr;
        QFrame *card = AdminSchoolsParts::card(&row);
        card->setObjectName(QStringLiteral("row:") + id);
        auto *tick = new QCheckBox;
        tick->setObjectName(QStringLiteral("tick:") + id);
        tick->setChecked(m_s.isTicked(id));
        tick->setProperty("seftaLocked", isRoot || other);
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            m_s.tick(id, on);
            updateControls();
        });
        row->addWidget(tick);
        row->addWidget(AdminSchoolsParts::avatar({}, isRoot ? SeftaIcon::Tree : SeftaIcon::School, 40));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(AdminSchoolsParts::text(LinkedSchoolsService::schoolNameFromData(school), SeftaTextSize::title, isRoot));
        QString subtitle;
        if (isRoot)
            subtitle = QStringLiteral("المدرسة الرئيسية للمجموعة");
        else if (other)
            subtitle = LinkedSchoolsState::groupHint(school);
        if (!subtitle.isEmpty()) {
            QLabel *sub = AdminSchoolsParts::text(subtitle, SeftaTextSize::body);
            sub->setObjectName(QStringLiteral("subtitle"));
            SeftaLook::set(sub, SeftaBox().ink(muted));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        m_list->addWidget(card);
        m_rows << card;
    }
    m_view->showContent();
    updateControls();
}

void LinkedSchoolsManagementPage::updateControls()
{
    const bool busy = m_s.saving;
    m_refreshButton->setEnabled(!busy);
    for (QCheckBox *tick : findChildren<QCheckBox *>()) {
        if (tick->objectName().startsWith(QLatin1String("tick:")))
            tick->setEnabled(!busy && !tick->property("seftaLocked").toBool());
    }
    m_clearButton->setVisible(m_s.ticked.size() >= 2);
    m_clearButton->setEnabled(!busy);
    m_saveButton->setEnabled(!busy && !m_s.loading);
    m_saveButton->setText(busy ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ الربط"));
}

QCoro::Task<> LinkedSchoolsManagementPage::save()
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    if (m_s.saving)
        co_return;
    m_s.saving = true;
    updateControls();
    const QStringList ticked = m_s.ticked;
    const LinkedSchoolGroup read{m_s.rootId, m_s.rootName, m_s.read};
    try {
        co_await LinkedSchoolsService::saveGroup(m_schoolId, read, ticked);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString message = AdminSchoolsParts::errorText(error);
        if (self) {
            m_s.saving = false;
            updateControls();
            // A group changed since it was read: the ticks stay, the band offers to read it again.
            if (seftaStaleWrite(error))
                m_stale->showText(message);
            SeftaMessageBar::show(this, QStringLiteral("تعذر حفظ الربط: ") + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    SeftaMessageBar::show(this, ticked.size() >= 2 ? QStringLiteral("تم حفظ المدارس المرتبطة بنجاح")
                                                   : QStringLiteral("تم فك ربط مجموعة المدارس"));
    co_await load();
    if (!self)
        co_return;
    m_s.saving = false;
    updateControls();
}

QCoro::Task<> LinkedSchoolsManagementPage::clearGroup()
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    if (m_s.saving)
        co_return;
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("فك ربط المدارس");
    spec.message = QStringLiteral("سيتم فك المجموعة فقط. لن يتم حذف أي مدرسة أو طالب أو حساب أو تغيير أي معرّف مدرسة.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("فك الربط");
    spec.objectName = QStringLiteral("clearGroupDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!yes || !self)
        co_return;
    m_s.ticked = QStringList{m_s.rootId};
    co_await save();
}

#include "moc_linked_schools_management_page.cpp"
