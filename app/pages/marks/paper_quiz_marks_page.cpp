/*
 * Shows and edits one quiz or paper of a section: a header with the full mark, a card per student
 * and the history of stored sheets. The data lives in m_sheet; fields write into it while the user
 * types, and render() writes it back into the widgets. build() makes the fixed parts once, then
 * load() fills the sheet and renders it. Starting, opening, saving and deleting a sheet each
 * change m_sheet first and render afterwards. The coroutines hold a QPointer to the page and test
 * it after each wait, because the page can be closed meanwhile.
 */
#include "pages/marks/paper_quiz_marks_page.h"

#include "core/sefta_error.h"
#include "style/sefta_marks_palettes.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/student_page_parts.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

bool isPaper(PaperQuizSheet::Kind kind)
{
    return kind == PaperQuizSheet::Kind::Paper;
}

// The typing filter of the mark fields: digits of the three scripts and the three decimal points, at most 9.
class MarkFieldValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        // Invalid makes the line edit refuse the change, so a too long or foreign text never
        // reaches the field by typing or pasting.
        if (input.size() > QuizScoreInput::kMaxLength)
            return Invalid;
        for (const QChar c : input)
            if (!QuizScoreInput::acceptsCharacter(c))
                return Invalid;
        // Only length and characters are judged here, so an empty field passes too. Whether the
        // text is a usable mark is not decided by this filter.
        return Acceptable;
    }
};

QLineEdit *markField(const QString &placeholder)
{
    auto *f = new QLineEdit;
    // The field is the validator's parent, so the two are deleted together.
    f->setValidator(new MarkFieldValidator(f));
    f->setMaxLength(QuizScoreInput::kMaxLength);
    f->setAlignment(Qt::AlignCenter);
    f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    f->setPlaceholderText(placeholder);
    return f;
}

QLabel *wrapped(const QString &text, int size = SeftaTextSize::body, QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

QString statusLabel(const QString &status)
{
    if (status == PaperQuizSheet::absent)
        return QStringLiteral("غائب ▾");
    if (status == PaperQuizSheet::excused)
        return QStringLiteral("مجاز ▾");
    // Any other status, graded included, shows the neutral word, so the button then reads as a
    // choice still open.
    return QStringLiteral("الحالة ▾");
}

void clearWidgets(QList<QWidget *> &widgets)
{
    // Hidden at once because deleteLater() waits for the event loop, and the old cards would
    // otherwise show beside the new ones. Direct deletion is not possible: a history card gets
    // here from its own click, through openStored() and render(), and must outlive that call.
    for (QWidget *w : widgets) {
        w->hide();
        w->deleteLater();
    }
    widgets.clear();
}

} // namespace

// The page as the routes open it, on the document store; the other constructor takes any store.
PaperQuizMarksPage::PaperQuizMarksPage(PaperQuizSheet::Kind kind, MarksSheetArgs args, QWidget *parent)
    : PaperQuizMarksPage(kind, std::move(args), MarksSheetStore::documents(), parent)
{
}

