/*
 * Shows the images of one archived exam one at a time, with a thumbnail strip, and can turn them
 * all into a PDF. The constructor builds the widgets and starts the image loads; loadImage files
 * each result under its index in m_loaded or m_failed. Buttons, thumbnails and gestures all go
 * through showPage, which sets m_index and lets drawCurrent choose between picture, failure and
 * loading state. Because loads finish in any order, loadImage redraws when its index is the one on
 * show. printExam works apart from this and fetches the image bytes itself.
 */
#include "pages/questions/question_archive_preview_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/questions/archive_page_view.h"
#include "pages/questions/question_page_parts.h"
#include "services/lessons/lesson_media_service.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/questions/exam_question_archive_service.h"
#include "services/questions/question_archive_periods.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

QuestionArchivePreviewPage::QuestionArchivePreviewPage(QJsonObject period, QString teacherName, QString subjectName, QWidget *parent)
    : QWidget(parent), m_period(std::move(period)), m_teacherName(std::move(teacherName)), m_subjectName(std::move(subjectName))
{
    setObjectName(QStringLiteral("QuestionArchivePreviewPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_year = text(m_period, "academicYear");
    const QJsonValue exam = m_period.value(QStringLiteral("examLabel"));
    // The default word stands in for a label that is absent or null; an empty string in the record
    // does not select it.
    m_exam = exam.isUndefined() || exam.isNull() ? QStringLiteral("امتحان") : json::text(exam);
    m_images = ExamQuestionArchiveService::imagesOf(m_period);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_year + QStringLiteral(" • ") + m_exam);
    // Without an app bar there is no print button, which is why printExam tests m_print before
    // using it.
    if (frame.appBar) {
        m_print = frame.appBar->addEndAction(SeftaIcon::Pdf, QStringLiteral("طباعة / تحميل"), QStringLiteral("print"));
        connect(m_print, &QToolButton::clicked, this, [this] {
            SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await printExam(); });
        });
    }
    QVBoxLayout *column = frame.column;
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(seftaTextLabel(m_teacherName + QStringLiteral(" • ") + m_subjectName, this, SeftaTextSize::body, QFont::Normal,
                                     SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    QVBoxLayout *box = nullptr;
    QWidget *summary = seftaCard(nullptr, &box, QStringLiteral("summary"));
    auto *summaryRow = new QHBoxLayout;
    summaryRow->addWidget(seftaTextLabel(QString::number(m_images.size()) + QStringLiteral(" صورة محفوظة لنفس الامتحان"), summary, SeftaTextSize::text, QFont::Bold), 1);
    m_position = seftaTextLabel(QString(), summary, SeftaTextSize::text, QFont::Bold);
    m_position->setObjectName(QStringLiteral("position"));
    // Keeps the counter in the order "2/5" inside the right-to-left page.
    m_position->setLayoutDirection(Qt::LeftToRight);
    summaryRow->addWidget(m_position);
    box->addLayout(summaryRow);
    column->addWidget(summary);

    // Leaves before m_image and the thumbnails are made. showPage and drawCurrent check for this
    // case, and drawCurrent must, since resizeEvent calls it for an empty exam as well.
    if (m_images.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد صور"), this, SeftaTextSize::field);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
        column->addStretch();
        return;
    }
    // The page runs right to left, so the first widget of this row stands at the right: previous
    // is on the right, next on the left.
    auto *pager = new QHBoxLayout;
    auto *previous = new QToolButton(this);
    previous->setObjectName(QStringLiteral("previousPage"));
    previous->setToolTip(QStringLiteral("الصفحة السابقة"));
    previous->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Back, 22, SeftaTheme::colorScheme().onSurface)));
    auto *next = new QToolButton(this);
    next->setObjectName(QStringLiteral("nextPage"));
    next->setToolTip(QStringLiteral("الصفحة التالية"));
    next->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 22, SeftaTheme::colorScheme().onSurface)));
    // The page itself: zoom by Ctrl + wheel, pinch or keys; pages turn by wheel, swipe and keys as well as by buttons.
    m_image = new ArchivePageView(48, this);
    m_image->setMinimumHeight(160);
    // Steps are added to m_index unchecked, here and in the buttons below; showPage clamps the
    // result.
    connect(m_image, &ArchivePageView::stepRequested, this, [this](int step) { showPage(m_index + step); });
    connect(m_image, &ArchivePageView::edgeRequested, this, [this](bool last) { showPage(last ? int(m_images.size()) - 1 : 0); });
    pager->addWidget(previous);
    pager->addWidget(m_image, 1);
    pager->addWidget(next);
    column->addLayout(pager, 1);
    connect(previous, &QToolButton::clicked, this, [this] { showPage(m_index - 1); });
    connect(next, &QToolButton::clicked, this, [this] { showPage(m_index + 1); });
    previous->setVisible(m_images.size() > 1);
    next->setVisible(m_images.size() > 1);
    // A single image gets no strip, so m_thumbs is then empty although m_images is not. When the
    // strip exists, m_thumbs[i] belongs to m_images[i].
    if (m_images.size() > 1) {
        auto *strip = new QScrollArea(this);
        strip->setObjectName(QStringLiteral("thumbnails"));
        strip->setFixedHeight(100);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        auto *row = new QHBoxLayout(inner);
        row->setSpacing(8);
        for (int i = 0; i < int(m_images.size()); ++i) {
            auto *thumb = new QToolButton(inner);
            thumb->setObjectName(QStringLiteral("thumb_") + QString::number(i));
            thumb->setFixedSize(56, 78);
            thumb->setText(QString::number(i + 1));
            connect(thumb, &QToolButton::clicked, this, [this, i] { showPage(i); });
            row->addWidget(thumb);
            m_thumbs << thumb;
        }
        row->addStretch();
        strip->setWidget(inner);
        column->addWidget(strip);
    }
    // showPage(0) starts the load of the first image itself, so the loop begins at 1. With 4
    // images it adds the loads of 1, 2 and 3.
    showPage(0);
    for (int i = 1; i < int(m_images.size()); ++i)
        SeftaPageTask::run(this, nullptr, [this, i]() -> QCoro::Task<> { co_await loadImage(i); });
}

