/*
 * Builds two right-to-left pages over the behavior_notes collection: BehaviorPage, where notes on
 * one student in one subject are written and deleted, and StudentBehaviorPage, where a student
 * reads them. BehaviorPage loads the student record first, since the subject key is derived from
 * it, and then lets BehaviorNotesModel follow the notes; the model's signals keep m_cards parallel
 * to its rows. Adding and deleting leave the cards alone, which change when the stream answers.
 * StudentBehaviorPage listens to the stream itself and rebuilds its list for each answer. The
 * coroutines watch their page through a QPointer, because it can be destroyed while they wait.
 */
#include "pages/lesson_sheets/behavior_pages.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "widgets/student_home/student_subject_activity_panel.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/teacher_workspace/behavior_note_service.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

QLabel *line(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel guesses the format by default; plain text keeps stored values that look like markup
    // from being rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    SeftaLook::set(label, SeftaBox().ink(SeftaTone::slate36v2));
    return label;
}

// The school, grade and section lines of a map, each only when not empty.
void addPlaceLines(QVBoxLayout *column, const QJsonObject &map, QWidget *parent)
{
    const QList<QPair<QString, const char *>> parts{{QStringLiteral("المدرسة: "), "schoolName"},
                                                    {QStringLiteral("الصف: "), "gradeName"},
                                                    {QStringLiteral("الشعبة: "), "sectionName"}};
    for (const auto &[prefix, key] : parts) {
        const QString value = textOf(map, key);
        if (!value.isEmpty())
            column->addWidget(line(prefix + value, parent));
    }
}

// Takes the cards off the page at once but destroys them later. Losing its parent also removes a
// card from its layout, so layout positions again count just the remaining cards. deleteLater()
// waits for the event loop, so a card is not destroyed while one of its own children is still
// handling an event. The caller's list ends up empty.
void clearCards(QList<QWidget *> &cards)
{
    for (QWidget *card : cards) {
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    cards.clear();
}

} // namespace

// --- the teacher's page ---------------------------------------------------------------------------------------------

BehaviorPage::BehaviorPage(QString studentId, QString studentName, QString sectionId, QString subjectName, QString subjectId,
                           QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName)), m_sectionId(std::move(sectionId)),
      m_subjectName(std::move(subjectName))
{
    Q_UNUSED(subjectId);  // the callers pass none, and a note carries no subject id
    setObjectName(QStringLiteral("BehaviorPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("سلوك ") + m_studentName);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    // Holds the place above the editor for the student card, which can be built only after the
    // record has been read.
    m_studentCardHost = new QVBoxLayout;
    column->addLayout(m_studentCardHost);

    auto *editorRow = new QHBoxLayout;
    m_editor = new QPlainTextEdit(content);
    m_editor->setObjectName(QStringLiteral("noteEditor"));
    m_editor->setPlaceholderText(QStringLiteral("ملاحظة سلوك - مثلاً: مشارك، كثير الكلام، يحتاج متابعة..."));
    StudentPageParts::setMultiLineHeight(m_editor, 3);
    editorRow->addWidget(m_editor, 1);
    m_save = new SeftaBusyButton(QStringLiteral("حفظ"), content);
    m_save->setObjectName(QStringLiteral("saveNote"));
    m_save->setIcon(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().primary));
    m_save->setBusyText(QStringLiteral("حفظ..."));
    QPointer<BehaviorPage> self(this);
    m_save->setWork(this, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->addBehaviorNote();
    });
    editorRow->addWidget(m_save, 0, Qt::AlignTop);
    column->addLayout(editorRow);

    auto *listHost = new QWidget;
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    m_listView = new SeftaStateView(listHost, content);
    column->addWidget(m_listView);
    // The stretch takes the spare height, so the editor and the list stay at the top when there
    // are few notes.
    column->addStretch(1);

    auto *centre = new QHBoxLayout;
    auto *holder = new QWidget;
    // Caps the column on wide windows: in a row 1200 wide the holder gets 820 and sits in the
    // middle, with 190 free on either side.
    holder->setMaximumWidth(820);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(content);
    centre->addWidget(holder, 1);
    frame.column->addLayout(centre);
    m_listView->showLoading();

    m_model = new BehaviorNotesModel(this);
    connect(m_model, &BehaviorNotesModel::stateChanged, this, &BehaviorPage::showState);
    // A reset says nothing about which rows survived, so all cards are thrown away and built again
    // in model order.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        clearCards(m_cards);
        for (const QJsonObject &note : m_model->notes()) {
            QWidget *card = noteCard(note);
            m_list->addWidget(card);
            m_cards << card;
        }
        showState();
    });
    // The list layout holds nothing but cards, so a model row is also the layout index and the
    // index in m_cards. Going upwards keeps the three aligned: for rows 0 to 1 the first card goes
    // in at 0 and the second at 1, pushing the older cards down to 2 and beyond. Adding another
    // item to m_list would break this.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row) {
            QWidget *card = noteCard(m_model->notes().at(row));
            m_list->insertWidget(row, card);
            m_cards.insert(row, card);
        }
        showState();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // The range includes both ends: first 2 and last 4 give mid(2, 3), the cards at 2, 3 and
        // 4. They are copied out before m_cards forgets them, since clearCards() still needs the
        // pointers.
        QList<QWidget *> gone = m_cards.mid(first, last - first + 1);
        m_cards.remove(first, last - first + 1);
        clearCards(gone);
        showState();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int row = from.row(); row <= to.row(); ++row) {
            QWidget *card = noteCard(m_model->notes().at(row));
            QWidget *old = m_cards.at(row);
            // replaceWidget() hands back the old layout item, which now belongs to the caller,
            // hence the delete; the old card itself is not deleted by this and goes through
            // clearCards(). The swap has to come first, because once the old card has lost its
            // parent it is no longer in the layout to be found.
            delete m_list->replaceWidget(old, card);
            m_cards[row] = card;
            QList<QWidget *> gone{old};
            clearCards(gone);
        }
    });

    // Listening waits for the student record, as the subject key is worked out from it. A failed
    // read does not stop the chain, because loadStudent() catches it.
    SeftaPageTask::run(this, nullptr, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->loadStudent();
        if (self)
            self->listen();
    });
}