PaperQuizMarksPage::PaperQuizMarksPage(PaperQuizSheet::Kind kind, MarksSheetArgs args, MarksSheetStore store, QWidget *parent)
    : QWidget(parent), m_sheet(kind, std::move(args), std::move(store)), m_texts(PaperQuizSheet::texts(kind))
{
    // The widgets have to exist before the load starts, because load() ends by writing into them
    // or into m_state.
    build();
    QPointer<PaperQuizMarksPage> self(this);
    m_state->load([self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

void PaperQuizMarksPage::build()
{
    setLayoutDirection(Qt::RightToLeft);
    const bool paper = isPaper(m_sheet.kind());
    const MarksSheetArgs &a = m_sheet.args();
    const SeftaPageFrame frame = SeftaPageFrame::build(
        this, a.subjectName.trimmed() + (paper ? QStringLiteral(" - درجات الورقة") : QStringLiteral(" - الكوزات")));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    // Info card.
    auto *info = new QWidget;
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    const QString place = a.sectionName.trimmed().isEmpty() ? a.gradeName : a.gradeName + QStringLiteral(" • الشعبة ") + a.sectionName;
    infoLayout->addWidget(wrapped(place, SeftaTextSize::field, QFont::Bold));
    infoLayout->addWidget(wrapped(paper ? QStringLiteral("درجات الورقة للاطلاع فقط ولا تدخل في المعدل ولا في حساب الدرجات.")
                                        : QStringLiteral("الكوز مستقل تماماً عن درجات الامتحانات ولا يدخل في المعدل تلقائياً.")));
    column->addWidget(StudentPageParts::card(info));

    // Header card.
    auto *head = new QWidget;
    auto *headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    // The 1 is only a start value; renderHeader() sets the sheet's number.
    m_numberBadge = StudentPageParts::placeBadge(1);
    titleRow->addWidget(m_numberBadge);
    auto *titles = new QVBoxLayout;
    m_heading = wrapped(QString(), SeftaTextSize::title, QFont::Bold);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_dateLine = wrapped(QString());
    titles->addWidget(m_heading);
    titles->addWidget(m_dateLine);
    titleRow->addLayout(titles, 1);
    headLayout->addLayout(titleRow);
    // Deleting and starting anew make sense only for a stored sheet, so renderHeader() shows or
    // hides both buttons together through this box.
    m_savedButtons = new QWidget;
    auto *buttons = new QHBoxLayout(m_savedButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto *remove = new QPushButton(SeftaIcons::icon(SeftaIcon::Delete, QColor(SeftaMarksPalette::deleteIcon)),
                                   paper ? QStringLiteral("حذف الورقة") : QStringLiteral("حذف الكوز"));
    remove->setObjectName(QStringLiteral("deleteCurrent"));
    auto *fresh = new QPushButton(SeftaIcons::icon(SeftaIcon::Add, SeftaTheme::colorScheme().primary),
                                  paper ? QStringLiteral("ورقة جديدة") : QStringLiteral("كوز جديد"));
    fresh->setObjectName(QStringLiteral("startNew"));
    buttons->addWidget(remove);
    buttons->addWidget(fresh);
    headLayout->addWidget(m_savedButtons);
    connect(remove, &QPushButton::clicked, this, [this, remove] {
        SeftaPageTask::run(this, remove, [self = QPointer<PaperQuizMarksPage>(this)]() -> QCoro::Task<> {
            if (self)
                co_await self->deleteCurrent();
        });
    });
    connect(fresh, &QPushButton::clicked, this, [this] {
        // The sheet is switched first, because render() reads all it shows from there.
        m_sheet.startNew();
        render();
    });
    // Only a paper has a description. For a quiz m_description is never set here, which is why
    // renderHeader() tests it before use.
    if (paper) {
        headLayout->addWidget(new QLabel(QStringLiteral("وصف الورقة")));
        m_description = new QLineEdit;
        m_description->setObjectName(QStringLiteral("description"));
        m_description->setPlaceholderText(QStringLiteral("مثلاً: درجة ورقة الشهر الأول"));
        // textEdited fires for the user's typing but not for setText(), so renderHeader() can fill
        // the field without writing back into the sheet. The full mark and score fields rely on
        // the same.
        connect(m_description, &QLineEdit::textEdited, this, [this](const QString &t) { m_sheet.setDescription(t); });
        headLayout->addWidget(m_description);
    }
    headLayout->addWidget(new QLabel(paper ? QStringLiteral("الدرجة الكاملة للورقة") : QStringLiteral("الدرجة الكاملة للكوز")));
    m_fullMark = markField(QStringLiteral("مثلاً 5 أو 10 أو 20"));
    m_fullMark->setObjectName(QStringLiteral("fullMark"));
    connect(m_fullMark, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_sheet.setFullMarkText(t);
        // The labels behind the scores are changed in place, since a new render would rebuild all
        // student cards at each key. Typing 20 gives "/ 20" on every card, and an emptied field
        // gives "/ —".
        const QString shown = t.trimmed().isEmpty() ? QStringLiteral("—") : t.trimmed();
        for (QLabel *l : std::as_const(m_outOf))
            l->setText(QStringLiteral("/ ") + shown);
    });
    headLayout->addWidget(m_fullMark);
    m_fullMarkHint = wrapped(QString(), SeftaTextSize::small);
    headLayout->addWidget(m_fullMarkHint);
    column->addWidget(StudentPageParts::card(head));

    auto *countRow = new QHBoxLayout;
    countRow->addWidget(wrapped(QStringLiteral("درجات جميع الطلاب"), SeftaTextSize::field, QFont::Bold), 1);
    m_studentCount = new QLabel;
    countRow->addWidget(m_studentCount);
    column->addLayout(countRow);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("بحث عن طالب"));
    // Reads the field itself and not the signal's argument. Cards are only hidden, so marks typed
    // before a search stay in their fields and in the sheet. An empty search shows all cards;
    // otherwise the text must occur in the stored full name.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &) {
        const QString needle = m_search->text().trimmed();
        for (QWidget *card : std::as_const(m_studentCards))
            card->setVisible(needle.isEmpty() || card->property("studentName").toString().contains(needle));
    });
    column->addWidget(m_search);
    auto *studentsBox = new QWidget;
    m_students = new QVBoxLayout(studentsBox);
    m_students->setContentsMargins(0, 0, 0, 0);
    m_students->setSpacing(8);
    column->addWidget(studentsBox);

    m_save = new SeftaBusyButton(QString());
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setIcon(SeftaIcons::icon(SeftaIcon::Save, QColor(SeftaMarksPalette::onAccent)));
    m_save->setBusyText(QStringLiteral("جاري الحفظ..."));
    m_save->setMinimumHeight(52);
    // The button runs the save as its work and is busy meanwhile; openStored() and deleteCurrent()
    // ask it for that state.
    m_save->setWork(this, [self = QPointer<PaperQuizMarksPage>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->save();
    });
    column->addWidget(m_save);

    m_historyBox = new QWidget;
    auto *historyLayout = new QVBoxLayout(m_historyBox);
    historyLayout->setContentsMargins(0, 8, 0, 0);
    historyLayout->addWidget(wrapped(paper ? QStringLiteral("سجل الأوراق") : QStringLiteral("سجل الكوزات"), SeftaTextSize::field, QFont::Bold));
    historyLayout->addWidget(wrapped(paper ? QStringLiteral("اضغط على أي ورقة لعرض درجات جميع الطلاب وتعديلها عند الحاجة.")
                                           : QStringLiteral("اضغط على أي كوز لعرض درجات جميع الطلاب وتعديلها عند الحاجة."),
                                     SeftaTextSize::small));
    m_history = new QVBoxLayout;
    m_history->setSpacing(8);
    historyLayout->addLayout(m_history);
    column->addWidget(m_historyBox);

    m_state = seftaCentredState(frame, this, content);
}

