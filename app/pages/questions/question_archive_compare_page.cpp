/*
 * Lets the user pick exams and shows their pages side by side.
 * QuestionArchiveComparePicker::open() builds a modal around a shared set of period keys, and
 * ask() waits for it and returns the keys or nullopt. The page makes one ComparisonPanel for each
 * period, in the order given, and arrange() places them in a grid that follows the window's size.
 * A panel fetches an image when its page is shown and keeps it, so paging back to a loaded page
 * needs no new fetch.
 */
#include "pages/questions/question_archive_compare_page.h"

#include "core/json_values.h"
#include "widgets/questions/archive_page_view.h"
#include "pages/questions/question_page_parts.h"
#include "services/questions/exam_question_archive_service.h"
#include "services/questions/question_archive_periods.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

namespace P = QuestionArchivePeriods;

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// One exam of the comparison: its year and name, its position, and its own pager.
class ComparisonPanel : public QWidget
{
public:
    // Without images the constructor stops after a short message: m_image stays null, no pager
    // exists and show() is never reached. With images it ends by showing the first page, which
    // starts the first fetch.
    explicit ComparisonPanel(const QJsonObject &period, QWidget *parent = nullptr)
        : QWidget(parent), m_images(ExamQuestionArchiveService::imagesOf(period))
    {
        setObjectName(QStringLiteral("comparisonPanel"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout *head = nullptr;
        QWidget *bar = seftaCard(this, &head, QStringLiteral("panelHeader"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
        auto *row = new QHBoxLayout;
        row->addWidget(seftaTextLabel(SeftaQuestionParts::leftToRight(text(period, "academicYear")) + QStringLiteral(" • ") + text(period, "examLabel"), bar,
                                      SeftaTextSize::text, QFont::Bold),
                       1);
        m_position = seftaTextLabel(QString(), bar, SeftaTextSize::body, QFont::Bold);
        m_position->setObjectName(QStringLiteral("position"));
        // Keeps "2/5" reading from left to right inside the right-to-left page.
        m_position->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(m_position);
        head->addLayout(row);
        col->addWidget(bar);
        if (m_images.isEmpty()) {
            col->addWidget(seftaTextLabel(QStringLiteral("لا توجد صور"), this, SeftaTextSize::text));
            col->addStretch();
            return;
        }
        // Each panel's page zooms and turns on its own (wheel, pinch, keys, swipe), beside its buttons.
        m_image = new ArchivePageView(42, this);
        m_image->setMinimumHeight(140);
        // Steps and jumps from the page view go through the same show() as the buttons, so the
        // limits are checked in one place.
        connect(m_image, &ArchivePageView::stepRequested, this, [this](int step) { show(m_index + step); });
        connect(m_image, &ArchivePageView::edgeRequested, this, [this](bool last) { show(last ? int(m_images.size()) - 1 : 0); });
        col->addWidget(m_image, 1);
        auto *pager = new QHBoxLayout;
        auto *previous = new QToolButton(this);
        previous->setObjectName(QStringLiteral("previousPage"));
        previous->setToolTip(QStringLiteral("الصفحة السابقة"));
        previous->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Back, 20, SeftaTheme::colorScheme().onSurface)));
        auto *next = new QToolButton(this);
        next->setObjectName(QStringLiteral("nextPage"));
        next->setToolTip(QStringLiteral("الصفحة التالية"));
        next->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurface)));
        pager->addWidget(previous);
        pager->addStretch();
        pager->addWidget(next);
        // A single image needs no paging, so both buttons are hidden.
        previous->setVisible(m_images.size() > 1);
        next->setVisible(m_images.size() > 1);
        col->addLayout(pager);
        connect(previous, &QToolButton::clicked, this, [this] { show(m_index - 1); });
        connect(next, &QToolButton::clicked, this, [this] { show(m_index + 1); });
        show(0);
    }

    int index() const { return m_index; }

    // Moves to a page, shows what is known of it and fetches it if it has neither loaded nor
    // failed. It needs at least one image, since the upper limit would otherwise be -1.
    void show(int index)
    {
        const int previous = m_index;
        // Going past an end stays on the last valid page: with 5 images, the next button on index
        // 4 asks for 5 and gets 4.
        m_index = std::clamp(index, 0, int(m_images.size()) - 1);
        if (previous != m_index && m_image)
            m_image->showLoading();
        // Counts from 1 for the reader, so index 1 of 5 reads "2/5"; a single image gets no
        // position.
        m_position->setText(m_images.size() >= 2 ? QString::number(m_index + 1) + QLatin1Char('/') + QString::number(m_images.size()) : QString());
        draw();
        if (m_loaded.contains(m_index) || m_failed.contains(m_index))
            return;
        // The result is filed under the page it was requested for. m_index may have moved on
        // during the fetch, and using it afterwards would put the image under the wrong page.
        const int i = m_index;
        const QString url = text(m_images.at(i), "url");
        SeftaPageTask::run(this, nullptr, [this, i, url]() -> QCoro::Task<> {
            QPointer<ComparisonPanel> guard(this);
            const QImage image = co_await SeftaQuestionParts::fetchImage(url);
            // The panel can be destroyed while the image is on its way, and then none of its
            // members may be touched.
            if (!guard)
                co_return;
            if (image.isNull())
                m_failed.insert(i);
            else
                m_loaded.insert(i, image);
            // If the user has paged on, the result is only stored; it is drawn when its page is
            // shown again.
            if (i == m_index)
                draw();
        });
    }

