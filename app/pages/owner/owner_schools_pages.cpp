/*
 * Two pages: a searchable list of schools, and the students of one school with their fees, locks,
 * contacts and payment reminders. Opening a school goes through the route registry with its id and
 * name. The students page listens to a stream of records and redraws its whole list on new rows or
 * a changed search. The buttons start coroutines that work on a copy of the record as it was drawn
 * and reach the outside through replaceable hooks. A coroutine can outlast its page, so it looks
 * at a guarded pointer after waiting and before using the page again.
 */
#include "pages/owner/owner_schools_pages.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"
#include "style/sefta_theme.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/staff_attendance/staff_date_picker.h"
#include "widgets/common/student_page_parts.h"
#include "platform/sefta_url_opener.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_register_service.h"
#include "services/tuition/payment_reminder_service.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_routes.h"
#include "shell/sefta_shell_settings.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by both pages. The width cap works out at 728, which is 760 less 32.
QLineEdit *searchField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("search"));
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(true);
    field->setMinimumHeight(42);
    // As wide as the centred content below it.
    field->setMaximumWidth(760 - 32);
    return field;
}

// Unfilled buttons keep the application's usual look with a blue icon. Filled ones get a white
// icon and their own green sheet, with a separate ground for the disabled state, as the WhatsApp
// button is disabled when there is no phone.
QPushButton *actionButton(const QString &text, SeftaIcon icon, const QString &objectName, QWidget *parent, bool filled = false)
{
    auto *b = new QPushButton(SeftaIcons::icon(icon, filled ? QColor::fromRgba(SeftaTone::white) : QColor::fromRgba(SeftaTone::blue42)), text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    if (filled)
        SeftaLook::set(b, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTone::green59).ink(SeftaTone::white).noBorder()
                .radius(SeftaRadius::chip).padding(6, 14).weight(600))
            .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTone::green82)));
    return b;
}

// The record's id as text, not trimmed here; openSchool() trims it itself before using it.
QString idOf(const QJsonObject &row)
{
    return json::text(row.value(QLatin1String("_documentId")));
}

// Strict on purpose of type: only a JSON true counts. A missing key, the text "true" or the number
// 1 all read as false.
bool isTrue(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)) == QJsonValue(true);
}

} // namespace

// --- the schools ------------------------------------------------------------------------------------------------

InvestorSchoolsPage::InvestorSchoolsPage(QList<QJsonObject> schools, QWidget *parent) : QWidget(parent), m_schools(std::move(schools))
{
    setObjectName(QStringLiteral("InvestorSchoolsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_search = searchField(QStringLiteral("بحث عن مدرسة"), this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 0);
    // The stretches of 1, 100 and 1 give the field nearly the whole row until it reaches its
    // maximum width. Beyond that the two outer stretches share the rest evenly, which centres the
    // field.
    searchRow->addStretch(1);
    searchRow->addWidget(m_search, 100);
    searchRow->addStretch(1);
    frame.column->addLayout(searchRow);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The schools arrive with the constructor, so the list is drawn at once and needs no loading
    // state.
    refresh();
}

void InvestorSchoolsPage::refresh()
{
    // The filtered list is kept as a member because the cards refer to it by index. It is replaced
    // here together with the cards, so index i on a card means m_shown.at(i) until the next
    // refresh.
    m_shown = OwnerStudents::searchSchools(m_schools, m_search->text());
    seftaClearLayout(m_column);
    if (m_shown.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::SchoolOff);
        return;
    }
    QWidget *host = m_column->parentWidget();
    for (int i = 0; i < m_shown.size(); ++i) {
        auto *box = new QWidget(host);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new SeftaIconBadge(SeftaIcon::School, QColor::fromRgba(SeftaTone::violet36), 40, box));
        auto *texts = new QVBoxLayout;
        const QString name = json::text(m_shown.at(i).value(QLatin1String("name")));
        QLabel *title = seftaTextLabel(name.isEmpty() ? QStringLiteral("مدرسة") : name, box, SeftaTextSize::field, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
        title->setObjectName(QStringLiteral("schoolName"));
        texts->addWidget(title);
        texts->addWidget(seftaTextLabel(QStringLiteral("عرض الصفوف والطلاب والأقساط"), box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35))));
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(box);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(SeftaTone::slate67)));
        row->addWidget(chevron);
        // The card captures its position and not the record, so openSchool() looks the school up
        // in m_shown at the time of the press.
        QWidget *card = StudentPageParts::card(box, [this, i] { openSchool(i); });
        card->setObjectName(QStringLiteral("school"));
        m_column->addWidget(card);
    }
    m_state->showContent();
}

