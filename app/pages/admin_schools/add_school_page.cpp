#include "pages/admin_schools/add_school_page.h"

#include "core/json_values.h"
#include "pages/admin_schools/admin_schools_parts.h"
#include "platform/image_picker.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/admin_school_service.h"
#include "services/schools/school_logo.h"
#include "services/schools/school_record.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

namespace {

constexpr int kLogoDiameter = 110;

// The logo circle picks a logo when clicked.
class LogoTap : public QObject
{
public:
    LogoTap(QWidget *target, std::function<void()> onTap) : QObject(target), m_onTap(std::move(onTap))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QWidget *>(watched)->isEnabled()) {
            m_onTap();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onTap;
};

SeftaTextField *formField(QVBoxLayout *column, const QString &label, const QString &hint, const QString &objectName,
                          bool leftToRight = false)
{
    auto *field = new SeftaTextField(label);
    field->setObjectName(objectName);
    field->input()->setPlaceholderText(hint);
    if (leftToRight) {
        field->input()->setLayoutDirection(Qt::LeftToRight);
        field->input()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        field->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    }
    column->addWidget(field);
    return field;
}

} // namespace

AddSchoolPage::AddSchoolPage(SeftaAdminRoutes::SchoolFormArgs args, QWidget *parent)
    : QWidget(parent), _schoolId(args.schoolId.trimmed()), _ownerId(args.ownerId.trimmed()), _ownerName(args.ownerName.trimmed()),
      _school(args.school)
{
    setObjectName(QStringLiteral("addSchoolPage"));
    const SeftaPageFrame frame =
        SeftaPageFrame::build(this, isEdit() ? QStringLiteral("تعديل المدرسة") : QStringLiteral("إضافة مدرسة"));

    auto *form = new QWidget;
    form->setMaximumWidth(720);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _logoSlot = new QVBoxLayout;
    _logoSlot->setAlignment(Qt::AlignHCenter);
    column->addLayout(_logoSlot);

    auto *logoButtons = new QHBoxLayout;
    logoButtons->addStretch(1);
    _pick = new QPushButton(SeftaIcons::icon(SeftaIcon::School, SeftaTheme::colorScheme().primary),
                            isEdit() ? QStringLiteral("تغيير شعار المدرسة") : QStringLiteral("اختيار شعار المدرسة من الهاتف"));
    _pick->setObjectName(QStringLiteral("pickLogo"));
    _pick->setProperty("seftaVariant", QStringLiteral("text"));
    connect(_pick, &QPushButton::clicked, this, [this] { _pickLogo(); });
    _remove = new QPushButton(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::danger()), QStringLiteral("حذف الشعار"));
    _remove->setObjectName(QStringLiteral("removeLogo"));
    _remove->setProperty("seftaVariant", QStringLiteral("text"));
    connect(_remove, &QPushButton::clicked, this, [this] { _removeLogo(); });
    logoButtons->addWidget(_pick);
    logoButtons->addWidget(_remove);
    logoButtons->addStretch(1);
    column->addLayout(logoButtons);

    _name = formField(column, QStringLiteral("اسم المدرسة"), QStringLiteral("اكتب اسم المدرسة يدوياً"), QStringLiteral("name"));
    _location = formField(column, QStringLiteral("الموقع"), QStringLiteral("مثلاً: القبلة / البصرة"), QStringLiteral("location"));
    _managerName = formField(column, QStringLiteral("اسم المدير"), QStringLiteral("اختياري حالياً"), QStringLiteral("managerName"));
    _managerEmail = formField(column, QStringLiteral("إيميل المدير"), QStringLiteral("manager@school.example"),
                              QStringLiteral("managerEmail"), true);
    auto *noteLabel = new QLabel(QStringLiteral("ملاحظة"));
    noteLabel->setProperty("seftaRole", QStringLiteral("fieldLabel"));
    column->addWidget(noteLabel);
    _note = AdminSchoolsParts::noteEdit(3);
    _note->setObjectName(QStringLiteral("note"));
    column->addWidget(_note);

    _save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, Qt::white),
                            isEdit() ? QStringLiteral("حفظ التعديلات") : QStringLiteral("حفظ المدرسة"));
    _save->setObjectName(QStringLiteral("save"));
    connect(_save, &QPushButton::clicked, this, [this] { _saveSchool(); });
    column->addSpacing(6);
    column->addWidget(_save);

    auto *centred = new QWidget;
    auto *centredRow = new QHBoxLayout(centred);
    centredRow->setContentsMargins(0, 0, 0, 0);
    centredRow->addStretch(1);
    centredRow->addWidget(form, 100);
    centredRow->addStretch(1);

    _state = new SeftaStateView(centred);
    frame.column->addWidget(_state);
    frame.column->addStretch(1);

    _fill(_school);
    _state->setRetry([this] { _load(); });
    _load();
}