QCoro::Task<> PaperQuizMarksPage::load()
{
    QPointer<PaperQuizMarksPage> self(this);
    co_await m_sheet.load();
    // The page may have been closed while the students were read, and from here on its members are
    // used.
    if (!self)
        co_return;
    // Without students there is nothing to mark, so the empty state takes the place of the form
    // and nothing is rendered.
    if (m_sheet.students().isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا يوجد طلاب في هذه الشعبة."));
        co_return;
    }
    render();
}

// Brings all widgets in line with m_sheet. The header is updated in place, while student and
// history cards are thrown away and built anew, so pointers to earlier cards must not be kept
// across this call.
void PaperQuizMarksPage::render()
{
    renderHeader();
    renderStudents();
    renderHistory();
}

void PaperQuizMarksPage::renderHeader()
{
    const bool paper = isPaper(m_sheet.kind());
    const QString n = QString::number(m_sheet.number());
    m_numberBadge->setText(n);
    m_heading->setText(m_texts.numberPrefix + n);
    const QString day = PaperQuizSheet::dateText(m_sheet.date().date());
    // The date line tells a stored sheet from a new one, whose number and date the sheet has set
    // by itself.
    m_dateLine->setText(m_sheet.saved() ? (paper ? QStringLiteral("ورقة محفوظة • التاريخ: ") : QStringLiteral("كوز محفوظ • التاريخ: ")) + day
                                        : QStringLiteral("الرقم والتاريخ تم تحديدهما تلقائياً • ") + day);
    m_savedButtons->setVisible(m_sheet.saved());
    if (m_description)
        m_description->setText(m_sheet.description());
    // This setText() doesn't update the "/ …" labels, as it fires no textEdited; render() calls
    // renderStudents() next, which makes them from the same text.
    m_fullMark->setText(m_sheet.fullMarkText());
    // Once the sheet is stored its full mark is fixed: the field can be read and copied but not
    // changed.
    m_fullMark->setReadOnly(m_sheet.saved());
    m_fullMarkHint->setText(m_sheet.saved() ? (paper ? QStringLiteral("تُحدد مرة واحدة للورقة، وليست لكل طالب.")
                                                     : QStringLiteral("تُحدد مرة واحدة للكوز، وليست لكل طالب."))
                                            : QStringLiteral("حددها مرة واحدة فقط، ثم أدخل درجات جميع الطلاب."));
    m_save->setText((paper ? QStringLiteral("حفظ درجات ورقة رقم ") : QStringLiteral("حفظ درجات كوز رقم ")) + n);
}

