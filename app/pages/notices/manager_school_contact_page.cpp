/*
 * Builds a right-to-left form for one school's three phone numbers and its location, fills it from
 * the stored school document and writes it back on request. The constructor creates the widgets,
 * keeps the form hidden and starts load() as a page task; load() ends by showing the form, and a
 * click on the button runs save(). Reading and writing go through m_sources, so the page only
 * moves text between its fields and an SC::Form. Both coroutines test a QPointer after their
 * co_await, because the page may be deleted while they are suspended.
 */
#include "pages/notices/manager_school_contact_page.h"

#include "core/sefta_error.h"
#include "pages/notices/notice_form_parts.h"
#include "widgets/common/student_page_parts.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace SC = SchoolContact;

namespace {

// Appends a heading row and a line edit to the column and returns the edit. The widgets belong to
// the parent given here; the column only arranges them.
QLineEdit *phoneField(QWidget *parent, QVBoxLayout *column, const QString &label, const QString &name, SeftaIcon icon)
{
    auto *head = new QHBoxLayout;
    auto *i = new QLabel(parent);
    i->setPixmap(SeftaIcons::pixmap(icon, 18, SeftaTheme::colorScheme().primary));
    head->addWidget(i);
    head->addWidget(seftaTextLabel(label, parent, SeftaTextSize::body, QFont::DemiBold), 1);
    column->addLayout(head);
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(QStringLiteral("07xxxxxxxxx"));
    // Only a hint to on-screen keyboards. It does not filter pasted text or a hardware keyboard,
    // so save() still cleans and checks the number.
    field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Numbers are written left to right, so the field opts out of the page's direction. Without
    // this Qt would mirror the AlignLeft below to the right edge.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignLeft);
    // Applies to pasted text and to setText() as well: of 45 characters the first 40 stay.
    field->setMaxLength(40);
    column->addWidget(field);
    return field;
}

} // namespace

ManagerSchoolContactPage::ManagerSchoolContactPage(const QString &schoolId, const QString &schoolName, QWidget *parent)
    : ManagerSchoolContactPage(schoolId, schoolName, SC::Sources::documents(), parent)
{
}

// The other constructor passes SC::Sources::documents() to this one; a caller with its own get and
// save functions uses it directly.
ManagerSchoolContactPage::ManagerSchoolContactPage(const QString &schoolId, const QString &schoolName, SC::Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolId(schoolId), m_passedName(schoolName), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("ManagerSchoolContactPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = NoticeFormParts::centredColumn(frame.column);
    QWidget *holder = column->parentWidget();
    m_progress = NoticeFormParts::thinProgress(holder, QStringLiteral("contactLoading"));
    column->addWidget(m_progress);

    m_form = new QWidget(holder);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    QVBoxLayout *schoolColumn = nullptr;
    QWidget *schoolCard = seftaCard(m_form, &schoolColumn, QStringLiteral("currentSchool"));
    auto *schoolRow = new QHBoxLayout;
    auto *schoolIcon = new QLabel(schoolCard);
    schoolIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::School, 26, SeftaTheme::colorScheme().primary));
    schoolRow->addWidget(schoolIcon, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->addWidget(seftaTextLabel(QStringLiteral("المدرسة الحالية"), schoolCard, SeftaTextSize::small, QFont::Normal,
                                    SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    // Shows the passed name until load() has read the stored one.
    m_schoolName = seftaTextLabel(schoolName, schoolCard, SeftaTextSize::title, QFont::Bold);
    m_schoolName->setObjectName(QStringLiteral("schoolName"));
    names->addWidget(m_schoolName);
    schoolRow->addLayout(names, 1);
    auto *lock = new QLabel(schoolCard);
    lock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Lock, 20, SeftaTheme::colorScheme().onSurfaceVariant));
    schoolRow->addWidget(lock, 0, Qt::AlignTop);
    schoolColumn->addLayout(schoolRow);
    form->addWidget(schoolCard);
    form->addWidget(seftaTextLabel(QStringLiteral("هذه البيانات خاصة بهذه المدرسة فقط، وتظهر تلقائياً للطلاب المرتبطين بها في واجهة «حول مدرستنا»."),
                                   m_form, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::status(SeftaStatus::Info).color)));

    QVBoxLayout *fields = nullptr;
    QWidget *fieldsCard = seftaCard(m_form, &fields, QStringLiteral("contactFields"));
    m_accounts = phoneField(fieldsCard, fields, QStringLiteral("الحسابات والتسجيل"), QStringLiteral("accountsPhone"), SeftaIcon::Wallet);
    m_transport = phoneField(fieldsCard, fields, QStringLiteral("شكاوى النقل"), QStringLiteral("transportPhone"), SeftaIcon::Bus);
    m_inquiries = phoneField(fieldsCard, fields, QStringLiteral("الاستعلامات"), QStringLiteral("inquiriesPhone"), SeftaIcon::SupportAgent);
    fields->addWidget(seftaTextLabel(QStringLiteral("الموقع"), fieldsCard, SeftaTextSize::body, QFont::DemiBold));
    m_location = new QPlainTextEdit(fieldsCard);
    m_location->setObjectName(QStringLiteral("location"));
    m_location->setPlaceholderText(QStringLiteral("مثلاً: البصرة - القبلة"));
    StudentPageParts::setMultiLineHeight(m_location, 2);
    fields->addWidget(m_location);
    form->addWidget(fieldsCard);
    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, QColor::fromRgba(SeftaTone::white)), saveText, m_form);
    m_save->setObjectName(QStringLiteral("saveContact"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return save(); }); });
    form->addWidget(m_save);
    // Hidden until load() has finished, so nobody types into fields that the stored values are
    // about to overwrite.
    m_form->hide();
    column->addWidget(m_form);
    // Must stay last: load() uses the widgets made above, and a coroutine can run its first part
    // before this constructor returns.
    SeftaPageTask::run(this, nullptr, [this] { return load(); });
}

