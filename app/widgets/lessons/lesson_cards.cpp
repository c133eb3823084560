#include "widgets/lessons/lesson_feed_view.h"

#include "style/sefta_look.h"
#include "widgets/lessons/lesson_cards.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_url_opener.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/lesson_image_archive.h"
#include "services/lessons/lesson_media_service.h"
#include "services/pdf/cloudflare_school_files.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/full_text_sheet.h"
#include "widgets/brand/read_more_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/student_subject_badge.h"
#include "widgets/common/sefta_chip_flow.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QBuffer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

QString textOf(const QJsonObject &o, const QString &key) { return json::text(o.value(key)); }
QString trimmedOf(const QJsonObject &o, const QString &key) { return json::text(o.value(key)).trimmed(); }
QString textOr(const QJsonObject &o, const QString &key, const QString &fallback)
{
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? fallback : json::text(v);
}

QString tinted(const QColor &c, int alpha)
{
    QColor t = c;
    t.setAlpha(alpha);
    return SeftaTheme::css(t);
}

// A rounded panel tinted towards the accent, with a column inside.
QWidget *accentPanel(QWidget *owner, const QColor &accent, QVBoxLayout **column, const QString &name)
{
    QWidget *card = seftaCard(owner, column, name, tinted(accent, 18), tinted(accent, 110));
    return card;
}

QLabel *chipLabel(SeftaIcon icon, const QString &text, const QColor &color, QWidget *parent)
{
    Q_UNUSED(icon);
    QLabel *l = seftaTextLabel(text, parent, SeftaTextSize::small, QFont::DemiBold, SeftaTheme::css(color));
    l->setObjectName(QStringLiteral("chip"));
    SeftaLook::set(l, SeftaSheet()
        .rule(QStringLiteral("QLabel#chip"), SeftaBox().ground(tinted(color, 28)).radius(SeftaRadius::chip)
            .padding(4, 10).ink(color)));
    return l;
}

QPushButton *iconButton(SeftaIcon icon, const QColor &color, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(SeftaIcons::icon(icon, color), QString(), parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setProperty("seftaVariant", QStringLiteral("text"));
    return b;
}

} // namespace

QColor lessonEntryAccent(const QJsonObject &entry)
{
    const QString type = LessonEntries::entryType(entry);
    if (entry.value(QStringLiteral("isCompleted")) == QJsonValue(true))
        return SeftaTheme::success();
    if (type == QLatin1String("exam"))
        return SeftaTheme::warning();
    if (type == QLatin1String("quiz"))
        return QColor(SeftaTheme::seed);
    return SeftaTheme::info();
}

// ----------------------------------------------------------------------------------------------------------------
// The teacher's entry card