void InvestorSchoolsPage::openSchool(int index)
{
    // An index outside the present list is ignored, as m_shown changes with the search.
    if (index < 0 || index >= m_shown.size())
        return;
    const QJsonObject &s = m_shown.at(index);
    SeftaOwnerSchoolStudentsArgs args;
    // A school without a usable id opens nothing, since the next page selects its students by this
    // id.
    args.schoolId = idOf(s).trimmed();
    if (args.schoolId.isEmpty())
        return;
    const QString name = json::text(s.value(QLatin1String("name")));
    args.schoolName = name.isEmpty() ? QStringLiteral("مدرسة") : name;
    // Opened from here the students page has its editing, locking and reminder buttons.
    args.readOnly = false;
    SeftaRoutes::open(this, SeftaOwnerRoutes::schoolStudents, args);
}

// --- one school's students --------------------------------------------------------------------------------------

InvestorSchoolStudentsPage::InvestorSchoolStudentsPage(QString schoolId, QString schoolName, bool readOnly, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_schoolId(schoolId.trimmed()), m_schoolName(std::move(schoolName)), m_readOnly(readOnly), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("InvestorSchoolStudentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    // A hook the caller left unset gets its default, here and in the blocks below, so a caller can
    // replace a single one and keep the others. This must be done before the stream is opened
    // further down, which already uses the students hook.
    if (!m_hooks.students)
        m_hooks.students = [](QString id) {
            // The server answers only the students of the caller's schools; the page asks for this school's.
            SeftaStreamFilters filters;
            filters.equals = QJsonObject{{QStringLiteral("schoolId"), id}};
            return SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters);
        };
    if (!m_hooks.pickDueDate)
        m_hooks.pickDueDate = [](QWidget *page) -> QCoro::Task<std::optional<QDate>> {
            // The picker starts seven days ahead, 604800 being 7 x 24 x 3600 seconds: opened on 10
            // March it proposes 17 March.
            const QDate initial = QDateTime::currentDateTime().addSecs(604800).date();
            const QString help = QStringLiteral("حدد آخر موعد للتسديد");
            std::optional<QDate> picked = co_await StaffDatePicker::pickDay(page, initial, help);
            // Read after the picker has closed, so a dialog left open past midnight is checked
            // against the new day.
            const QDate today = QDate::currentDate();
            // The latest date is 1 January two years on: throughout 2025 that is 1 January 2027,
            // and the day itself is still accepted.
            const QDate last(today.year() + 2, 1, 1);
            if (picked && (*picked < today || *picked > last)) {
                StudentPageParts::message(page, QStringLiteral("اختر موعداً بين اليوم و") + last.toString(QStringLiteral("yyyy/MM/dd")));
                // A date out of range is explained to the user and then returned as no date, which
                // both reminder flows treat like a cancelled picker.
                co_return std::nullopt;
            }
            co_return picked;
        };
    if (!m_hooks.confirmBatch)
        m_hooks.confirmBatch = [](QWidget *page, QString message) -> QCoro::Task<bool> {
            SeftaConfirmDialogSpec spec;
            spec.title = QStringLiteral("إرسال تذكير تسديد");
            spec.message = message;
            spec.cancelText = QStringLiteral("إلغاء");
            spec.confirmText = QStringLiteral("إرسال");
            spec.confirmIcon = SeftaIcon::NotificationAdd;
            const bool yes = co_await SeftaConfirmDialog::ask(page, spec);
            co_return yes;
        };
    if (!m_hooks.send)
        m_hooks.send = [](QDate due, QString id, QString name, QJsonObject student, QString studentId) {
            return SeftaPaymentReminderService::send(due, std::move(id), std::move(name), std::move(student), std::move(studentId));
        };
    if (!m_hooks.write)
        m_hooks.write = [](QString studentId, QJsonObject fields) {
            return SeftaDocumentStore::set(QStringLiteral("students"), std::move(studentId), std::move(fields), true);
        };
    // Contact edits pass the record as it was read along with the new fields, unlike the write
    // hook, which gets just an id and fields. saveContact() relies on this hook to report a record
    // that has changed meanwhile.
    if (!m_hooks.saveFields)
        m_hooks.saveFields = [](QJsonObject read, QJsonObject fields) {
            return StudentRegisterService::saveReadFields(std::move(read), std::move(fields));
        };
    if (!m_hooks.readAgain)
        m_hooks.readAgain = [](QString studentId) { return StudentRegisterService::studentAgain(std::move(studentId)); };
    if (!m_hooks.askText)
        m_hooks.askText = [](QWidget *page, QString title, QString label, QString hint, QString current) {
            SeftaTextPromptSpec spec;
            spec.title = std::move(title);
            spec.label = std::move(label);
            spec.placeholder = std::move(hint);
            spec.initialText = std::move(current);
            spec.requiredMessage.clear();
            return SeftaTextPrompt::ask(page, spec);
        };
    if (!m_hooks.openUrl)
        m_hooks.openUrl = [](QUrl url) { return SeftaUrlOpener::instance().open(url); };

    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_schoolName);
    m_search = searchField(QStringLiteral("بحث عن طالب"), this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 0);
    searchRow->addStretch(1);
    searchRow->addWidget(m_search, 100);
    searchRow->addStretch(1);
    frame.column->addLayout(searchRow);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // The search text is normalised once per change and kept, so a redraw caused by new rows
    // applies the same search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchForm = SeftaTuitionUtils::normalize(text);
        // Before the first rows arrive a rebuild would find no students and put the empty state in
        // place of the loading one. The text is remembered all the same and takes effect with the
        // first rows.
        if (m_loaded)
            rebuild();
    });
    m_state->showLoading();
    // Opened last, because both callbacks use the state view and the first also fills the column.
    // Every delivery replaces m_rows as a whole and redraws the list, so changes to the students
    // show up without the actions updating any card.
    m_subscription = m_hooks.students(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_rows = rows;
            m_loaded = true;
            rebuild();
        },
        [this](const std::exception_ptr &error) { m_state->showError(errorPrefix + seftaErrorMessage(error)); });
}