// Builds one student's card with the place number, name, status button and score field, filled
// from the sheet. Both controls write straight back under the student's id, so the sheet is
// current before save() is called.
QWidget *PaperQuizMarksPage::studentCard(int place, const QJsonObject &student)
{
    const QString id = SeftaMarksSheets::studentId(student);
    const QString name = SeftaMarksSheets::studentName(student, false);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(StudentPageParts::placeBadge(place));
    auto *nameLabel = StudentPageParts::boldLabel(name);
    nameLabel->setWordWrap(true);
    top->addWidget(nameLabel, 1);
    layout->addLayout(top);
    // Marks are kept by student id. A record without one still gets a card with number and name,
    // but no controls and no entry in the lookup tables.
    if (!id.isEmpty()) {
        auto *bottom = new QHBoxLayout;
        auto *status = new QToolButton;
        status->setObjectName(QStringLiteral("status-") + id);
        status->setToolTip(isPaper(m_sheet.kind()) ? QStringLiteral("حالة الورقة") : QStringLiteral("حالة الكوز"));
        status->setText(statusLabel(m_sheet.status(id)));
        status->setPopupMode(QToolButton::InstantPopup);
        // The button owns the menu and the menu its actions, so they all go with the card, and
        // with them the connections that hold the status and score pointers.
        auto *menu = new QMenu(status);
        const QList<QPair<QString, QString>> items{{QStringLiteral("درجة"), PaperQuizSheet::graded},
                                                   {QStringLiteral("غائب"), PaperQuizSheet::absent},
                                                   {QStringLiteral("مجاز"), PaperQuizSheet::excused}};
        // The 0 is only a placeholder: an untouched field holds an empty text, not a mark of zero.
        auto *score = markField(QStringLiteral("0"));
        score->setObjectName(QStringLiteral("score-") + id);
        score->setText(m_sheet.score(id));
        // A score can be typed only while the status is graded; the menu handler below keeps to
        // the same rule.
        score->setEnabled(m_sheet.status(id) == PaperQuizSheet::graded);
        // Numbers and the "/ 20" beside them read from left to right, although the page runs from
        // right to left.
        score->setLayoutDirection(Qt::LeftToRight);
        for (const auto &item : items) {
            const QString value = item.second;
            QAction *action = menu->addAction(item.first);
            connect(action, &QAction::triggered, this, [this, id, value, status, score] {
                // The sheet changes first and the score is then read back from it, so the field
                // shows what the sheet holds under the new status and not what was typed before.
                m_sheet.setStatus(id, value);
                status->setText(statusLabel(value));
                score->setText(m_sheet.score(id));
                score->setEnabled(value == PaperQuizSheet::graded);
            });
        }
        status->setMenu(menu);
        connect(score, &QLineEdit::textEdited, this, [this, id](const QString &t) { m_sheet.setScore(id, t); });
        bottom->addWidget(status);
        bottom->addStretch(1);
        // Has to give the same text as the full mark handler in build(), dash included, or the
        // labels would change their look at the first key typed there.
        auto *outOf = new QLabel(QStringLiteral("/ ") + (m_sheet.fullMarkText().trimmed().isEmpty() ? QStringLiteral("—")
                                                                                               : m_sheet.fullMarkText().trimmed()));
        auto *scoreBox = new QWidget;
        scoreBox->setLayoutDirection(Qt::LeftToRight);
        auto *scoreRow = new QHBoxLayout(scoreBox);
        scoreRow->setContentsMargins(0, 0, 0, 0);
        score->setMaximumWidth(160);
        scoreRow->addWidget(score);
        scoreRow->addWidget(outOf);
        bottom->addWidget(scoreBox);
        layout->addLayout(bottom);
        m_scores.insert(id, score);
        m_outOf.insert(id, outOf);
        m_statusButtons.insert(id, status);
    }
    QWidget *card = StudentPageParts::card(box);
    // The search compares with this property. It holds the fullName field as stored, which need
    // not be the name shown on the card.
    card->setProperty("studentName", student.value(QStringLiteral("fullName")).toString());
    return card;
}

