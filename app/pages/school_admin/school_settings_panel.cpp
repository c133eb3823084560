#include "pages/school_admin/school_settings_panel.h"

#include "style/sefta_look.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "platform/sefta_pdf_platform.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/school_runtime/school_runtime_service.h"
#include "services/school_runtime/school_settings_rules.h"
#include "shell/routes/school_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_time_picker.h"
#include "shell/sefta_modal.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kGrey = SeftaTheme::css(QColor::fromRgba(SeftaTheme::fieldLabel));

QLabel *heading(const QString &text, QWidget *parent) { return seftaTextLabel(text, parent, SeftaTextSize::title, QFont::Bold); }

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    b->setMinimumHeight(40);
    SeftaLook::set(b, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().border(SeftaTheme::colorScheme().outline)
            .radius(SeftaRadius::control).padding(6, 14).ground(SeftaTheme::colorScheme().surface)
            .ink(SeftaTheme::colorScheme().onSurface))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ink(SeftaTheme::colorScheme().outline)
            .borderColour(SeftaTheme::colorScheme().outlineVariant)));
    return b;
}

} // namespace

QWidget *seftaPanelPage(QWidget *panel)
{
    QWidget *last = panel;
    for (QWidget *w = panel; w; w = w->parentWidget()) {
        if (w->findChild<SeftaMessageBar *>(QString(), Qt::FindDirectChildrenOnly))
            return w;
        if (w->isWindow())
            break;
        last = w;
    }
    return last;
}