QCoro::Task<> AddSchoolPage::_load()
{
    QPointer<AddSchoolPage> self(this);
    const bool needSchool = isEdit() && _school.isEmpty();
    if (_ownerId.isEmpty())
        _ownerId = SeftaDocumentStore::currentUserId();
    const bool needOwner = _ownerName.isEmpty();
    if (!needSchool && !needOwner) {
        _state->showContent();
        co_return;
    }
    _state->showLoading();
    try {
        if (needSchool) {
            const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QString(SchoolField::collection), _schoolId);
            if (!self)
                co_return;
            if (!school) {
                _state->showError(QStringLiteral("تعذر العثور على المدرسة"));
                co_return;
            }
            _school = *school;
            _fill(_school);
        }
        if (needOwner) {
            const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
            if (!self)
                co_return;
            if (profile) {
                const QString fullName = json::text(profile->value(QLatin1String("fullName"))).trimmed();
                _ownerName = fullName.isEmpty() ? json::text(profile->value(QLatin1String("name"))).trimmed() : fullName;
            }
        }
    } catch (...) {
        if (self)
            _state->showError(QStringLiteral("تعذر تحميل المدرسة: ") + AdminSchoolsParts::errorText(std::current_exception()));
        co_return;
    }
    if (self)
        _state->showContent();
}

void AddSchoolPage::_fill(const QJsonObject &school)
{
    _name->setText(SchoolRecord::text(school, SchoolField::name));
    _location->setText(SchoolRecord::text(school, SchoolField::location));
    _managerName->setText(SchoolRecord::text(school, SchoolField::managerName));
    _managerEmail->setText(SchoolRecord::text(school, SchoolField::managerEmail));
    _note->setPlainText(SchoolRecord::text(school, SchoolField::note));
    _storedBase64 = json::text(school.value(SchoolField::logoBase64));
    _storedPath = json::text(school.value(SchoolField::logoPath));
    _refresh();
}

QByteArray AddSchoolPage::shownLogo() const
{
    if (_picked)
        return *_picked;
    if (_logoRemoved)
        return {};
    const QByteArray stored = SchoolRecord::logoBytes(QJsonObject{{QString(SchoolField::logoBase64), _storedBase64}});
    return AdminSchoolsParts::isImage(stored) ? stored : QByteArray();
}

void AddSchoolPage::_refresh()
{
    if (_logo)
        _logo->deleteLater();
    const QByteArray logo = shownLogo();
    _logo = AdminSchoolsParts::avatar(logo, SeftaIcon::School, kLogoDiameter);
    _logo->setObjectName(QStringLiteral("logo"));
    _logo->setToolTip(QStringLiteral("اختيار شعار المدرسة"));
    _logo->setCursor(Qt::PointingHandCursor);
    _logo->setEnabled(!_saving);
    new LogoTap(_logo, [this] { _pickLogo(); });
    _logoSlot->addWidget(_logo, 0, Qt::AlignHCenter);
    _remove->setVisible(!logo.isEmpty());
    _pick->setEnabled(!_saving);
    _remove->setEnabled(!_saving);
    _save->setEnabled(!_saving);
    _save->setText(_saving ? QStringLiteral("جاري الحفظ...")
                           : (isEdit() ? QStringLiteral("حفظ التعديلات") : QStringLiteral("حفظ المدرسة")));
}

QCoro::Task<> AddSchoolPage::_pickLogo()
{
    QPointer<AddSchoolPage> self(this);
    if (_saving)
        co_return;
    std::optional<ChosenImage> chosen;
    try {
        chosen = co_await ImagePicker::instance().pick(this, QStringLiteral("اختر شعار المدرسة"));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, AdminSchoolsParts::errorText(std::current_exception()));
        co_return;
    }
    if (!self || !chosen)
        co_return;
    QByteArray prepared;
    try {
        prepared = SchoolLogo::prepare(chosen->bytes);
    } catch (...) {
        // Not an image: the logo stays as it was.
        SeftaMessageBar::show(this, AdminSchoolsParts::errorText(std::current_exception()));
        co_return;
    }
    _picked = prepared;
    _logoRemoved = false;
    _refresh();
}

void AddSchoolPage::_removeLogo()
{
    if (_saving)
        return;
    _picked.reset();
    _logoRemoved = true;
    _refresh();
}

QCoro::Task<> AddSchoolPage::_saveSchool()
{
    QPointer<AddSchoolPage> self(this);
    if (_saving)
        co_return;
    SchoolFormFields fields;
    fields.name = _name->text().trimmed();
    fields.location = _location->text().trimmed();
    fields.note = _note->toPlainText().trimmed();
    fields.managerName = _managerName->text().trimmed();
    fields.managerEmail = _managerEmail->text().trimmed().toLower();
    if (fields.name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم المدرسة أولاً"));
        co_return;
    }
    if (_ownerId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("خطأ: لم يتم العثور على معرف المدرس. سجل خروج وادخل من جديد."));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _saving = true;
    _refresh();

    fields.logoBase64 = _logoRemoved ? QString() : _storedBase64;
    fields.logoPath = _logoRemoved ? QString() : _storedPath;
    if (_picked) {
        fields.logoBase64 = QString::fromLatin1(_picked->toBase64());
        fields.logoPath.clear();
    }
    fields.ownerId = _ownerId;
    fields.ownerName = _ownerName;
    const bool wasEdit = isEdit();
    try {
        co_await AdminSchoolService::saveForm(_schoolId, fields);
    } catch (...) {
        const QString message = AdminSchoolsParts::errorText(std::current_exception());
        if (self) {
            _saving = false;
            _refresh();
            SeftaMessageBar::show(self, QStringLiteral("حدث خطأ أثناء الحفظ: ") + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    _saving = false;
    _refresh();
    SeftaMessageBar::show(this, wasEdit ? QStringLiteral("تم تعديل المدرسة والشعار بنجاح") : QStringLiteral("تمت إضافة المدرسة بنجاح"));
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(350);
    co_await timer;
    if (!self)
        co_return;
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(true);
}