LessonPlanCard::LessonPlanCard(const QJsonObject &row, Toggle toggle, Remove remove, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lessonPlanCard"));
    setLayoutDirection(Qt::RightToLeft);
    const QString id = row.value(QStringLiteral("_documentId")).toString();
    const QColor accent = lessonEntryAccent(row);
    const bool completed = row.value(QStringLiteral("isCompleted")) == QJsonValue(true);
    const QString type = LessonEntries::entryType(row);
    const bool exam = type == QLatin1String("exam"), quiz = type == QLatin1String("quiz");
    const QString approval = trimmedOf(row, QStringLiteral("approvalStatus"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(accentPanel(this, accent, &column, QStringLiteral("lessonPlanPanel")));

    auto *header = new QHBoxLayout;
    const SeftaIcon icon = completed ? SeftaIcon::CheckCircle : exam ? SeftaIcon::Calendar : quiz ? SeftaIcon::Checklist : SeftaIcon::Presenter;
    header->addWidget(new SeftaIconBadge(icon, accent, 44), 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    QLabel *subject = seftaTextLabel(textOr(row, QStringLiteral("subject"), QStringLiteral("مادة غير محددة")), this, SeftaTextSize::title, QFont::Bold);
    subject->setObjectName(QStringLiteral("subject"));
    names->addWidget(subject);
    QLabel *typeWord = seftaTextLabel(exam ? QStringLiteral("امتحان") : quiz ? QStringLiteral("كوز") : QStringLiteral("تحضير"), this, SeftaTextSize::body,
                                      QFont::DemiBold, SeftaTheme::css(accent));
    typeWord->setObjectName(QStringLiteral("typeWord"));
    names->addWidget(typeWord);
    header->addLayout(names, 1);
    m_delete = iconButton(SeftaIcon::Delete, SeftaTheme::danger(), QStringLiteral("حذف"), QStringLiteral("deleteEntry"), this);
    header->addWidget(m_delete, 0, Qt::AlignTop);
    column->addLayout(header);

    if (!approval.isEmpty() && !exam) {
        QColor c = SeftaTheme::success();
        m_badge = QStringLiteral("تمت الموافقة");
        if (approval == QLatin1String("pending")) {
            c = SeftaTheme::warning();
            m_badge = QStringLiteral("بانتظار الموافقة");
        } else if (approval == QLatin1String("rejected")) {
            c = SeftaTheme::danger();
            m_badge = QStringLiteral("لم تتم الموافقة");
        }
        QLabel *badge = chipLabel(SeftaIcon::Info, m_badge, c, this);
        badge->setObjectName(QStringLiteral("approvalBadge"));
        SeftaLook::set(badge, SeftaSheet()
            .rule(QStringLiteral("QLabel#approvalBadge"), SeftaBox().ground(tinted(c, 28)).radius(SeftaRadius::chip)
                .padding(4, 10).ink(c)));
        column->addWidget(badge, 0, Qt::AlignLeading);
    }

    auto *flow = new SeftaChipFlow(2, 6, this);  // two chips a row
    auto chip = [&](SeftaIcon i, const QString &text) {
        if (text.trimmed().isEmpty())
            return;
        m_chips.append(text);
        flow->add(chipLabel(i, text, accent, flow));
    };
    if (exam || quiz) {
        chip(SeftaIcon::Calendar, LessonEntries::storedDayText(row.value(QStringLiteral("examDate"))));
    } else {
        const QString sent = LessonEntries::localDayText(row.value(QStringLiteral("createdAt")));
        if (!sent.isEmpty())
            chip(SeftaIcon::Calendar, QStringLiteral("تاريخ الإرسال: ") + sent);
    }
    chip(SeftaIcon::School, textOf(row, QStringLiteral("gradeName")));
    const QString section = trimmedOf(row, QStringLiteral("sectionName"));
    chip(SeftaIcon::Groups, section.isEmpty() ? QStringLiteral("بدون شعبة") : section);
    chip(SeftaIcon::Person, textOf(row, QStringLiteral("teacherName")));
    chip(SeftaIcon::Apartment, trimmedOf(row, QStringLiteral("schoolName")));
    if (!exam && !quiz && type == QLatin1String("preparation"))
        chip(SeftaIcon::Presenter, LessonEntries::pagesText(row));
    column->addWidget(flow);

    const QString note = trimmedOf(row, QStringLiteral("note"));
    if (!note.isEmpty()) {
        auto *text = new ReadMoreText(textOf(row, QStringLiteral("note")), textOr(row, QStringLiteral("subject"), QStringLiteral("التحضير")), 3,
                                      std::nullopt, {}, this);
        text->setObjectName(QStringLiteral("note"));
        column->addWidget(text);
    }

    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    if (completed) {
        m_action = new QPushButton(SeftaIcons::icon(SeftaIcon::Restart, scheme.primary), QStringLiteral("إلغاء الإنجاز"), this);
        m_action->setProperty("seftaVariant", QStringLiteral("outlined"));
    } else if (LessonEntries::mayComplete(row)) {
        m_action = new QPushButton(SeftaIcons::icon(SeftaIcon::Check, scheme.onPrimary), QStringLiteral("تم الإنجاز"), this);
    } else {
        m_action = new QPushButton(SeftaIcons::icon(SeftaIcon::Lock, scheme.outline),
                                   approval == QLatin1String("rejected") ? QStringLiteral("غير متاح - لم تتم الموافقة")
                                                                         : QStringLiteral("غير متاح - بانتظار الموافقة"),
                                   this);
        m_action->setEnabled(false);
    }
    m_action->setObjectName(QStringLiteral("completeAction"));
    column->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [toggle, id, completed] {
        if (toggle)
            toggle(id, completed);
    });
    connect(m_delete, &QPushButton::clicked, this, [remove, id] {
        if (remove)
            remove(id);
    });
}

// ----------------------------------------------------------------------------------------------------------------
// The manager's history card

QString PreparationHistoryCard::metadata(const QJsonObject &row) { return LessonEntries::historyMetadata(row); }

PreparationHistoryCard::PreparationHistoryCard(const QJsonObject &row, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("preparationHistoryCard"));
    setLayoutDirection(Qt::RightToLeft);
    QString subject = QStringLiteral("التحضير");
    for (const char *key : {"subject", "subjectName"})
        if (row.contains(QLatin1String(key)) && !row.value(QLatin1String(key)).isNull()) {
            subject = json::text(row.value(QLatin1String(key)));
            break;
        }
    const QString note = row.contains(QStringLiteral("note")) ? textOf(row, QStringLiteral("note")) : textOf(row, QStringLiteral("description"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QWidget *card = seftaCard(this, &column, QStringLiteral("historyPanel"));
    outer->addWidget(card);
    column->addWidget(seftaTextLabel(subject + QStringLiteral(" — ") + textOf(row, QStringLiteral("gradeName")) + QLatin1Char(' ')
                                         + textOf(row, QStringLiteral("sectionName")),
                                     this, SeftaTextSize::field, QFont::Bold));
    QLabel *meta = seftaTextLabel(metadata(row), this, SeftaTextSize::body, QFont::Bold);
    meta->setObjectName(QStringLiteral("metadata"));
    column->addWidget(meta);
    column->addWidget(new ReadMoreText(note, subject, 3, std::nullopt, {}, this));
    auto *open = new QPushButton(QStringLiteral("عرض كامل"), this);
    open->setProperty("seftaVariant", QStringLiteral("text"));
    column->addWidget(open, 0, Qt::AlignLeading);
    const QString full = metadata(row) + QStringLiteral("\n\n") + note;
    connect(open, &QPushButton::clicked, this, [this, full, subject] { FullTextSheet::open(this, full, subject); });
}

// ----------------------------------------------------------------------------------------------------------------
// Documentation

QList<QJsonObject> lessonAttachments(const QJsonObject &row)
{
    QList<QJsonObject> out;
    const QJsonValue list = row.value(QStringLiteral("attachments"));
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray())
            if (v.isObject())
                out.append(v.toObject());
        return out;
    }
    const QString url = textOf(row, QStringLiteral("imageUrl"));
    if (!url.isEmpty())
        out.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")}, {QStringLiteral("url"), url},
                               {QStringLiteral("key"), row.value(QStringLiteral("imageKey"))}, {QStringLiteral("name"), QStringLiteral("صورة")}});
    return out;
}

