/*
 * Lets a manager choose a grade, section and teacher, lists the matching tables as cards and opens
 * their register as a PDF preview. The choice lives in the model: the combo boxes send it there,
 * and its signals come back to showChoice() for the fields and showCards() for the rows. When the
 * rows change, the cards are rebuilt before the fields. The page must be built before the load
 * starts, and m_loading and m_busy decide what is shown and enabled while a load or a preview
 * runs.
 */
#include "pages/marks/manager_grade_register_page.h"

#include "core/sefta_error.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/student_page_parts.h"
#include "services/backend/backend_client.h"
#include "services/pdf/sefta_pdf_output.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *wrapped(const QString &text, QWidget *parent, int size = SeftaTextSize::body, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Names and subjects come from records, so they are shown as plain text; otherwise Qt could
    // take something like "<b>" in them for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(SeftaTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    return label;
}

} // namespace

ManagerGradeRegisterPage::ManagerGradeRegisterPage(QString schoolId, QString schoolName, QWidget *parent)
    : ManagerGradeRegisterPage(std::move(schoolId), std::move(schoolName), registerTeachers(), GradeRegister::Reader::store(),
                               GradeRegister::schoolTemplates(), parent)
{
}

ManagerGradeRegisterPage::ManagerGradeRegisterPage(QString schoolId, QString schoolName, TeacherLoader teachers,
                                                   GradeRegister::Reader reader, GradeRegister::BackgroundLoader backgrounds,
                                                   QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_reader(std::move(reader)), m_backgrounds(std::move(backgrounds))
{
    setObjectName(QStringLiteral("managerGradeRegisterPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_model = new GradeRegisterChoiceModel(m_schoolId, std::move(teachers), this);
    connect(m_model, &GradeRegisterChoiceModel::choiceChanged, this, &ManagerGradeRegisterPage::showChoice);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ManagerGradeRegisterPage::showCards);
    // The load runs up to its first wait inside the constructor and uses m_state at once, so
    // build() has to come first. The signals connected above also reach slots that need the
    // widgets.
    build();
    loadAssignments();
}

namespace {

// The school's teachers with their assignments of that school, as the server answers them to the school's managers.
QCoro::Task<QList<QJsonObject>> schoolRegisterTeachers(QString schoolId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    // schoolId is a by-value parameter, so it is held in the coroutine's frame across this wait.
    // An error of the call passes on to the model's load(), which turns it into its failure text.
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_grade_register_teachers_v1"), params);
    QList<QJsonObject> out;
    // An answer that is not an array becomes an empty one and gives no teachers; items that are
    // not objects are skipped.
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out.append(v.toObject());
    co_return out;
}

} // namespace

ManagerGradeRegisterPage::TeacherLoader ManagerGradeRegisterPage::registerTeachers()
{
    return [](QString schoolId) { return schoolRegisterTeachers(std::move(schoolId)); };
}

void ManagerGradeRegisterPage::build()
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("سجل الدرجات العام"));
    m_messages = frame.messages;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_gradeBox = new QComboBox(fields);
    m_sectionBox = new QComboBox(fields);
    m_teacherBox = new QComboBox(fields);
    for (QComboBox *box : {m_gradeBox, m_sectionBox, m_teacherBox}) {
        // The width follows the minimum length of eight characters instead of the longest item, so
        // a long teacher name cannot widen the form.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    m_gradeBox->setAccessibleName(QStringLiteral("الصف"));
    m_sectionBox->setAccessibleName(QStringLiteral("الشعبة"));
    m_teacherBox->setAccessibleName(QStringLiteral("المدرس"));
    form->addRow(QStringLiteral("الصف"), m_gradeBox);
    form->addRow(QStringLiteral("الشعبة"), m_sectionBox);
    form->addRow(QStringLiteral("المدرس"), m_teacherBox);
    column->addWidget(StudentPageParts::card(fields));

    m_heading = wrapped(QString(), content, SeftaTextSize::field, true);
    column->addWidget(m_heading);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    column->addLayout(m_cards);
    column->addWidget(wrapped(QStringLiteral("الكوزات تبقى منفصلة عن هذا السجل ولا تدخل تلقائياً في درجات الامتحانات."), content, SeftaTextSize::small));
    m_preview = new QPushButton(QStringLiteral("معاينة PDF"), content);
    m_preview->setObjectName(QStringLiteral("previewButton"));
    m_preview->setMinimumHeight(44);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_preview);
    column->addWidget(wrapped(QStringLiteral("تفتح المعاينة أولاً، ومن شريط المعاينة تختار الطباعة أو تحميل PDF."), content, SeftaTextSize::small));
    column->addStretch(1);

    m_state = seftaCentredState(frame, this, content);
    m_state->showLoading();

    // activated fires when the user picks an item and not when code sets the index, so
    // showChoice() can refill the boxes without starting another choice.
    connect(m_gradeBox, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeBox->itemText(i)); });
    connect(m_sectionBox, &QComboBox::activated, this, [this](int i) { chooseSection(m_sectionBox->itemText(i)); });
    // The teacher is passed by id from the item data, because the shown name may be shared or be
    // the stand-by word for a blank one.
    connect(m_teacherBox, &QComboBox::activated, this, [this](int i) { chooseTeacher(m_teacherBox->itemData(i).toString()); });
    connect(m_preview, &QPushButton::clicked, this, [this] { previewPdf(); });
}

