/*
 * Shows one teacher's lesson entries and lesson media in a single feed, and lets the teacher, or a
 * manager acting for that teacher, add, complete and delete them. The constructor builds the feed,
 * whose cards call back into the delete and completion coroutines; two dialogs collect new entries
 * and media. Successful writes end in a feed refresh while the page still exists. Widgets can
 * vanish while a coroutine waits, so each one holds guarded pointers and tests them after
 * resuming. The last school and grade choice, the unsent approval reason and the saving flag live
 * on the page and carry over between dialogs.
 */
#include "pages/lessons/lesson_plan_page.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/lessons/lesson_cards.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "pages/lessons/lesson_target_form.h"
#include "widgets/common/student_page_parts.h"
#include "platform/image_picker.h"
#include "platform/sefta_pdf_platform.h"
#include "services/auth/firebase_auth.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/lesson_media_service.h"
#include "services/lessons/lesson_notifications.h"
#include "services/lessons/lesson_submission_guard.h"
#include "services/lessons/lesson_targets.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/pdf/school_pdf_upload.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/confirm_school_send.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString trimmedArg(const QString &v) { return v.trimmed(); }

QLabel *fieldCaption(const QString &text, QWidget *parent) { return seftaTextLabel(text, parent, SeftaTextSize::body, QFont::DemiBold); }

QPlainTextEdit *multiLine(const QString &hint, int lines, const QString &name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    StudentPageParts::setMultiLineHeight(edit, lines);
    return edit;
}

// The blank test trims but the display does not: a value of two spaces is shown as "-", while " A
// " keeps its spaces after the colon.
QLabel *readOnlyField(const QString &label, const QString &value, QWidget *parent)
{
    const QString shown = value.trimmed().isEmpty() ? QStringLiteral("-") : value;
    QLabel *l = seftaTextLabel(label + QStringLiteral(": ") + shown, parent, SeftaTextSize::text, QFont::Bold);
    l->setObjectName(QStringLiteral("proxyField"));
    return l;
}

// The label starts hidden and takes no room in the dialog until say() gives it text.
QLabel *dialogError(QWidget *parent)
{
    QLabel *l = seftaTextLabel(QString(), parent, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(SeftaTheme::danger()));
    l->setObjectName(QStringLiteral("error"));
    l->hide();
    return l;
}

// Text and visibility change together, so passing an empty string is how callers clear an earlier
// error.
void say(QLabel *error, const QString &text)
{
    error->setText(text);
    error->setVisible(!text.isEmpty());
}

} // namespace

// The state of one opening of the documentation dialog.
class LessonMediaDialogState
{
public:
    // Lives as long as the dialog rather than one send, so a retry after a failed photo upload
    // goes through the same batch object.
    LessonMediaBatch batch;
    // Photos and the PDF exclude each other: accepting one kind clears the other. The send step
    // relies on this when it picks its path by looking at pdfBytes alone.
    QList<LessonPhoto> photos;
    // Never reset within a dialog, so a replaced selection does not reuse ids: three photos take 1
    // to 3, and the next selection starts at 4.
    int nextPhotoId = 1;
    QString pdfName;
    QByteArray pdfBytes;
    // Reply of a finished PDF upload, kept so that a retry after a failed record write does not
    // upload the file again. Picking new photos, accepting a new PDF or changing the school clears
    // it.
    std::optional<QJsonObject> pdfReply;
    // Maps "school:section:subject" to the document id chosen for that target, so a second attempt
    // writes to the same documents instead of adding new ones.
    QHash<QString, QString> pdfIds;
    // True while a PDF is being prepared or a send is under way. It blocks a second send, and
    // redraw turns it into disabled controls.
    bool busy = false;
};

// Sets up one of two modes. A manager proxy takes the teacher, school, grade and subject from the
// arguments and is usable at once. A teacher's own page keeps its buttons disabled while the
// profile loads.
LessonPlanPage::LessonPlanPage(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("lessonPlanPage"));
    setLayoutDirection(Qt::RightToLeft);
    const bool proxy = m_args.isManagerProxy;
    if (proxy) {
        // A blank name from the caller is replaced by a general word for teacher, so the title and
        // the sender card never show an empty name.
        m_teacherName = trimmedArg(m_args.teacherName).isEmpty() ? QStringLiteral("مدرس") : trimmedArg(m_args.teacherName);
        m_choice = {m_args.schoolId, m_args.schoolName, m_args.gradeName, m_args.subjectId, m_args.subjectName};
        // Has to happen before the buttons are created below, because they take their enabled
        // state from this flag.
        m_loadingProfile = false;
    }
    const SeftaPageFrame frame = SeftaPageFrame::build(this, proxy ? QStringLiteral("إرسال مدرسي - ") + m_teacherName : QStringLiteral("اليومي والكوز"));
    // The media button is created in teacher mode alone, which is why loadTeacherProfile tests the
    // pointer before enabling it.
    if (!proxy && frame.appBar) {
        m_mediaButton = frame.appBar->addEndAction(SeftaIcon::Presenter, QStringLiteral("توثيق الدرس"), QStringLiteral("lessonMedia"));
        m_mediaButton->setEnabled(!m_loadingProfile);
        connect(m_mediaButton, &QToolButton::clicked, this, [this] { showLessonMediaDialog(); });
    }
    QVBoxLayout *column = lessonPageColumn(frame, this);
    QWidget *content = this;
    m_add = new QPushButton(SeftaIcons::icon(SeftaIcon::Add, SeftaTheme::colorScheme().onPrimary), QStringLiteral("إضافة"), content);
    m_add->setObjectName(QStringLiteral("addEntry"));
    m_add->setEnabled(!m_loadingProfile);
    connect(m_add, &QPushButton::clicked, this, [this] { showAddDialog(); });
    column->addWidget(m_add);

    LessonFeedView::Settings settings;
    // Filters by the teacher whose page this is, so a manager sees that teacher's rows and not
    // their own. The proxy case narrows further to one school when an id was given.
    settings.equals = {{QStringLiteral("ownerId"), effectiveTeacherUid()}};
    if (proxy && !m_args.schoolId.isEmpty())
        settings.equals.insert(QStringLiteral("schoolId"), m_args.schoolId);
    settings.collectionPaths = {LessonEntries::collection, LessonEntries::mediaCollection};
    // The feed keeps the row builder as a callback, so it captures a guarded pointer and returns
    // null once the page is gone.
    QPointer<LessonPlanPage> self(this);
    m_feed = new LessonFeedView(settings, m_subjects, [self](const QJsonObject &row) -> QWidget * {
        return self ? self->buildRow(row) : nullptr;
    }, content);
    column->addWidget(m_feed);

    if (proxy) {
        // Queued so that the composer opens from the event loop, after this constructor has
        // returned, and not over a half-built page.
        if (m_args.openComposerOnStart)
            QMetaObject::invokeMethod(this, [this] { showAddDialog(); }, Qt::QueuedConnection);
    } else {
        // Must stay last: the coroutine runs at once until its first wait, and with an empty user
        // id it never waits, so it reaches m_add and the media button while still inside this
        // constructor.
        loadTeacherProfile();
    }
}