SchoolSettingsPanel::SchoolSettingsPanel(QString schoolId, bool templateOnly, QString section, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_templateOnly(templateOnly), m_section(std::move(section))
{
    setObjectName(QStringLiteral("schoolSettingsPanel"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_state = new SeftaStateView(m_body, this);
    layout->addWidget(m_state);
    m_state->setRetry([this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return load(); }); });
    SeftaPageTask::run(this, nullptr, [this]() { return load(); });
}

bool SchoolSettingsPanel::show(const QString &section) const
{
    if (m_templateOnly)
        return false;
    return m_section == QLatin1String("all") || m_section == section;
}

void SchoolSettingsPanel::message(const QString &text) { SeftaMessageBar::show(seftaPanelPage(this), text); }

QCoro::Task<> SchoolSettingsPanel::load()
{
    QPointer<SchoolSettingsPanel> self(this);
    if (!m_settings)
        m_state->showLoading();
    try {
        SchoolSettingsRules::Loaded loaded = co_await SchoolSettingsRules::load(m_schoolId, show(QStringLiteral("pages")));
        if (!self)
            co_return;
        m_settings = loaded.settings;
        m_loaded = loaded.settings;
        m_stored = loaded.stored;
        m_role = loaded.role;
        m_subjectRows = loaded.subjectRows;
    } catch (...) {
        if (!self)
            co_return;
        qDebug("School settings load: %s", qPrintable(seftaErrorMessage(std::current_exception())));
        if (!m_settings)
            m_state->showError(loadFailedMessage);
        co_return;
    }
    if (!m_built)
        build();
    if (m_link) {
        m_link->setText(json::text(m_settings->value(QStringLiteral("instagramUrl"))));
        m_text->setPlainText(json::text(m_settings->value(QStringLiteral("instagramText"))));
    }
    refresh();
    m_state->showContent();
    emit loaded();
}

QCheckBox *SchoolSettingsPanel::addToggle(QVBoxLayout *column, const QString &key, const QString &label)
{
    auto *box = new QCheckBox(label, m_body);
    box->setObjectName(key);
    box->setFont(SeftaTheme::font(SeftaTextSize::text));
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumHeight(32);
    column->addWidget(box);
    m_toggles.append({key, box});
    return box;
}

QPushButton *SchoolSettingsPanel::addTimeRow(QVBoxLayout *column, const QString &key, const QString &label)
{
    QPushButton *b = button(label, QStringLiteral("time_") + key, m_body);
    b->setProperty("label", label);
    column->addWidget(b);
    m_timeButtons.append({key, b});
    connect(b, &QPushButton::clicked, this, [this, key, label] {
        SeftaPageTask::run(seftaPanelPage(this), nullptr, [this, key, label]() { return pickTime(key, label); });
    });
    return b;
}

void SchoolSettingsPanel::build()
{
    m_built = true;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (m_templateOnly) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("templateCard")));
        card->addWidget(seftaTextLabel(QStringLiteral("قالب نتائج هذه المدرسة — PDF عمودي A4، طالب واحد لكل صفحة"), m_body, SeftaTextSize::text, QFont::Bold));
        m_templateName = seftaTextLabel(QString(), m_body, SeftaTextSize::text, QFont::Normal, kGrey);
        m_templateName->setObjectName(QStringLiteral("templateName"));
        card->addWidget(m_templateName);
        m_upload = button(QStringLiteral("رفع قالب النتائج"), QStringLiteral("uploadTemplate"), m_body);
        card->addWidget(m_upload);
        m_reset = button(QStringLiteral("العودة للتصميم الافتراضي"), QStringLiteral("resetTemplate"), m_body);
        card->addWidget(m_reset);
        connect(m_upload, &QPushButton::clicked, this,
                [this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return chooseTemplate(); }); });
        connect(m_reset, &QPushButton::clicked, this,
                [this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return removeTemplate(); }); });
        column->addStretch(1);
        return;
    }

    if (show(QStringLiteral("sending"))) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("sendingCard")));
        card->addWidget(seftaTextLabel(QStringLiteral("إغلاق إرسال التحضير والكوز — تبقى القراءة متاحة"), m_body, SeftaTextSize::text, QFont::Bold));
        auto *modes = new QHBoxLayout;
        modes->setSpacing(6);
        m_sending = new QButtonGroup(this);
        m_sending->setExclusive(true);
        const QStringList labels{QStringLiteral("مفتوح"), QStringLiteral("إغلاق فوري"), QStringLiteral("بين وقتين")};
        for (int i = 0; i < labels.size(); ++i) {
            QPushButton *b = button(labels.at(i), QStringLiteral("sending%1").arg(i), m_body);
            b->setCheckable(true);
            SeftaLook::set(b, SeftaSheet()
                .rule(QStringLiteral("QPushButton"), SeftaBox().border(SeftaTheme::colorScheme().outlineVariant)
                    .radius(SeftaRadius::chip).padding(6, 10).ground(SeftaTheme::colorScheme().surface)
                    .ink(SeftaTheme::colorScheme().onSurface))
                .rule(QStringLiteral("QPushButton:checked"), SeftaBox()
                    .ground(SeftaTheme::colorScheme().secondaryContainer)
                    .ink(SeftaTheme::colorScheme().onSecondaryContainer)
                    .borderColour(SeftaTheme::colorScheme().secondary)));
            m_sending->addButton(b, i);
            modes->addWidget(b, 1);
        }
        card->addLayout(modes);
        connect(m_sending, &QButtonGroup::idClicked, this, [this](int id) { setSending(id); });
        m_pauseBox = new QWidget(m_body);
        auto *pause = new QVBoxLayout(m_pauseBox);
        pause->setContentsMargins(0, 0, 0, 0);
        addTimeRow(pause, QStringLiteral("pauseStartsAt"), QStringLiteral("بداية الإيقاف"));
        addTimeRow(pause, QStringLiteral("pauseEndsAt"), QStringLiteral("نهاية الإيقاف"));
        pause->addWidget(seftaTextLabel(QStringLiteral("الجدول يومي، ويشمل الفترة التي تعبر منتصف الليل."), m_pauseBox, SeftaTextSize::body, QFont::Normal, kGrey));
        card->addWidget(m_pauseBox);
    }

    if (show(QStringLiteral("absence"))) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("absenceCard")));
        card->addWidget(heading(QStringLiteral("متابعة المدرسين الغائبين"), m_body));
        addToggle(card, QStringLiteral("absencePushEnabled"), QStringLiteral("بوش عند نهاية الدوام"));
        addTimeRow(card, QStringLiteral("absenceEndAt"), QStringLiteral("وقت نهاية الدوام"));
        card->addWidget(seftaTextLabel(QStringLiteral("الوقت يسري كل الأيام، والغياب يُحسب فقط لمن عنده دوام فعلي بالجدول."), m_body, SeftaTextSize::body,
                                       QFont::Normal, kGrey));
        m_absent = button(QStringLiteral("عرض الغائبين والحضور"), QStringLiteral("absentTeachers"), m_body);
        card->addWidget(m_absent);
        connect(m_absent, &QPushButton::clicked, this,
                [this] { SeftaRoutes::open(this, SeftaSchoolRoutes::absentTeachers, {m_schoolId, QString()}); });
    }

    if (show(QStringLiteral("pages")) && SchoolSettingsRules::editsSchoolContent(m_role)) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("pagesCard")));
        card->addWidget(heading(QStringLiteral("١. اختر الصف"), m_body));
        card->addWidget(seftaTextLabel(QStringLiteral("بعد اختيار الصف تظهر مواده فقط. الإعفاء لكل مادة مستقل ويشمل كل شعب الصف."), m_body, SeftaTextSize::body,
                                       QFont::Normal, kGrey));
        card->addWidget(seftaTextLabel(QStringLiteral("الصف"), m_body, SeftaTextSize::body));
        m_grade = new QComboBox(m_body);
        m_grade->setObjectName(QStringLiteral("gradeChooser"));
        m_grade->setFont(SeftaTheme::font(SeftaTextSize::text));
        m_grade->setMinimumHeight(38);
        card->addWidget(m_grade);
        connect(m_grade, &QComboBox::activated, this, [this](int index) {
            if (index > 0)
                selectGrade(m_grade->itemText(index));
        });
        m_subjectsBox = new QWidget(m_body);
        m_subjectsColumn = new QVBoxLayout(m_subjectsBox);
        m_subjectsColumn->setContentsMargins(0, 0, 0, 0);
        card->addWidget(m_subjectsBox);
    }

    if (show(QStringLiteral("plans")) && m_role == QLatin1String("examCommittee")) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("plansCard")));
        card->addWidget(heading(QStringLiteral("مهلة رفع الخطط السنوية والشهرية"), m_body));
        addToggle(card, QStringLiteral("planDeadlineEnabled"), QStringLiteral("قفل الخطط بعد المهلة"));
        card->addWidget(seftaTextLabel(QStringLiteral("عدد الأيام من الآن"), m_body, SeftaTextSize::body));
        m_days = new QLineEdit(QStringLiteral("5"), m_body);
        m_days->setObjectName(QStringLiteral("days"));
        m_days->setFont(SeftaTheme::font(SeftaTextSize::text));
        card->addWidget(m_days);
        m_deadline = button(QStringLiteral("تحديد موعد القفل وبدء المهلة"), QStringLiteral("deadline"), m_body);
        card->addWidget(m_deadline);
        m_closes = seftaTextLabel(QString(), m_body, SeftaTextSize::body, QFont::Normal, kGrey);
        m_closes->setObjectName(QStringLiteral("closesAt"));
        card->addWidget(m_closes);
        connect(m_deadline, &QPushButton::clicked, this,
                [this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return deadline(); }); });
    }

    if (show(QStringLiteral("instagram")) && SchoolSettingsRules::editsSchoolContent(m_role)) {
        QVBoxLayout *card = nullptr;
        column->addWidget(seftaCard(m_body, &card, QStringLiteral("instagramCard")));
        QCheckBox *on = addToggle(card, QStringLiteral("instagramEnabled"), QStringLiteral("إظهار رسالة إنستغرام مرة لكل طالب"));
        // The switch saves at once, then loads again (so the server's view of the invitation is what shows).
        disconnect(on, nullptr, this, nullptr);
        connect(on, &QCheckBox::clicked, this, [this](bool checked) {
            setToggle(QStringLiteral("instagramEnabled"), checked);
            QPointer<SchoolSettingsPanel> self(this);
            SeftaPageTask::run(seftaPanelPage(this), nullptr, [self]() -> QCoro::Task<> {
                if (!self)
                    co_return;
                co_await self->save();
                if (self)
                    co_await self->load();
            });
        });
        card->addWidget(seftaTextLabel(QStringLiteral("بعد الحفظ تظهر عند فتح الطالب للتطبيق، بلا يوم أو ساعة محددة. لإظهارها مرة ثانية: أوقفها "
                                                      "واحفظ، ثم شغّلها واحفظ."),
                                       m_body, SeftaTextSize::body, QFont::Normal, kGrey));
        card->addWidget(seftaTextLabel(QStringLiteral("يوزر أو رابط إنستغرام"), m_body, SeftaTextSize::body));
        m_link = new QLineEdit(m_body);
        m_link->setObjectName(QStringLiteral("instagramUrl"));
        m_link->setFont(SeftaTheme::font(SeftaTextSize::text));
        m_link->setLayoutDirection(Qt::LeftToRight);
        card->addWidget(m_link);
        card->addWidget(seftaTextLabel(QStringLiteral("النص الظاهر للطلاب"), m_body, SeftaTextSize::body));
        m_text = new QPlainTextEdit(m_body);
        m_text->setObjectName(QStringLiteral("instagramText"));
        m_text->setFont(SeftaTheme::font(SeftaTextSize::text));
        StudentPageParts::setMultiLineHeight(m_text, 3);
        // The server keeps at most 1000 characters: typing or pasting stops there instead of failing the save.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = m_text->toPlainText();
            if (text.size() <= SchoolSettingsRules::maxInstagramTextLength)
                return;
            QTextCursor cursor = m_text->textCursor();
            const int position = std::min<int>(cursor.position(), SchoolSettingsRules::maxInstagramTextLength);
            const QSignalBlocker block(m_text);
            m_text->setPlainText(text.left(SchoolSettingsRules::maxInstagramTextLength));
            cursor = m_text->textCursor();
            cursor.setPosition(position);
            m_text->setTextCursor(cursor);
        });
        card->addWidget(m_text);
    }

    for (const auto &[key, box] : std::as_const(m_toggles)) {
        if (key == QLatin1String("instagramEnabled"))
            continue;
        connect(box, &QCheckBox::clicked, this, [this, key = key](bool checked) { setToggle(key, checked); });
    }

    column->addSpacing(8);
    m_save = button(saveText, QStringLiteral("save"), m_body);
    SeftaLook::set(m_save, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTheme::colorScheme().primary)
            .ink(SeftaTheme::colorScheme().onPrimary).radius(SeftaRadius::control).padding(6, 16))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outlineVariant)
            .ink(SeftaTheme::colorScheme().outline)));
    column->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this,
            [this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return save(); }); });
    column->addStretch(1);
}