void PaperQuizMarksPage::renderStudents()
{
    clearWidgets(m_studentCards);
    // These tables point into the cards just given up for deletion, so they are emptied in the
    // same step; the full mark handler would otherwise reach deleted labels.
    m_scores.clear();
    m_outOf.clear();
    m_statusButtons.clear();
    m_studentCount->setText(QString::number(m_sheet.students().size()) + QStringLiteral(" طالب"));
    int place = 0;
    for (const QJsonObject &s : m_sheet.students()) {
        // Places count from 1 in the order of the sheet's student list, and the search doesn't
        // renumber them.
        QWidget *card = studentCard(++place, s);
        m_students->addWidget(card);
        m_studentCards << card;
    }
    // New cards know nothing of a search still standing in the field. Sending the signal again
    // runs the filter over them without changing the text.
    emit m_search->textChanged(m_search->text());
}

void PaperQuizMarksPage::renderHistory()
{
    clearWidgets(m_historyCards);
    const QList<PaperQuizSheet::Summary> sessions = m_sheet.sessions();
    // Title and hint of the history go with the list, so a section without stored sheets shows
    // none of it.
    m_historyBox->setVisible(!sessions.isEmpty());
    const bool paper = isPaper(m_sheet.kind());
    for (const PaperQuizSheet::Summary &s : sessions) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(StudentPageParts::placeBadge(s.number));
        auto *texts = new QVBoxLayout;
        // A paper goes by its own title when it has one; an untitled paper and every quiz show the
        // prefix and the number, such as the prefix followed by 3.
        const QString title = paper && !s.title.isEmpty() ? s.title : m_texts.numberPrefix + QString::number(s.number);
        texts->addWidget(wrapped(title, SeftaTextSize::text, QFont::Bold));
        texts->addWidget(wrapped((s.dateText.isEmpty() ? QStringLiteral("بدون تاريخ") : s.dateText) + QStringLiteral(" • من ")
                                     + s.maxScoreText + QStringLiteral(" • ") + QString::number(s.count)
                                     + QStringLiteral(" طالب"),
                                 SeftaTextSize::small));
        row->addLayout(texts, 1);
        auto *chevron = new QLabel;
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor(SeftaMarksPalette::chevron)));
        row->addWidget(chevron);
        // The summary is copied into the handler, because the list it comes from ends with this
        // method while the click comes later.
        QWidget *card = StudentPageParts::card(box, [this, s] { openStored(s); });
        card->setObjectName(QStringLiteral("history-") + QString::number(s.number));
        m_history->addWidget(card);
        m_historyCards << card;
    }
}