// Keeps the text as the last message as well as showing it.
void InvestorSchoolStudentsPage::say(const QString &text)
{
    m_lastMessage = text;
    StudentPageParts::message(this, text);
}

// The flag blocks a second batch, and the buttons follow it so that the user sees this. Callers
// change the flag through here to keep the two in step.
void InvestorSchoolStudentsPage::setBatchRunning(bool running)
{
    m_batchRunning = running;
    for (QAbstractButton *b : std::as_const(m_batchButtons))
        if (b)
            b->setEnabled(!running);
}

QStringList InvestorSchoolStudentsPage::shownTexts() const
{
    return seftaShownTexts(m_column->parentWidget());
}

// Redraws everything from m_rows and the current search; nothing on the old cards is reused.
// Called for new rows and for a changed search, which may both happen while a batch is running.
void InvestorSchoolStudentsPage::rebuild()
{
    m_listing = OwnerStudents::listing(m_rows, m_schoolId, m_schoolName, m_searchForm);
    seftaClearLayout(m_column);
    // The list refers to buttons of the column just cleared, so it is emptied before the new ones
    // are added.
    m_batchButtons.clear();
    if (m_listing.grades.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::People);
        return;
    }
    QWidget *host = m_column->parentWidget();
    if (!m_readOnly) {
        QPushButton *all = actionButton(QStringLiteral("إرسال تذكير تسديد للمدرسة"), SeftaIcon::Megaphone, QStringLiteral("remindSchool"), host);
        // The handler holds its own copy of the students, because m_listing is replaced at the
        // next rebuild. A batch therefore works on the list as it stood when the button was made.
        const QList<QJsonObject> everyone = m_listing.all;
        connect(all, &QPushButton::clicked, this, [this, everyone] { sendReminderBatch(QStringLiteral("المدرسة كاملة"), everyone); });
        m_batchButtons << all;
        m_column->addWidget(all);
    }
    // The first grade is drawn open and the others closed. The number on a card counts the
    // students shown in it.
    for (int g = 0; g < m_listing.grades.size(); ++g) {
        const OwnerStudents::Grade &grade = m_listing.grades.at(g);
        auto *card = new SeftaExpandableCard(SeftaIcon::Checklist, grade.name, QString::number(grade.shown.size()) + QStringLiteral(" طالب"),
                                             g == 0, host);
        card->setObjectName(QStringLiteral("grade"));
        if (!m_readOnly) {
            auto *bell = new QToolButton(card);
            bell->setObjectName(QStringLiteral("remindGrade"));
            bell->setIcon(SeftaIcons::icon(SeftaIcon::NotificationAdd, QColor::fromRgba(SeftaTone::orange57)));
            bell->setToolTip(QStringLiteral("إرسال تذكير تسديد لهذا الصف"));
            bell->setAccessibleName(bell->toolTip());
            // The reminder goes to the grade's full list and falls back to the shown students when
            // that list is empty, so it can reach more students than the card displays.
            const QList<QJsonObject> members = grade.all.isEmpty() ? grade.shown : grade.all;
            const QString label = QStringLiteral("صف ") + grade.name;
            connect(bell, &QToolButton::clicked, this, [this, label, members] { sendReminderBatch(label, members); });
            m_batchButtons << bell;
            card->rows()->addWidget(bell, 0, Qt::AlignLeading);
        }
        for (const QJsonObject &s : grade.shown)
            card->rows()->addWidget(studentCard(s, card));
        m_column->addWidget(card);
    }
    // The buttons are new and start enabled. If rows arrive in the middle of a batch, this
    // disables them again until it ends.
    setBatchRunning(m_batchRunning);
    m_state->showContent();
}

