/*
 * Edits the tuition settings of a school with two widgets: a card for the file opening fee and the
 * fixed payment amounts, and a page for the accountant, the due dates, the fee of each grade and
 * the print orientations. Choosing a school on the page starts a numbered load; the latest one
 * fills the members, and rebuildForm makes a new form from them, with a new card in it. The card
 * reads and saves its own values, apart from the page's save button. Edits to amounts and dates
 * stay in memory until the matching save. The coroutines hold a QPointer to their widget, which
 * may be gone when a wait ends.
 */
#include "pages/tuition/payment_schedule_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/grade_data_service.h"
#include "services/students/academic_grade_order.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_stale_notice.h"

#include "widgets/common/sefta_day_picker.h"
#include <QCalendarWidget>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include "widgets/tuition/tuition_widgets.h"
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel *label(const QString &t, QWidget *parent, int size = SeftaTextSize::text, QFont::Weight weight = QFont::DemiBold)
{
    auto *l = new QLabel(t, parent);
    l->setFont(SeftaTheme::font(size, weight));
    l->setWordWrap(true);
    return l;
}

QLineEdit *field(QWidget *parent, const QString &placeholder = {}, bool number = false)
{
    auto *f = new QLineEdit(parent);
    f->setMinimumHeight(40);
    f->setPlaceholderText(placeholder);
    f->setFont(SeftaTheme::font(SeftaTextSize::field));
    // Digits are typed from left to right although the page around the field runs from right to
    // left.
    if (number)
        f->setLayoutDirection(Qt::LeftToRight);
    return f;
}

QPushButton *button(const QString &t, QWidget *parent, bool filled = false)
{
    auto *b = new QPushButton(t, parent);
    b->setMinimumHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(b, tuitionButtonSheet(filled));
    return b;
}

// A white settings card with a thin border: the one rule of the card named by `selector`.
SeftaSheet settingsCardSheet(const QString &selector)
{
    return SeftaSheet().rule(selector, SeftaBox()
                                           .ground(SeftaTuitionPalette::cardGround)
                                           .border(SeftaTuitionPalette::cardBorder)
                                           .radius(SeftaRadius::large));
}

// Returns the card and, through column, its layout, which the card owns. column is written without
// a check, so the caller has to pass a real pointer.
QWidget *whiteCard(QWidget *parent, QVBoxLayout **column)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(card, settingsCardSheet(QStringLiteral("#settingsCard")));
    *column = new QVBoxLayout(card);
    (*column)->setContentsMargins(16, 14, 16, 14);
    (*column)->setSpacing(10);
    return card;
}

// Writes bare digits without group separators, as text to go on editing in a field: 250000 gives
// "250000".
QString plain(qint64 v)
{
    return QString::number(v);
}

} // namespace

// --- Preferences card ---

SeftaPaymentPreferencesCard::SeftaPaymentPreferencesCard(QString schoolId, QWidget *parent)
    : SeftaPaymentPreferencesCard(std::move(schoolId), {}, {}, parent)
{
}