LessonPlanPage::~LessonPlanPage() = default;

// The id that rows are filtered by and records are written under. A proxy page uses the given
// teacher id; when that is blank, or in teacher mode, it is the signed-in user.
QString LessonPlanPage::effectiveTeacherUid() const
{
    if (m_args.isManagerProxy && !trimmedArg(m_args.teacherUid).isEmpty())
        return trimmedArg(m_args.teacherUid);
    return SeftaDocumentStore::currentUserId();
}

// Fills in the teacher's name and subjects from the stored user record, then unlocks the buttons.
// A failed read keeps the earlier name and subjects.
QCoro::Task<> LessonPlanPage::loadTeacherProfile()
{
    QPointer<LessonPlanPage> self(this);
    const QString uid = effectiveTeacherUid();
    QJsonObject teacher;
    bool ok = false;
    if (!uid.isEmpty()) {
        try {
            const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
            // A user without a stored record still counts as a successful read; the name and
            // subjects are then worked out from an empty object and the fallback.
            teacher = stored.value_or(QJsonObject());
            ok = true;
        } catch (const std::exception &) {
            ok = false;
        }
    }
    // The page may have been destroyed during the read. Everything before this point uses locals,
    // and members are touched only after the check.
    if (!self)
        co_return;
    if (ok) {
        // The account's display name replaces this general word when it is not blank, and the
        // result is what teacherName gets to fall back on.
        QString fallback = QStringLiteral("مدرس");
        if (const auto user = FirebaseAuth().currentUser(); user && user->displayName() && !user->displayName()->trimmed().isEmpty())
            fallback = *user->displayName();
        m_teacherName = LessonTargets::teacherName(teacher, fallback);
        m_subjects = LessonTargets::subjectNames(teacher);
        m_feed->setSubjectNames(m_subjects);
    }
    // Runs after a failed read too, otherwise one network error would leave the page locked for
    // good.
    m_loadingProfile = false;
    m_add->setEnabled(true);
    if (m_mediaButton)
        m_mediaButton->setEnabled(true);
}

// Hands the feed a new settings object with the same filters as the constructor. The two places
// must be kept in step, or the list would change its scope after the first refresh.
void LessonPlanPage::refreshFeed()
{
    ++m_reload;
    LessonFeedView::Settings settings;
    settings.equals = {{QStringLiteral("ownerId"), effectiveTeacherUid()}};
    if (m_args.isManagerProxy && !m_args.schoolId.isEmpty())
        settings.equals.insert(QStringLiteral("schoolId"), m_args.schoolId);
    settings.collectionPaths = {LessonEntries::collection, LessonEntries::mediaCollection};
    // For an unchanged user the filters are identical each time, so this growing token is what
    // makes one refresh differ from the one before.
    settings.reloadToken = m_reload;
    m_feed->setSettings(settings);
}

void LessonPlanPage::show(const QString &message) { SeftaMessageBar::show(this, message); }

// Picks the card for a feed row: media rows with a file key become PDF cards, other media rows
// become attachment cards, and everything else is a lesson plan. The callbacks hold guarded
// pointers because a card may fire them later.
QWidget *LessonPlanPage::buildRow(const QJsonObject &row)
{
    QPointer<LessonPlanPage> self(this);
    if (row.value(QStringLiteral("_timelineKind")).toString() == QLatin1String("media")) {
        // Copies the whole row, since deleteLessonMedia needs its subject and file keys as well as
        // the document id, long after this call has returned.
        auto remove = [self, row] {
            if (self)
                self->deleteLessonMedia(row);
        };
        if (!json::text(row.value(QStringLiteral("fileKey"))).isEmpty())
            return new LessonPdfCard(row, remove);
        return new LessonAttachmentCard(row, remove);
    }
    return new LessonPlanCard(
        row,
        [self](QString id, bool completed) {
            if (self)
                self->toggleCompleted(id, completed);
        },
        [self](QString id) {
            if (self)
                self->deletePlan(id);
        });
}