// Depends on m_student, so a call before loadStudent() has finished works from an empty record.
QString BehaviorPage::subjectKey() const
{
    return BehaviorNoteService::subjectKey(m_student, m_subjectName);
}

QCoro::Task<> BehaviorPage::loadStudent()
{
    QPointer<BehaviorPage> self(this);
    QJsonObject student;
    try {
        const std::optional<QJsonObject> read = co_await SeftaDocumentStore::get(QStringLiteral("students"), m_studentId);
        // A student who is not found is treated like a failed read: the record stays empty, and
        // the page goes on without the place details.
        student = read.value_or(QJsonObject());
    } catch (...) {
        qDebug().noquote() << "Behavior student error: " + seftaErrorMessage(std::current_exception());
    }
    // The result was kept in a local until here, because members may be touched only once the page
    // is known to have outlived the wait.
    if (!self)
        co_return;
    m_student = student;
    m_loaded = true;
    rebuildStudentCard();
}

void BehaviorPage::rebuildStudentCard()
{
    if (m_studentCard)
        m_studentCard->deleteLater();
    // Cleared before the early return, so the member never points at a card that is waiting to be
    // deleted. Without a school, grade or section name there is no card at all.
    m_studentCard = nullptr;
    if (textOf(m_student, "schoolName").isEmpty() && textOf(m_student, "gradeName").isEmpty() && textOf(m_student, "sectionName").isEmpty())
        return;
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(SeftaIcon::Info, SeftaTheme::colorScheme().primary, 36, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(StudentPageParts::boldLabel(m_studentName));
    addPlaceLines(texts, m_student, box);
    row->addLayout(texts, 1);
    m_studentCard = StudentPageParts::card(box);
    m_studentCard->setObjectName(QStringLiteral("studentInfoCard"));
    m_studentCardHost->addWidget(m_studentCard);
}

// Also serves as the retry action. Repeating it does not pile up streams, since follow() cancels
// the previous subscription, and the subject key is worked out afresh each time.
void BehaviorPage::listen()
{
    QPointer<BehaviorPage> self(this);
    m_model->follow(m_studentId, subjectKey());
    m_listView->setRetry([self] {
        if (self)
            self->listen();
    });
}

void BehaviorPage::showState()
{
    // The error is tested first because a failure leaves the model loaded with its rows: with five
    // notes shown, a failure puts the error in their place, and the next good answer clears it and
    // brings the list back.
    if (!m_model->error().isEmpty())
        m_listView->showError(m_model->error());
    else if (!m_model->isLoaded())
        m_listView->showLoading();
    else if (m_model->rowCount() == 0)
        m_listView->showEmpty(emptyList);
    else
        m_listView->showContent();
}

void BehaviorPage::showNotes(const QList<QJsonObject> &notes)
{
    m_model->setStored(notes);
}

QWidget *BehaviorPage::noteCard(const QJsonObject &note)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(SeftaIcon::Person, SeftaTheme::colorScheme().primary, 36, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *text = StudentPageParts::boldLabel(textOf(note, "note"));
    text->setWordWrap(true);
    texts->addWidget(text);
    texts->addWidget(line(textOf(note, "date"), box));
    addPlaceLines(texts, note, box);
    row->addLayout(texts, 1);
    // The delete button keeps the note's id rather than its row, because rows shift when other
    // notes come or go while this card stays as it is.
    const QString id = textOf(note, "_documentId");
    QToolButton *remove = StudentPageParts::actionButton(SeftaIcon::Close, QStringLiteral("حذف"),
                                                         SeftaTheme::status(SeftaStatus::Danger).color, true, [this, id] {
                                                             QPointer<BehaviorPage> page(this);
                                                             SeftaPageTask::run(this, nullptr, [page, id]() -> QCoro::Task<> {
                                                                 if (page)
                                                                     co_await page->deleteBehaviorNote(id);
                                                             });
                                                         });
    remove->setObjectName(QStringLiteral("deleteNote"));
    row->addWidget(remove, 0, Qt::AlignTop);
    QWidget *card = StudentPageParts::card(box);
    card->setObjectName(QStringLiteral("note_") + id);
    return card;
}

QCoro::Task<> BehaviorPage::addBehaviorNote()
{
    QPointer<BehaviorPage> self(this);
    const QString text = m_editor->toPlainText().trimmed();
    // Text of nothing but spaces is empty after trimming, so it gets a message and never reaches
    // the server.
    if (text.isEmpty()) {
        SeftaMessageBar::show(this, BehaviorNoteService::emptyNote);
        co_return;
    }
    m_editor->clearFocus();
    // A copy of all the note needs, held by the coroutine, so the save does not read the page's
    // members while it waits.
    const BehaviorNoteService::Target target{m_studentId, m_studentName, m_sectionId, m_subjectName, m_student};
    try {
        co_await BehaviorNotesModel::add(target, text);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, BehaviorNoteService::saveFailedPrefix + seftaErrorMessage(std::current_exception()));
        // Leaves before the editor is cleared, so after a failed save the typed text is still
        // there for another try.
        co_return;
    }
    if (!self)
        co_return;
    // The new note is not added to the list here; it appears when the stream reports it.
    m_editor->clear();
    SeftaMessageBar::show(this, BehaviorNoteService::saved);
}