// Builds one student's card. The handlers capture the record by value, so an action works with the
// data the card was drawn from, even if the card is replaced while a dialog is open. In read-only
// mode the lock, contact, reminder and chat buttons are not created, and a payment history button
// stands in their place.
QWidget *InvestorSchoolStudentsPage::studentCard(const QJsonObject &student, QWidget *host)
{
    auto *box = new QWidget(host);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString name = OwnerStudents::studentName(student);
    const double net = SeftaTuitionUtils::netFee(student);
    const double remaining = SeftaTuitionUtils::remaining(student);
    const double discount = SeftaTuitionUtils::discountAmount(student);
    // Complete needs a fee above zero and nothing left to pay. Net 500 with 0 remaining is
    // complete, and so is an overpaid fee with a negative remainder; net 0 with 0 remaining is
    // not, and gets the waiting text.
    const bool complete = net > 0 && !(remaining > 0);
    const auto money = [](double v) { return SeftaTuitionUtils::money(v); };

    auto *header = new QHBoxLayout;
    QLabel *title = seftaTextLabel(name.isEmpty() ? QStringLiteral("طالب") : name, box, SeftaTextSize::field, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
    title->setObjectName(QStringLiteral("studentName"));
    header->addWidget(title, 1);
    // The lock buttons take a row of their own so that the card fits a narrow window.
    auto *locks = new QHBoxLayout;
    if (!m_readOnly) {
        // The two locks are separate flags on the record. The button texts name the action a press
        // will take, while the icon shows the present state.
        const bool accountLocked = isTrue(student, "ostrelStudentAccountLocked");
        const bool marksLocked = isTrue(student, "gradesLocked");
        auto *marks = new QToolButton(box);
        marks->setObjectName(QStringLiteral("marksLock"));
        marks->setText(marksLocked ? QStringLiteral("فتح الدرجات") : QStringLiteral("قفل الدرجات فقط"));
        marks->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        marks->setIcon(SeftaIcons::icon(marksLocked ? SeftaIcon::Lock : SeftaIcon::LockOpen,
                                        marksLocked ? QColor::fromRgba(SeftaTone::orange57) : QColor::fromRgba(SeftaTone::green59)));
        marks->setToolTip(marksLocked ? QStringLiteral("الدرجات مقفولة حالياً، اضغط لفتحها") : QStringLiteral("يخفي الدرجات فقط ويبقى الحساب مفتوحاً"));
        connect(marks, &QToolButton::clicked, this, [this, student] { toggleGradesLock(student); });
        locks->addWidget(marks);
        auto *account = new QToolButton(box);
        account->setObjectName(QStringLiteral("accountLock"));
        account->setText(accountLocked ? QStringLiteral("فتح الحساب") : QStringLiteral("قفل الحساب بالكامل"));
        account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        account->setIcon(SeftaIcons::icon(accountLocked ? SeftaIcon::Lock : SeftaIcon::Person,
                                          accountLocked ? QColor::fromRgba(SeftaTone::red48) : QColor::fromRgba(SeftaTone::blue42)));
        account->setToolTip(accountLocked ? QStringLiteral("الحساب مقيد حالياً، اضغط لفتح المنصة")
                                          : QStringLiteral("يمنع الطالب من دخول المنصة حتى تفتح الحسابات القفل"));
        connect(account, &QToolButton::clicked, this, [this, student] { toggleAccountLock(student); });
        locks->addWidget(account);
        locks->addStretch(1);
    }
    QLabel *chip = seftaTextLabel(complete ? QStringLiteral("القسط مكتمل") : QStringLiteral("بانتظار التسديد"), box, SeftaTextSize::small, QFont::DemiBold,
                                  complete ? SeftaTheme::css(QColor::fromRgba(SeftaTone::green59)) : SeftaTheme::css(QColor::fromRgba(SeftaTone::orange57)));
    chip->setObjectName(QStringLiteral("status"));
    chip->setWordWrap(false);
    header->addWidget(chip);
    column->addLayout(header);
    // Added in read-only mode too, where it holds no buttons.
    column->addLayout(locks);

    const QString phone = OwnerStudents::phone(student);
    auto *phoneRow = new QHBoxLayout;
    phoneRow->addWidget(phone.isEmpty() ? seftaTextLabel(QStringLiteral("رقم ولي الأمر غير مسجل"), box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::red48)))
                                        : seftaTextLabel(QStringLiteral("رقم ولي الأمر: ") + phone, box, SeftaTextSize::body),
                        1);
    const QString address = OwnerStudents::address(student);
    auto *addressRow = new QHBoxLayout;
    QLabel *addressLabel = address.isEmpty()
                               ? seftaTextLabel(QStringLiteral("عنوان الطالب غير مسجل"), box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::orange57)))
                               : seftaTextLabel(QStringLiteral("العنوان: ") + address, box, SeftaTextSize::body);
    // Caps a long address at two lines of text plus 4 pixels: a line spacing of 18 gives 40.
    addressLabel->setMaximumHeight(addressLabel->fontMetrics().lineSpacing() * 2 + 4);
    addressRow->addWidget(addressLabel, 1);
    if (!m_readOnly) {
        auto *editPhone = new QPushButton(phone.isEmpty() ? QStringLiteral("إضافة رقم") : QStringLiteral("تعديل"), box);
        editPhone->setObjectName(QStringLiteral("editPhone"));
        editPhone->setFlat(true);
        editPhone->setProperty("seftaVariant", QStringLiteral("text"));
        connect(editPhone, &QPushButton::clicked, this, [this, student] { editGuardianPhone(student); });
        phoneRow->addWidget(editPhone);
        auto *editAddr = new QPushButton(address.isEmpty() ? QStringLiteral("إضافة عنوان") : QStringLiteral("تعديل"), box);
        editAddr->setObjectName(QStringLiteral("editAddress"));
        editAddr->setFlat(true);
        editAddr->setProperty("seftaVariant", QStringLiteral("text"));
        connect(editAddr, &QPushButton::clicked, this, [this, student] { editAddress(student); });
        addressRow->addWidget(editAddr);
    }
    column->addLayout(phoneRow);
    column->addLayout(addressRow);

    // The fee before the discount and the discount itself appear just when there is one; otherwise
    // the net fee stands alone under a plain label.
    if (discount > 0) {
        column->addWidget(seftaTextLabel(QStringLiteral("القسط قبل الخصم: ") + money(SeftaTuitionUtils::grossFee(student)), box, SeftaTextSize::body, QFont::Normal,
                                         SeftaTheme::css(QColor::fromRgba(SeftaTone::red48))));
        column->addWidget(seftaTextLabel(QStringLiteral("القسط بعد الخصم: ") + money(net), box, SeftaTextSize::body, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::green59))));
        column->addWidget(seftaTextLabel(QStringLiteral("الخصم: ") + money(discount), box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::purple35))));
    } else {
        column->addWidget(seftaTextLabel(QStringLiteral("القسط: ") + money(net), box, SeftaTextSize::body));
    }
    column->addWidget(seftaTextLabel(QStringLiteral("المسدّد: ") + money(SeftaTuitionUtils::paid(student)), box, SeftaTextSize::body, QFont::Normal,
                                     SeftaTheme::css(QColor::fromRgba(SeftaTone::green59))));
    column->addWidget(seftaTextLabel(QStringLiteral("المتبقي: ") + money(remaining), box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::red48))));

    const QString studentId = idOf(student);
    if (m_readOnly) {
        QPushButton *history = actionButton(QStringLiteral("تفاصيل الدفعات السابقة"), SeftaIcon::Payments, QStringLiteral("history"), box);
        // The history route needs the student's id and name, so the handler keeps these two and
        // not the whole record. The school id is read from the page when pressed.
        connect(history, &QPushButton::clicked, this, [this, studentId, name] {
            SeftaTuitionStudentArgs args;
            args.studentId = studentId;
            args.studentName = name;
            args.schoolId = m_schoolId;
            args.readOnly = true;
            SeftaRoutes::open(this, SeftaTuitionRoutes::paymentHistory, args);
        });
        column->addWidget(history);
    } else {
        // The button is left out for a student who owes nothing, by the same test that
        // sendStudentReminder() makes again before it asks for a date.
        if (SeftaPaymentReminderService::needsPayment(student)) {
            QPushButton *remind = actionButton(QStringLiteral("إرسال تذكير بالتسديد"), SeftaIcon::NotificationAdd, QStringLiteral("remindStudent"), box);
            connect(remind, &QPushButton::clicked, this, [this, student] { sendStudentReminder(student); });
            column->addWidget(remind);
        }
        QPushButton *chat = actionButton(QStringLiteral("تواصل عبر واتساب"), SeftaIcon::Chat, QStringLiteral("whatsApp"), box, true);
        // Without a phone the button stays visible but disabled, so the card shows that the
        // contact is missing.
        chat->setEnabled(!phone.isEmpty());
        connect(chat, &QPushButton::clicked, this, [this, student] { openWhatsApp(student); });
        column->addWidget(chat);
    }
    QWidget *card = StudentPageParts::card(box);
    card->setObjectName(QStringLiteral("student"));
    return card;
}