// Accepts an index outside the list and clamps it: with 5 images, next on the last page asks for 5
// and gets 4 again. The page then counts as unchanged, so the view is not reset and keeps its
// zoom.
void QuestionArchivePreviewPage::showPage(int index)
{
    if (m_images.isEmpty())
        return;
    const int previous = m_index;
    m_index = std::clamp(index, 0, int(m_images.size()) - 1);
    if (previous != m_index && m_image)
        m_image->showLoading();   // a new page starts unzoomed
    // A single image leaves the counter empty; otherwise it counts from 1, so index 1 of 5 reads
    // "2/5".
    m_position->setText(m_images.size() >= 2 ? QString::number(m_index + 1) + QLatin1Char('/') + QString::number(m_images.size()) : QString());
    for (int i = 0; i < int(m_thumbs.size()); ++i)
        SeftaLook::set(m_thumbs.at(i), i == m_index ? SeftaSheet(SeftaBox()
                .border(SeftaTheme::info(), 2)) : SeftaSheet(SeftaBox()
                .border(SeftaTheme::colorScheme().outlineVariant)));
    drawCurrent();
    // Starts a load if no result is noted for this page yet. A page in m_failed is not fetched
    // again by turning to it.
    if (!m_loaded.contains(m_index) && !m_failed.contains(m_index)) {
        // The index is copied because m_index can move on before the load is done, and the result
        // must be filed under the page it was started for.
        const int i = m_index;
        SeftaPageTask::run(this, nullptr, [this, i]() -> QCoro::Task<> { co_await loadImage(i); });
    }
}

void QuestionArchivePreviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    drawCurrent();
}

void QuestionArchivePreviewPage::drawCurrent()
{
    if (!m_image)
        return;
    if (m_loaded.contains(m_index)) {
        // Copies of a QImage share their cache key, so equal keys mean the view already holds this
        // picture. Skipping showImage then keeps a resize from setting the same image again.
        if (m_image->image().cacheKey() != m_loaded.value(m_index).cacheKey())
            m_image->showImage(m_loaded.value(m_index));
    } else if (m_failed.contains(m_index)) {
        m_image->showFailed();
    } else {
        m_image->showLoading();
    }
}

// Runs once per started load, several at the same time. The URL is read before the await, and the
// guard ends the coroutine if the page was destroyed meanwhile. A null image counts as a failure.
QCoro::Task<> QuestionArchivePreviewPage::loadImage(int index)
{
    QPointer<QuestionArchivePreviewPage> guard(this);
    const QString url = text(m_images.at(index), "url").trimmed();
    const QImage image = co_await SeftaQuestionParts::fetchImage(url);
    if (!guard)
        co_return;
    if (image.isNull())
        m_failed.insert(index, true);
    else
        m_loaded.insert(index, image);
    // The index check covers the single image without a strip. A failed image gets no icon, so its
    // thumbnail keeps showing the page number.
    if (index < int(m_thumbs.size()) && !image.isNull())
        m_thumbs.at(index)->setIcon(QIcon(QPixmap::fromImage(image.scaled(56, 78, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation))));
    if (index < int(m_thumbs.size()))
        m_thumbs.at(index)->setIconSize(QSize(52, 74));
    // A result for another page is just stored; drawing it here would not change what is on show.
    if (index == m_index)
        drawCurrent();
}

// Fetches the images one after the other in the order of m_images, so the byte list has the page
// order of the exam. It reads the addresses afresh and does not use the pictures in m_loaded, so
// it can run before they have arrived.
QCoro::Task<> QuestionArchivePreviewPage::printExam()
{
    // m_printing blocks a second run until the first has come back from the preview or failed.
    if (m_printing || m_images.isEmpty())
        co_return;
    QPointer<QuestionArchivePreviewPage> guard(this);
    m_printing = true;
    if (m_print)
        m_print->setEnabled(false);
    const QList<QJsonObject> images = m_images;
    try {
        QList<QByteArray> pages;
        for (const QJsonObject &image : images) {
            // Only the media service's own addresses are read, each within its time limit.
            QByteArray bytes;
            try {
                bytes = co_await LessonMediaService::fetch(text(image, "url").trimmed());
            } catch (...) {
                // Replaces whatever the fetch threw by one message, which the outer catch shows
                // after its own prefix. One failing image ends the whole print, so no PDF with a
                // page left out is made.
                throw SeftaError::state(QStringLiteral("تعذر تحميل إحدى الصور"));
            }
            pages << bytes;
        }
        const QString title = m_teacherName + QStringLiteral(" • ") + m_year + QStringLiteral(" • ") + m_exam;
        const QByteArray pdf = QuestionArchivePeriods::pagesPdf(pages, title);
        co_await SeftaPdfOutput::previewBytes(pdf, QuestionArchivePeriods::printFileName(m_teacherName, m_subjectName, m_year, m_exam), title);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تجهيز الطباعة: ") + seftaErrorMessage(std::current_exception()));
    }
    // Runs after success and after failure, so a failed attempt can be repeated.
    if (guard) {
        m_printing = false;
        if (m_print)
            m_print->setEnabled(true);
    }
}

#include "moc_question_archive_preview_page.cpp"
