/*
 * Shows the pages of one archived exam as rows with a thumbnail, a replace and a delete button,
 * and writes changes back through the archive service. pages() flattens m_records into one list;
 * draw() hands the positions in it to the buttons, which pass them to deletePage or replacePage.
 * These turn a position back into record and image, set the busy state, await the service and then
 * update m_records. A change ends in setBusy(false, ...), which redraws the rows and so renews the
 * positions. The dialog can be destroyed during an await, so a QPointer to it is checked before
 * members are touched again.
 */
#include "pages/questions/question_archive_manage_dialog.h"

#include "style/sefta_look.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/image_picker.h"
#include "pages/questions/question_page_parts.h"
#include "services/questions/exam_question_archive_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_task.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using A = ExamQuestionArchiveService;

// Drops the top-level keys that begin with an underscore, such as the "_documentId" that pages()
// reads. They are carried along in memory and must not end up as fields of the stored document.
QJsonObject cleanForWrite(const QJsonObject &record)
{
    QJsonObject out;
    for (auto it = record.begin(); it != record.end(); ++it)
        if (!it.key().startsWith(QLatin1Char('_')))
            out.insert(it.key(), it.value());
    return out;
}

QJsonArray arrayOf(const QList<QJsonObject> &entries)
{
    QJsonArray out;
    for (const QJsonObject &e : entries)
        out.append(e);
    return out;
}

} // namespace

SeftaModal *QuestionArchiveManageDialog::open(QWidget *context, QString year, QString label, QList<QJsonObject> records)
{
    auto *card = new QuestionArchiveManageDialog(std::move(year), std::move(label), std::move(records));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    modal->setDismissOnOutsideTap(false);
    return SeftaModal::open(context, modal);
}

// A modal that closes without a result gives an invalid QVariant, which toBool() turns into false;
// the done button is what answers true.
QCoro::Task<bool> QuestionArchiveManageDialog::ask(QWidget *context, QString year, QString label, QList<QJsonObject> records)
{
    SeftaModal *modal = open(context, std::move(year), std::move(label), std::move(records));
    const QVariant answer = co_await modal->waitForResult();
    co_return answer.toBool();
}

QuestionArchiveManageDialog::QuestionArchiveManageDialog(QString year, QString label, QList<QJsonObject> records, QWidget *parent)
    : SeftaDialogCard(QStringLiteral("تعديل صور الأسئلة"), parent), m_records(std::move(records))
{
    setObjectName(QStringLiteral("QuestionArchiveManageDialog"));
    setLayoutDirection(Qt::RightToLeft);
    QLabel *sub = addText(year + QStringLiteral(" • ") + label);
    // Caps the subtitle at two text lines plus 4 pixels, so a long label cannot push the page list
    // down.
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 4);
    m_bar = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes Qt show a moving busy indicator, as no progress
    // figure is known here.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->hide();
    body()->addWidget(m_bar);
    m_statusLabel = seftaTextLabel(QString(), this, SeftaTextSize::body, QFont::Bold);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->hide();
    body()->addWidget(m_statusLabel);
    auto *listBox = new QWidget(this);
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(9);
    body()->addWidget(listBox);
    m_done = addButton(QStringLiteral("تم"), QStringLiteral("filled"));
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QPushButton::clicked, this, [this] {
        // The card does not keep a pointer to its modal, so it looks for it up the parent chain.
        // Without a SeftaModal above it, the click does nothing.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *modal = qobject_cast<SeftaModal *>(w)) {
                modal->done(true);
                return;
            }
    });
    draw();
}

// The order of this list defines the positions used by draw(), deletePage and replacePage. With
// two records of 2 and 3 images, position 3 is record 1, image 1, and is shown as page 4. A record
// without images adds no page, but still counts in the record index.
QList<QuestionArchiveManageDialog::Page> QuestionArchiveManageDialog::pages() const
{
    QList<Page> out;
    for (int r = 0; r < int(m_records.size()); ++r) {
        const QList<QJsonObject> images = A::imagesOf(m_records.at(r));
        for (int i = 0; i < int(images.size()); ++i)
            out << Page{r, i, json::text(m_records.at(r).value(QStringLiteral("_documentId"))).trimmed(), images.at(i)};
    }
    return out;
}

QString QuestionArchiveManageDialog::status() const
{
    return m_status;
}