// An empty loader or saver is replaced by the one of SeftaFileFeeService, so a caller can give one
// and leave the other out. The card starts its first load itself.
SeftaPaymentPreferencesCard::SeftaPaymentPreferencesCard(QString schoolId, Load loader, Save saver, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_load(std::move(loader)), m_save_(std::move(saver))
{
    setObjectName(QStringLiteral("paymentPreferencesCard"));
    if (!m_load)
        m_load = [](QString id) { return SeftaFileFeeService::readPreferences(id); };
    if (!m_save_)
        m_save_ = [](QString id, SeftaPaymentPreferences p, QJsonObject stored) {
            return SeftaFileFeeService::savePreferences(id, p, stored);
        };
    setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(this, settingsCardSheet(QStringLiteral("#paymentPreferencesCard")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(label(QStringLiteral("فتح فايل وقيم الدفع الثابتة"), this, SeftaTextSize::title, QFont::Bold));
    m_stale = new SeftaStaleNotice(this);
    // Reading again replaces what was typed with the stored values; until the reload is asked for,
    // the typed values stay.
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { load(); });
    column->addWidget(m_stale);
    // The order of the pages sets the indexes load and rebuild use: 0 busy bar, 1 error with a
    // retry button, 2 form.
    m_stack = new TuitionSwitch(this);
    column->addWidget(m_stack);
    auto *loading = new QProgressBar;
    // An empty range makes the bar a busy indicator without a percentage.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    m_stack->addWidget(loading);
    auto *error = new QWidget;
    auto *ec = new QVBoxLayout(error);
    m_errorLabel = label({}, error, SeftaTextSize::text, QFont::Normal);
    SeftaLook::ink(m_errorLabel, SeftaTuitionPalette::errorInk);
    ec->addWidget(m_errorLabel);
    QPushButton *retry = button(QStringLiteral("إعادة المحاولة"), error);
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    ec->addWidget(retry, 0, Qt::AlignRight);
    m_stack->addWidget(error);

    auto *form = new QWidget;
    auto *fc = new QVBoxLayout(form);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->addWidget(label(QStringLiteral("قيمة فتح الفايل (د.ع)"), form));
    m_fee = field(form, {}, true);
    m_fee->setObjectName(QStringLiteral("fileOpeningFee"));
    fc->addWidget(m_fee);
    fc->addWidget(label(QStringLiteral("مستقلة عن الأقساط. يمكن اختيار مبلغ يدوي عند التسجيل."), form, SeftaTextSize::body, QFont::Normal));
    m_countLabel = label({}, form, SeftaTextSize::field, QFont::Bold);
    fc->addWidget(m_countLabel);
    fc->addWidget(label(QStringLiteral("تظهر عند تسجيل تسديد، مع خيار مبلغ يدوي. اضغط قيمة لتعديلها."), form, SeftaTextSize::body, QFont::Normal));
    // One column for each 160 pixels, held between 1 and 4: 500 pixels give 3, 100 pixels give 1
    // instead of 0, and 900 pixels give 4 instead of 5.
    m_chips = new TuitionCardGrid([](int w) { return std::max(1, std::min(4, w / 160)); }, form);
    fc->addWidget(m_chips);
    m_valueLabel = label(QStringLiteral("قيمة جديدة (د.ع)"), form);
    fc->addWidget(m_valueLabel);
    m_value = field(form, {}, true);
    m_value->setObjectName(QStringLiteral("newValue"));
    fc->addWidget(m_value);
    // The three buttons stand side by side from 620 pixels of width and one below the other under
    // that.
    auto *row = new TuitionCardGrid([](int w) { return w >= 620 ? 3 : 1; }, form);
    m_apply = button(QStringLiteral("إضافة قيمة"), form);
    m_apply->setObjectName(QStringLiteral("apply"));
    QPushButton *cancel = button(QStringLiteral("إلغاء الإدخال"), form);
    cancel->setObjectName(QStringLiteral("cancelEntry"));
    m_save = button(QStringLiteral("حفظ فتح الفايل وقيم الدفع"), form, true);
    m_save->setObjectName(QStringLiteral("savePreferences"));
    row->addCard(m_apply);
    row->addCard(cancel);
    row->addCard(m_save);
    fc->addWidget(row);
    fc->addWidget(label(QStringLiteral("التغييرات تخص الدفعات الجديدة فقط. المبالغ السابقة تبقى كما هي."), form, SeftaTextSize::body, QFont::Normal));
    m_stack->addWidget(form);
    // rebuild switches these widgets on and off together while the card loads or saves. A new
    // input belongs in this list, or it stays usable during a save.
    m_inputs = {m_fee, m_value, m_apply, cancel, m_save, m_chips};
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> refusal = applyValue())
            SeftaMessageBar::show(this, *refusal);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelEntry(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Has to come last: the coroutine starts running at once and may reach rebuild before it
    // returns, which needs the widgets and m_inputs in place.
    load();
}

// Shows the busy page, reads the preferences and fills the card from them, dropping an edit in
// progress. A failure ends in m_error, which rebuild turns into the error page; the values read
// earlier stay in the members.
QCoro::Task<> SeftaPaymentPreferencesCard::load()
{
    QPointer<SeftaPaymentPreferencesCard> self(this);
    m_loading = true;
    m_error.clear();
    m_stack->setCurrentIndex(0);
    try {
        const SeftaFileFeeService::Read read = co_await m_load(m_schoolId);
        // The card can be deleted during the wait, since the page makes a new form with each load;
        // after that no member may be touched.
        if (!self)
            co_return;
        const SeftaPaymentPreferences &p = read.preferences;
        // Kept as read, because save() hands it back to be compared with what is stored by then.
        m_stored = read.stored;
        // Dismissed only after a successful read, so a failed reload leaves the notice standing.
        m_stale->dismiss();
        m_fee->setText(plain(p.fileOpeningFee));
        m_amounts = p.fixedPaymentAmounts;
        m_editing.reset();
        m_value->clear();
    } catch (...) {
        if (!self)
            co_return;
        m_error = QStringLiteral("تعذر تحميل قيم الدفع: ") + seftaErrorMessage(std::current_exception());
    }
    // Cleared before rebuild, which would otherwise leave the inputs disabled.
    m_loading = false;
    rebuild();
}

// Brings the widgets in line with the members: the page of the stack, what is enabled, the
// captions and the chips. It leaves the texts of the two input fields alone, so a caller that
// changes those does it itself.
void SeftaPaymentPreferencesCard::rebuild()
{
    if (!m_error.isEmpty()) {
        m_errorLabel->setText(m_error);
        m_stack->setCurrentIndex(1);
        return;
    }
    m_stack->setCurrentIndex(2);
    const bool enabled = !m_loading && !m_saving && m_error.isEmpty();
    for (QWidget *w : std::as_const(m_inputs))
        w->setEnabled(enabled);
    m_countLabel->setText(QStringLiteral("قيم الدفع الثابتة (") + QString::number(m_amounts.size()) + QStringLiteral("/30)"));
    m_valueLabel->setText(m_editing ? QStringLiteral("تعديل القيمة (د.ع)") : QStringLiteral("قيمة جديدة (د.ع)"));
    m_apply->setText(m_editing ? QStringLiteral("تثبيت التعديل") : QStringLiteral("إضافة قيمة"));
    // A full list takes no further value, but editing one keeps the count and stays possible. This
    // has to follow the loop above, which enables the button again.
    if (!m_editing && m_amounts.size() >= SeftaPaymentPreferences::maxAmounts)
        m_apply->setEnabled(false);
    m_save->setText(m_saving ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ فتح الفايل وقيم الدفع"));
    // The cast relies on the constructor having put a TuitionCardGrid in m_chips.
    auto *chips = static_cast<TuitionCardGrid *>(m_chips);
    // The chips are made anew each time, because their buttons hold the index of their amount, and
    // an index goes out of date when an amount is removed.
    chips->clear();
    for (int i = 0; i < m_amounts.size(); ++i) {
        auto *chip = new QWidget(m_chips);
        chip->setObjectName(QStringLiteral("amountChip"));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        const bool selected = m_editing && *m_editing == i;
        SeftaLook::set(chip, SeftaSheet().rule(QStringLiteral("#amountChip"),
                                               SeftaBox()
                                                   .ground(selected ? SeftaTuitionPalette::selectedGround : SeftaTuitionPalette::quietGround)
                                                   .border(selected ? SeftaTuitionPalette::accent : SeftaTuitionPalette::controlBorder)
                                                   .radius(SeftaRadius::tile)));
        auto *cr = new QHBoxLayout(chip);
        cr->setContentsMargins(10, 2, 4, 2);
        auto *text = new QToolButton(chip);
        text->setObjectName(QStringLiteral("chipText"));
        text->setText(SeftaTuitionUtils::money(double(m_amounts.at(i))) + QStringLiteral(" د.ع"));
        text->setAutoRaise(true);
        // editAmount rebuilds the chips and with them this very button. Queued, it runs after the
        // click has been handled, when the button may go.
        connect(text, &QToolButton::clicked, this, [this, i] { QMetaObject::invokeMethod(this, [this, i] { editAmount(i); }, Qt::QueuedConnection); });
        cr->addWidget(text);
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("chipRemove"));
        remove->setIcon(SeftaIcons::icon(SeftaIcon::Close, QColor(SeftaTuitionPalette::mutedInk)));
        remove->setToolTip(QStringLiteral("حذف القيمة"));
        remove->setAutoRaise(true);
        // Queued like the edit above, as removeAmount also rebuilds the chips.
        connect(remove, &QToolButton::clicked, this, [this, i] { QMetaObject::invokeMethod(this, [this, i] { removeAmount(i); }, Qt::QueuedConnection); });
        cr->addWidget(remove);
        chip->setEnabled(enabled);
        chip->setMinimumHeight(36);
        chips->addCard(chip);
    }
}

// Puts the typed amount into the list, as a new one or in place of the one being edited. Returns
// the text of the refusal, or nothing when the amount was taken; a refusal changes neither the
// list nor the typed text.
std::optional<QString> SeftaPaymentPreferencesCard::applyValue()
{
    const std::optional<qint64> v = SeftaPaymentPreferences::parseAmount(m_value->text());
    if (!v)
        return QStringLiteral("أدخل مبلغاً صحيحاً أكبر من صفر");
    // The amount being edited is not compared with itself. With 50000 and 100000 in the list and
    // the second being edited, 100000 is taken again unchanged, while 50000 is refused as already
    // there.
    for (int i = 0; i < m_amounts.size(); ++i)
        if (m_amounts.at(i) == *v && (!m_editing || *m_editing != i))
            return QStringLiteral("هذه القيمة موجودة بالفعل");
    // The limit counts for additions alone; an edit does not make the list longer.
    if (!m_editing && m_amounts.size() >= SeftaPaymentPreferences::maxAmounts)
        return QStringLiteral("الحد الأقصى 30 قيمة");
    // An edited amount keeps its place, a new one goes to the end.
    if (m_editing)
        m_amounts[*m_editing] = *v;
    else
        m_amounts << *v;
    m_editing.reset();
    m_value->clear();
    rebuild();
    return std::nullopt;
}

// Copies the amount into the input field and marks its chip. The list keeps the old amount until
// applyValue replaces it, so cancelEntry has nothing to restore there. Text already in the field
// is replaced.
void SeftaPaymentPreferencesCard::editAmount(int index)
{
    // The call was queued, so the list may have changed since the click; an index outside it is
    // ignored.
    if (index < 0 || index >= m_amounts.size())
        return;
    m_editing = index;
    m_value->setText(plain(m_amounts.at(index)));
    rebuild();
}

void SeftaPaymentPreferencesCard::removeAmount(int index)
{
    if (index < 0 || index >= m_amounts.size())
        return;
    m_amounts.removeAt(index);
    // An edit in progress is dropped, because later amounts move down by one: after removing index
    // 0, an edit of index 2 would replace the amount that had been at 3.
    m_editing.reset();
    m_value->clear();
    rebuild();
}

void SeftaPaymentPreferencesCard::cancelEntry()
{
    m_editing.reset();
    m_value->clear();
    rebuild();
}

// Checks the entries, locks the inputs, writes the preferences and reports the outcome. It does
// nothing while a load or save is running, or when the last load failed, since the card then has
// no fresh values to save.
QCoro::Task<> SeftaPaymentPreferencesCard::save()
{
    if (m_loading || m_saving || !m_error.isEmpty())
        co_return;
    QPointer<SeftaPaymentPreferencesCard> self(this);
    // A typed amount that was not applied is not part of m_amounts; saving now would leave it out
    // without a word, so the user has to add or cancel it first.
    if (!m_value->text().trimmed().isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("أضف القيمة المكتوبة أو ألغِ تعديلها قبل الحفظ"));
        co_return;
    }
    const std::optional<qint64> fee = SeftaPaymentPreferences::parseAmount(m_fee->text());
    if (!fee) {
        SeftaMessageBar::show(this, QStringLiteral("أدخل قيمة فتح فايل صحيحة أكبر من صفر"));
        co_return;
    }
    SeftaPaymentPreferences p;
    p.fileOpeningFee = *fee;
    p.fixedPaymentAmounts = m_amounts;
    // Set before rebuild, which then disables the inputs, so the entries stay as they were sent
    // until the answer comes. It also turns away a second save.
    m_saving = true;
    rebuild();
    QString message = QStringLiteral("تم حفظ فتح الفايل وقيم الدفع الثابتة");
    bool stale = false;
    // Tells success from a failure that is not stale; both end in the message bar, but only
    // success updates m_stored.
    bool saved = false;
    const QJsonObject stored = m_stored;
    try {
        co_await m_save_(m_schoolId, p, stored);
        saved = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Another person changed the values since the card read them: nothing was stored, the card keeps what was
        // typed and offers to read them again.
        stale = seftaStaleWrite(error);
        message = stale ? seftaErrorMessage(error) : QStringLiteral("تعذر الحفظ: ") + seftaErrorMessage(error);
    }
    if (!self)
        co_return;
    m_saving = false;
    if (stale) {
        m_stale->showText(message);
    } else if (saved) {
        // What is stored now is what was saved: a later save from this card is judged against it.
        const QJsonObject values = p.toMap();
        // Only the keys of the preferences are replaced; other fields that were read with them
        // stay.
        for (auto it = values.begin(); it != values.end(); ++it)
            m_stored.insert(it.key(), it.value());
    }
    // Unlocks the inputs after any outcome. A failed save leaves m_error empty, so the form stays
    // with what was typed instead of giving way to the error page.
    rebuild();
    // A stale write is told by the notice in the card, which offers the reload, and not a second
    // time in the bar.
    if (!stale)
        SeftaMessageBar::show(this, message);
}

// --- Settings page ---

SeftaPaymentSchedulePage::SeftaPaymentSchedulePage(QList<QJsonObject> schools, QWidget *parent)
    : SeftaPaymentSchedulePage(std::move(schools), Sources{}, parent)
{
}

// The sources left empty for the schedule and the grades get their defaults here. An empty source
// for the preferences is passed on as it is, since the card has its own default.
SeftaPaymentSchedulePage::SeftaPaymentSchedulePage(QList<QJsonObject> schools, Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolDocs(std::move(schools)), m_sources(std::move(sources))
{
    if (!m_sources.schedule)
        m_sources.schedule = [](QString id) -> QCoro::Task<QJsonObject> {
            const std::optional<QJsonObject> record = co_await SeftaDocumentStore::get(QStringLiteral("ostrel_payment_schedules"), id.trimmed());
            // A school without a stored schedule counts as one with empty settings and not as a
            // failure.
            co_return record.value_or(QJsonObject{});
        };
    if (!m_sources.grades)
        m_sources.grades = [](QString id) { return GradeDataService::gradesForSchool(id); };
    setObjectName(QStringLiteral("SeftaPaymentSchedulePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *holder = new QWidget;
    holder->setMaximumWidth(900);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("إعدادات المدرسة"), holder, SeftaTextSize::emphasis, QFont::Bold));
    column->addWidget(label(QStringLiteral("المدرسة"), holder));
    m_schools = new QComboBox(holder);
    m_schools->setObjectName(QStringLiteral("scheduleSchool"));
    for (const QJsonObject &s : m_schoolDocs) {
        const QString name = json::text(s.value(QLatin1String("name")));
        m_schools->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, json::text(s.value(QLatin1String("_documentId"))));
    }
    // The box selects its first item when it is filled; this clears it, so the page starts with no
    // school and the prompt below.
    m_schools->setCurrentIndex(-1);
    // activated fires for a choice by the user and not for setCurrentIndex, so chooseSchool can
    // set the box without starting a second load.
    connect(m_schools, &QComboBox::activated, this, [this](int i) {
        if (i >= 0)
            chooseSchool(m_schools->itemData(i).toString());
    });
    column->addWidget(m_schools);
    // The order of the pages sets the indexes used later: 0 prompt, 1 busy bar, 2 form.
    m_stack = new TuitionSwitch(holder);
    QLabel *none = label(QStringLiteral("اختر المدرسة"), m_stack, SeftaTextSize::field);
    none->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(none);
    auto *loading = new QProgressBar;
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    m_stack->addWidget(loading);
    auto *formHost = new QWidget;
    m_formColumn = new QVBoxLayout(formHost);
    m_formColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(formHost);
    column->addWidget(m_stack);
    column->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addWidget(holder, 1);
    frame.column->addLayout(centre);
}

// Selects the school in the members and in the box, then loads it. An id that is not in the list
// changes nothing.
void SeftaPaymentSchedulePage::chooseSchool(const QString &schoolId)
{
    for (const QJsonObject &s : m_schoolDocs) {
        if (json::text(s.value(QLatin1String("_documentId"))) != schoolId)
            continue;
        m_schoolId = schoolId;
        m_schoolName = json::text(s.value(QLatin1String("name")));
        m_schools->setCurrentIndex(m_schools->findData(schoolId));
        // The raised number makes loads still running outdated: if school A loads as 1 and B is
        // chosen as 2, the answer for A finds 1 against 2 and is dropped.
        load(schoolId, ++m_generation);
        return;
    }
}

// Reads the schedule and then the grades into local variables, and moves them to the members only
// when this load is still the latest. The id is taken by value, because a reference could point to
// a string that is gone after the first wait.
QCoro::Task<> SeftaPaymentSchedulePage::load(QString schoolId, int generation)
{
    QPointer<SeftaPaymentSchedulePage> self(this);
    m_loading = true;
    m_stack->setCurrentIndex(1);
    TuitionAccountService::Schedule schedule;
    QStringList names;
    QString error;
    try {
        schedule = TuitionAccountService::readSchedule(co_await m_sources.schedule(schoolId));
        const QList<QJsonObject> grades = co_await m_sources.grades(schoolId);
        QSet<QString> seen;
        for (const QJsonObject &g : grades) {
            QJsonValue v = g.value(QLatin1String("name"));
            // gradeName steps in when name is missing or null.
            if (v.isUndefined() || v.isNull())
                v = g.value(QLatin1String("gradeName"));
            const QString n = json::text(v).trimmed();
            // Names are compared after trimming, so two that differ just in outer spaces give one
            // field; blank names are left out.
            if (!n.isEmpty() && !seen.contains(n)) {
                seen.insert(n);
                names << n;
            }
        }
        // A grade that has a fee in the schedule but is not among the school's grades still gets a
        // field, so its fee stays visible and goes along with the next save.
        for (const QString &n : schedule.feeOrder)
            if (!seen.contains(n)) {
                seen.insert(n);
                names << n;
            }
        // Stable, so names that compare equal stay in the order they were read.
        std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    } catch (...) {
        error = seftaErrorMessage(std::current_exception());
    }
    // A load that ends after another school was chosen leaves the form to that school's load.
    if (!self || generation != self->m_generation)
        co_return;
    m_loading = false;
    m_loadError = error;
    if (!error.isEmpty()) {
        // Nothing of another school stays in the form: it is cleared, and the failure is said.
        m_grades.clear();
        m_loadedFees.clear();
        m_dates.clear();
        m_loadedAccountant.clear();
        rebuildForm();
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل إعدادات المدرسة: ") + error);
        co_return;
    }
    m_grades = names;
    m_loadedFees = schedule.tuitionByGrade;
    m_dates = schedule.dates;
    m_loadedAccountant = schedule.accountantName;
    m_a4 = schedule.receiptA4Orientation;
    m_a5 = schedule.receiptA5Orientation;
    rebuildForm();
}

// Replaces the form with one made from the loaded members; text typed in the old form is lost.
// After a failed load it holds the error and a retry button instead of the fields.
void SeftaPaymentSchedulePage::rebuildForm()
{
    if (m_form)
        m_form->deleteLater();
    // These pointers lead into the old form and must not outlive it.
    m_feeFields.clear();
    auto *form = new QWidget;
    m_form = form;
    auto *c = new QVBoxLayout(form);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(12);
    if (!m_loadError.isEmpty()) {
        QLabel *e = label(QStringLiteral("تعذر تحميل إعدادات المدرسة: ") + m_loadError, form, SeftaTextSize::text, QFont::Normal);
        e->setObjectName(QStringLiteral("scheduleLoadError"));
        SeftaLook::ink(e, SeftaTuitionPalette::errorInk);
        c->addWidget(e);
        QPushButton *retry = button(QStringLiteral("إعادة المحاولة"), form);
        const QString id = m_schoolId;
        // A retry is a new load with its own number, so it also outdates an earlier one that is
        // still running.
        connect(retry, &QPushButton::clicked, this, [this, id] { load(id, ++m_generation); });
        c->addWidget(retry, 0, Qt::AlignRight);
        m_formColumn->addWidget(form);
        m_stack->setCurrentIndex(2);
        // save() does nothing without a button, so a form that failed to load cannot be saved over
        // the stored settings.
        m_saveButton = nullptr;
        return;
    }
    QVBoxLayout *cc = nullptr;
    QWidget *accountantCard = whiteCard(form, &cc);
    cc->addWidget(label(QStringLiteral("اسم المحاسب المسؤول"), accountantCard));
    m_accountant = field(accountantCard);
    m_accountant->setObjectName(QStringLiteral("accountantName"));
    m_accountant->setMaxLength(200);
    m_accountant->setText(m_loadedAccountant);
    cc->addWidget(m_accountant);
    cc->addWidget(label(QStringLiteral("محاسب واحد ثابت لهذه المدرسة. يظهر اسمه تلقائياً في الدفعات والوصول والتقارير."), accountantCard, SeftaTextSize::body, QFont::Normal));
    c->addWidget(accountantCard);
    // The saver is left empty, so the card writes through its default, while the reading can come
    // from the page's sources.
    auto *prefs = new SeftaPaymentPreferencesCard(m_schoolId, m_sources.preferences, {}, form);
    prefs->setObjectName(QStringLiteral("paymentPreferences_") + m_schoolId);
    c->addWidget(prefs);

    auto *datesRow = new QHBoxLayout;
    m_dateCount = label({}, form, SeftaTextSize::field, QFont::Bold);
    datesRow->addWidget(m_dateCount, 1);
    QPushButton *add = button(QStringLiteral("إضافة دفعة"), form);
    add->setObjectName(QStringLiteral("addDate"));
    connect(add, &QPushButton::clicked, this, [this] { pickDate(); });
    datesRow->addWidget(add);
    c->addLayout(datesRow);
    auto *dates = new QWidget(form);
    m_datesColumn = new QVBoxLayout(dates);
    m_datesColumn->setContentsMargins(0, 0, 0, 0);
    c->addWidget(dates);
    // Needs m_dateCount and m_datesColumn of the new form, so it comes after both are made.
    rebuildDates();

    c->addWidget(label(QStringLiteral("قيمة الأقساط المعتمدة لكل صف"), form, SeftaTextSize::heading, QFont::Bold));
    c->addWidget(label(QStringLiteral("القيمة هنا تصبح القسط الافتراضي للطالب حسب صفه، مع بقاء إمكانية التعديل اليدوي من حساب الطالب."), form, SeftaTextSize::body, QFont::Normal));
    if (m_grades.isEmpty()) {
        QVBoxLayout *ic = nullptr;
        QWidget *info = whiteCard(form, &ic);
        info->setObjectName(QStringLiteral("noGradesCard"));
        ic->addWidget(label(QStringLiteral("لا توجد صفوف مسجلة لهذه المدرسة"), info, SeftaTextSize::field, QFont::Bold));
        ic->addWidget(label(QStringLiteral("أضف الصفوف أولاً، وبعدها ستظهر هنا حقول ثابتة لكل صف."), info, SeftaTextSize::body, QFont::Normal));
        c->addWidget(info);
    }
    for (const QString &grade : std::as_const(m_grades)) {
        c->addWidget(label(grade + QStringLiteral(" (د.ع)"), form));
        QLineEdit *fee = field(form, QStringLiteral("مثال: 2000000"), true);
        fee->setObjectName(QStringLiteral("gradeFee"));
        const double stored = m_loadedFees.value(grade, 0);
        // A fee of zero, or none stored, shows as an empty field with its example and not as 0.
        // Others are rounded to whole numbers: 1999999.6 shows as 2000000.
        fee->setText(stored > 0 ? QString::number(std::llround(stored)) : QString());
        c->addWidget(fee);
        // The grade name is kept with its field; save() and feeField find the fee by it and not by
        // the caption, which has the currency added.
        m_feeFields.append({grade, fee});
    }
    c->addWidget(label(QStringLiteral("إعدادات الطباعة"), form, SeftaTextSize::heading, QFont::Bold));
    QVBoxLayout *pc = nullptr;
    QWidget *print = whiteCard(form, &pc);
    // Adds one captioned box to the print card. The user sees the Arabic word, while the item data
    // holds the stored one, which is matched against value here and read again by save().
    auto orientation = [&](const QString &t, const QString &value, QComboBox **box) {
        pc->addWidget(label(t, print));
        *box = new QComboBox(print);
        (*box)->addItem(QStringLiteral("عمودي"), QStringLiteral("portrait"));
        (*box)->addItem(QStringLiteral("أفقي"), QStringLiteral("landscape"));
        (*box)->setCurrentIndex((*box)->findData(value));
        pc->addWidget(*box);
    };
    orientation(QStringLiteral("اتجاه ورقة A4"), m_a4, &m_a4Box);
    orientation(QStringLiteral("اتجاه ورقة A5"), m_a5, &m_a5Box);
    m_a4Box->setObjectName(QStringLiteral("a4Orientation"));
    m_a5Box->setObjectName(QStringLiteral("a5Orientation"));
    c->addWidget(print);
    m_saveButton = button(QStringLiteral("حفظ الإعدادات"), form, true);
    m_saveButton->setObjectName(QStringLiteral("saveSchedule"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    c->addWidget(m_saveButton);
    m_formColumn->addWidget(form);
    m_stack->setCurrentIndex(2);
}

// Builds the rows of the due dates again from m_dates. A number is the position in the list plus
// one, so removing the first of three dates turns the other two into 1 and 2.
void SeftaPaymentSchedulePage::rebuildDates()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. An empty layout
    // gives null and ends the loop.
    while (QLayoutItem *item = m_datesColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_dateCount->setText(QStringLiteral("عدد الدفعات: ") + QString::number(m_dates.size()));
    for (int i = 0; i < m_dates.size(); ++i) {
        QVBoxLayout *dc = nullptr;
        QWidget *card = whiteCard(m_datesColumn->parentWidget(), &dc);
        card->setObjectName(QStringLiteral("settingsCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(label(QString::number(i + 1), card, SeftaTextSize::field, QFont::Bold));
        row->addWidget(label(QStringLiteral("الدفعة ") + QString::number(i + 1), card, SeftaTextSize::field, QFont::Bold), 1);
        // Stored due dates are the chosen day at 12:00 local time: their own calendar day is the day chosen.
        row->addWidget(label(m_dates.at(i).toLocalTime().toString(QStringLiteral("yyyy/MM/dd")), card, SeftaTextSize::field, QFont::Normal));
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("removeDate"));
        remove->setIcon(SeftaIcons::icon(SeftaIcon::Close, QColor(SeftaTuitionPalette::errorInk)));
        remove->setToolTip(QStringLiteral("حذف الدفعة"));
        remove->setAutoRaise(true);
        // rebuildDates deletes the rows at once, this button among them, so the removal waits
        // until the click has been handled.
        connect(remove, &QToolButton::clicked, this, [this, i] { QMetaObject::invokeMethod(this, [this, i] { removeDate(i); }, Qt::QueuedConnection); });
        row->addWidget(remove);
        dc->addLayout(row);
        m_datesColumn->addWidget(card);
    }
}

// Adds the day at 12:00 local time; an invalid day is ignored. The list is sorted afterwards
// because the position numbers the installment: a day between the first and second dates becomes
// number 2, and the old second becomes 3.
void SeftaPaymentSchedulePage::addDate(const QDate &day)
{
    if (!day.isValid())
        return;
    m_dates << QDateTime(day, QTime(12, 0));
    std::sort(m_dates.begin(), m_dates.end());
    rebuildDates();
}

// Removes the date from the list in memory; the stored schedule keeps it until save(). The index
// is checked because the call was queued and the list may have changed since the click.
void SeftaPaymentSchedulePage::removeDate(int index)
{
    if (index < 0 || index >= m_dates.size())
        return;
    m_dates.removeAt(index);
    rebuildDates();
}

// Asks for a day in a modal and adds it. The wait does not block the page, which may be gone when
// the answer comes; an invalid answer means no day was chosen.
QCoro::Task<> SeftaPaymentSchedulePage::pickDate()
{
    QPointer<SeftaPaymentSchedulePage> self(this);
    const QDate first(2025, 1, 1), last(2100, 1, 1);
    // Suggests today for the first date, else 30 days after the last one in the list: 2025/03/01
    // leads to 2025/03/31.
    QDate initial = m_dates.isEmpty() ? QDate::currentDate() : m_dates.last().toLocalTime().date().addDays(30);
    // Keeps the suggestion within the days the picker offers: 2099/12/20 plus 30 days would be
    // 2100/01/19 and becomes 2100/01/01.
    initial = std::clamp(initial, first, last);
    SeftaModal *modal = SeftaDayPicker::open(this, initial, {.title = QStringLiteral("تاريخ الدفعة"), .calendarName = QStringLiteral("dueDate"),
                                                             .first = first, .last = last});
    const QVariant answer = co_await modal->waitForResult();
    if (self && answer.isValid())
        self->addDate(answer.toDate());
}

QStringList SeftaPaymentSchedulePage::gradeNames() const
{
    return m_grades;
}

// Looks for the exact grade name and returns null when there is no such field. The pointer holds
// until the next rebuildForm.
QLineEdit *SeftaPaymentSchedulePage::feeField(const QString &grade) const
{
    for (const auto &[name, f] : m_feeFields)
        if (name == grade)
            return f;
    return nullptr;
}

// Collects the form, asks for an accountant name and writes the settings. It does nothing without
// a chosen school, during a load, or after a failed one.
QCoro::Task<> SeftaPaymentSchedulePage::save()
{
    if (m_schoolId.isEmpty() || m_loading || !m_saveButton || !m_loadError.isEmpty())
        co_return;
    QPointer<SeftaPaymentSchedulePage> self(this);
    const QString accountant = m_accountant->text().trimmed();
    // Texts are passed with their grade names in the order of the form; keptFees makes the amounts
    // to be saved out of them.
    QList<QPair<QString, QString>> typed;
    for (const auto &[name, f] : std::as_const(m_feeFields))
        typed.append({name, f->text()});
    const QList<QPair<QString, double>> fees = TuitionAccountService::keptFees(typed);
    if (accountant.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب اسم المحاسب المسؤول عن المدرسة"));
        co_return;
    }
    // Another school can be chosen during the wait, and its form brings a new button. The guarded
    // pointer turns null when the old one is deleted, so the last step does not touch it.
    QPointer<QPushButton> busy = m_saveButton;
    busy->setEnabled(false);
    // Copied because m_schoolId changes when another school is chosen while this save is waiting.
    const QString schoolId = m_schoolId;
    try {
        const int count = co_await TuitionAccountService::saveSchedule(schoolId, m_dates, fees, accountant,
                                                                       m_a4Box->currentData().toString(), m_a5Box->currentData().toString());
        if (self)
            SeftaMessageBar::show(self, count < 1 ? QStringLiteral("تم حفظ الإعدادات")
                                                  : QStringLiteral("تم حفظ الإعدادات وتحديث أقساط ") + QString::number(count) + QStringLiteral(" طالب"));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر حفظ الإعدادات: ") + seftaErrorMessage(std::current_exception()));
    }
    // Reached after success and failure alike, so a failed save can be tried again with what was
    // typed.
    if (busy)
        busy->setEnabled(true);
}

#include "moc_payment_schedule_page.cpp"