void PaperQuizMarksPage::openStored(const PaperQuizSheet::Summary &summary)
{
    // A running save works on m_sheet across its waits, so the sheet must not be swapped for
    // another one until it is done.
    if (m_save->isBusy())
        return;
    m_sheet.openExisting(summary);
    render();
}

QCoro::Task<> PaperQuizMarksPage::save()
{
    QPointer<PaperQuizMarksPage> self(this);
    // Stays false unless the user agrees below, so the sheet is told to remove stored marks only
    // after a clear yes.
    bool removeCleared = false;
    // These are the names of students whose stored mark was emptied. Saving would delete those
    // marks, so the user sees the names and decides before anything is written.
    const QStringList cleared = m_sheet.clearedStudents();
    if (!cleared.isEmpty()) {
        const QString noun = isPaper(m_sheet.kind()) ? QStringLiteral("هذه الورقة") : QStringLiteral("هذا الكوز");
        const bool yes = co_await StudentPageParts::confirm(
            this, QStringLiteral("حذف درجات فارغة"),
            QStringLiteral("تُركت درجة هؤلاء الطلاب فارغة: ") + cleared.join(QStringLiteral("، "))
                + QStringLiteral(". سيتم حذف درجاتهم المحفوظة من ") + noun + QStringLiteral("."),
            QStringLiteral("إلغاء"), QStringLiteral("حذف وحفظ"), true);
        if (!self)
            co_return;
        // A no stops the whole save, not just the deletions. The emptied fields stay as they are,
        // and the user can fill them in and save again.
        if (!yes) {
            SeftaMessageBar::show(this, QStringLiteral("لم يُحفظ شيء. أدخل الدرجة أو أكّد حذفها."));
            co_return;
        }
        removeCleared = true;
    }
    QString message;
    bool ok = false;
    // A failure reported as SeftaError becomes the text of the message bar, so success and failure
    // share the lines below.
    try {
        message = co_await m_sheet.save(removeCleared);
        ok = true;
    } catch (const SeftaError &e) {
        message = e.message();
    }
    if (!self)
        co_return;
    // After a successful save the sheet may count as stored, which changes the header, the buttons
    // and the history. After a failure nothing is rebuilt and the fields keep what was typed.
    if (ok)
        render();
    SeftaMessageBar::show(this, message);
}

QCoro::Task<> PaperQuizMarksPage::deleteCurrent()
{
    QPointer<PaperQuizMarksPage> self(this);
    // A sheet that was never stored has nothing to delete, and a running save must finish with the
    // sheet first.
    if (!m_sheet.saved() || m_save->isBusy())
        co_return;
    const bool paper = isPaper(m_sheet.kind());
    const bool yes = co_await StudentPageParts::confirm(
        this, (paper ? QStringLiteral("حذف ورقة رقم ") : QStringLiteral("حذف كوز رقم ")) + QString::number(m_sheet.number()),
        paper ? QStringLiteral("سيتم حذف هذه الورقة ودرجاتها من جميع طلاب هذه الشعبة. درجات الامتحانات لن تتأثر.")
              : QStringLiteral("سيتم حذف هذا الكوز ودرجاته من جميع طلاب هذه الشعبة. درجات الامتحانات لن تتأثر."),
        QStringLiteral("إلغاء"), paper ? QStringLiteral("حذف الورقة") : QStringLiteral("حذف الكوز"), true);
    // The page is tested first: if it was closed while the question stood open, the answer no
    // longer matters.
    if (!self || !yes)
        co_return;
    QString message;
    bool ok = false;
    try {
        message = co_await m_sheet.deleteCurrent();
        ok = true;
    } catch (const SeftaError &e) {
        message = e.message();
    }
    if (!self)
        co_return;
    // Shows whatever sheet m_sheet holds after the deletion, together with the shortened history.
    // If the deletion failed, the old sheet stays on screen and only the message appears.
    if (ok)
        render();
    SeftaMessageBar::show(this, message);
}

#include "moc_paper_quiz_marks_page.cpp"