QCoro::Task<> lessonOpenAttachment(QWidget *context, QJsonObject attachment, QString failureMessage)
{
    QPointer<QWidget> guard(context);
    bool opened = false;
    try {
        QString link;
        if (textOf(attachment, QStringLiteral("storage")) == QLatin1String("cloudflare"))
            link = co_await CloudflareSchoolFiles::signedUrl(textOf(attachment, QStringLiteral("key")));
        else
            link = textOf(attachment, QStringLiteral("url"));
        const QUrl url(link, QUrl::StrictMode);
        // Only addresses of the program's own file services are opened; anything else written into a record is not.
        const bool https = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
        if (https && (textOf(attachment, QStringLiteral("storage")) == QLatin1String("cloudflare") || LessonMediaService::isServiceAddress(url)))
            opened = co_await SeftaUrlOpener::instance().open(url);
    } catch (const std::exception &) {
        opened = false;
    }
    if (!opened && guard)
        SeftaMessageBar::show(guard, failureMessage);
}

QString LessonAttachmentCard::dateLabel(const QJsonValue &value) { return LessonEntries::baghdadText(value); }

LessonAttachmentCard::LessonAttachmentCard(const QJsonObject &row, std::function<void()> onDelete, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lessonAttachmentCard"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(seftaCard(this, &column, QStringLiteral("attachmentPanel")));
    auto *header = new QHBoxLayout;
    header->addWidget(new SeftaIconBadge(SeftaIcon::Presenter, scheme.primary, 40), 0, Qt::AlignTop);
    header->addWidget(seftaTextLabel(textOr(row, QStringLiteral("subject"), QStringLiteral("توثيق الدرس")), this, SeftaTextSize::title, QFont::Bold), 1);
    if (onDelete) {
        QPushButton *del = iconButton(SeftaIcon::Delete, SeftaTheme::danger(), QStringLiteral("حذف التوثيق"), QStringLiteral("deleteMedia"), this);
        connect(del, &QPushButton::clicked, this, [onDelete] { onDelete(); });
        header->addWidget(del, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    column->addWidget(seftaTextLabel(textOf(row, QStringLiteral("teacherName")), this, SeftaTextSize::body));
    column->addWidget(seftaTextLabel(textOf(row, QStringLiteral("gradeName")) + QStringLiteral(" • ") + textOf(row, QStringLiteral("sectionName")), this, SeftaTextSize::body));
    if (!textOf(row, QStringLiteral("schoolName")).isEmpty())
        column->addWidget(seftaTextLabel(textOf(row, QStringLiteral("schoolName")), this, SeftaTextSize::body));
    const QString date = dateLabel(row.value(QStringLiteral("createdAt")));
    if (!date.isEmpty()) {
        QLabel *sent = seftaTextLabel(QStringLiteral("الإرسال: ") + date, this, SeftaTextSize::small);
        sent->setObjectName(QStringLiteral("sentAt"));
        column->addWidget(sent);
    }
    const QString description = textOf(row, QStringLiteral("description"));
    if (!description.isEmpty()) {
        auto *text = new ReadMoreText(description, QStringLiteral("وصف التوثيق"), 4, std::nullopt, {}, this);
        column->addWidget(text);
    }
    const QList<QJsonObject> attachments = lessonAttachments(row);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    int index = 0;
    for (const QJsonObject &a : attachments) {
        QWidget *item = nullptr;
        if (textOf(a, QStringLiteral("kind")) == QLatin1String("image")) {
            auto *tile = new LessonImageTile(a, this);
            m_tiles.append(tile);
            item = tile;
        } else {
            auto *file = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::danger()), textOr(a, QStringLiteral("name"), QStringLiteral("ملف")), this);
            file->setProperty("seftaVariant", QStringLiteral("outlined"));
            file->setObjectName(QStringLiteral("fileAttachment"));
            connect(file, &QPushButton::clicked, this, [this, a] { lessonOpenAttachment(this, a, QStringLiteral("تعذر فتح الملف. أعد المحاولة.")); });
            item = file;
        }
        if (attachments.size() == 1)
            grid->addWidget(item, 0, 0, 1, 2);
        else
            grid->addWidget(item, index / 2, index % 2);
        ++index;
    }
    column->addLayout(grid);
}