// --- actions ------------------------------------------------------------------------------------------------------

QCoro::Task<> InvestorSchoolStudentsPage::sendStudentReminder(QJsonObject student)
{
    // The date picker and the send both suspend, and the page may be closed in either. Past the
    // first co_await the page is reached through self.
    QPointer<InvestorSchoolStudentsPage> self(this);
    if (!SeftaPaymentReminderService::needsPayment(student)) {
        say(QStringLiteral("هذا الطالب لا توجد عليه دفعة مستحقة"));
        co_return;
    }
    const std::optional<QDate> due = co_await m_hooks.pickDueDate(this);
    // No date means that the picker was cancelled or the date was refused; the second case has
    // already been explained, so nothing is said here.
    if (!due || !self)
        co_return;
    const QString studentId = idOf(student);
    bool sent = false;
    try {
        sent = co_await self->m_hooks.send(*due, self->m_schoolId, self->m_schoolName, student, studentId);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            self->say(QStringLiteral("تعذر إرسال التذكير: ") + message);
        co_return;
    }
    // False without an exception is not a failure: the message then says the fee is already
    // complete.
    if (self)
        self->say(sent ? QStringLiteral("تم إرسال تذكير التسديد للطالب") : QStringLiteral("لم يتم الإرسال لأن القسط مكتمل"));
}

