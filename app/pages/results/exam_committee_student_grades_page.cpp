#include "pages/results/exam_committee_student_grades_page.h"

#include "style/sefta_look.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "pages/results/exam_decision_dialogs.h"
#include "pages/results/exam_result_visual_card.h"
#include "widgets/common/student_page_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/results/exam_result_cards_pdf.h"
#include "services/results/exam_results_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QToolButton>

using ExamScheduleParts::button;
using ExamScheduleParts::combo;
using ExamScheduleParts::fieldBlock;
using ExamScheduleParts::label;

namespace {

// A year such as 2025-2026 read left to right inside Arabic text (else it shows as 2026-2025).
QString ltr(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

QString studentIdOf(const QJsonObject &student)
{
    return json::text(student.value(QStringLiteral("id")));
}

} // namespace

ExamCommitteeStudentGradesPage::ExamCommitteeStudentGradesPage(QJsonObject profile, bool readOnly, QString title, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("examCommitteeStudentGradesPage"));
    setLayoutDirection(Qt::RightToLeft);
    const QDate today = Clock::currentDateTimeUtc().toLocalTime().date();
    m_academicYear = ExamResults::academicYearOf(today);
    m_years = ExamResults::academicYearChoices(today);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();

    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(14);

    // School and year.
    auto *choiceBox = new QWidget;
    auto *choices = new QVBoxLayout(choiceBox);
    choices->setContentsMargins(0, 0, 0, 0);
    m_schoolField = combo(QStringLiteral("schoolField"));
    connect(m_schoolField, &QComboBox::activated, this,
            [this](int i) { run([this, id = m_schoolField->itemData(i).toString()] { return chooseSchool(id); }); });
    choices->addWidget(fieldBlock(QStringLiteral("المدرسة"), m_schoolField));
    m_yearField = combo(QStringLiteral("yearField"));
    for (const QString &y : m_years)
        m_yearField->addItem(y, y);
    m_yearField->setCurrentIndex(m_years.indexOf(m_academicYear));
    connect(m_yearField, &QComboBox::activated, this,
            [this](int i) { run([this, y = m_yearField->itemData(i).toString()] { return chooseYear(y); }); });
    choices->addWidget(fieldBlock(QStringLiteral("السنة الدراسية"), m_yearField));
    column->addWidget(StudentPageParts::card(choiceBox));

    // The decision panel.
    m_decisionPanel = new QWidget;
    m_decisionPanel->setObjectName(QStringLiteral("decisionPanel"));
    m_decisionLayout = new QVBoxLayout(m_decisionPanel);
    m_decisionLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(StudentPageParts::card(m_decisionPanel));

    // Grade and section.
    auto *classBox = new QWidget;
    auto *classes = new QVBoxLayout(classBox);
    classes->setContentsMargins(0, 0, 0, 0);
    m_gradeField = combo(QStringLiteral("gradeField"));
    connect(m_gradeField, &QComboBox::activated, this,
            [this](int i) { run([this, g = m_gradeField->itemData(i).toString()] { return chooseGrade(g); }); });
    classes->addWidget(fieldBlock(QStringLiteral("الصف"), m_gradeField));
    m_sectionField = combo(QStringLiteral("sectionField"));
    connect(m_sectionField, &QComboBox::activated, this,
            [this](int i) { run([this, s = m_sectionField->itemData(i).toString()] { return chooseSection(s); }); });
    classes->addWidget(fieldBlock(QStringLiteral("الشعبة"), m_sectionField));
    column->addWidget(StudentPageParts::card(classBox));

    QLabel *hint = label(chooseHint, SeftaTextSize::text);
    hint->setObjectName(QStringLiteral("chooseHint"));
    hint->setAlignment(Qt::AlignCenter);
    m_hint = StudentPageParts::card(hint);
    column->addWidget(m_hint);