// ----------------------------------------------------------------------------------------------------------------
// Photo tiles

namespace {

// The full-screen viewer of one photo: pan by dragging, zoom with the wheel between half and six times.
class PhotoView : public QGraphicsView
{
public:
    explicit PhotoView(const QImage &image, QWidget *parent) : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("photoView"));
        auto *scene = new QGraphicsScene(this);
        scene->addPixmap(QPixmap::fromImage(image));
        setScene(scene);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setBackgroundBrush(SeftaTheme::colorScheme().inverseSurface);
        setMinimumSize(200, 200);
    }
    double zoom() const { return m_zoom; }

protected:
    void showEvent(QShowEvent *event) override
    {
        QGraphicsView::showEvent(event);
        fitInView(sceneRect(), Qt::KeepAspectRatio);
        m_zoom = 1.0;
    }
    void wheelEvent(QWheelEvent *event) override
    {
        const double factor = event->angleDelta().y() > 0 ? 1.2 : 1 / 1.2;
        const double next = std::clamp(m_zoom * factor, 0.5, 6.0);
        scale(next / m_zoom, next / m_zoom);
        m_zoom = next;
    }

private:
    double m_zoom = 1.0;
};

} // namespace

LessonImageTile::LessonImageTile(const QJsonObject &attachment, QWidget *parent) : QWidget(parent), m_attachment(attachment)
{
    setObjectName(QStringLiteral("lessonImageTile"));
    setLayoutDirection(Qt::RightToLeft);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(96, 96);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setScaledContents(false);
    m_picture->setMinimumSize(1, 1);
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(m_picture, 1);
    auto *spinner = new LessonLoadingBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(4);
    m_spinner = spinner;
    column->addWidget(spinner);
    m_retry = iconButton(SeftaIcon::Refresh, SeftaTheme::colorScheme().primary, QStringLiteral("إعادة تحميل الصورة"), QStringLiteral("retryImage"), this);
    column->addWidget(m_retry, 0, Qt::AlignCenter);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("LessonImageTile"), SeftaBox().border(SeftaTheme::colorScheme().inverseSurface, 2)
            .radius(SeftaRadius::panel).ground(SeftaTheme::colorScheme().surfaceVariant)));
    load();
}