// Sends a reminder to those in the list who owe a payment, after one date and one confirmation for
// all of them. The order is: filter, lock the buttons, pick the date, confirm, send one by one,
// report.
QCoro::Task<> InvestorSchoolStudentsPage::sendReminderBatch(QString label, QList<QJsonObject> students)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    if (m_batchRunning)
        co_return;  // one batch at a time: a second press would send every reminder twice
    // Filtered before any dialog opens, so the confirmation can name the real number: of 30
    // students of whom 12 owe, it says 12. If nobody owes, the user is told and the buttons are
    // never locked.
    QList<QJsonObject> due;
    for (const QJsonObject &s : students)
        if (SeftaPaymentReminderService::needsPayment(s))
            due << s;
    if (due.isEmpty()) {
        say(QStringLiteral("لا يوجد طلاب مستحقون للتسديد ضمن ") + label);
        co_return;
    }
    // Set before the first wait, so a second batch cannot start while the dialogs are open. From
    // here on, each way out that still has a page must clear it again, or the reminder buttons
    // would stay disabled.
    setBatchRunning(true);
    const std::optional<QDate> date = co_await m_hooks.pickDueDate(this);
    if (!self)
        co_return;
    if (!date) {
        self->setBatchRunning(false);
        co_return;
    }
    const QString message = QStringLiteral("سيتم إرسال الإشعار إلى ") + QString::number(due.size()) + QStringLiteral(" طالب ضمن ") + label
                          + QStringLiteral(".\nالطلاب المكتمل قسطهم مستثنون تلقائياً.");
    // The page pointer was checked just above, and nothing has suspended since, so it can be
    // handed to the dialog as its parent.
    const bool yes = co_await self->m_hooks.confirmBatch(self, message);
    if (!self)
        co_return;
    if (!yes) {
        self->setBatchRunning(false);
        co_return;
    }
    // The id, the name and the send function are copied because the loop does not depend on the
    // page. If it is closed halfway, the confirmed reminders still go out, and just the report is
    // dropped.
    const QString schoolId = self->m_schoolId;
    const QString schoolName = self->m_schoolName;
    const auto send = self->m_hooks.send;
    int count = 0;
    int failed = 0;
    // One at a time, each awaited before the next. An exception counts as a failure for that
    // student and the loop carries on with the others.
    for (const QJsonObject &s : due) {
        const QString studentId = idOf(s);
        // Starts false for each student, so a send that throws is not counted as sent. With 12
        // due, 9 sent, 2 thrown and 1 answered false, the report says 9 sent and 2 failed; the one
        // answered false appears in neither number.
        bool sent = false;
        try {
            sent = co_await send(*date, schoolId, schoolName, s, studentId);
        } catch (...) {
            ++failed;
        }
        if (sent)
            ++count;
    }
    if (!self)
        co_return;
    self->setBatchRunning(false);
    QString text = QStringLiteral("تم إرسال ") + QString::number(count) + QStringLiteral(" إشعار تسديد");
    // The part about failures is added only when there were some.
    if (failed > 0)
        text += QStringLiteral("، وتعذر الإرسال إلى ") + QString::number(failed) + QStringLiteral(" طالب");
    self->say(text);
}