    // Mode, the cards and printing.
    m_selectionBlock = new QWidget;
    auto *block = new QVBoxLayout(m_selectionBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    auto *modes = new QHBoxLayout;
    m_allMode = button(QStringLiteral("كل الشعبة"), QStringLiteral("modeAll"), QStringLiteral("outlined"), SeftaIcon::Groups, scheme.primary);
    m_singleModeButton = button(QStringLiteral("طالب واحد"), QStringLiteral("modeSingle"), QStringLiteral("outlined"), SeftaIcon::Person,
                                scheme.primary);
    m_allMode->setCheckable(true);
    m_singleModeButton->setCheckable(true);
    connect(m_allMode, &QPushButton::clicked, this, [this] { run([this] { return chooseMode(false); }); });
    connect(m_singleModeButton, &QPushButton::clicked, this, [this] { run([this] { return chooseMode(true); }); });
    modes->addWidget(m_allMode);
    modes->addWidget(m_singleModeButton);
    block->addLayout(modes);

    auto *cardsBox = new QWidget;
    auto *cardsColumn = new QVBoxLayout(cardsBox);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(10);
    m_cardsHeading = label(QString(), SeftaTextSize::title, QFont::Bold);
    m_cardsHeading->setObjectName(QStringLiteral("cardsHeading"));
    cardsColumn->addWidget(m_cardsHeading);
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(10);
    cardsColumn->addLayout(m_cardsLayout);
    m_cardsState = new SeftaStateView(cardsBox);
    m_cardsState->setObjectName(QStringLiteral("cardsState"));
    block->addWidget(m_cardsState);

    auto *printBox = new QWidget;
    auto *print = new QVBoxLayout(printBox);
    print->setContentsMargins(0, 0, 0, 0);
    m_printNote = label(QString(), SeftaTextSize::body);
    m_printNote->setObjectName(QStringLiteral("printNote"));
    print->addWidget(m_printNote);
    print->addWidget(label(QStringLiteral("طباعة الشعبة:"), SeftaTextSize::text, QFont::Bold));
    m_printAll = button(QStringLiteral("معاينة وطباعة البطاقات"), QStringLiteral("printAll"), QStringLiteral("filled"), SeftaIcon::Pdf,
                        scheme.onPrimary);
    connect(m_printAll, &QPushButton::clicked, this, [this] { run([this] { return printSelection(); }, m_printAll); });
    print->addWidget(m_printAll);
    block->addWidget(StudentPageParts::card(printBox));
    column->addWidget(m_selectionBlock);
    column->addStretch(1);

    m_state = new SeftaStateView(content);
    m_state->setObjectName(QStringLiteral("pageState"));
    frame.column->addWidget(m_state);

    renderDecisionPanel();
    renderSelectionBlock();
    run([this] { return loadSchools(); });
}

void ExamCommitteeStudentGradesPage::run(std::function<QCoro::Task<>()> work, QWidget *busy)
{
    SeftaPageTask::run(this, busy, std::move(work));
}

QCoro::Task<> ExamCommitteeStudentGradesPage::ready()
{
    // The page's own loads run from its constructor; a test waits for them by loading once more in order.
    co_await loadSchools();
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> ExamCommitteeStudentGradesPage::loadSchools()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    SeftaStateView::Work work = [this, self]() -> QCoro::Task<> {
        const QList<CommitteeSchoolOption> options = co_await ExamCommitteeService::schoolOptionsForProfile(m_profile);
        if (!self)
            co_return;
        m_schools = options;
        if (m_schools.isEmpty()) {
            m_state->showEmpty(noSchoolsText, SeftaIcon::School);
            co_return;
        }
        m_schoolField->clear();
        for (const CommitteeSchoolOption &s : m_schools)
            m_schoolField->addItem(!s.name.isEmpty() ? s.name : (!s.id.isEmpty() ? s.id : QStringLiteral("مدرسة")), s.id);
        if (m_schoolId.isEmpty()) {
            m_schoolId = m_schools.first().id;
            m_schoolName = m_schools.first().name.isEmpty() ? m_schools.first().id : m_schools.first().name;
        }
        for (int i = 0; i < m_schools.size(); ++i)
            if (m_schools.at(i).id == m_schoolId)
                m_schoolField->setCurrentIndex(i);
    };
    const bool loaded = co_await m_state->load(std::move(work), QStringLiteral("تعذر تحميل المدارس: "));
    if (!self || !loaded || m_schools.isEmpty())
        co_return;
    co_await loadDecisionSettings();
    if (!self)
        co_return;
    co_await loadGrades();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::loadDecisionSettings()
{
    if (m_schoolId.isEmpty() || m_academicYear.isEmpty())
        co_return;
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const QString school = m_schoolId;
    const QString year = m_academicYear;
    ExamDecisionSettings settings;
    try {
        settings = co_await ExamResultsService::readSettings(school, year);
    } catch (...) {
        // The panel keeps the values shown before; the page says that they could not be read.
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر قراءة إعدادات القرار: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self || school != m_schoolId || year != m_academicYear)
        co_return;
    if (settings.points && *settings.points > 0)
        m_decisionPoints = *settings.points;
    if (settings.maxSubjects && *settings.maxSubjects > 0)
        m_decisionMaxSubjects = *settings.maxSubjects;
    m_decisionEnabled = settings.enabled;
    renderDecisionPanel();
    // The result words follow the limit at once.
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::loadGrades()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const QString school = m_schoolId;
    QStringList grades;
    try {
        grades = co_await ExamResultsService::gradeNames(school);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل الصفوف: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self || school != m_schoolId)
        co_return;
    m_grades = grades;
    m_gradeField->clear();
    m_gradeField->addItem(QStringLiteral("اختر الصف"), QString());
    for (const QString &g : m_grades)
        m_gradeField->addItem(g, g);
    const int at = m_grades.indexOf(m_gradeName);
    m_gradeField->setCurrentIndex(at >= 0 ? at + 1 : 0);
    co_await loadSections();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::loadSections()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const QString school = m_schoolId;
    const QString grade = m_gradeName;
    QList<QJsonObject> sections;
    try {
        sections = co_await ExamResultsService::sections(school, grade);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل الشعب: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self || school != m_schoolId || grade != m_gradeName)
        co_return;
    m_sections = sections;
    m_sectionField->clear();
    m_sectionField->addItem(QStringLiteral("اختر الشعبة"), QString());
    int current = 0;
    for (const QJsonObject &s : m_sections) {
        const QString id = json::text(s.value(QStringLiteral("_documentId")));
        m_sectionField->addItem(json::text(s.value(QStringLiteral("name"))).trimmed(), id);
        if (id == m_sectionId)
            current = m_sectionField->count() - 1;
    }
    m_sectionField->setCurrentIndex(current);
    m_sectionField->setEnabled(!m_gradeName.isEmpty());
    renderSelectionBlock();
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

ExamResults::CardContext ExamCommitteeStudentGradesPage::cardContext() const
{
    return {m_schoolName, m_gradeName, m_sectionName, m_academicYear, m_decisionMaxSubjects};
}

QCoro::Task<ExamResultCardData> ExamCommitteeStudentGradesPage::cardOf(QJsonObject student)
{
    const ExamResults::CardContext context = cardContext();
    const QList<QJsonObject> marks = co_await ExamResultsService::marksOfStudent(studentIdOf(student));
    co_return ExamResults::buildCard(student, marks, context);
}

QCoro::Task<> ExamCommitteeStudentGradesPage::loadCards()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const int load = ++m_cardLoads;
    SeftaStateView::Work work = [this, self, load]() -> QCoro::Task<> {
        const QList<QJsonObject> students =
            co_await ExamResultsService::students(m_schoolId, m_gradeName, m_sectionId, m_sectionName);
        QList<ExamResultCardData> cards;
        for (const QJsonObject &student : students) {
            ExamResultCardData card = co_await cardOf(student);
            cards << card;
        }
        if (!self || load != m_cardLoads)
            co_return;
        m_students = students;
        m_cards = cards;
        renderCards();
        if (m_students.isEmpty())
            m_cardsState->showEmpty(noStudentsText, SeftaIcon::People);
    };
    co_await m_cardsState->load(std::move(work), QStringLiteral("تعذر تحميل بطاقات الطلاب: "));
}

// ---------------------------------------------------------------------------------------------------------------
// Selection

QCoro::Task<> ExamCommitteeStudentGradesPage::chooseSchool(QString schoolId)
{
    for (const CommitteeSchoolOption &s : m_schools) {
        if (s.id != schoolId)
            continue;
        m_schoolId = s.id;
        m_schoolName = s.name.isEmpty() ? s.id : s.name;
    }
    m_gradeName.clear();
    m_sectionId.clear();
    m_sectionName.clear();
    m_selectedStudentId.clear();
    m_cards.clear();
    renderSelectionBlock();
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    co_await loadDecisionSettings();
    if (!self)
        co_return;
    co_await loadGrades();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::chooseYear(QString year)
{
    if (!m_years.contains(year))
        co_return;
    m_academicYear = year;
    renderDecisionPanel();
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    co_await loadDecisionSettings();
    if (!self)
        co_return;
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::chooseGrade(QString gradeName)
{
    m_gradeName = m_grades.contains(gradeName) ? gradeName : QString();
    m_gradeField->setCurrentIndex(int(m_grades.indexOf(m_gradeName)) + 1);
    m_sectionId.clear();
    m_sectionName.clear();
    m_selectedStudentId.clear();
    m_cards.clear();
    renderSelectionBlock();
    co_await loadSections();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::chooseSection(QString sectionId)
{
    m_sectionId.clear();
    m_sectionName.clear();
    for (const QJsonObject &s : m_sections) {
        if (json::text(s.value(QStringLiteral("_documentId"))) != sectionId)
            continue;
        m_sectionId = sectionId;
        m_sectionName = json::text(s.value(QStringLiteral("name"))).trimmed();
    }
    m_selectedStudentId.clear();
    m_cards.clear();
    const int at = m_sectionField->findData(m_sectionId);
    m_sectionField->setCurrentIndex(at >= 0 ? at : 0);
    renderSelectionBlock();
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::chooseMode(bool single)
{
    m_singleMode = single;
    if (!single)
        m_selectedStudentId.clear();
    renderSelectionBlock();
    renderCards();
    co_return;
}

void ExamCommitteeStudentGradesPage::selectStudent(const QString &studentId)
{
    if (!m_singleMode || m_selectedStudentId == studentId)
        return;
    m_selectedStudentId = studentId;
    renderSelectionBlock();
    renderCards();
}

// ---------------------------------------------------------------------------------------------------------------
// Rendering

void ExamCommitteeStudentGradesPage::renderSelectionBlock()
{
    const bool chosen = !m_sectionName.isEmpty();
    m_hint->setVisible(!chosen);
    m_selectionBlock->setVisible(chosen);
    m_sectionField->setEnabled(!m_gradeName.isEmpty());
    m_allMode->setChecked(!m_singleMode);
    m_singleModeButton->setChecked(m_singleMode);
    m_printNote->setText(m_singleMode
                             ? QStringLiteral("طباعة طالب واحد: الكارت يظهر في الجهة اليمنى وتبقى الجهة اليسرى فارغة بنفس القياس.")
                             : QStringLiteral("طباعة الشعبة: بطاقتان في كل ورقة A4 عرضي، وآخر بطاقة منفردة تبقى مقابلها جهة فارغة."));
    m_printAll->setEnabled(!(m_singleMode && m_selectedStudentId.isEmpty()));
}

void ExamCommitteeStudentGradesPage::renderCards()
{
    ExamScheduleParts::clearLayout(m_cardsLayout);
    m_cardsHeading->setText(QStringLiteral("بطاقات الطلاب ") + QString::number(m_cards.size()) + QStringLiteral(" طالب"));
    for (const ExamResultCardData &card : m_cards) {
        ExamResultVisualCard::Actions actions;
        const QString id = card.studentId;
        if (m_singleMode)
            actions.select = [this, id] { selectStudent(id); };
        actions.print = [this, id] { run([this, id] { return printStudent(id); }); };
        const int failedBefore = int(card.originalFailedSubjects().size());
        if (!m_readOnly && m_decisionEnabled && failedBefore >= 1 && failedBefore <= m_decisionMaxSubjects)
            actions.editDecision = [this, id] { run([this, id] { return editStudentDecision(id); }); };
        auto *widget = new ExamResultVisualCard(card, m_singleMode, m_singleMode && id == m_selectedStudentId, actions);
        if (widget->editDecisionButton())
            widget->editDecisionButton()->setEnabled(!m_decisionBusy);
        m_cardsLayout->addWidget(widget);
    }
}

void ExamCommitteeStudentGradesPage::setDecisionBusy(bool busy)
{
    m_decisionBusy = busy;
    renderDecisionPanel();
    renderCards();
}

void ExamCommitteeStudentGradesPage::renderDecisionPanel()
{
    ExamScheduleParts::clearLayout(m_decisionLayout);
    m_decisionSwitch = nullptr;
    m_settingsButton = nullptr;
    m_previewButton = nullptr;
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *head = new QHBoxLayout;
    head->addWidget(new SeftaIconBadge(m_readOnly ? SeftaIcon::Visibility : SeftaIcon::Gavel, SeftaTheme::warning(), 50), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    const QString points = QString::number(m_decisionPoints);
    const QString max = QString::number(m_decisionMaxSubjects);
    QLabel *title = label(m_readOnly ? QStringLiteral("القرار والنتائج - مشاهدة فقط") : QStringLiteral("قرار اللجنة"), SeftaTextSize::title, QFont::Bold);
    texts->addWidget(title);
    QLabel *line = nullptr;
    if (m_readOnly)
        line = label(m_decisionEnabled ? QStringLiteral("القرار مفعّل • ") + points + QStringLiteral(" درجة • حتى ") + max + QStringLiteral(" مواد")
                                       : QStringLiteral("القرار غير مفعّل حالياً"),
                     SeftaTextSize::body);
    else
        line = label(points + QStringLiteral(" درجة • حتى ") + max + QStringLiteral(" مواد • ") + ltr(m_academicYear), SeftaTextSize::body);
    line->setObjectName(QStringLiteral("decisionLine"));
    texts->addWidget(line);
    head->addLayout(texts, 1);
    auto *headBox = new QWidget;
    headBox->setLayout(head);
    m_decisionLayout->addWidget(headBox);
    if (m_readOnly)
        return;

    auto *actionsRow = new QHBoxLayout;
    m_settingsButton = button(QStringLiteral("إعداد القرار"), QStringLiteral("decisionSettings"), QStringLiteral("outlined"), SeftaIcon::Tune,
                              scheme.primary);
    m_previewButton = button(QStringLiteral("معاينة القرار"), QStringLiteral("decisionPreview"), QStringLiteral("outlined"),
                             SeftaIcon::Visibility, scheme.primary);
    m_settingsButton->setEnabled(!m_decisionBusy);
    m_previewButton->setEnabled(!m_decisionBusy);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { run([this] { return editDecisionSettings(); }); });
    connect(m_previewButton, &QPushButton::clicked, this, [this] { run([this] { return showDecisionPreview(); }); });
    actionsRow->addWidget(m_settingsButton);
    actionsRow->addWidget(m_previewButton);
    auto *actionsBox = new QWidget;
    actionsBox->setLayout(actionsRow);
    m_decisionLayout->addWidget(actionsBox);

    const SeftaStatusColors frame = SeftaTheme::status(m_decisionEnabled ? SeftaStatus::Success : SeftaStatus::Info);
    auto *switchBox = new QWidget;
    switchBox->setObjectName(QStringLiteral("decisionSwitchRow"));
    switchBox->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(switchBox, m_decisionEnabled ? SeftaSheet()
        .rule(QStringLiteral("#decisionSwitchRow"), SeftaBox().ground(frame.container).border(frame.color)
            .radius(SeftaRadius::control)) : SeftaSheet()
        .rule(QStringLiteral("#decisionSwitchRow"), SeftaBox().ground(scheme.surfaceVariant)
            .border(scheme.outlineVariant).radius(SeftaRadius::control)));
    auto *switchColumn = new QVBoxLayout(switchBox);
    switchColumn->setContentsMargins(12, 10, 12, 10);
    m_decisionSwitch = new QCheckBox(m_decisionEnabled ? QStringLiteral("القرار مفعّل على الطلاب") : QStringLiteral("تفعيل القرار على الطلاب"));
    m_decisionSwitch->setObjectName(QStringLiteral("decisionSwitch"));
    m_decisionSwitch->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::Bold));
    m_decisionSwitch->setChecked(m_decisionEnabled);
    m_decisionSwitch->setEnabled(!m_decisionBusy);
    connect(m_decisionSwitch, &QCheckBox::clicked, this, [this](bool on) { run([this, on] { return toggleDecision(on); }); });
    switchColumn->addWidget(m_decisionSwitch);
    QLabel *note = label(m_decisionEnabled ? QStringLiteral("إطفاء الزر يرجّع الدرجات الأصلية.")
                                           : QStringLiteral("تشغيل الزر يطبّق القرار على جميع الطلاب المؤهلين."),
                         SeftaTextSize::small);
    switchColumn->addWidget(note);
    if (m_decisionBusy)
        switchColumn->addWidget(label(QStringLiteral("جاري تنفيذ القرار..."), SeftaTextSize::small));
    m_decisionLayout->addWidget(switchBox);
}

// ---------------------------------------------------------------------------------------------------------------
// The decision

QCoro::Task<> ExamCommitteeStudentGradesPage::editDecisionSettings()
{
    if (m_readOnly || m_schoolId.isEmpty() || m_decisionBusy)
        co_return;
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const std::optional<std::pair<int, int>> chosen =
        co_await ExamDecisionDialogs::askSettings(this, m_academicYear, m_decisionPoints, m_decisionMaxSubjects);
    if (!self || !chosen)
        co_return;
    const QString school = m_schoolId;
    const QString year = m_academicYear;
    co_await ExamResultsService::writeSettings(school, year, ExamResultsService::settingsFields(chosen->first, chosen->second));
    if (!self)
        co_return;
    m_decisionPoints = chosen->first;
    m_decisionMaxSubjects = chosen->second;
    renderDecisionPanel();
    if (m_decisionEnabled)
        SeftaMessageBar::show(this, QStringLiteral("تم حفظ الإعدادات. أطفئ القرار ثم شغّله من جديد لإعادة تطبيقها على الجميع."));
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::toggleDecision(bool on)
{
    if (m_readOnly || m_schoolId.isEmpty() || m_decisionBusy) {
        renderDecisionPanel();
        co_return;
    }
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    if (on) {
        co_await applyDecisionToAll();
        co_return;
    }
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("إطفاء القرار");
    spec.message = QStringLiteral("اختر شلون تريد إطفاء القرار. الاحتفاظ باليدوي يبقي توزيع كل طالب محفوظاً حتى يرجع عند تشغيل القرار مرة ثانية.");
    spec.choices = {SeftaChoice{QStringLiteral("إطفاء مع الاحتفاظ باليدوي"), std::nullopt, true, false},
                    SeftaChoice{QStringLiteral("إطفاء ومسح التوزيع اليدوي"), std::nullopt, true, true}};
    spec.objectName = QStringLiteral("switchOffDialog");
    const std::optional<int> answer = co_await SeftaChoiceDialog::ask(this, spec);
    if (!self)
        co_return;
    if (!answer) {
        renderDecisionPanel();
        co_return;
    }
    if (*answer == 1) {
        co_await removeDecisionFromAll();
        co_return;
    }
    try {
        co_await ExamResultsService::writeSettings(m_schoolId, m_academicYear,
                                                   ExamResultsService::switchedOffKeepFields(m_decisionPoints, m_decisionMaxSubjects));
    } catch (...) {
        if (self) {
            renderDecisionPanel();
            SeftaMessageBar::show(this, QStringLiteral("تعذر إطفاء القرار: ") + seftaErrorMessage(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_decisionEnabled = false;
    renderDecisionPanel();
    renderCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::applyDecisionToAll()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("تطبيق القرار على جميع الطلبة");
    spec.message = QStringLiteral("السنة الدراسية: ") + ltr(m_academicYear) + QLatin1Char('\n') + QStringLiteral("رصيد القرار: ")
                   + QString::number(m_decisionPoints) + QStringLiteral(" درجة لكل طالب") + QLatin1Char('\n')
                   + QStringLiteral("عدد مواد الإكمال المسموح بها: ") + QString::number(m_decisionMaxSubjects) + QStringLiteral("\n\n")
                   + QStringLiteral("إذا تجاوز الطالب عدد المواد المحدد تكون حالته راسب ولا يطبق عليه القرار. ولا تُصرف درجات جزئية: المادة إما تصل إلى 50 بالكامل أو تبقى درجتها الأصلية كما هي.")
                   + QStringLiteral("\n\n") + QStringLiteral("الدرجة الأصلية تبقى محفوظة دائماً.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("تأكيد التطبيق");
    spec.objectName = QStringLiteral("applyDecisionDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self)
        co_return;
    if (!yes) {
        renderDecisionPanel();
        co_return;
    }
    setDecisionBusy(true);
    const QString school = m_schoolId;
    const QString year = m_academicYear;
    try {
        const ExamDecisionApplied applied =
            co_await ExamResultsService::applyToAll(school, year, m_decisionPoints, m_decisionMaxSubjects);
        if (self) {
            SeftaMessageBar::show(this, QStringLiteral("تم تطبيق القرار على ") + QString::number(applied.students) + QStringLiteral(" طالب ورفع ")
                                            + QString::number(applied.subjects) + QStringLiteral(" مادة."));
            m_decisionEnabled = true;
        }
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تطبيق القرار: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    setDecisionBusy(false);
    // The stored settings say whether the decision is in force (a failure midway leaves the subjects raised so far).
    co_await loadDecisionSettings();
    if (!self)
        co_return;
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::removeDecisionFromAll()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    setDecisionBusy(true);
    try {
        const int count = co_await ExamResultsService::removeFromAll(m_schoolId, m_academicYear, m_decisionPoints, m_decisionMaxSubjects);
        if (self) {
            m_decisionEnabled = false;
            SeftaMessageBar::show(this, QStringLiteral("تم إطفاء القرار وإرجاع ") + QString::number(count) + QStringLiteral(" سجل إلى الدرجة الأصلية."));
        }
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إطفاء القرار: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    setDecisionBusy(false);
    if (!m_sectionName.isEmpty())
        co_await loadCards();
}

QCoro::Task<> ExamCommitteeStudentGradesPage::showDecisionPreview()
{
    if (m_readOnly || m_schoolId.isEmpty() || m_decisionBusy)
        co_return;
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    setDecisionBusy(true);
    std::optional<ExamDecision::PreviewCounts> counts;
    try {
        counts = co_await ExamResultsService::preview(m_schoolId, m_decisionPoints, m_decisionMaxSubjects);
    } catch (...) {
        if (self) {
            setDecisionBusy(false);
            SeftaMessageBar::show(this, QStringLiteral("تعذر معاينة القرار: ") + seftaErrorMessage(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    co_await ExamDecisionDialogs::showPreview(this, m_academicYear, m_decisionPoints, m_decisionMaxSubjects, *counts);
    if (self)
        setDecisionBusy(false);
}

QCoro::Task<> ExamCommitteeStudentGradesPage::editStudentDecision(QString studentId)
{
    if (m_readOnly || !m_decisionEnabled || m_decisionBusy)
        co_return;
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    QJsonObject student;
    for (const QJsonObject &s : m_students)
        if (studentIdOf(s) == studentId)
            student = s;
    const QList<QJsonObject> records = co_await ExamResultsService::marksOfStudent(studentId);
    if (!self)
        co_return;
    const QList<ExamDecision::Subject> entries = ExamDecision::distributionEntries(records);
    if (entries.isEmpty())
        co_return;
    if (entries.size() > m_decisionMaxSubjects) {
        SeftaMessageBar::show(this, QStringLiteral("الطالب راسب في ") + QString::number(entries.size())
                                        + QStringLiteral(" مواد، والقرار محدد بحد أقصى ") + QString::number(m_decisionMaxSubjects)
                                        + QStringLiteral(" مواد؛ لذلك لا يطبق عليه القرار."));
        co_return;
    }
    const std::optional<QStringList> chosen = co_await ExamDecisionDialogs::askDistribution(
        this, ExamResults::studentName(student, QStringLiteral("الطالب")), entries, m_decisionPoints);
    if (!self || !chosen)
        co_return;
    setDecisionBusy(true);
    try {
        const int left = co_await ExamResultsService::saveStudentDistribution(m_schoolId, m_academicYear, studentId, entries, *chosen,
                                                                              m_decisionPoints);
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تم حفظ توزيع القرار. المتبقي من الرصيد: ") + QString::number(left) + QStringLiteral(" درجة."));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تعديل قرار الطالب: ") + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    setDecisionBusy(false);
    co_await loadCards();
}

// ---------------------------------------------------------------------------------------------------------------
// Printing

QCoro::Task<QList<ExamResultCardData>> ExamCommitteeStudentGradesPage::cardsOfSelection()
{
    const QList<QJsonObject> students = co_await ExamResultsService::students(m_schoolId, m_gradeName, m_sectionId, m_sectionName);
    QList<ExamResultCardData> cards;
    for (const QJsonObject &student : students) {
        if (m_singleMode && studentIdOf(student) != m_selectedStudentId)
            continue;
        ExamResultCardData card = co_await cardOf(student);
        cards << card;
    }
    co_return cards;
}

QCoro::Task<> ExamCommitteeStudentGradesPage::openPreview(QList<ExamResultCardData> cards, bool showDecision, QString title)
{
    const QByteArray bytes = co_await ExamResultCardsPdf::buildPdf(cards, showDecision, m_schoolId);
    co_await SeftaPdfOutput::previewBytes(bytes, ExamResultCardsPdf::fileName, title);
}

QCoro::Task<> ExamCommitteeStudentGradesPage::printSelection()
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    const QList<ExamResultCardData> cards = co_await cardsOfSelection();
    if (!self || cards.isEmpty())
        co_return;
    co_await openPreview(cards, true, QStringLiteral("معاينة بطاقات النتائج"));
}

QCoro::Task<> ExamCommitteeStudentGradesPage::printStudent(QString studentId)
{
    QPointer<ExamCommitteeStudentGradesPage> self(this);
    QJsonObject student;
    bool found = false;
    for (const QJsonObject &s : m_students)
        if (studentIdOf(s) == studentId) {
            student = s;
            found = true;
        }
    if (!found)
        co_return;
    const ExamResultCardData card = co_await cardOf(student);
    if (!self)
        co_return;
    const bool hasDecision = card.hasDecision();
    const QList<ExamResultCardData> one{card};
    co_await openPreview(one, hasDecision, hasDecision ? QStringLiteral("نتيجة الطالب بعد القرار") : QStringLiteral("نتيجة الطالب"));
}

#include "moc_exam_committee_student_grades_page.cpp"