QCoro::Task<> ManagerGradeRegisterPage::loadAssignments()
{
    QPointer<ManagerGradeRegisterPage> self(this);
    // While this is set, the choiceChanged sent during the model's load leaves the page in its
    // loading state. The fields are filled by the showChoice() call below, once the flag is
    // cleared.
    m_loading = true;
    m_state->showLoading();
    co_await m_model->load();
    if (!self)
        co_return;
    // A failure is told in the message bar, and the page still goes on to showChoice(), which
    // shows the assignments of an earlier load if there are any.
    if (!m_model->failure().isNull())
        m_messages->queue(QStringLiteral("تعذر تحميل سجل الدرجات: ") + m_model->failure());
    m_loading = false;
    showChoice();
    emit assignmentsLoaded();
}

void ManagerGradeRegisterPage::chooseGrade(const QString &grade)
{
    m_model->chooseGrade(grade);
}

void ManagerGradeRegisterPage::chooseSection(const QString &section)
{
    m_model->chooseSection(section);
}

void ManagerGradeRegisterPage::chooseTeacher(const QString &teacherId)
{
    m_model->chooseTeacher(teacherId);
}

// The fields and the heading of the model's choice; the cards follow the rows (showCards).
void ManagerGradeRegisterPage::showChoice()
{
    if (m_loading) {
        m_state->showLoading();
        return;
    }
    // This tests the whole school's assignments, not the current choice. A choice without tables
    // keeps the fields on screen, so that another can be made.
    if (m_model->assignments().isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد مواد مرتبطة بمدرسي هذه المدرسة بعد."));
        return;
    }
    m_state->showContent();
    const QStringList grades = m_model->gradeOptions();
    // The options depend on the choice, so the three boxes are emptied and refilled, and the
    // current item is then set again from the model.
    m_gradeBox->clear();
    m_gradeBox->addItems(grades);
    m_gradeBox->setCurrentIndex(m_gradeBox->findText(m_model->grade()));
    const QStringList sections = m_model->sectionOptions();
    m_sectionBox->clear();
    m_sectionBox->addItems(sections);
    m_sectionBox->setCurrentIndex(sections.indexOf(m_model->section()));
    m_teacherBox->clear();
    m_teacherBox->addItem(QStringLiteral("كل المدرسين"), GradeRegister::allTeachers);
    for (const GradeRegister::TeacherOption &o : m_model->teacherOptions())
        m_teacherBox->addItem(o.name.isEmpty() ? QStringLiteral("مدرس") : o.name, o.id);
    // findData() gives -1 for a teacher who is not in the list, and the maximum turns that into 0,
    // the item for all teachers.
    m_teacherBox->setCurrentIndex(std::max(0, m_teacherBox->findData(m_model->teacher())));
    m_heading->setText(m_model->heading());
    // The model does not reset when the first choice gives no rows, because its list was already
    // empty. showCards() has then not run, so it is called here to put up the line saying there
    // are no tables.
    if (!m_noTables && m_cardWidgets.isEmpty())
        showCards();
    // Applies the current state again, because whether the preview button is enabled also depends
    // on the tables just chosen.
    setBusy(m_busy);
}