QCoro::Task<> InvestorSchoolStudentsPage::toggleGradesLock(QJsonObject student)
{
    // Not a coroutine itself: it hands back the task of toggleLock(), which owns its arguments by
    // value and so keeps them while it waits.
    return toggleLock(std::move(student), QStringLiteral("gradesLocked"), QStringLiteral("تعذر تحديث قفل الدرجات: "),
                      QStringLiteral("تم فتح الدرجات للطالب"), QStringLiteral("تم قفل الدرجات فقط"));
}

QCoro::Task<> InvestorSchoolStudentsPage::toggleAccountLock(QJsonObject student)
{
    return toggleLock(std::move(student), QStringLiteral("ostrelStudentAccountLocked"),
                      QStringLiteral("تعذر تحديث قفل الحساب: "), QStringLiteral("تم فتح حساب الطالب"),
                      QStringLiteral("تم قفل حساب الطالب بالكامل"));
}

// Flips one lock flag of the student's record and says what happened.
QCoro::Task<> InvestorSchoolStudentsPage::toggleLock(QJsonObject student, QString key, QString failurePrefix,
                                                     QString openedText, QString lockedText)
{
    // The new value is the opposite of what the card showed, not of what is stored at this moment.
    // A missing flag counts as open, so the first press writes true.
    const bool locked = student.value(key) == QJsonValue(true);
    const QJsonObject fields{{key, !locked}};
    // The message follows the old state: a record that was locked has now been opened. Nothing
    // after this wait touches the page, so no guard is needed here.
    co_await writeStudent(idOf(student), fields, failurePrefix, locked ? openedText : lockedText);
}

// Writes the fields and reports either the failure with its prefix or the finished text. The card
// is left as it is; it changes when the stream delivers the record again.
QCoro::Task<> InvestorSchoolStudentsPage::writeStudent(QString studentId, QJsonObject fields, QString failurePrefix, QString done)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    try {
        co_await m_hooks.write(studentId, fields);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            self->say(failurePrefix + message);
        co_return;
    }
    if (self)
        self->say(done);
}

// Asks for one text and returns it trimmed. No value means cancelled or page closed, while an
// empty text is a real answer, which editAddress() takes as a wish to delete.
QCoro::Task<std::optional<QString>> InvestorSchoolStudentsPage::askField(QString current, QString addTitle, QString editTitle,
                                                                         QString label, QString hint)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    // An empty current text gets the title for adding, otherwise the one for editing.
    const QString title = current.isEmpty() ? addTitle : editTitle;
    const std::optional<QString> typed = co_await m_hooks.askText(this, title, label, hint, current);
    if (!typed || !self)
        co_return std::nullopt;
    co_return typed->trimmed();
}

// Supplies the phone's texts and rules to contactFlow(), which does the asking and saving. A
// number that phoneAccepted() refuses yields no fields, and that ends the flow without a write.
QCoro::Task<> InvestorSchoolStudentsPage::editGuardianPhone(QJsonObject student)
{
    ContactPrompt prompt{OwnerStudents::phone(student), QStringLiteral("إضافة رقم ولي الأمر"), QStringLiteral("تعديل رقم ولي الأمر"),
                         QStringLiteral("رقم هاتف ولي الأمر"), QStringLiteral("07XXXXXXXXX"), QStringLiteral("تعذر حفظ الرقم: ")};
    co_await contactFlow(std::move(student), std::move(prompt), [](const QString &phone, const QJsonObject &) -> std::optional<QJsonObject> {
        if (!OwnerStudents::phoneAccepted(phone))
            return std::nullopt;
        return QJsonObject{{QStringLiteral("guardianPhone"), phone}};
    }, [](const QString &) { return QStringLiteral("تم حفظ رقم ولي الأمر"); });
}

// Same flow as the phone, but any text is accepted, including an empty one. The record is needed
// as well as the text, to see which older keys it carries.
QCoro::Task<> InvestorSchoolStudentsPage::editAddress(QJsonObject student)
{
    ContactPrompt prompt{OwnerStudents::address(student), QStringLiteral("إضافة عنوان الطالب"), QStringLiteral("تعديل عنوان الطالب"),
                         QStringLiteral("العنوان"), QStringLiteral("مثال: البصرة - الجزائر - قرب ..."), QStringLiteral("تعذر حفظ العنوان: ")};
    co_await contactFlow(std::move(student), std::move(prompt), [](const QString &text, const QJsonObject &read) -> std::optional<QJsonObject> {
        QJsonObject fields{{QStringLiteral("address"), text}};
        // Only keys the record already has are cleared, so no new empty ones are added. With
        // address "A" and homeAddress "B", an emptied prompt writes both as empty and leaves the
        // other two keys out. Without this the old "B" would come back on the card.
        if (text.isEmpty()) {
            // The card falls back to the older address keys, so a deleted address clears them too.
            for (const char *key : {"studentAddress", "homeAddress", "residentialAddress"})
                if (read.contains(QLatin1String(key)))
                    fields.insert(QLatin1String(key), QString());
        }
        return fields;
    }, [](const QString &text) { return text.isEmpty() ? QStringLiteral("تم حذف عنوان الطالب") : QStringLiteral("تم حفظ عنوان الطالب"); });
}