// Asks first, then deletes, and refreshes only on success. The id is taken by value because the
// coroutine goes on after the card's callback has returned.
QCoro::Task<> LessonPlanPage::deletePlan(QString entryId)
{
    QPointer<LessonPlanPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف التحضير");
    spec.message = QStringLiteral("هل تريد حذف هذا التحضير؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("deletePlanDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    // The error is carried out of the try block so that one page check covers both the failed and
    // the successful path.
    QString failure;
    try {
        co_await SeftaDocumentStore::delete_(LessonEntries::collection, entryId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // A refused delete leaves the feed as it was, and says so.
        show(QStringLiteral("تعذر حذف التحضير: ") + failure);
        co_return;
    }
    refreshFeed();
}

// The completed argument is the state the card has now, and the call requests the opposite: false
// sends p_completed as true. Approval is checked only when marking as done; undoing goes straight
// to the request.
QCoro::Task<> LessonPlanPage::toggleCompleted(QString entryId, bool completed)
{
    QPointer<LessonPlanPage> self(this);
    try {
        if (!completed) {
            // Reads the stored entry again instead of trusting the row in the feed, whose approval
            // state may have changed since it was loaded.
            const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(LessonEntries::collection, entryId);
            const QJsonObject entry = stored.value_or(QJsonObject());
            if (!self)
                co_return;
            const QString type = LessonEntries::entryType(entry);
            const QString status = json::text(entry.value(QStringLiteral("approvalStatus"))).trimmed();
            // Either sign of approval is enough. An entry with status "pending" passes if
            // isPublished is true, while an unpublished "rejected" one stops below with its own
            // message. Exams and entries without a status skip the check.
            const bool published = entry.value(QStringLiteral("isPublished")) == QJsonValue(true) || status == QLatin1String("approved");
            if (type != QLatin1String("exam") && !status.isEmpty() && !published) {
                show(status == QLatin1String("rejected") ? QStringLiteral("لا يمكن تحديده كمنجز لأن الطلب لم تتم الموافقة عليه.")
                                                         : QStringLiteral("لا يمكن تحديده كمنجز قبل الموافقة على نفس الطلب."));
                co_return;
            }
        }
        // The work carries its own copies of the id and state and does not need the page for the
        // request. A failing request throws before the refresh, so the feed is not reloaded for a
        // change that did not happen.
        LessonSubmissionGuard::Work work = [self, entryId, completed]() -> QCoro::Task<> {
            const QJsonObject params{{QStringLiteral("p_document_id"), entryId}, {QStringLiteral("p_completed"), !completed}};
            co_await SeftaBackend::client().rpc(QStringLiteral("sefta_preparation_completion_v1"), params);
            if (self)
                self->refreshFeed();
        };
        // The key includes the entry id, so repeated taps on one entry share a key while different
        // entries do not block each other through it.
        co_await LessonSubmissionGuard::updateOnce(QStringLiteral("complete:") + entryId, std::move(work));
    } catch (const std::exception &e) {
        if (self)
            self->show(QStringLiteral("تعذر تحديث الإنجاز: ") + QString::fromUtf8(e.what()));
    }
}

// ----------------------------------------------------------------------------------------------------------------
// The composer

SeftaModal *LessonPlanPage::showAddDialog()
{
    // One dialog serves both modes. A proxy sees its fixed target as read-only lines; a teacher
    // gets a form to choose it and a field for the approval reason. Saving is handed to
    // submitComposer together with the widgets it reads.
    const bool proxy = m_args.isManagerProxy;
    // One composer serves all save attempts made in this dialog, and shared ownership keeps it
    // alive if the dialog closes during a send.
    auto composer = std::make_shared<LessonComposer>();
    QString firstKey, namesText;
    // The section is used only when both its id and name are present. Otherwise both strings stay
    // empty and the read-only line shows "-".
    if (proxy && !trimmedArg(m_args.sectionId).isEmpty() && !trimmedArg(m_args.sectionName).isEmpty()) {
        firstKey = LessonEntries::sectionKey(trimmedArg(m_args.sectionId), trimmedArg(m_args.sectionName));
        namesText = trimmedArg(m_args.sectionName);
    }
    // The teacher's school and grade are kept as a starting choice for the next entry, but the
    // subject has to be chosen again each time.
    if (!proxy) {
        m_choice.subjectId.clear();
        m_choice.subjectText.clear();
    }

    auto *card = new SeftaDialogCard(QStringLiteral("إضافة يومي أو كوز"));
    card->setObjectName(QStringLiteral("composerDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    auto *type = new QComboBox(card);
    type->setObjectName(QStringLiteral("entryType"));
    // The second argument is the value the code works with; applyType and submitComposer compare
    // it, so the visible label can change freely but this key cannot.
    type->addItem(QStringLiteral("تحضير"), QStringLiteral("preparation"));
    type->addItem(QStringLiteral("كوز"), QStringLiteral("quiz"));
    card->body()->addWidget(fieldCaption(QStringLiteral("نوع الإدخال"), card));
    card->body()->addWidget(type);

    // Stays null in proxy mode, and submitComposer uses that to decide whether the target comes
    // from the form or from the page arguments.
    LessonTargetForm *targets = nullptr;
    if (proxy) {
        for (const auto &[label, value] : QList<QPair<QString, QString>>{{QStringLiteral("المدرسة"), m_args.schoolName},
                                                                          {QStringLiteral("الصف"), m_args.gradeName},
                                                                          {QStringLiteral("الشعبة"), namesText},
                                                                          {QStringLiteral("المادة"), m_args.subjectName}})
            card->body()->addWidget(readOnlyField(label, value, card));
    } else {
        targets = new LessonTargetForm(effectiveTeacherUid(), {m_choice.schoolId, m_choice.schoolName, m_choice.gradeName, {}, {}}, card);
        card->body()->addWidget(targets);
    }

    // Shared by the date picker, applyType and submitComposer. It is on the heap because a picker
    // still open can outlast the dialog that started it.
    auto quizDate = std::make_shared<std::optional<QDate>>();
    auto *dateButton = new QPushButton(QStringLiteral("اختر التاريخ"), card);
    dateButton->setObjectName(QStringLiteral("quizDate"));
    dateButton->setProperty("seftaVariant", QStringLiteral("outlined"));
    QLabel *dateCaption = fieldCaption(QStringLiteral("تاريخ الكوز"), card);
    card->body()->addWidget(dateCaption);
    card->body()->addWidget(dateButton);

    QLabel *noteCaption = fieldCaption(QStringLiteral("تفاصيل التحضير"), card);
    card->body()->addWidget(noteCaption);
    QPlainTextEdit *note = multiLine(QStringLiteral("اكتب موضوع الدرس، الواجب، الصفحات، الملاحظات وأي تفاصيل يحتاجها الطالب"), 4,
                                     QStringLiteral("note"), card);
    card->body()->addWidget(note);
    // Null in proxy mode, where no reason is asked for; later code must test it before reading.
    QPlainTextEdit *reason = nullptr;
    if (!proxy) {
        card->body()->addWidget(fieldCaption(QStringLiteral("سبب طلب الموافقة"), card));
        reason = multiLine(QStringLiteral("اكتب السبب الذي سيظهر للمدير والمتابعة"), 2, QStringLiteral("reason"), card);
        // Brings back the text of an earlier attempt that was not sent, so reopening the dialog
        // does not lose it.
        reason->setPlainText(m_reason);
        card->body()->addWidget(reason);
    }
    auto *pagesBox = new QWidget(card);
    auto *pagesColumn = new QVBoxLayout(pagesBox);
    pagesColumn->setContentsMargins(0, 0, 0, 0);
    auto *pagesRow = new QHBoxLayout;
    auto *from = new QLineEdit(pagesBox);
    from->setObjectName(QStringLiteral("fromPage"));
    from->setPlaceholderText(QStringLiteral("من صفحة"));
    // The validator limits typing to whole numbers from 0 to 100000, but it does not stop the
    // field from being empty when save is pressed. The raw text is therefore passed on for the
    // composer to deal with.
    from->setValidator(new QIntValidator(0, 100000, from));
    auto *to = new QLineEdit(pagesBox);
    to->setObjectName(QStringLiteral("toPage"));
    to->setPlaceholderText(QStringLiteral("إلى صفحة"));
    to->setValidator(new QIntValidator(0, 100000, to));
    pagesRow->addWidget(from);
    pagesRow->addWidget(to);
    pagesColumn->addLayout(pagesRow);
    pagesColumn->addWidget(seftaTextLabel(
        QStringLiteral("مدى الصفحات إجباري للتحضير حتى تتمكن اللجنة من قياس الإنجاز الفعلي مقابل الخطة الشهرية."), pagesBox, SeftaTextSize::small));
    card->body()->addWidget(pagesBox);
    QWidget *senderCard = nullptr;
    {
        QVBoxLayout *senderColumn = nullptr;
        senderCard = seftaCard(card, &senderColumn, QStringLiteral("senderCard"));
        senderColumn->addWidget(fieldCaption(QStringLiteral("المرسل"), senderCard));
        senderColumn->addWidget(seftaTextLabel(m_teacherName, senderCard, SeftaTextSize::text, QFont::Bold));
        card->body()->addWidget(senderCard);
    }
    QLabel *error = dialogError(card);
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    save->setIcon(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().onPrimary));

    // Adapts the dialog to the chosen type and is also the redraw step after a date is picked.
    // Leaving quiz drops the date, so switching to preparation and back shows the "choose a date"
    // text again.
    auto applyType = [type, dateCaption, dateButton, noteCaption, note, pagesBox, quizDate] {
        const bool quiz = type->currentData().toString() == QLatin1String("quiz");
        if (!quiz)
            *quizDate = std::nullopt;
        dateCaption->setVisible(quiz);
        dateButton->setVisible(quiz);
        dateButton->setText(*quizDate ? quizDate->value().toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("اختر التاريخ"));
        noteCaption->setText(quiz ? QStringLiteral("تفاصيل الكوز") : QStringLiteral("تفاصيل التحضير"));
        note->setPlaceholderText(quiz ? QStringLiteral("اكتب موضوع الكوز أو الفصول الداخلة وأي ملاحظات")
                                      : QStringLiteral("اكتب موضوع الدرس، الواجب، الصفحات، الملاحظات وأي تفاصيل يحتاجها الطالب"));
        pagesBox->setVisible(!quiz);
    };
    // The first item became current before the signal was connected, so the starting state has to
    // be applied by hand.
    applyType();
    connect(type, qOverload<int>(&QComboBox::currentIndexChanged), card, applyType);

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(dateButton, &QPushButton::clicked, card, [card, quizDate, applyType] {
        // The lambda has no captures and takes everything as parameters on purpose. Parameters are
        // copied into the coroutine frame, whereas captures would die with the temporary lambda at
        // its first wait.
        [](QPointer<QWidget> where, std::shared_ptr<std::optional<QDate>> date, std::function<void()> redraw) -> QCoro::Task<> {
            SeftaDayPicker::Options options;
            options.title = QStringLiteral("تاريخ الكوز");
            const QDate today = QDate::currentDate();
            // The range runs from 1 January last year to 1 January three years ahead: on 10 June
            // 2025 it is 1 January 2024 to 1 January 2028.
            options.first = QDate(today.year() - 1, 1, 1);
            options.last = QDate(today.year() + 3, 1, 1);
            const std::optional<QDate> picked = co_await SeftaDayPicker::pick(where, date->value_or(today), options);
            // Two things can go wrong while the picker is open: the dialog may close, or the user
            // may cancel. In both cases the earlier date stays and no widget is touched.
            if (where && picked) {
                *date = picked;
                redraw();
            }
        }(card, quizDate, applyType);
    });

    // The values are matched by position, so their order must follow the fields of ComposerParts.
    // The widget pointers in it are plain ones; submitComposer wraps the page, modal and card in
    // guards before it waits.
    ComposerParts parts{this, modal, card, composer, type, targets, quizDate, note, reason, from, to, error, save, cancel, firstKey, namesText};
    connect(save, &QPushButton::clicked, modal, [parts] { submitComposer(parts); });
    SeftaModal::open(this, modal);
    return modal;
}

// Collects the input, checks the note, asks for confirmation and sends. Once past the entry check,
// every outcome runs on to the shared tail that releases the saving flag and unlocks the dialog.
QCoro::Task<> LessonPlanPage::submitComposer(ComposerParts p)
{
    // Guards are taken before the first wait. The plain pointers to child widgets below may be
    // used after a wait only while dialog is still set, since they belong to that card.
    QPointer<LessonPlanPage> self = p.page;
    QPointer<SeftaModal> modal = p.modal;
    QPointer<QWidget> dialog = p.card;
    auto composer = p.composer;
    auto quizDate = p.quizDate;
    QComboBox *type = p.type;
    LessonTargetForm *targets = p.targets;
    QPlainTextEdit *note = p.note;
    QPlainTextEdit *reason = p.reason;
    QLineEdit *from = p.from;
    QLineEdit *to = p.to;
    QLabel *error = p.error;
    QPushButton *save = p.save;
    QPushButton *cancel = p.cancel;
    QWidget *card = p.card;
    const QString firstKey = p.firstKey;
    const QString namesText = p.namesText;
    {
        // The flag belongs to the page, so a second dialog cannot send while the first is still
        // busy. Leaving here must not clear the flag, because it belongs to the running save.
        if (!self || self->m_saving)
            co_return;
        self->m_saving = true;
        save->setEnabled(false);
        cancel->setEnabled(false);
        save->setText(QStringLiteral("جاري الحفظ..."));
        say(error, {});
        // Everything is copied out of the widgets before any wait, so what is sent matches what
        // was confirmed even if the dialog disappears meanwhile.
        LessonComposerInput in;
        in.proxy = self->m_args.isManagerProxy;
        in.teacherUid = self->effectiveTeacherUid();
        in.teacherName = self->m_teacherName;
        in.entryType = type->currentData().toString();
        in.quizDate = *quizDate;
        in.note = note->toPlainText();
        in.fromPageText = from->text();
        in.toPageText = to->text();
        in.reason = reason ? reason->toPlainText() : QString();
        if (targets) {
            const LessonTargetForm::Choice c = targets->choice();
            // Remembered on the page so that the next dialog starts from the same school and
            // grade, even if this send fails.
            self->m_choice = {c.schoolId, c.schoolName, c.gradeName, c.subjectId, c.subjectText};
            in.schoolId = c.schoolId;
            in.schoolName = c.schoolName;
            in.gradeName = c.gradeName;
            in.subjectId = c.subjectId;
            in.subjectText = c.subjectText;
            in.sections = targets->sections();
            // Sections are pairs of key and label. For ("k1", "A") and ("k2", "B") the first key
            // is "k1" and the text joins the labels A and B.
            in.firstSectionKey = in.sections.isEmpty() ? QString() : in.sections.first().first;
            QStringList names;
            for (const auto &s : in.sections)
                names.append(s.second);
            in.sectionNamesText = names.join(QStringLiteral("، "));
        } else {
            // In proxy mode the section list is left unset; the target is described by the single
            // key and name worked out when the dialog opened.
            in.schoolId = self->m_args.schoolId;
            in.schoolName = self->m_args.schoolName;
            in.gradeName = self->m_args.gradeName;
            in.subjectId = self->m_args.subjectId;
            in.subjectText = self->m_args.subjectName;
            in.firstSectionKey = firstKey;
            in.sectionNamesText = namesText;
        }
        const bool quiz = in.entryType == QLatin1String("quiz");
        // Becomes true only after a successful send. The tail reads it to know whether the dialog
        // is still waiting for the user.
        bool closed = false;
        // A blank note does not return early, because the saving flag and the buttons still have
        // to be restored below.
        if (in.note.trimmed().isEmpty()) {
            say(error, QStringLiteral("اكتب تفاصيل التحضير أو الكوز"));
            self->show(QStringLiteral("اكتب تفاصيل التحضير أو الكوز"));
        } else {
            try {
                SeftaConfirmDialogSpec spec;
                spec.title = quiz ? QStringLiteral("تأكيد إرسال الكوز") : QStringLiteral("تأكيد إرسال التحضير");
                spec.message = QStringLiteral("إرسال إلى ") + in.gradeName + QStringLiteral(" / ") + in.sectionNamesText + QStringLiteral("؟");
                spec.cancelText = QStringLiteral("إلغاء");
                spec.confirmText = QStringLiteral("إرسال");
                spec.objectName = QStringLiteral("sendConfirm");
                // Declining is not an error: it falls through to the tail, and the dialog stays
                // open with its contents.
                const bool yes = co_await SeftaConfirmDialog::ask(card, spec);
                if (yes && self) {
                    // The local shared pointer keeps the composer alive here even if the dialog
                    // and its handlers are destroyed during the send.
                    const LessonSendOutcome outcome = co_await composer->send(in);
                    if (self) {
                        if (outcome.kind == LessonSendOutcome::Kind::Sent) {
                            // Cleared only after success, so the next entry starts with an empty
                            // reason while a failed one keeps it.
                            self->m_reason.clear();
                            closed = true;
                            if (modal)
                                modal->done(true);
                            self->show(outcome.message);
                        } else {
                            if (outcome.kind == LessonSendOutcome::Kind::Duplicate)
                                self->refreshFeed();
                            // The page can outlive the dialog, so the label is written only if the
                            // card still exists; the message bar reports the result either way.
                            if (dialog)
                                say(error, outcome.message);
                            self->show(outcome.message);
                        }
                    }
                }
            } catch (const std::exception &e) {
                if (self)
                    self->show(QStringLiteral("تعذر الإرسال: ") + QString::fromUtf8(e.what()));
                if (dialog)
                    say(error, QStringLiteral("تعذر الإرسال: ") + QString::fromUtf8(e.what()));
            }
        }
        // If the page is gone there is no flag left to release, so page state and dialog widgets
        // are restored under separate checks.
        if (self) {
            self->m_saving = false;
            // Saves the reason for the next dialog when nothing was sent. The card must still
            // exist, because the text is read from its widget.
            if (!closed && reason && dialog)
                self->m_reason = reason->toPlainText();
            self->refreshFeed();
        }
        // A closed dialog may still exist for a moment after done(), so closed is tested as well
        // to avoid bringing its buttons back to life.
        if (dialog && !closed) {
            save->setEnabled(true);
            cancel->setEnabled(true);
            save->setText(QStringLiteral("حفظ"));
        }
    }
}

// ----------------------------------------------------------------------------------------------------------------
// Lesson documentation

SeftaModal *LessonPlanPage::showLessonMediaDialog()
{
    // All handlers below share this state. They change it and then call redraw, which brings the
    // buttons, previews and enabled states in line with it, so a handler that skips redraw would
    // leave the dialog out of date.
    auto state = std::make_shared<LessonMediaDialogState>();
    auto *card = new SeftaDialogCard(QStringLiteral("توثيق الدرس"));
    card->setObjectName(QStringLiteral("lessonMediaDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    // Unlike the composer, this form also starts with the remembered subject.
    auto *targets = new LessonTargetForm(effectiveTeacherUid(), {m_choice.schoolId, m_choice.schoolName, m_choice.gradeName,
                                                                 m_choice.subjectId, m_choice.subjectText},
                                         card);
    card->body()->addWidget(targets);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *photos = new QPushButton(SeftaIcons::icon(SeftaIcon::Presenter, scheme.primary), QStringLiteral("اختيار صور (حتى 20)"), card);
    photos->setObjectName(QStringLiteral("choosePhotos"));
    photos->setProperty("seftaVariant", QStringLiteral("outlined"));
    card->body()->addWidget(photos);
    auto *pdf = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, scheme.primary), QStringLiteral("اختيار ملف PDF"), card);
    pdf->setObjectName(QStringLiteral("choosePdf"));
    pdf->setProperty("seftaVariant", QStringLiteral("outlined"));
    card->body()->addWidget(pdf);
    auto *previews = new QWidget(card);
    auto *previewRow = new QHBoxLayout(previews);
    previewRow->setContentsMargins(0, 0, 0, 0);
    card->body()->addWidget(previews);
    card->body()->addWidget(fieldCaption(QStringLiteral("وصف التوثيق (اختياري)"), card));
    QPlainTextEdit *description = multiLine(QStringLiteral("مثال: حل أسئلة الدرس على السبورة"), 3, QStringLiteral("description"), card);
    card->body()->addWidget(description);
    QLabel *error = dialogError(card);
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *send = card->addButton(QStringLiteral("إرسال التوثيق"), QStringLiteral("filled"));
    send->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    // A stray tap outside would otherwise throw away the chosen photos or an already prepared PDF.
    modal->setDismissOnOutsideTap(false);

    // Holds plain widget pointers, so callers that have waited must check that the card still
    // exists before calling it.
    auto redraw = [state, photos, pdf, previews, previewRow, send, cancel, targets, description] {
        photos->setText(state->photos.isEmpty() ? QStringLiteral("اختيار صور (حتى 20)")
                                                : QStringLiteral("الصور المختارة: ") + QString::number(state->photos.size()));
        pdf->setText(state->pdfName.isEmpty() ? QStringLiteral("اختيار ملف PDF") : state->pdfName);
        seftaClearLayout(previewRow);
        int shown = 0;
        for (const LessonPhoto &p : state->photos) {
            // The counter is compared before it is raised: values 0 to 3 draw a tile and the fifth
            // photo ends the loop. With 20 photos chosen, four previews appear while the button
            // shows 20.
            if (shown++ == 4)
                break;
            auto *tile = new QLabel(previews);
            tile->setFixedSize(96, 96);
            tile->setAlignment(Qt::AlignCenter);
            // QBuffer needs a byte array it can point to, so this copy must stay in scope until
            // the reader has finished.
            QByteArray bytes = p.image.bytes;
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            // Shrinks while decoding, so a large photo is not fully expanded for a small tile. A
            // 4000 by 3000 image is read at 192 by 144 and then fitted to 96 by 72. If the size
            // cannot be read, the image is decoded as it is.
            if (size.isValid() && size.width() > 192)
                reader.setScaledSize(QSize(192, size.height() * 192 / size.width()));
            tile->setPixmap(QPixmap::fromImage(reader.read()).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            previewRow->addWidget(tile);
        }
        previewRow->addStretch(1);
        previews->setVisible(!state->photos.isEmpty());
        for (QWidget *w : {static_cast<QWidget *>(photos), static_cast<QWidget *>(pdf), static_cast<QWidget *>(send),
                           static_cast<QWidget *>(cancel), static_cast<QWidget *>(targets), static_cast<QWidget *>(description)})
            w->setEnabled(!state->busy);
        send->setText(state->busy ? QStringLiteral("جاري الرفع...") : QStringLiteral("إرسال التوثيق"));
    };
    redraw();

    QPointer<LessonPlanPage> self(this);
    // The stored upload was made for the previous school's id, so it is dropped and the next send
    // uploads the PDF again. Grade and subject are reset too, since they were chosen under the old
    // school.
    connect(targets, &LessonTargetForm::schoolChanged, card, [self, state, targets] {
        state->pdfReply.reset();
        if (self) {
            const auto c = targets->choice();
            self->m_choice = {c.schoolId, c.schoolName, {}, {}, {}};
        }
    });
    // A new grade invalidates the remembered subject but leaves the school alone.
    connect(targets, &LessonTargetForm::gradeChanged, card, [self, targets] {
        if (self)
            self->m_choice.gradeName = targets->choice().gradeName, self->m_choice.subjectId.clear(), self->m_choice.subjectText.clear();
    });
    connect(targets, &LessonTargetForm::subjectChanged, card, [self, targets] {
        if (self)
            self->m_choice.subjectId = targets->choice().subjectId, self->m_choice.subjectText = targets->choice().subjectText;
    });
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(photos, &QPushButton::clicked, card, [card, state, redraw, error] {
        [](QPointer<QWidget> where, std::shared_ptr<LessonMediaDialogState> st, std::function<void()> draw, QLabel *err) -> QCoro::Task<> {
            QList<ChosenImage> chosen;
            try {
                // A picker error ends the attempt and leaves the current selection unchanged.
                chosen = co_await ImagePicker::instance().pickMany(where, QStringLiteral("اختيار صور"));
            } catch (const std::exception &e) {
                if (where)
                    say(err, QString::fromUtf8(e.what()));
                co_return;
            }
            // An empty result means nothing was picked, and the earlier selection is kept.
            if (!where || chosen.isEmpty())
                co_return;
            // An oversized selection is refused as a whole, not cut short: 20 photos are accepted,
            // while 21 leave the previous choice in place.
            if (chosen.size() > LessonMediaBatch::maxPhotos) {
                say(err, QStringLiteral("حدد 20 صورة كحد أقصى"));
                co_return;
            }
            st->photos.clear();
            for (const ChosenImage &c : chosen)
                st->photos.append(LessonPhoto{st->nextPhotoId++, c});
            // The PDF must go when photos are accepted. If its bytes stayed, the send step would
            // take the PDF path and ignore the photos.
            st->pdfName.clear();
            st->pdfBytes.clear();
            st->pdfReply.reset();
            say(err, {});
            draw();
        }(card, state, redraw, error);
    });
    connect(pdf, &QPushButton::clicked, card, [card, state, redraw, error] {
        [](QPointer<QWidget> where, std::shared_ptr<LessonMediaDialogState> st, std::function<void()> draw, QLabel *err) -> QCoro::Task<> {
            const std::optional<QString> path = co_await SeftaPdfPlatform::fileChooser().choosePdf(where);
            if (!where || !path)
                co_return;
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly)) {
                say(err, SchoolPdfUpload::unreadableMessage);
                co_return;
            }
            // The size is checked before reading, so an oversized file is never loaded into
            // memory.
            if (file.size() > SchoolPdfUpload::maxInputBytes) {
                say(err, SchoolPdfUpload::tooLargeMessage);
                co_return;
            }
            const QByteArray bytes = file.readAll();
            // Preparing can take a while; the flag locks the dialog so that no send can start with
            // the old selection.
            st->busy = true;
            draw();
            // Result and error are both carried out of the try block, so the busy flag is cleared
            // in one place whichever way it ends.
            QByteArray prepared;
            QString failure;
            try {
                prepared = co_await SchoolPdfUpload::prepare(bytes);
            } catch (const std::exception &e) {
                failure = SchoolPdfUpload::messageFor(e);
            }
            if (!where)
                co_return;
            st->busy = false;
            // The selection is replaced only once the new file is ready. A file that cannot be
            // prepared leaves earlier photos or an earlier PDF as they were.
            if (failure.isEmpty()) {
                st->pdfName = QFileInfo(*path).fileName();
                st->pdfBytes = prepared;
                st->pdfReply.reset();
                st->photos.clear();
                say(err, {});
            } else {
                say(err, failure);
            }
            draw();
        }(card, state, redraw, error);
    });
    connect(send, &QPushButton::clicked, card, [self, modal, state, targets, description, redraw, error, card] {
        // Sends one record for each chosen section. The steps are: check the choice, confirm,
        // upload, write the records, then close, refresh and notify. The parameters keep the state
        // and guards alive across the waits.
        [](QPointer<LessonPlanPage> page, QPointer<SeftaModal> m, std::shared_ptr<LessonMediaDialogState> st, LessonTargetForm *form,
           QPlainTextEdit *desc, std::function<void()> draw, QLabel *err, QPointer<QWidget> dialog) -> QCoro::Task<> {
            if (!page || st->busy)
                co_return;
            const LessonTargetForm::Choice c = form->choice();
            const LessonSectionChoice sections = form->sections();
            // Requires a full target and at least one kind of content. A single message covers all
            // the cases, so the user is not told which part is missing.
            if (c.schoolId.isEmpty() || c.gradeName.isEmpty() || sections.isEmpty() || c.subjectText.trimmed().isEmpty()
                || (st->photos.isEmpty() && st->pdfBytes.isEmpty())) {
                say(err, QStringLiteral("اختر المدرسة والصف والشعبة والمادة والصور أو PDF"));
                co_return;
            }
            // Set before the confirmation opens, so a second press cannot start another one.
            st->busy = true;
            draw();
            // Page values are copied before the first wait, because the page may be gone by the
            // time the records are written.
            const QString uid = page->effectiveTeacherUid();
            const QString teacherName = page->m_teacherName;
            // Fields common to all sections. The loop below copies this object and adds the
            // section id and name, giving one record per section.
            QJsonObject base{{QStringLiteral("ownerId"), uid},          {QStringLiteral("teacherId"), uid},
                             {QStringLiteral("teacherName"), teacherName}, {QStringLiteral("schoolId"), c.schoolId},
                             {QStringLiteral("schoolName"), c.schoolName}, {QStringLiteral("gradeName"), c.gradeName},
                             {QStringLiteral("subject"), c.subjectText.trimmed()},
                             {QStringLiteral("description"), desc->toPlainText().trimmed()}};
            QList<QJsonObject> targetsList;
            QStringList names;
            for (const auto &s : sections) {
                QJsonObject t = base;
                // The second part of the section key is the id: "a:12" gives "12". A key without a
                // colon gives an empty id instead of reading past the end of the list.
                const QStringList parts = s.first.split(QLatin1Char(':'));
                t.insert(QStringLiteral("sectionId"), parts.size() < 2 ? QString() : parts.at(1));
                t.insert(QStringLiteral("sectionName"), s.second);
                targetsList.append(t);
                names.append(s.second);
            }
            const QString what = st->pdfBytes.isEmpty() ? QString::number(st->photos.size()) + QStringLiteral(" صورة") : st->pdfName;
            const bool yes = co_await ConfirmSchoolSend::show(dialog, QStringLiteral("إرسال ") + what + QStringLiteral(" إلى ") + c.gradeName
                                                                          + QStringLiteral(" — ") + names.join(QStringLiteral("، ")) + QStringLiteral("؟"));
            // The state is always unlocked, but redraw touches widgets and so runs only if the
            // dialog is still there.
            if (!yes) {
                st->busy = false;
                if (dialog)
                    draw();
                co_return;
            }
            // Gathers the ids of the records so that notifications can be sent for them once
            // everything has succeeded.
            QStringList written;
            QString failure;
            try {
                if (st->pdfBytes.isEmpty()) {
                    // All targets go to the batch in one call, and the ids are asked for
                    // afterwards, when the batch has dealt with every target.
                    co_await st->batch.submitTargets(st->photos, targetsList);
                    for (const QJsonObject &t : targetsList)
                        written.append(st->batch.documentIdOf(t));
                } else {
                    // One upload serves all sections, and their records share the same file key.
                    // After a failed record write the reply is still here, so a retry goes
                    // straight to writing.
                    if (!st->pdfReply)
                        st->pdfReply = co_await CloudflareSchoolFiles::upload(st->pdfBytes, QStringLiteral("lesson"), st->pdfName, c.schoolId);
                    const QString fileKey = json::text(st->pdfReply->value(QStringLiteral("key")));
                    QList<SeftaBulkWrite> writes;
                    for (const QJsonObject &t : targetsList) {
                        // Identifies a target within this dialog: school "s1", section "12" and
                        // subject "Math" give "s1:12:Math".
                        const QString key = c.schoolId + QLatin1Char(':') + t.value(QStringLiteral("sectionId")).toString() + QLatin1Char(':')
                            + c.subjectText.trimmed();
                        // An id from an earlier attempt is reused, so sending again after an
                        // unclear failure does not create a second record for the same section.
                        QString id = st->pdfIds.value(key);
                        if (id.isEmpty()) {
                            id = SeftaDocumentStore::newDocumentId();
                            st->pdfIds.insert(key, id);
                        }
                        QJsonObject record = t;
                        record.insert(QStringLiteral("fileKey"), fileKey);
                        record.insert(QStringLiteral("fileName"), st->pdfName);
                        record.insert(QStringLiteral("storage"), QStringLiteral("cloudflare"));
                        record.insert(QStringLiteral("mediaType"), QStringLiteral("pdf"));
                        record.insert(QStringLiteral("attachments"),
                                      QJsonArray{QJsonObject{{QStringLiteral("key"), fileKey}, {QStringLiteral("name"), st->pdfName},
                                                             {QStringLiteral("kind"), QStringLiteral("pdf")},
                                                             {QStringLiteral("storage"), QStringLiteral("cloudflare")}}});
                        record.insert(QStringLiteral("destinationType"), QStringLiteral("section"));
                        record.insert(QStringLiteral("createdAt"), iso::nowUtc());
                        writes.append(SeftaBulkWrite{id, record});
                        written.append(id);
                    }
                    // Written in one call after the loop, so no record is stored until all of them
                    // have been built.
                    co_await SeftaDocumentStore::setMany(LessonEntries::mediaCollection, writes);
                }
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            // Only the busy flag is reset. The selection, upload reply and document ids stay,
            // which lets the user press send again and continue from there.
            if (!failure.isEmpty()) {
                if (dialog) {
                    st->busy = false;
                    say(err, QStringLiteral("تعذر رفع التوثيق: ") + failure);
                    draw();
                }
                if (page)
                    page->show(QStringLiteral("تعذر رفع التوثيق: ") + failure);
                co_return;
            }
            if (!page || !dialog)
                co_return;
            // The modal has its own guard because it can go separately from the card and the page.
            if (m)
                m->done(true);
            page->refreshFeed();
            page->show(QStringLiteral("تم إرسال توثيق الدرس إلى الشعب المحددة"));
            // Runs after the writes have succeeded, so no notification points to a record that was
            // not stored. Each section's record gets its own.
            for (const QString &id : written)
                LessonNotifications::notifyMedia(id);
        }(self, modal, state, targets, description, redraw, error, card);
    });
    SeftaModal::open(this, modal);
    return modal;
}

// Confirms, removes the photo object if no other record uses it, then deletes the record. The row
// is held by value because the feed may replace its own copy during the waits.
QCoro::Task<> LessonPlanPage::deleteLessonMedia(QJsonObject row)
{
    QPointer<LessonPlanPage> self(this);
    // A row with no subject field gets the general label, but a subject that is present and blank
    // gives an empty label, which leads to the last message below.
    const QString label = row.contains(QStringLiteral("subject")) ? json::text(row.value(QStringLiteral("subject"))).trimmed() : QStringLiteral("توثيق الدرس");
    QString message;
    // The same test as in buildRow, so the wording matches the card the user pressed. A PDF
    // without a file name is described by the label.
    if (!json::text(row.value(QStringLiteral("fileKey"))).isEmpty()) {
        const QString name = json::text(row.value(QStringLiteral("fileName")));
        message = QStringLiteral("هل تريد حذف ملف PDF \"") + (name.isEmpty() ? label : name) + QStringLiteral("\"؟ سيختفي من المدرس والطالب.");
    } else if (!label.isEmpty()) {
        message = QStringLiteral("هل تريد حذف توثيق \"") + label + QStringLiteral("\"؟ ستختفي من المدرس والطالب.");
    } else {
        message = QStringLiteral("هل تريد حذف هذا التوثيق بكل صوره؟ ستختفي من المدرس والطالب.");
    }
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف التوثيق");
    spec.message = message;
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.confirmIcon = SeftaIcon::Delete;
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteMediaDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    const QString id = row.value(QStringLiteral("_documentId")).toString();
    const QString imageKey = json::text(row.value(QStringLiteral("imageKey"))).trimmed();
    // Records for several sections can point to one photo object. Rows marked as sharing their
    // attachments skip the clean-up entirely; for the others the holders are looked up first.
    if (!imageKey.isEmpty() && row.value(QStringLiteral("attachmentsShared")) != QJsonValue(true)) {
        try {
            const QJsonObject filter{{QStringLiteral("imageKey"), imageKey}};
            // Finds every record with this image key, including the one being deleted. If sections
            // A and B both hold it, deleting A finds B and keeps the object; deleting B afterwards
            // finds only itself and removes it.
            const QList<QJsonObject> holders = co_await SeftaDocumentStore::where(LessonEntries::mediaCollection, filter);
            bool shared = false;
            for (const QJsonObject &h : holders)
                shared = shared || h.value(QStringLiteral("_documentId")).toString() != id;
            if (!shared)
                co_await LessonMediaService::delete_(imageKey);
        } catch (const std::exception &) {
            // The photo object stays; the record still goes.
        }
    }
    QString failure;
    // No page check comes before this: a confirmed deletion is carried through even if the page
    // closed during the photo clean-up.
    try {
        co_await SeftaDocumentStore::delete_(LessonEntries::mediaCollection, id);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // From here on only the page is updated, so there is nothing left to do if it is gone.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        show(QStringLiteral("تعذر حذف التوثيق: ") + failure);
        co_return;
    }
    refreshFeed();
    show(QStringLiteral("تم حذف التوثيق من المدرس والطالب"));
}

#include "moc_lesson_plan_page.cpp"