// One card per table of the choice, or the one line saying there is none.
void ManagerGradeRegisterPage::showCards()
{
    // The line for no tables is kept apart from the table cards, so it joins the list here to be
    // removed by the same loop.
    if (m_noTables)
        m_cardWidgets.append(m_noTables);
    for (QWidget *w : std::as_const(m_cardWidgets)) {
        // Taken out of the layout and hidden at once, since deleteLater() leaves the widget alive
        // until the event loop runs and it would share the space with the new cards.
        m_cards->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    // Both records of the old cards are cleared before new ones are made, so the next call does
    // not touch deleted widgets.
    m_cardWidgets.clear();
    m_noTables = nullptr;
    if (m_model->rowCount() == 0) {
        m_noTables = StudentPageParts::card(wrapped(QStringLiteral("لا توجد مواد لهذا الاختيار."), nullptr));
        m_cards->addWidget(m_noTables);
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex at = m_model->index(row);
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(wrapped(at.data(GradeRegisterChoiceModel::SubjectRole).toString(), box, SeftaTextSize::text, true));
        lines->addWidget(wrapped(at.data(GradeRegisterChoiceModel::TeacherRole).toString(), box, SeftaTextSize::small));
        QWidget *card = StudentPageParts::card(box);
        m_cards->addWidget(card);
        m_cardWidgets.append(card);
    }
    setBusy(m_busy);
}

// Also called with the unchanged m_busy to refresh the controls after a new choice. The preview
// button needs both an idle page and at least one table; the boxes need only an idle page.
void ManagerGradeRegisterPage::setBusy(bool busy)
{
    m_busy = busy;
    m_preview->setText(busy ? QStringLiteral("جاري تجهيز المعاينة...") : QStringLiteral("معاينة PDF"));
    m_preview->setEnabled(!busy && !selectedAssignments().isEmpty());
    for (QComboBox *box : {m_gradeBox, m_sectionBox, m_teacherBox})
        box->setEnabled(!busy);
}

QString ManagerGradeRegisterPage::fileName() const
{
    return m_model->fileName();
}

QCoro::Task<> ManagerGradeRegisterPage::previewPdf()
{
    // A call during a running preview ends here, so two registers are not built at once.
    if (m_busy)
        co_return;
    QPointer<ManagerGradeRegisterPage> self(this);
    setBusy(true);
    QString failure;
    try {
        // The choice is copied into locals, which the coroutine keeps during the wait, so the
        // register is built from one grade, section and table list even if the model changes.
        const QString grade = m_model->grade(), section = m_model->section();
        const QList<GradeRegister::Assignment> tables = m_model->selected();
        const QByteArray bytes = co_await GradeRegister::buildRegister(m_reader, m_backgrounds, m_schoolId, m_schoolName, grade,
                                                                       section, tables);
        // If the page was closed while the register was being built, the finished bytes are
        // dropped and no preview opens.
        if (self) {
            const QString name = fileName();
            co_await SeftaPdfOutput::previewBytes(bytes, name, QStringLiteral("معاينة سجل الدرجات العام"));
        }
    } catch (...) {
        // Errors of the build and of the preview both end up here as text, so the busy state is
        // lifted after a failure too.
        failure = seftaErrorMessage(std::current_exception());
    }
    // Checked again because the page may also have gone while the preview was awaited.
    if (!self)
        co_return;
    if (!failure.isNull())
        m_messages->queue(QStringLiteral("تعذر فتح معاينة سجل الدرجات: ") + failure);
    setBusy(false);
    emit previewFinished();
}

#include "moc_manager_grade_register_page.cpp"
