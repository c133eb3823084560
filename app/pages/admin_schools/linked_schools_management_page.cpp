#include "pages/admin_schools/linked_schools_management_page.h"

#include "pages/admin_schools/admin_schools_parts.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/linked_schools_service.h"
#include "services/schools/school_record.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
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
    : QWidget(parent), _schoolId(schoolId.trimmed()), _schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("linkedSchoolsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    _refreshButton = AdminSchoolsParts::addBarAction(frame.appBar, SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"));
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _load(); });

    auto *content = new QWidget;
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    _view = new SeftaStateView(content);
    frame.column->addWidget(_view);
    frame.column->addStretch(1);

    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("bottomBar"));
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(16, 8, 16, 12);
    row->setSpacing(10);
    _clearButton = new QPushButton(QStringLiteral("فك الربط"));
    _clearButton->setObjectName(QStringLiteral("clearGroup"));
    _clearButton->setProperty("seftaVariant", QStringLiteral("outlined"));
    connect(_clearButton, &QPushButton::clicked, this, [this] { _clearGroup(); });
    _saveButton = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, Qt::white), QStringLiteral("حفظ الربط"));
    _saveButton->setObjectName(QStringLiteral("saveGroup"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    row->addWidget(_clearButton);
    row->addWidget(_saveButton, 1);
    frame.layout->addWidget(bottom);

    _view->setRetry([this] { _load(); });
    _load();
}

QCheckBox *LinkedSchoolsManagementPage::checkBoxFor(const QString &schoolId) const
{
    return findChild<QCheckBox *>(QStringLiteral("tick:") + schoolId);
}

QCoro::Task<> LinkedSchoolsManagementPage::_load()
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    _s.loading = true;
    if (_s.schools.isEmpty())
        _view->showLoading();
    _updateControls();
    QList<QJsonObject> schools;
    try {
        // One read of every school gives both the rows and the group (its root is among them, or is gone).
        schools = co_await AdminSchoolsSources::current().allSchools();
    } catch (...) {
        const QString message = AdminSchoolsParts::errorText(std::current_exception());
        if (!self)
            co_return;
        _s.loading = false;
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل المدارس المرتبطة: ") + message);
        if (_s.schools.isEmpty())
            _view->showError(QStringLiteral("تعذر تحميل المدارس المرتبطة: ") + message);
        _updateControls();
        co_return;
    }
    if (!self)
        co_return;
    std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return LinkedSchoolsService::schoolNameFromData(a) < LinkedSchoolsService::schoolNameFromData(b);
    });
    const LinkedSchoolGroup group = LinkedSchoolsService::groupDetailsIn(_schoolId, lookupIn(schools));
    _s.schools = schools;
    _s.rootId = group.rootId.isEmpty() ? _schoolId : group.rootId;
    _s.rootName = group.rootName.isEmpty() ? _schoolName : group.rootName;
    _s.ticked = group.schoolIds;
    _s.tick(_s.rootId, true);
    _s.loading = false;
    _render();
}

void LinkedSchoolsManagementPage::_render()
{
    for (QWidget *row : std::as_const(_rows))
        row->deleteLater();
    _rows.clear();

    auto *header = new QFrame;
    header->setProperty("seftaCard", true);
    header->setObjectName(QStringLiteral("groupHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 16, 18, 16);
    QLabel *rootName = AdminSchoolsParts::text(_s.rootName.isEmpty() ? _schoolName : _s.rootName, 22, true);
    rootName->setObjectName(QStringLiteral("rootName"));
    headerColumn->addWidget(rootName);
    headerColumn->addWidget(AdminSchoolsParts::text(
        QStringLiteral("اختر المدارس التي تريد ربطها بهذه المجموعة. الربط لا يدمج البيانات ولا يغيّر schoolId، والميزات "
                       "الجماعية فقط هي التي ستستخدم هذا النطاق."),
        14));
    _list->addWidget(header);
    _rows << header;

    const QColor muted = SeftaTheme::colorScheme().onSurfaceVariant;
    for (const QJsonObject &school : std::as_const(_s.schools)) {
        const QString id = SchoolRecord::id(school);
        const bool isRoot = id == _s.rootId;
        const bool other = !isRoot && _s.belongsToAnotherGroup(school);
        QHBoxLayout *row = nullptr;
        QFrame *card = AdminSchoolsParts::card(&row);
        card->setObjectName(QStringLiteral("row:") + id);
        auto *tick = new QCheckBox;
        tick->setObjectName(QStringLiteral("tick:") + id);
        tick->setChecked(_s.isTicked(id));
        tick->setProperty("seftaLocked", isRoot || other);
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            _s.tick(id, on);
            _updateControls();
        });
        row->addWidget(tick);
        row->addWidget(AdminSchoolsParts::avatar({}, isRoot ? SeftaIcon::Tree : SeftaIcon::School, 40));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(AdminSchoolsParts::text(LinkedSchoolsService::schoolNameFromData(school), 16, isRoot));
        QString subtitle;
        if (isRoot)
            subtitle = QStringLiteral("المدرسة الرئيسية للمجموعة");
        else if (other)
            subtitle = LinkedSchoolsState::groupHint(school);
        if (!subtitle.isEmpty()) {
            QLabel *sub = AdminSchoolsParts::text(subtitle, 13);
            sub->setObjectName(QStringLiteral("subtitle"));
            sub->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::css(muted)));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        _list->addWidget(card);
        _rows << card;
    }
    _view->showContent();
    _updateControls();
}

void LinkedSchoolsManagementPage::_updateControls()
{
    const bool busy = _s.saving;
    _refreshButton->setEnabled(!busy);
    for (QCheckBox *tick : findChildren<QCheckBox *>()) {
        if (tick->objectName().startsWith(QLatin1String("tick:")))
            tick->setEnabled(!busy && !tick->property("seftaLocked").toBool());
    }
    _clearButton->setVisible(_s.ticked.size() >= 2);
    _clearButton->setEnabled(!busy);
    _saveButton->setEnabled(!busy && !_s.loading);
    _saveButton->setText(busy ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ الربط"));
}

QCoro::Task<> LinkedSchoolsManagementPage::_save()
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    if (_s.saving)
        co_return;
    _s.saving = true;
    _updateControls();
    const QStringList ticked = _s.ticked;
    try {
        co_await LinkedSchoolsService::saveGroup(_schoolId, ticked);
    } catch (...) {
        const QString message = AdminSchoolsParts::errorText(std::current_exception());
        if (self) {
            _s.saving = false;
            _updateControls();
            SeftaMessageBar::show(this, QStringLiteral("تعذر حفظ الربط: ") + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    SeftaMessageBar::show(this, ticked.size() >= 2 ? QStringLiteral("تم حفظ المدارس المرتبطة بنجاح")
                                                   : QStringLiteral("تم فك ربط مجموعة المدارس"));
    co_await _load();
    if (!self)
        co_return;
    _s.saving = false;
    _updateControls();
}

QCoro::Task<> LinkedSchoolsManagementPage::_clearGroup()
{
    QPointer<LinkedSchoolsManagementPage> self(this);
    if (_s.saving)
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
    _s.ticked = QStringList{_s.rootId};
    co_await _save();
}