protected:
    // Can run for a panel without images too; draw() returns at once there.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        draw();
    }

private:
    // Brings the view in line with the state of the current page: loaded, failed, or still on its
    // way.
    void draw()
    {
        if (!m_image)
            return;
        if (m_loaded.contains(m_index)) {
            // Copies of a QImage share their cache key until one is modified, so an equal key
            // means the view already holds this image. A resize then does not set it again.
            if (m_image->image().cacheKey() != m_loaded.value(m_index).cacheKey())
                m_image->showImage(m_loaded.value(m_index));
        } else if (m_failed.contains(m_index)) {
            m_image->showFailed();
        } else {
            m_image->showLoading();
        }
    }

    QList<QJsonObject> m_images;
    QHash<int, QImage> m_loaded;
    // Pages whose fetch returned no image. show() does not request them again, so they stay failed
    // for as long as this panel lives.
    QSet<int> m_failed;
    int m_index = 0;
    QLabel *m_position = nullptr;
    ArchivePageView *m_image = nullptr;
};

} // namespace

// From 900 pixels on a panel has the fixed width 420. Below that it takes 88 percent of the width,
// kept between 300 and 420: 400 gives 352, while 500 would give 440 and is cut to 420.
int QuestionArchiveComparePage::panelWidth(int available)
{
    if (available >= 900)
        return 420;
    return std::clamp(int(available * 0.88), 300, 420);
}

