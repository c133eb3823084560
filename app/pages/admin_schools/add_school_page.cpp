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
#include "style/sefta_tones.h"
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
    : QWidget(parent), m_schoolId(args.schoolId.trimmed()), m_ownerId(args.ownerId.trimmed()), m_ownerName(args.ownerName.trimmed()),
      m_school(args.school)
{
    setObjectName(QStringLiteral("addSchoolPage"));
    const SeftaPageFrame frame =
        SeftaPageFrame::build(this, isEdit() ? QStringLiteral("تعديل المدرسة") : QStringLiteral("إضافة مدرسة"));

    auto *form = new QWidget;
    form->setMaximumWidth(720);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_logoSlot = new QVBoxLayout;
    m_logoSlot->setAlignment(Qt::AlignHCenter);
    column->addLayout(m_logoSlot);

    auto *logoButtons = new QHBoxLayout;
    logoButtons->addStretch(1);
    m_pick = new QPushButton(SeftaIcons::icon(SeftaIcon::School, SeftaTheme::colorScheme().primary),
                            isEdit() ? QStringLiteral("تغيير شعار المدرسة") : QStringLiteral("اختيار شعار المدرسة من الهاتف"));
    m_pick->setObjectName(QStringLiteral("pickLogo"));
    m_pick->setProperty("seftaVariant", QStringLiteral("text"));
    connect(m_pick, &QPushButton::clicked, this, [this] { pickLogo(); });
    m_remove = new QPushButton(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::danger()), QStringLiteral("حذف الشعار"));
    m_remove->setObjectName(QStringLiteral("removeLogo"));
    m_remove->setProperty("seftaVariant", QStringLiteral("text"));
    connect(m_remove, &QPushButton::clicked, this, [this] { removeLogo(); });
    logoButtons->addWidget(m_pick);
    logoButtons->addWidget(m_remove);
    logoButtons->addStretch(1);
    column->addLayout(logoButtons);

    m_name = formField(column, QStringLiteral("اسم المدرسة"), QStringLiteral("اكتب اسم المدرسة يدوياً"), QStringLiteral("name"));
    m_location = formField(column, QStringLiteral("الموقع"), QStringLiteral("مثلاً: القبلة / البصرة"), QStringLiteral("location"));
    m_managerName = formField(column, QStringLiteral("اسم المدير"), QStringLiteral("اختياري حالياً"), QStringLiteral("managerName"));
    m_managerEmail = formField(column, QStringLiteral("إيميل المدير"), QStringLiteral("manager@school.example"),
                              QStringLiteral("managerEmail"), true);
    auto *noteLabel = new QLabel(QStringLiteral("ملاحظة"));
    noteLabel->setProperty("seftaRole", QStringLiteral("fieldLabel"));
    column->addWidget(noteLabel);
    m_note = AdminSchoolsParts::noteEdit(3);
    m_note->setObjectName(QStringLiteral("note"));
    column->addWidget(m_note);

    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, QColor::fromRgba(SeftaTone::white)),
                            isEdit() ? QStringLiteral("حفظ التعديلات") : QStringLiteral("حفظ المدرسة"));
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] { saveSchool(); });
    column->addSpacing(6);
    column->addWidget(m_save);

    auto *centred = new QWidget;
    auto *centredRow = new QHBoxLayout(centred);
    centredRow->setContentsMargins(0, 0, 0, 0);
    centredRow->addStretch(1);
    centredRow->addWidget(form, 100);
    centredRow->addStretch(1);

    m_state = new SeftaStateView(centred);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);

    fill(m_school);
    m_state->setRetry([this] { load(); });
    load();
}

QCoro::Task<> AddSchoolPage::load()
{
    QPointer<AddSchoolPage> self(this);
    const bool needSchool = isEdit() && m_school.isEmpty();
    if (m_ownerId.isEmpty())
        m_ownerId = SeftaDocumentStore::currentUserId();
    const bool needOwner = m_ownerName.isEmpty();
    if (!needSchool && !needOwner) {
        m_state->showContent();
        co_return;
    }
    m_state->showLoading();
    try {
        if (needSchool) {
            const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QString(SchoolField::collection), m_schoolId);
            if (!self)
                co_return;
            if (!school) {
                m_state->showError(QStringLiteral("تعذر العثور على المدرسة"));
                co_return;
            }
            m_school = *school;
            fill(m_school);
        }
        if (needOwner) {
            const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
            if (!self)
                co_return;
            if (profile) {
                const QString fullName = json::text(profile->value(QLatin1String("fullName"))).trimmed();
                m_ownerName = fullName.isEmpty() ? json::text(profile->value(QLatin1String("name"))).trimmed() : fullName;
            }
        }
    } catch (...) {
        if (self)
            m_state->showError(QStringLiteral("تعذر تحميل المدرسة: ") + AdminSchoolsParts::errorText(std::current_exception()));
        co_return;
    }
    if (self)
        m_state->showContent();
}