// m_busy has to be set before draw(), because the rows read it to enable or disable their buttons.
// The done button is locked too while a change runs. The redraw also starts the thumbnail loads
// anew.
void QuestionArchiveManageDialog::setBusy(bool busy, const QString &status)
{
    m_busy = busy;
    m_status = status;
    m_bar->setVisible(busy);
    m_statusLabel->setText(status);
    m_statusLabel->setVisible(!status.isEmpty());
    m_done->setEnabled(!busy);
    draw();
}

void QuestionArchiveManageDialog::draw()
{
    seftaClearLayout(m_list);
    const QList<Page> all = pages();
    // With no page left the list holds just this message; the status line and the done button lie
    // outside m_list and stay.
    if (all.isEmpty()) {
        m_list->addWidget(seftaTextLabel(QStringLiteral("لا توجد صفحات متبقية لهذا الامتحان"), m_list->parentWidget(), SeftaTextSize::text));
        return;
    }
    for (int p = 0; p < int(all.size()); ++p) {
        auto *row = new QHBoxLayout;
        auto *thumb = new QLabel(m_list->parentWidget());
        thumb->setFixedSize(62, 76);
        thumb->setAlignment(Qt::AlignCenter);
        SeftaLook::set(thumb, SeftaBox().border(SeftaTheme::colorScheme().outlineVariant));
        row->addWidget(thumb);
        const QString url = json::text(all.at(p).entry.value(QStringLiteral("url"))).trimmed();
        // Each thumbnail loads in a task of its own, so the rows stand at once and the pictures
        // come in as they arrive.
        SeftaPageTask::run(this, nullptr, [this, thumb, url]() -> QCoro::Task<> { co_await loadThumb(thumb, url); });
        row->addWidget(seftaTextLabel(QStringLiteral("الصفحة ") + QString::number(p + 1), m_list->parentWidget(), SeftaTextSize::text, QFont::Bold), 1);
        auto *replace = new QToolButton(m_list->parentWidget());
        replace->setObjectName(QStringLiteral("replace_") + QString::number(p));
        replace->setToolTip(QStringLiteral("استبدال الصورة"));
        replace->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Refresh, 18, SeftaTheme::info())));
        replace->setEnabled(!m_busy);
        // p is captured by value and is valid for the list as it was drawn. Whatever changes
        // m_records must therefore redraw, or a button would act on a different page.
        connect(replace, &QToolButton::clicked, this, [this, p] {
            SeftaPageTask::run(this, nullptr, [this, p]() -> QCoro::Task<> { co_await replacePage(p); });
        });
        row->addWidget(replace);
        auto *remove = new QToolButton(m_list->parentWidget());
        remove->setObjectName(QStringLiteral("delete_") + QString::number(p));
        remove->setToolTip(QStringLiteral("حذف الصفحة"));
        remove->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Delete, 18, SeftaTheme::danger())));
        remove->setEnabled(!m_busy);
        connect(remove, &QToolButton::clicked, this, [this, p] {
            SeftaPageTask::run(this, nullptr, [this, p]() -> QCoro::Task<> { co_await deletePage(p); });
        });
        row->addWidget(remove);
        m_list->addLayout(row);
    }
}

