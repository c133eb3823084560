/*
 * Shows a marks sheet as editable rows and saves the typed changes through it. The sheet holds the
 * students, the current mark field and the entries, and the widgets mirror it: typing goes into
 * the sheet at once, while a change of field or a finished save copies the sheet's text back into
 * the line edits. The constructor builds the widgets first and then starts the load, which fills
 * the rows. Both save controls end in save(), and a QPointer tells after a wait whether the page
 * still exists.
 */
#include "pages/marks/exam_marks_page.h"

#include "core/sefta_error.h"
#include "style/sefta_marks_palettes.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/student_page_parts.h"
#include "services/marks/mark_calculator.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TeacherExamBulkMarksPage::TeacherExamBulkMarksPage(MarksSheetArgs args, QWidget *parent)
    : TeacherExamBulkMarksPage(std::move(args), MarksSheetStore::documents(), parent)
{
}

TeacherExamBulkMarksPage::TeacherExamBulkMarksPage(MarksSheetArgs args, MarksSheetStore store, QWidget *parent)
    : QWidget(parent), m_sheet(std::move(args), std::move(store))
{
    // The widgets must exist before the load starts, because m_state is created by build() and
    // load() writes to the count label and the row layout.
    build();
    QPointer<TeacherExamBulkMarksPage> self(this);
    m_state->load([self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

void TeacherExamBulkMarksPage::build()
{
    setLayoutDirection(Qt::RightToLeft);
    const MarksSheetArgs &a = m_sheet.args();
    const SeftaPageFrame frame = SeftaPageFrame::build(this, a.subjectName.trimmed());
    // The title bar's save runs the same save as the button under the list (one save at a time).
    m_barSave = frame.appBar->addEndAction(SeftaIcon::Save, QStringLiteral("حفظ كل التغييرات"), QStringLiteral("saveAllBar"));
    connect(m_barSave, &QToolButton::clicked, this, [this] {
        // The button is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures would go with this temporary lambda. m_save is read at the click,
        // so it may still be null when the signal is connected here.
        [](QPointer<SeftaBusyButton> button) -> QCoro::Task<> {
            if (button)
                co_await button->run();
        }(m_save);
    });
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto *head = new QWidget;
    auto *headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    m_header = new QLabel(a.gradeName + QStringLiteral(" • شعبة ") + a.sectionName);
    m_header->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    m_header->setWordWrap(true);
    headLayout->addWidget(m_header);
    m_count = new QLabel;
    m_count->setWordWrap(true);
    headLayout->addWidget(m_count);
    auto *fieldLabel = new QLabel(QStringLiteral("نوع الدرجة"));
    headLayout->addWidget(fieldLabel);
    m_field = new QComboBox;
    m_field->setObjectName(QStringLiteral("markKey"));
    for (const QString &key : SeftaMarks::examKeys())
        m_field->addItem(SeftaMarks::examLabel(key), key);
    // Connected after the items are in, so filling the box does not run it. The entries are keyed
    // by student id, so the same line edits stay and take the texts the sheet holds for the new
    // field.
    connect(m_field, &QComboBox::currentIndexChanged, this, [this](int) {
        m_sheet.setCurrentKey(m_field->currentData().toString());
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            it.value()->setText(m_sheet.entry(it.key()));
    });
    headLayout->addWidget(m_field);
    column->addWidget(StudentPageParts::card(head));

    auto *rowsBox = new QWidget;
    m_rows = new QVBoxLayout(rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    column->addWidget(rowsBox);

    m_save = new SeftaBusyButton(QStringLiteral("حفظ كل الدرجات"));
    m_save->setObjectName(QStringLiteral("saveAll"));
    m_save->setIcon(SeftaIcons::icon(SeftaIcon::Save, QColor(SeftaMarksPalette::onAccent)));
    m_save->setBusyText(QStringLiteral("جاري الحفظ..."));
    m_save->setMinimumHeight(48);
    QPointer<TeacherExamBulkMarksPage> self(this);
    m_save->setWork(this, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->save();
    });
    column->addWidget(m_save);

    m_state = seftaCentredState(frame, this, content);
}

QCoro::Task<> TeacherExamBulkMarksPage::load()
{
    QPointer<TeacherExamBulkMarksPage> self(this);
    co_await m_sheet.load();
    // The page may have been closed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    renderRows();
    if (m_sheet.students().isEmpty())
        m_state->showEmpty(QStringLiteral("لا يوجد طلاب في هذه الشعبة."));
}

// Rebuilds the rows from the sheet's students, replacing those of an earlier load. The line edits
// start with the text the sheet already holds for the current field.
void TeacherExamBulkMarksPage::renderRows()
{
    for (QWidget *w : m_rowWidgets) {
        // deleteLater() removes the widget only when control returns to the event loop, so it is
        // hidden now to keep old and new rows from showing together.
        w->hide();
        w->deleteLater();
    }
    m_rowWidgets.clear();
    // The line edits die with their cards, so their pointers must go before anything looks them up
    // again.
    m_entries.clear();
    m_count->setText(QString::number(m_sheet.students().size()) + QStringLiteral(" طالب • ") + m_sheet.args().subjectName.trimmed());
    // Accepts up to three digits, Western, Arabic-Indic or Persian: "95" and "٩٥" pass, "9.5" and
    // "1000" do not. Zero digits match too, so a mark can be cleared. The pattern limits the form
    // only; 999 passes it.
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9\u0660-\u0669\u06F0-\u06F9]{0,3}$"));
    int place = 0;
    for (const QJsonObject &s : m_sheet.students()) {
        ++place;
        const QString id = SeftaMarksSheets::studentId(s);
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(StudentPageParts::placeBadge(place));
        auto *name = StudentPageParts::boldLabel(SeftaMarksSheets::studentName(s));
        name->setWordWrap(true);
        row->addWidget(name, 1);
        // A student without an id keeps the place number and the name but gets no entry, since the
        // sheet and m_entries are both keyed by id.
        if (!id.isEmpty()) {
            auto *entry = new QLineEdit(m_sheet.entry(id));
            entry->setObjectName(QStringLiteral("mark-") + id);
            entry->setPlaceholderText(QStringLiteral("الدرجة"));
            // Read out as the mark of that student, not as the student's name the row's caption gives.
            entry->setAccessibleName(QStringLiteral("درجة ") + SeftaMarksSheets::studentName(s));
            entry->setAlignment(Qt::AlignCenter);
            entry->setMaxLength(3);
            entry->setMaximumWidth(160);
            entry->setValidator(new QRegularExpressionValidator(digitsOnly, entry));
            entry->setInputMethodHints(Qt::ImhDigitsOnly);
            // textEdited fires for the user's typing and not for setText(), so copying the sheet's
            // text into the entries does not write it back as a change.
            connect(entry, &QLineEdit::textEdited, this, [this, id](const QString &t) { m_sheet.setEntry(id, t); });
            row->addWidget(entry);
            m_entries.insert(id, entry);
        }
        QWidget *card = StudentPageParts::card(box);
        m_rows->addWidget(card);
        m_rowWidgets << card;
    }
}

QCoro::Task<> TeacherExamBulkMarksPage::save()
{
    QPointer<TeacherExamBulkMarksPage> self(this);
    if (!m_sheet.loaded()) {
        SeftaMessageBar::show(this, ExamMarksSheet::nothingToSave);
        co_return;
    }
    // The field choice is locked so that the user cannot switch the sheet to another mark field
    // while the save is waiting. The entries stay editable.
    m_field->setEnabled(false);
    m_barSave->setEnabled(false);
    QString message;
    try {
        message = co_await m_sheet.save();
    } catch (const SeftaError &e) {
        // A failed save ends like a good one: its message goes to the same bar and the controls
        // are enabled again.
        message = e.message();
    }
    if (!self)
        co_return;
    m_field->setEnabled(true);
    m_barSave->setEnabled(true);
    // The entries take over what the sheet holds after the save. The one with the focus is left
    // alone, so text being typed and its cursor are not disturbed.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it.value()->hasFocus())
            it.value()->setText(m_sheet.entry(it.key()));
    SeftaMessageBar::show(this, message);
}

#include "moc_exam_marks_page.cpp"