// Takes the periods in the order given and does not sort them, so the caller decides the order of
// names and panels.
QuestionArchiveComparePage::QuestionArchiveComparePage(QList<QJsonObject> periods, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuestionArchiveComparePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = frame.column;
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    QVBoxLayout *box = nullptr;
    QWidget *summary = seftaCard(nullptr, &box, QStringLiteral("summary"));
    box->addWidget(seftaTextLabel(QStringLiteral("مقارنة ") + QString::number(periods.size()) + QStringLiteral(" اختيارات • مرر أفقياً بين السنوات والفترات"),
                                  summary, SeftaTextSize::text, QFont::Bold));
    // The exams' names, in the order of the panels.
    QStringList chips;
    for (const QJsonObject &p : periods)
        chips << (text(p, "examLabel").isEmpty() ? QStringLiteral("امتحان") : text(p, "examLabel")) + QStringLiteral(" • ") + SeftaQuestionParts::leftToRight(text(p, "academicYear"));
    box->addWidget(seftaTextLabel(chips.join(QStringLiteral("   |   ")), summary, SeftaTextSize::small, QFont::Normal,
                                  SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    column->addWidget(summary);
    // The panels side by side as far as the width allows, the others in the rows below (the page scrolls down).
    auto *panelBox = new QWidget;
    panelBox->setObjectName(QStringLiteral("panels"));
    m_grid = new QGridLayout(panelBox);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    for (const QJsonObject &p : periods) {
        auto *panel = new ComparisonPanel(p, panelBox);
        m_panels << panel;
    }
    column->addWidget(panelBox);
    column->addStretch();
    // Set before arrange(), which reads the viewport's height from it.
    m_scroll = frame.scroll;
    // Gives the panels a first size and place; resizeEvent() repeats this whenever the page gets
    // another size.
    arrange();
}

// Computes panel size and column count from the current size and puts every panel in its cell. It
// can run any number of times, because adding a widget to a layout first takes it out of its old
// place.
void QuestionArchiveComparePage::arrange()
{
    // The 24 are the column's left and right margins of 12 each; the floor of 300 equals the
    // narrowest panel.
    const int available = std::max(300, width() - 24);
    const int w = std::min(panelWidth(available), available);
    // n panels need n widths and n - 1 gaps of 12, so one gap is added to the width before
    // dividing. A page 1000 wide leaves 976, and (976 + 12) / (420 + 12) gives 2 columns.
    const int columns = std::max(1, (available + 12) / (w + 12));
    // A panel fits the window's height, so one page shows whole without scrolling.
    const int h = std::clamp((m_scroll ? m_scroll->viewport()->height() : height()) - 24, 220, 560);
    m_columns = columns;
    for (int i = 0; i < int(m_panels.size()); ++i) {
        m_panels.at(i)->setFixedSize(w, h);
        // Fills the grid row by row: with 2 columns, panel 3 goes to row 1, column 1.
        m_grid->addWidget(m_panels.at(i), i / columns, i % columns, Qt::AlignTop | Qt::AlignLeading);
    }
}

void QuestionArchiveComparePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Builds the picker and returns its modal. The ticks live in a copy of the selection, so nothing
// reaches the caller until the compare button finishes the modal; its answer is then the list of
// chosen keys.
SeftaModal *QuestionArchiveComparePicker::open(QWidget *context, QList<QJsonObject> periods, QSet<QString> selection)
{
    // Shared by all handlers and kept when the label changes, so exams of different labels can be
    // chosen together.
    auto chosen = std::make_shared<QSet<QString>>(std::move(selection));
    QStringList labels;
    for (const QJsonObject &p : periods)
        if (!labels.contains(P::periodLabel(p)))
            labels << P::periodLabel(p);
    std::sort(labels.begin(), labels.end());
    // Starts on the first label in text order, or on an empty one if there are no periods. With an
    // earlier selection it starts instead on the label of the first chosen period, so that its
    // ticks are in view.
    QString current = labels.value(0);
    if (!chosen->isEmpty())
        for (const QJsonObject &p : periods)
            if (chosen->contains(text(p, "_comparisonKey"))) {
                current = P::periodLabel(p);
                break;
            }
    auto *card = new SeftaDialogCard(QStringLiteral("المقارنة بين الأسئلة"));
    card->setObjectName(QStringLiteral("ComparePicker"));
    card->setLayoutDirection(Qt::RightToLeft);
    card->addText(QStringLiteral("اختر الفصل أو الشهر أولاً، ثم اختر السنوات التي تريد مقارنتها"));
    card->body()->addWidget(seftaTextLabel(QStringLiteral("الفصل / الشهر / الامتحان"), card, SeftaTextSize::body));
    auto *labelBox = new QComboBox(card);
    labelBox->setObjectName(QStringLiteral("periodLabel"));
    labelBox->addItems(labels);
    labelBox->setCurrentText(current);
    card->body()->addWidget(labelBox);
    auto *countRow = new QHBoxLayout;
    QLabel *years = seftaTextLabel(QString(), card, SeftaTextSize::body, QFont::Bold);
    years->setObjectName(QStringLiteral("yearCount"));
    countRow->addWidget(years, 1);
    auto *all = new QPushButton(QStringLiteral("تحديد الكل"), card);
    all->setObjectName(QStringLiteral("selectAll"));
    countRow->addWidget(all);
    card->body()->addLayout(countRow);
    auto *listBox = new QWidget(card);
    auto *list = new QVBoxLayout(listBox);
    list->setContentsMargins(0, 0, 0, 0);
    card->body()->addWidget(listBox);
    auto *clear = new QPushButton(QStringLiteral("مسح كل التحديدات"), card);
    clear->setObjectName(QStringLiteral("clearAll"));
    card->body()->addWidget(clear);
    QPushButton *compare = card->addButton(QString(), QStringLiteral("filled"));
    compare->setObjectName(QStringLiteral("compare"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);

    // The periods under the current label. refresh fills it and "select all" reads it, so that
    // button acts on exactly what is listed.
    auto listed = std::make_shared<QList<QJsonObject>>();
    // Held through a pointer so that the closure can capture and call itself from the check boxes
    // it creates.
    auto refresh = std::make_shared<std::function<void()>>();
    *refresh = [=] {
        seftaClearLayout(list);
        listed->clear();
        for (const QJsonObject &p : periods)
            if (P::periodLabel(p) == labelBox->currentText())
                *listed << p;
        // An exam without a year first, then the newer years: the subject page's order.
        std::stable_sort(listed->begin(), listed->end(), P::newerYearFirst);
        years->setText(QStringLiteral("السنوات المتوفرة: ") + QString::number(listed->size()));
        // Selecting everything is offered only when at least two exams are listed.
        all->setEnabled(listed->size() >= 2);
        for (const QJsonObject &p : *listed) {
            const QString key = text(p, "_comparisonKey");
            auto *box = new QCheckBox(P::yearLabel(p) + QStringLiteral("\n")
                                          + labelBox->currentText() + QStringLiteral(" • ") + QString::number(p.value(QStringLiteral("imageCount")).toInt())
                                          + QStringLiteral(" صورة"),
                                      listBox);
            box->setObjectName(QStringLiteral("pick"));
            box->setProperty("periodKey", key);
            // Set before toggled is connected, so restoring a tick does not count as a click and
            // start another refresh.
            box->setChecked(chosen->contains(key));
            QObject::connect(box, &QCheckBox::toggled, modal, [=](bool on) {
                if (on)
                    chosen->insert(key);
                else
                    chosen->remove(key);
                (*refresh)();
            });
            list->addWidget(box);
        }
        // Counts all chosen exams, including those under other labels: one tick under each of two
        // labels is enough.
        compare->setEnabled(chosen->size() >= 2);
        compare->setText(chosen->size() >= 2 ? QStringLiteral("مقارنة المحدد (") + QString::number(chosen->size()) + QStringLiteral(")")
                                             : QStringLiteral("حدد امتحانين على الأقل"));
        clear->setEnabled(!chosen->isEmpty());
    };
    (*refresh)();
    QObject::connect(labelBox, &QComboBox::currentTextChanged, modal, [=] { (*refresh)(); });
    // Adds the listed exams to the set and leaves choices made under other labels alone.
    QObject::connect(all, &QPushButton::clicked, modal, [=] {
        for (const QJsonObject &p : *listed)
            chosen->insert(text(p, "_comparisonKey"));
        (*refresh)();
    });
    // Empties the whole set, not just the exams of the current label.
    QObject::connect(clear, &QPushButton::clicked, modal, [=] {
        chosen->clear();
        (*refresh)();
    });
    QObject::connect(compare, &QPushButton::clicked, modal, [=] { modal->done(QVariant::fromValue(QStringList(chosen->begin(), chosen->end()))); });
    // The refresh closure holds itself through the connections; it goes with the modal.
    QObject::connect(modal, &QObject::destroyed, [refresh] { *refresh = nullptr; });
    return SeftaModal::open(context, modal);
}

// Waits for the modal and separates "no answer" from a choice: nullopt tells the caller to keep
// its earlier selection.
QCoro::Task<std::optional<QSet<QString>>> QuestionArchiveComparePicker::ask(QWidget *context, QList<QJsonObject> periods, QSet<QString> selection)
{
    SeftaModal *modal = open(context, std::move(periods), std::move(selection));
    const QVariant answer = co_await modal->waitForResult();
    // An invalid variant means the modal ended without the compare button, the only place here
    // that passes it a value.
    if (!answer.isValid())
        co_return std::nullopt;
    const QStringList keys = answer.toStringList();
    co_return QSet<QString>(keys.begin(), keys.end());
}

#include "moc_question_archive_compare_page.cpp"