QCoro::Task<QByteArray> LessonImageTile::fetch(QJsonObject attachment)
{
    if (textOf(attachment, QStringLiteral("storage")) == QLatin1String("cloudflare"))
        co_return co_await CloudflareSchoolFiles::read(textOf(attachment, QStringLiteral("key")));
    co_return co_await LessonMediaService::fetch(textOf(attachment, QStringLiteral("url")));
}

QCoro::Task<> LessonImageTile::load()
{
    if (m_loading)
        co_return;
    QPointer<LessonImageTile> self(this);
    m_loading = true;
    m_failed = false;
    showState();
    QByteArray bytes;
    bool failed = false;
    try {
        bytes = co_await fetch(m_attachment);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self)
        co_return;
    m_loading = false;
    QImage image;
    if (!failed) {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 600)
            reader.setScaledSize(QSize(600, size.height() * 600 / size.width()));
        image = reader.read();
        failed = image.isNull();
    }
    m_failed = failed;
    if (!failed) {
        m_bytes = bytes;
        delete m_image;
        m_image = new QImage(image);
    }
    showState();
}

void LessonImageTile::showState()
{
    m_spinner->setVisible(m_loading);
    m_retry->setVisible(!m_loading && m_failed);
    m_picture->setVisible(m_image != nullptr);
    if (m_image && m_picture->width() > 1)
        m_picture->setPixmap(QPixmap::fromImage(m_image->scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void LessonImageTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showState();
}

void LessonImageTile::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && hasBytes())
        openViewer();
}