// The label is held by a QPointer because the rows can be rebuilt while the image is being
// fetched. After the await nothing but the label is used, no member of the dialog.
QCoro::Task<> QuestionArchiveManageDialog::loadThumb(QPointer<QLabel> label, QString url)
{
    const QImage image = co_await SeftaQuestionParts::fetchImage(url);
    if (!label)
        co_return;
    if (image.isNull())
        label->setPixmap(SeftaIcons::pixmap(SeftaIcon::Error, 28, SeftaTheme::colorScheme().outline));
    else
        label->setPixmap(QPixmap::fromImage(image.scaled(62, 76, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(0, 0, 62, 76)));
}

// Takes its Page by value before asking, so record, image and document id stay those of the row
// that was clicked. Removing the last image of a record deletes its document; otherwise the whole
// record is written again with the shorter list.
QCoro::Task<> QuestionArchiveManageDialog::deletePage(int position)
{
    const QList<Page> all = pages();
    if (m_busy || position < 0 || position >= all.size())
        co_return;
    const Page page = all.at(position);
    QPointer<QuestionArchiveManageDialog> guard(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الصفحة");
    spec.message = QStringLiteral("سيتم حذف هذه الصفحة من أرشيف الامتحان. هل تريد المتابعة؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف الصفحة");
    spec.destructive = true;
    spec.objectName = QStringLiteral("deletePageDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // m_busy is tested a second time because another change may have started while the question
    // was open.
    if (!guard || !yes || m_busy)
        co_return;
    setBusy(true, QStringLiteral("جاري حذف الصفحة..."));
    QString status;
    try {
        QJsonObject copy = m_records.value(page.record);
        QList<QJsonObject> images = A::imagesOf(copy);
        // The image index comes from before the question, so it is checked against the record as
        // it is now. The throw lands in the catch below and becomes the status text.
        if (page.image >= images.size())
            throw SeftaError::state(QStringLiteral("الصورة لم تعد موجودة"));
        images.removeAt(page.image);
        if (images.isEmpty()) {
            co_await A::deleteDocument(page.documentId);
            // The local list changes after the awaited call has succeeded. If that call throws,
            // m_records still holds the page and the redraw shows it again.
            if (guard && page.record < m_records.size())
                m_records.removeAt(page.record);
        } else {
            copy.insert(QStringLiteral("images"), arrayOf(images));
            copy.insert(QStringLiteral("updatedAt"), iso::fromDateTime(QDateTime::currentDateTimeUtc()));
            // The copy is cleaned for the write alone; m_records gets it with its underscore keys,
            // since pages() needs "_documentId" for the next change.
            co_await A::create(page.documentId, cleanForWrite(copy));
            if (guard && page.record < m_records.size())
                m_records[page.record] = copy;
        }
        // pages() reads members, hence the guard. It covers all records, so the "all pages" text
        // appears when the last page of the whole exam is gone.
        if (guard)
            status = pages().isEmpty() ? QStringLiteral("تم حذف كل صفحات هذا السجل") : QStringLiteral("تم حذف الصفحة");
    } catch (...) {
        status = QStringLiteral("تعذر حذف الصفحة: ") + seftaErrorMessage(std::current_exception());
    }
    if (guard)
        setBusy(false, status);
}

// Works like deletePage, but the list keeps its length: the new entry takes the index of the old
// one, so the numbering of the pages does not move. Closing the picker without a choice leaves
// everything as it was.
QCoro::Task<> QuestionArchiveManageDialog::replacePage(int position)
{
    const QList<Page> all = pages();
    if (m_busy || position < 0 || position >= all.size())
        co_return;
    const Page page = all.at(position);
    QPointer<QuestionArchiveManageDialog> guard(this);
    const std::optional<ChosenImage> picked = co_await ImagePicker::instance().pick(this, QStringLiteral("اختيار الصورة البديلة"));
    if (!guard || !picked || m_busy)
        co_return;
    setBusy(true, QStringLiteral("ضغط ورفع الصورة البديلة..."));
    QString status;
    try {
        const ChosenImage file = *picked;
        // The upload comes before the record is written, so the record never points to an image
        // that has not been uploaded. If the upload throws, the record is left untouched.
        const ExamQuestionArchiveImage uploaded = co_await A::uploadImage(file);
        if (!guard)
            co_return;
        // The record is read from m_records after the upload, not before it, so the write starts
        // from the current local state.
        QJsonObject copy = m_records.value(page.record);
        QList<QJsonObject> images = A::imagesOf(copy);
        if (page.image >= images.size())
            throw SeftaError::state(QStringLiteral("الصورة لم تعد موجودة في الأرشيف"));
        images[page.image] = uploaded.toMap();
        copy.insert(QStringLiteral("images"), arrayOf(images));
        copy.insert(QStringLiteral("updatedAt"), iso::fromDateTime(QDateTime::currentDateTimeUtc()));
        co_await A::create(page.documentId, cleanForWrite(copy));
        if (guard && page.record < m_records.size())
            m_records[page.record] = copy;
        status = QStringLiteral("تم استبدال الصفحة بنجاح");
    } catch (...) {
        status = QStringLiteral("تعذر تعديل الصورة: ") + seftaErrorMessage(std::current_exception());
    }
    // Reached after success and after failure alike; without it the buttons would stay disabled.
    if (guard)
        setBusy(false, status);
}

#include "moc_question_archive_manage_dialog.cpp"