// Reads the school once, without following later changes. An error becomes text inside the catch,
// and the fields are written only when there was none.
QCoro::Task<> ManagerSchoolContactPage::load()
{
    QPointer<ManagerSchoolContactPage> self(this);
    QString failure;
    std::optional<QJsonObject> school;
    try {
        school = co_await m_sources.get(QStringLiteral("schools"), m_schoolId);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // Up to this check only locals are touched after the read, since the members may be gone with
    // the page.
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // A read that gives no document is not treated as a failure: formOf() then works from an
        // empty object and the passed name.
        const SC::Form f = SC::formOf(school.value_or(QJsonObject()), m_passedName);
        m_schoolName->setText(f.schoolName.isEmpty() ? m_passedName : f.schoolName);
        m_accounts->setText(f.accountsPhone);
        m_transport->setText(f.transportPhone);
        m_inquiries->setText(f.inquiriesPhone);
        m_location->setPlainText(f.location);
        m_loaded = true;
    } else {
        SeftaMessageBar::show(this, loadFailedPrefix + failure);
    }
    // Both outcomes pass here, so after a failed load the form does appear, but with empty fields
    // and a disabled button.
    m_loading = false;
    m_progress->hide();
    m_form->show();
    // Without the stored values a save would replace them with empty ones: saving waits for a load that worked.
    m_save->setEnabled(m_loaded);
}

// Switches the button between busy and idle. Testing m_loaded here too means the end of a save
// cannot enable a button that load() left disabled.
void ManagerSchoolContactPage::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving && m_loaded);
    m_save->setText(saving ? savingText : saveText);
}

QCoro::Task<> ManagerSchoolContactPage::save()
{
    // The button's state is not enough as a guard, because save() is public and can be called
    // without it.
    if (m_saving || !m_loaded)
        co_return;
    QPointer<ManagerSchoolContactPage> self(this);
    SC::Form f;
    f.accountsPhone = SC::cleanPhone(m_accounts->text());
    f.transportPhone = SC::cleanPhone(m_transport->text());
    f.inquiriesPhone = SC::cleanPhone(m_inquiries->text());
    f.location = m_location->toPlainText().trimmed();
    // The check runs on the cleaned numbers, and all three must pass before anything is written:
    // one short number also holds back the other two and the location.
    if (!SC::validPhone(f.accountsPhone) || !SC::validPhone(f.transportPhone) || !SC::validPhone(f.inquiriesPhone)) {
        SeftaMessageBar::show(this, shortPhoneText);
        co_return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // There is no co_await between the guard at the top and this call, so two quick clicks cannot
    // both get through.
    setSaving(true);
    QString failure;
    try {
        co_await m_sources.save(m_schoolId, f);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // Shows the numbers in their cleaned form, which can differ from what was typed.
        m_accounts->setText(f.accountsPhone);
        m_transport->setText(f.transportPhone);
        m_inquiries->setText(f.inquiriesPhone);
        SeftaMessageBar::show(this, savedText);
    } else {
        SeftaMessageBar::show(this, saveFailedPrefix + failure);
    }
    // Reached after success and failure alike. A failed save leaves the fields as they are, so the
    // user can try again at once.
    setSaving(false);
}

#include "moc_manager_school_contact_page.cpp"