void AddSchoolPage::fill(const QJsonObject &school)
{
    m_name->setText(SchoolRecord::text(school, SchoolField::name));
    m_location->setText(SchoolRecord::text(school, SchoolField::location));
    m_managerName->setText(SchoolRecord::text(school, SchoolField::managerName));
    m_managerEmail->setText(SchoolRecord::text(school, SchoolField::managerEmail));
    m_note->setPlainText(SchoolRecord::text(school, SchoolField::note));
    m_storedBase64 = json::text(school.value(SchoolField::logoBase64));
    m_storedPath = json::text(school.value(SchoolField::logoPath));
    refresh();
}

QByteArray AddSchoolPage::shownLogo() const
{
    if (m_picked)
        return *m_picked;
    if (m_logoRemoved)
        return {};
    const QByteArray stored = SchoolRecord::logoBytes(QJsonObject{{QString(SchoolField::logoBase64), m_storedBase64}});
    return AdminSchoolsParts::isImage(stored) ? stored : QByteArray();
}

void AddSchoolPage::refresh()
{
    if (m_logo)
        m_logo->deleteLater();
    const QByteArray logo = shownLogo();
    m_logo = AdminSchoolsParts::avatar(logo, SeftaIcon::School, kLogoDiameter);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setToolTip(QStringLiteral("اختيار شعار المدرسة"));
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setEnabled(!m_saving);
    new LogoTap(m_logo, [this] { pickLogo(); });
    m_logoSlot->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_remove->setVisible(!logo.isEmpty());
    m_pick->setEnabled(!m_saving);
    m_remove->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("جاري الحفظ...")
                           : (isEdit() ? QStringLiteral("حفظ التعديلات") : QStringLiteral("حفظ المدرسة")));
}

QCoro::Task<> AddSchoolPage::pickLogo()
{
    QPointer<AddSchoolPage> self(this);
    if (m_saving)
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
    m_picked = prepared;
    m_logoRemoved = false;
    refresh();
}

void AddSchoolPage::removeLogo()
{
    if (m_saving)
        return;
    m_picked.reset();
    m_logoRemoved = true;
    refresh();
}

QCoro::Task<> AddSchoolPage::saveSchool()
{
    QPointer<AddSchoolPage> self(this);
    if (m_saving)
        co_return;
    SchoolFormFields fields;
    fields.name = m_name->text().trimmed();
    fields.location = m_location->text().trimmed();
    fields.note = m_note->toPlainText().trimmed();
    fields.managerName = m_managerName->text().trimmed();
    fields.managerEmail = m_managerEmail->text().trimmed().toLower();
    if (fields.name.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم المدرسة أولاً"));
        co_return;
    }
    if (m_ownerId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("خطأ: لم يتم العثور على معرف المدرس. سجل خروج وادخل من جديد."));
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    m_saving = true;
    refresh();

    fields.logoBase64 = m_logoRemoved ? QString() : m_storedBase64;
    fields.logoPath = m_logoRemoved ? QString() : m_storedPath;
    if (m_picked) {
        fields.logoBase64 = QString::fromLatin1(m_picked->toBase64());
        fields.logoPath.clear();
    }
    fields.ownerId = m_ownerId;
    fields.ownerName = m_ownerName;
    const bool wasEdit = isEdit();
    try {
        co_await AdminSchoolService::saveForm(m_schoolId, fields, m_school);
    } catch (...) {
        const QString message = AdminSchoolsParts::errorText(std::current_exception());
        if (self) {
            m_saving = false;
            refresh();
            SeftaMessageBar::show(self, QStringLiteral("حدث خطأ أثناء الحفظ: ") + message);
        }
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    refresh();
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

#include "moc_add_school_page.cpp"