void LessonImageTile::openViewer()
{
    QImage full;
    full.loadFromData(m_bytes);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("photoViewer"));
    page->setLayoutDirection(Qt::RightToLeft);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, SeftaTheme::colorScheme().inverseSurface);
    page->setPalette(pal);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    QLabel *title = seftaTextLabel(QStringLiteral("معاينة الصورة"), page, SeftaTextSize::title, QFont::Bold, SeftaTheme::css(SeftaTheme::colorScheme().inverseOnSurface));
    bar->addWidget(title, 1);
    QPushButton *save = iconButton(SeftaIcon::Download, SeftaTheme::colorScheme().inverseOnSurface, QStringLiteral("حفظ الصورة"), QStringLiteral("savePhoto"), page);
    bar->addWidget(save);
    QPushButton *close = iconButton(SeftaIcon::Close, SeftaTheme::colorScheme().inverseOnSurface, QStringLiteral("إغلاق"), QStringLiteral("cancel"), page);
    bar->addWidget(close);
    column->addLayout(bar);
    column->addWidget(new PhotoView(full, page), 1);
    auto *modal = new SeftaModal(page);
    modal->setMaximumContentWidth(1400);
    QPointer<LessonImageTile> self(this);
    connect(save, &QPushButton::clicked, page, [self] {
        if (self)
            self->save();
    });
    connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(this, modal);
}

QCoro::Task<> LessonImageTile::save()
{
    if (m_saving)
        co_return;
    QPointer<LessonImageTile> self(this);
    m_saving = true;
    QString source = textOf(m_attachment, QStringLiteral("key"));
    if (source.isEmpty())
        source = textOf(m_attachment, QStringLiteral("url"));
    const QString name = QStringLiteral("Sefta_lesson_") + QString::number(Clock::currentMicros() / 1000) + QLatin1Char('.')
        + LessonImageArchive::extensionFor(source);
    const std::optional<QString> path = co_await LessonImageArchive::save(m_bytes, name);
    if (!self)
        co_return;
    m_saving = false;
    SeftaMessageBar::show(this, path ? QStringLiteral("تم حفظ الصورة بالمسار المعتمد للجهاز")
                                     : QStringLiteral("تعذر حفظ الصورة. تحقق من صلاحية الصور والملفات."));
}

// ----------------------------------------------------------------------------------------------------------------
// PDF card

QString LessonPdfCard::sendTime(const QJsonObject &row)
{
    const QJsonValue value = row.contains(QStringLiteral("createdAt")) ? row.value(QStringLiteral("createdAt")) : row.value(QStringLiteral("_createdAt"));
    const auto at = LessonEntries::moment(value);
    if (!at)
        return {};
    const QDateTime local = at->toLocalTime();
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(local.date().year())
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour())
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

LessonPdfCard::LessonPdfCard(const QJsonObject &row, std::function<void()> onDelete, QWidget *parent) : QWidget(parent), m_row(row)
{
    setObjectName(QStringLiteral("lessonPdfCard"));
    setLayoutDirection(Qt::RightToLeft);
    setCursor(Qt::PointingHandCursor);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(seftaCard(this, &column, QStringLiteral("pdfPanel")));
    auto *line = new QHBoxLayout;
    line->addWidget(new SeftaIconBadge(SeftaIcon::Pdf, SeftaTheme::danger(), 48), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(seftaTextLabel(textOr(row, QStringLiteral("subject"), QStringLiteral("توثيق الدرس")), this, SeftaTextSize::title, QFont::Bold));
    QStringList lines{textOr(row, QStringLiteral("fileName"), QStringLiteral("ملف PDF")), textOf(row, QStringLiteral("teacherName")),
                      textOf(row, QStringLiteral("gradeName")) + QStringLiteral(" • ") + textOf(row, QStringLiteral("sectionName"))};
    const QString when = sendTime(row);
    if (!when.isEmpty())
        lines.append(when);
    if (!textOf(row, QStringLiteral("description")).isEmpty())
        lines.append(textOf(row, QStringLiteral("description")));
    QLabel *subtitle = seftaTextLabel(lines.join(QLatin1Char('\n')), this, SeftaTextSize::body);
    subtitle->setObjectName(QStringLiteral("pdfSubtitle"));
    // The file name may start the text in Latin letters; the lines still stand at the right like the rest of the card.
    subtitle->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto *spinner = new LessonLoadingBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumSize(40, 4);
    spinner->hide();
    m_spinner = spinner;
    line->addWidget(spinner, 0, Qt::AlignVCenter);
    if (onDelete) {
        QPushButton *del = iconButton(SeftaIcon::Delete, SeftaTheme::danger(), QStringLiteral("حذف الملف"), QStringLiteral("deleteMedia"), this);
        connect(del, &QPushButton::clicked, this, [onDelete] { onDelete(); });
        line->addWidget(del, 0, Qt::AlignTop);
    }
    QPushButton *openButton = iconButton(SeftaIcon::Link, SeftaTheme::colorScheme().primary, QStringLiteral("فتح الملف"), QStringLiteral("openPdf"), this);
    connect(openButton, &QPushButton::clicked, this, [this] { open(); });
    line->addWidget(openButton, 0, Qt::AlignTop);
    column->addLayout(line);
}

void LessonPdfCard::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        open();
}