// Waits twice, for the answer to the question and then for the server, and checks the page after
// each wait. The id is taken by value, since a reference could outlive the caller's string during
// those waits. The card goes away when the stream no longer reports the note.
QCoro::Task<> BehaviorPage::deleteBehaviorNote(QString noteId)
{
    QPointer<BehaviorPage> self(this);
    const SeftaConfirmDialogSpec question{deleteTitle, deleteQuestion, QStringLiteral("إلغاء"), QStringLiteral("حذف"),
                                          true, QStringLiteral("BehaviorDeleteConfirm"), SeftaIcon::Close};
    const bool yes = co_await SeftaConfirmDialog::ask(this, question);
    if (!yes || !self)
        co_return;
    try {
        co_await BehaviorNotesModel::remove(noteId);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, BehaviorNoteService::deleteFailedPrefix + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (self)
        SeftaMessageBar::show(self, BehaviorNoteService::deleted);
}

// --- the student's page ---------------------------------------------------------------------------------------------

StudentBehaviorPage::StudentBehaviorPage(const QJsonObject &profile, QWidget *parent)
    : QWidget(parent), m_studentId(textOf(profile, "studentId").trimmed())
{
    setObjectName(QStringLiteral("StudentBehaviorPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Fixed);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("behaviorTabs"));

    auto *scrollHost = new QWidget;
    auto *listHost = new QWidget;
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(16, 12, 16, 16);
    m_list->setSpacing(8);
    // This stretch stays last and keeps the cards at the top; showNotes() therefore inserts cards
    // by index instead of appending them.
    m_list->addStretch(1);
    m_listView = new SeftaStateView(listHost, scrollHost);
    auto *hostLayout = new QVBoxLayout(scrollHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_listView);
    m_tabs->addTab(scrollHost, QStringLiteral("السلوك"));

    m_tabs->addTab(new StudentSubjectActivityPanel(m_studentId), QStringLiteral("النشاط والمشاركة"));
    frame.column->addWidget(m_tabs, 1);

    // Without a student id there is nothing to filter by, so no stream is opened and the notes tab
    // stays on this message.
    if (m_studentId.isEmpty()) {
        m_listView->showEmpty(noStudent, SeftaIcon::Error);
        return;
    }
    m_listView->showLoading();
    // Failures arrive in two ways: the handler gets those of the running stream, and the catch
    // gets an exception thrown while it is being set up. Both show the same message.
    try {
        m_sub = SeftaDocumentStore::streamCollection(QStringLiteral("behavior_notes"),
                                                     SeftaStreamFilters{{{QStringLiteral("studentId"), m_studentId}}, {}, {}, {}})
                    .listen(
                        this, [this](const QList<QJsonObject> &rows) { showNotes(rows); },
                        [this](const std::exception_ptr &e) { m_listView->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(e)); });
    } catch (...) {
        m_listView->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
    }
}

void StudentBehaviorPage::showNotes(const QList<QJsonObject> &notes)
{
    m_notes = BehaviorNoteService::studentList(notes);
    clearCards(m_cards);
    // These labels are about to be destroyed with their cards. Dropping the pointers lets a sender
    // lookup still under way find either the label of the new card or none, never a deleted one.
    m_senderLabels.clear();
    if (m_notes.isEmpty()) {
        m_listView->showEmpty(emptyList);
        return;
    }
    m_listView->showContent();
    int index = 0;
    for (const QJsonObject &note : m_notes) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SeftaIconBadge(SeftaIcon::Insights, SeftaTheme::colorScheme().primary, 36, box), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *text = StudentPageParts::boldLabel(textOf(note, "note"));
        text->setWordWrap(true);
        texts->addWidget(text);
        // Notes without a subjectName fall back to subject; when both are blank the line is left
        // out.
        QString subject = textOf(note, "subjectName").trimmed();
        if (subject.isEmpty())
            subject = textOf(note, "subject").trimmed();
        if (!subject.isEmpty())
            texts->addWidget(line(QStringLiteral("المادة: ") + subject, box));
        const QString id = textOf(note, "_documentId");
        // Empty when the note itself does not tell its sender; the label then shows a waiting text
        // until the lookup below brings the name.
        const QString direct = BehaviorNoteService::senderFromNote(note);
        QLabel *sender = line(QStringLiteral("المرسل: ") + (direct.isEmpty() ? QStringLiteral("جاري تحديد المرسل...") : direct), box);
        m_senders.insert(id, sender->text());
        m_senderLabels.insert(id, sender);
        texts->addWidget(sender);
        const QString date = textOf(note, "date").trimmed();
        if (!date.isEmpty())
            texts->addWidget(line(date, box));
        row->addLayout(texts, 1);
        QWidget *card = StudentPageParts::card(box);
        card->setObjectName(QStringLiteral("note_") + id);
        // Counts up from 0, so the cards keep the order of m_notes and stay in front of the
        // closing stretch.
        m_list->insertWidget(index++, card);
        m_cards << card;
        if (direct.isEmpty()) {
            QPointer<StudentBehaviorPage> self(this);
            // The id and note are captured by value, because the lookup goes on after this loop
            // has moved to the next note.
            SeftaPageTask::run(this, nullptr, [self, id, note]() -> QCoro::Task<> {
                const QString name = co_await BehaviorNoteService::senderName(note);
                if (!self)
                    co_return;
                const QString text = QStringLiteral("المرسل: ") + name;
                self->m_senders.insert(id, text);
                // Looked up by id and not captured, since another answer may have rebuilt the
                // cards during the wait. If that happened, the name goes to the rebuilt card's
                // label; if the note is gone, value() gives null and nothing is written.
                if (QLabel *label = self->m_senderLabels.value(id))
                    label->setText(text);
            });
        }
    }
}

#include "moc_behavior_pages.cpp"