// Asks, checks and saves, and repeats as long as the save finds the record changed by someone
// else. It ends on a cancel, a refused text, a successful save, any other failure or a closed
// page. The two functions are taken by value, so they stay in the coroutine's frame for all
// rounds.
QCoro::Task<> InvestorSchoolStudentsPage::contactFlow(
    QJsonObject student, ContactPrompt prompt,
    std::function<std::optional<QJsonObject>(const QString &typed, const QJsonObject &read)> fieldsOf,
    std::function<QString(const QString &typed)> doneText)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    QString shown = prompt.shown;
    QString label = prompt.label;
    for (;;) {
        const std::optional<QString> typed = co_await askField(shown, prompt.addTitle, prompt.editTitle, label, prompt.hint);
        if (!typed || !self)
            co_return;
        const std::optional<QJsonObject> fields = fieldsOf(*typed, student);
        // Of the two callers only the phone can refuse a text, which is why this message speaks of
        // a phone number.
        if (!fields) {
            self->say(QStringLiteral("اكتب رقم هاتف صحيحاً"));
            co_return;
        }
        // The student is passed by reference and lives in this coroutine's frame, which waits here
        // for the call to finish. After a stale save it holds the record just read, and the next
        // round saves against that one.
        const std::optional<QString> stale = co_await self->saveContact(student, *fields, prompt.failurePrefix, doneText(*typed));
        if (!stale || !self)
            co_return;
        // The reason goes on a line above the original label. It is built from prompt.label and
        // not from the last label, so repeated rounds do not pile up messages.
        label = *stale + QLatin1Char('\n') + prompt.label;
        // The next prompt starts with what the user typed, not with the value now stored, so the
        // typing is not lost.
        shown = *typed;
    }
}

// One attempt to save. A returned text means that the record had changed, has been read again into
// student and should be asked about once more. No value means that the flow is over, whether
// saved, failed or closed, and that any message has been given.
QCoro::Task<std::optional<QString>> InvestorSchoolStudentsPage::saveContact(QJsonObject &student, QJsonObject fields,
                                                                           QString failurePrefix, QString done)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    // The exception is carried out of the handler because C++ does not allow a co_await inside a
    // catch block, and the stale case has to read the record again.
    std::exception_ptr error;
    try {
        co_await m_hooks.saveFields(student, fields);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (!error) {
        self->say(done);
        co_return std::nullopt;
    }
    const QString message = seftaErrorMessage(error);
    // Any failure other than a stale write ends the flow; asking again is kept for the case where
    // a fresh record can help.
    if (!seftaStaleWrite(error)) {
        self->say(failurePrefix + message);
        co_return std::nullopt;
    }
    // Someone changed the student since the card was read: say so, read it again and ask once more with the typing.
    self->say(message);
    try {
        // Replaces the caller's record, including the values the older address keys are judged by.
        // If this read fails the old record stays and the flow ends, as another save would be made
        // against outdated data.
        student = co_await m_hooks.readAgain(idOf(student));
    } catch (...) {
        if (self)
            self->say(failurePrefix + seftaErrorMessage(std::current_exception()));
        co_return std::nullopt;
    }
    co_return message;
}

// Opens a chat with the guardian's number and a prepared message. The link is built from the base
// address in the shell settings, the number and the text.
QCoro::Task<> InvestorSchoolStudentsPage::openWhatsApp(QJsonObject student)
{
    QPointer<InvestorSchoolStudentsPage> self(this);
    // The button checks that there is a phone, but the number derived from it can still be empty;
    // then nothing is opened.
    const QString number = OwnerStudents::whatsAppNumber(OwnerStudents::phone(student));
    if (number.isEmpty())
        co_return;
    const QUrl url = OwnerStudents::whatsAppLink(SeftaShellSettings::current().whatsappUrl, number,
                                                 OwnerStudents::whatsAppMessage(student, m_schoolName));
    bool opened = false;
    // An exception and a plain false mean the same to the user, so both lead to the one message
    // below. The message needs the page, so it is skipped when the page has been closed meanwhile.
    try {
        opened = co_await m_hooks.openUrl(url);
    } catch (...) {
        opened = false;
    }
    if (!opened && self)
        self->say(QStringLiteral("تعذر فتح واتساب على هذا الجهاز"));
}

#include "moc_owner_schools_pages.cpp"