QCoro::Task<> LessonPdfCard::open()
{
    if (m_opening)
        co_return;
    QPointer<LessonPdfCard> self(this);
    m_opening = true;
    m_spinner->show();
    const QJsonObject attachment{{QStringLiteral("storage"), QStringLiteral("cloudflare")}, {QStringLiteral("key"), textOf(m_row, QStringLiteral("fileKey"))}};
    co_await lessonOpenAttachment(this, attachment, QStringLiteral("تعذر فتح الملف، أعد المحاولة"));
    if (!self)
        co_return;
    m_opening = false;
    m_spinner->hide();
}

// ----------------------------------------------------------------------------------------------------------------
// The student's entry card

namespace {

QString fallbackText(const QJsonObject &row, const QString &key, const QString &fallback)
{
    const QString t = trimmedOf(row, key);
    return t.isEmpty() ? fallback : t;
}

bool isExamLike(const QJsonObject &row, const QString &label)
{
    const QString type = textOf(row, QStringLiteral("entryType"));
    return type == QLatin1String("exam") || type == QLatin1String("quiz") || label == QStringLiteral("امتحان") || label == QStringLiteral("كوز");
}

QString studentTypeLabel(const QJsonObject &row)
{
    const QString stored = trimmedOf(row, QStringLiteral("typeLabel"));
    if (!stored.isEmpty())
        return stored;
    const QString type = textOf(row, QStringLiteral("entryType"));
    return type == QLatin1String("quiz") ? QStringLiteral("كوز") : type == QLatin1String("exam") ? QStringLiteral("امتحان") : QStringLiteral("تحضير");
}

} // namespace

QString StudentLessonCard::examDateText(const QJsonObject &row)
{
    const QString stored = trimmedOf(row, QStringLiteral("examDateText"));
    return stored.isEmpty() ? LessonEntries::localDayText(row.value(QStringLiteral("examDate"))) : stored;
}

QString StudentLessonCard::sentTime(const QJsonObject &row)
{
    const QString text = LessonEntries::twelveHourText(row.value(QStringLiteral("createdAt")));
    return text.isEmpty() ? QStringLiteral("بدون تاريخ") : text;
}