void SchoolSettingsPanel::refresh()
{
    if (!m_settings || !m_built)
        return;
    const QJsonObject &s = *m_settings;
    const bool admin = m_role == QLatin1String("superAdmin");
    if (m_templateOnly) {
        m_templateName->setText(SchoolSettingsRules::templateName(s));
        m_upload->setEnabled(admin && !m_saving);
        m_reset->setVisible(SchoolSettingsRules::hasTemplate(s));
        m_reset->setEnabled(admin && !m_saving);
        return;
    }
    if (m_sending) {
        const int mode = int(SchoolSettingsRules::sending(s));
        if (QAbstractButton *b = m_sending->button(mode))
            b->setChecked(true);
        for (QAbstractButton *b : m_sending->buttons())
            b->setEnabled(!m_saving);
        m_pauseBox->setVisible(mode == int(SchoolSettingsRules::Sending::DailyPause));
    }
    for (const auto &[key, b] : std::as_const(m_timeButtons)) {
        const QJsonValue v = s.value(key);
        b->setText(b->property("label").toString() + QStringLiteral(": ") + (v.isString() ? v.toString() : QString()));
        b->setEnabled(!m_saving);
    }
    for (const auto &[key, box] : std::as_const(m_toggles)) {
        box->setChecked(s.value(key).isBool() && s.value(key).toBool());
        box->setEnabled(!m_saving);
    }
    if (m_grade) {
        const QStringList grades = SchoolSettingsRules::gradeNames(m_subjectRows);
        m_grade->blockSignals(true);
        m_grade->clear();
        m_grade->addItem(QStringLiteral("—"));
        m_grade->addItems(grades);
        const int at = m_selectedGrade.isEmpty() ? 0 : m_grade->findText(m_selectedGrade);
        m_grade->setCurrentIndex(qMax(0, at));
        m_grade->blockSignals(false);
        m_grade->setEnabled(!m_saving);
        rebuildSubjects();
    }
    if (m_deadline) {
        m_deadline->setEnabled(!m_saving);
        const std::optional<QDateTime> closes = iso::dateTimeOfValue(s.value(QStringLiteral("planClosesAt")));
        m_closes->setVisible(closes.has_value());
        if (closes)
            m_closes->setText(QStringLiteral("موعد القفل: ") + closes->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? savingText : saveText);
}

void SchoolSettingsPanel::rebuildSubjects()
{
    if (!m_subjectsColumn)
        return;
    seftaClearLayout(m_subjectsColumn);
    m_exemptions.clear();
    if (m_selectedGrade.isEmpty())
        return;
    m_subjectsColumn->addWidget(heading(QStringLiteral("٢. فعّل المواد المعفاة من شرط الصفحات"), m_subjectsBox));
    const QStringList subjects = SchoolSettingsRules::subjectsOf(m_subjectRows, m_selectedGrade);
    if (subjects.isEmpty()) {
        m_subjectsColumn->addWidget(seftaTextLabel(QStringLiteral("لا توجد مواد مرتبطة بهذا الصف حالياً"), m_subjectsBox, SeftaTextSize::body, QFont::Normal, kGrey));
        return;
    }
    for (const QString &subject : subjects) {
        auto *box = new QCheckBox(subject, m_subjectsBox);
        box->setObjectName(QStringLiteral("exempt"));
        box->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
        box->setChecked(SchoolSettingsRules::exempt(*m_settings, m_selectedGrade, subject));
        box->setEnabled(!m_saving);
        box->setMinimumHeight(32);
        m_subjectsColumn->addWidget(box);
        m_subjectsColumn->addWidget(seftaTextLabel(QStringLiteral("إعفاء هذه المادة فقط — لكل شعب الصف"), m_subjectsBox, SeftaTextSize::small, QFont::Normal, kGrey));
        connect(box, &QCheckBox::clicked, this, [this, subject](bool on) { setExempt(subject, on); });
        m_exemptions << box;
    }
}

QPushButton *SchoolSettingsPanel::sendingButton(int mode) const
{
    return m_sending ? qobject_cast<QPushButton *>(m_sending->button(mode)) : nullptr;
}

QPushButton *SchoolSettingsPanel::timeButton(const QString &key) const
{
    for (const auto &[k, b] : m_timeButtons)
        if (k == key)
            return b;
    return nullptr;
}

QCheckBox *SchoolSettingsPanel::toggle(const QString &key) const
{
    for (const auto &[k, b] : m_toggles)
        if (k == key)
            return b;
    return nullptr;
}

QList<QCheckBox *> SchoolSettingsPanel::exemptionSwitches() const { return m_exemptions; }

void SchoolSettingsPanel::setSending(int mode)
{
    if (!m_settings || m_saving || mode < 0 || mode > 2)
        return;
    SchoolSettingsRules::setSending(*m_settings, SchoolSettingsRules::Sending(mode));
    refresh();
}

void SchoolSettingsPanel::setTime(const QString &key, int minutesOfDay)
{
    if (!m_settings || m_saving)
        return;
    m_settings->insert(key, SchoolSettingsRules::timeText(minutesOfDay));
    refresh();
}

void SchoolSettingsPanel::setToggle(const QString &key, bool on)
{
    if (!m_settings || m_saving)
        return;
    m_settings->insert(key, on);
    refresh();
}

void SchoolSettingsPanel::selectGrade(const QString &grade)
{
    m_selectedGrade = grade;
    refresh();
}

void SchoolSettingsPanel::setExempt(const QString &subject, bool on)
{
    if (!m_settings || m_saving || m_selectedGrade.isEmpty())
        return;
    SchoolSettingsRules::setExempt(*m_settings, m_selectedGrade, subject, on);
    refresh();
}

QCoro::Task<> SchoolSettingsPanel::pickTime(QString key, QString label)
{
    if (!m_settings || m_saving)
        co_return;
    QPointer<SchoolSettingsPanel> self(this);
    SeftaModal *modal = SeftaTimePicker::open(this, SchoolSettingsRules::minutesOf(m_settings->value(key)), label);
    const QVariant result = co_await modal->waitForResult();
    if (!self)
        co_return;
    if (const std::optional<int> picked = SeftaTimePicker::minutesOf(result))
        setTime(key, *picked);
}

QCoro::Task<> SchoolSettingsPanel::save()
{
    if (m_saving || !m_settings)
        co_return;
    QPointer<SchoolSettingsPanel> self(this);
    m_saving = true;
    refresh();
    const QJsonObject data = SchoolSettingsRules::saveData(*m_settings, m_role, m_link ? m_link->text() : QString(),
                                                           m_text ? m_text->toPlainText() : QString());
    // Only what this panel changed is sent, with the stored values it read for those keys: another manager's change
    // of any other setting stays, and a change of one of these since the panel opened refuses the save.
    const QJsonObject changed = SchoolSettingsRules::changedKeys(m_loaded, data);
    QString failure;
    QJsonObject stored;
    try {
        if (!changed.isEmpty())
            stored = co_await SchoolRuntimeService::saveChanges(m_schoolId, changed, SchoolSettingsRules::readValues(m_stored, changed));
    } catch (const SeftaError &e) {
        failure = e.kind() == SeftaError::Kind::State ? e.message()
                                                      : SchoolSettingsRules::saveFailureText(std::current_exception());
        qDebug("School settings save: %s", e.what());
    } catch (...) {
        failure = SchoolSettingsRules::saveFailureText(std::current_exception());
        qDebug("School settings save: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
    if (!self)
        co_return;
    m_saving = false;
    // What the panel shows now is what it loaded plus its own saved keys: only those move on in both copies, so a
    // later change made on this view is still judged against what this view saw of the other keys.
    if (failure.isEmpty() && !changed.isEmpty()) {
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
            m_loaded.insert(it.key(), it.value());
            m_stored.insert(it.key(), stored.contains(it.key()) ? stored.value(it.key()) : it.value());
        }
    }
    refresh();
    message(failure.isEmpty() ? savedMessage : failure);
    emit actionFinished();
}

QCoro::Task<> SchoolSettingsPanel::deadline()
{
    if (!m_settings || m_saving || !m_days)
        co_return;
    const std::optional<int> days = SchoolSettingsRules::deadlineDays(m_days->text());
    if (!days) {
        message(SchoolSettingsRules::daysMessage);
        co_return;
    }
    SchoolSettingsRules::setDeadline(*m_settings, *days, Clock::currentDateTimeUtc());
    co_await save();
}

QCoro::Task<> SchoolSettingsPanel::chooseTemplate()
{
    if (m_role != QLatin1String("superAdmin") || m_saving)
        co_return;
    QPointer<SchoolSettingsPanel> self(this);
    const std::optional<QString> path = co_await SeftaPdfPlatform::fileChooser().choosePdf(this);
    if (!self || !path)
        co_return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        message(QStringLiteral("تعذر قراءة الملف المختار"));
        co_return;
    }
    // One byte past the limit is enough to refuse the file without reading all of a huge one.
    const QByteArray bytes = file.read(SchoolSettingsRules::maxTemplateBytes + 1);
    co_await uploadTemplate(bytes, QFileInfo(*path).fileName());
}

QCoro::Task<> SchoolSettingsPanel::uploadTemplate(QByteArray bytes, QString fileName)
{
    if (m_role != QLatin1String("superAdmin") || m_saving)
        co_return;
    const QString school = m_schoolId;
    TemplateValue value = [bytes, fileName, school]() -> QCoro::Task<QJsonValue> {
        SchoolSettingsRules::checkTemplate(bytes);
        const QJsonObject reply = co_await CloudflareSchoolFiles::upload(bytes, QStringLiteral("resultTemplate"), fileName, school);
        co_return SchoolSettingsRules::templateValue(reply, fileName);
    };
    co_await storeTemplate(std::move(value), QString());
}

QCoro::Task<> SchoolSettingsPanel::removeTemplate()
{
    if (m_role != QLatin1String("superAdmin") || m_saving)
        co_return;
    QPointer<SchoolSettingsPanel> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("العودة للقالب الافتراضي؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("تأكيد");
    spec.objectName = QStringLiteral("resetTemplateDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    // A failed reset is said on the page: otherwise the administrator would take the stored template for reset.
    TemplateValue none = []() -> QCoro::Task<QJsonValue> { co_return QJsonValue(QJsonValue::Null); };
    co_await storeTemplate(std::move(none), QStringLiteral("تعذر العودة للقالب الافتراضي: "));
}

QCoro::Task<> SchoolSettingsPanel::storeTemplate(TemplateValue value, QString failurePrefix)
{
    QPointer<SchoolSettingsPanel> self(this);
    m_saving = true;
    refresh();
    QString failure;
    bool reload = false;
    try {
        const QJsonValue stored = co_await value();
        // Only the template is sent: the server merges it into the stored settings, so nothing else changes.
        QJsonObject only;
        only.insert(QStringLiteral("resultCardTemplate"), stored);
        co_await SchoolRuntimeService::save(m_schoolId, only);
        reload = true;
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_saving = false;
    refresh();
    if (!failure.isEmpty())
        message(failurePrefix + failure);
    if (reload)
        co_await load();
    if (self)
        emit actionFinished();
}

SchoolResultTemplatePage::SchoolResultTemplatePage(QString schoolId, QString schoolName, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("schoolResultTemplatePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("قالب نتائج — ") + schoolName);
    frame.column->setContentsMargins(16, 12, 16, 12);
    m_panel = new SchoolSettingsPanel(std::move(schoolId), true, QStringLiteral("all"), this);
    frame.column->addWidget(m_panel);
    frame.column->addStretch(1);
}

#include "moc_school_settings_panel.cpp"