StudentLessonCard::StudentLessonCard(const QJsonObject &row, QWidget *parent) : QWidget(parent), m_row(row)
{
    setObjectName(QStringLiteral("studentLessonCard"));
    setLayoutDirection(Qt::RightToLeft);
    setCursor(Qt::PointingHandCursor);
    const QString subject = fallbackText(row, QStringLiteral("subject"), QStringLiteral("بدون مادة"));
    const QString label = studentTypeLabel(row);
    const bool exam = isExamLike(row, label);
    const bool preparation = textOf(row, QStringLiteral("entryType")) == QLatin1String("preparation") || label == QStringLiteral("تحضير");
    const QColor accent = preparation ? SeftaTheme::success() : SeftaTheme::info();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(seftaCard(this, &column, QStringLiteral("studentLessonPanel"), tinted(accent, 31), tinted(accent, 102)));
    auto *header = new QHBoxLayout;
    // The subject's own icon and colour (its group among the school subjects).
    header->addWidget(new StudentSubjectBadge(subject, 48, this), 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->addWidget(seftaTextLabel(subject, this, SeftaTextSize::emphasis, QFont::Bold));
    names->addWidget(seftaTextLabel(fallbackText(row, QStringLiteral("teacherName"), QStringLiteral("المدرس")), this, SeftaTextSize::body, QFont::Normal,
                                    SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    header->addLayout(names, 1);
    column->addLayout(header);
    QPointer<StudentLessonCard> self(this);
    column->addWidget(new ReadMoreText(fallbackText(row, QStringLiteral("note"), QStringLiteral("لا توجد تفاصيل")),
                                       trimmedOf(row, QStringLiteral("subject")).isEmpty() ? QStringLiteral("التحضير") : subject, 4,
                                       std::nullopt, [self] {
                                           if (self)
                                               self->showDetails();
                                       },
                                       this));
    auto *flow = new SeftaChipFlow(2, 6, this);  // two chips a row
    const QColor grey = SeftaTheme::colorScheme().onSurfaceVariant;
    auto chip = [&](SeftaIcon icon, const QString &text) {
        m_chips.append(text);
        flow->add(chipLabel(icon, text, grey, flow));
    };
    chip(SeftaIcon::Info, QStringLiteral("النوع: ") + label);
    const QString date = examDateText(row);
    if (exam && !date.isEmpty())
        chip(SeftaIcon::Calendar, (label == QStringLiteral("كوز") ? QStringLiteral("تاريخ الكوز") : QStringLiteral("تاريخ الامتحان")) + QStringLiteral(": ") + date);
    const QString pages = LessonEntries::pagesText(row);
    if (preparation && !pages.isEmpty())
        chip(SeftaIcon::Presenter, pages);
    const QString section = trimmedOf(row, QStringLiteral("sectionName"));
    const bool wholeGrade = textOf(row, QStringLiteral("destinationType")).trimmed() == QLatin1String("direct") || section.isEmpty();
    chip(SeftaIcon::Groups, wholeGrade ? QStringLiteral("إلى الصف بالكامل") : QStringLiteral("الشعبة: ") + section);
    chip(SeftaIcon::Calendar, sentTime(row));
    column->addWidget(flow);
}

void StudentLessonCard::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        showDetails();
}

void StudentLessonCard::showDetails()
{
    const QString subject = fallbackText(m_row, QStringLiteral("subject"), QStringLiteral("بدون مادة"));
    const QString label = studentTypeLabel(m_row);
    QStringList lines{QStringLiteral("من ") + fallbackText(m_row, QStringLiteral("teacherName"), QStringLiteral("المدرس")),
                      QStringLiteral("النوع: ") + label};
    const QString date = examDateText(m_row);
    if (isExamLike(m_row, label) && !date.isEmpty())
        lines.append((label == QStringLiteral("كوز") ? QStringLiteral("تاريخ الكوز") : QStringLiteral("تاريخ الامتحان")) + QStringLiteral(": ") + date);
    const QString pages = LessonEntries::pagesText(m_row);
    if ((textOf(m_row, QStringLiteral("entryType")) == QLatin1String("preparation") || label == QStringLiteral("تحضير")) && !pages.isEmpty())
        lines.append(pages);
    lines.append(QString());
    lines.append(fallbackText(m_row, QStringLiteral("note"), QStringLiteral("لا توجد تفاصيل")));
    lines.append(QString());
    lines.append(sentTime(m_row));
    FullTextSheet::open(this, lines.join(QLatin1Char('\n')), subject);
}

#include "moc_lesson_cards.cpp"
