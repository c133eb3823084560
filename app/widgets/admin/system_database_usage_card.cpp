#include "widgets/admin/system_database_usage_card.h"

#include "core/sefta_error.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor levelColor(SystemDatabaseUsageService::Level level)
{
    switch (level) {
    case SystemDatabaseUsageService::Level::Danger:
        return QColor(0xD7, 0x3F, 0x4B);
    case SystemDatabaseUsageService::Level::Warning:
        return QColor(0xE8, 0x90, 0x19);
    case SystemDatabaseUsageService::Level::Normal:
        break;
    }
    return QColor(0x1B, 0x9A, 0x62);
}

QString hex(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// The usage bar: 13 high with rounded ends, its track the status colour at 12 %, filled to the ratio.
class UsageBar : public QWidget
{
public:
    explicit UsageBar(QWidget *parent) : QWidget(parent) { setFixedHeight(13); }
    void set(double ratio, const QColor &color)
    {
        m_ratio = ratio;
        m_color = color;
        update();
    }
    QSize sizeHint() const override { return QSize(200, 13); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = m_color;
        track.setAlphaF(0.12);
        p.setBrush(track);
        const QRectF r = QRectF(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        if (m_ratio > 0) {
            const double w = std::max(r.height(), r.width() * m_ratio);
            // Right to left: the fill grows from the start edge (the right).
            const QRectF fill(r.right() - w, r.top(), w, r.height());
            p.setBrush(m_color);
            p.drawRoundedRect(fill, r.height() / 2, r.height() / 2);
        }
    }

private:
    double m_ratio = 0;
    QColor m_color = Qt::gray;
};

// A size ("384.0 MB") kept left to right inside the right-to-left line.
QString ltr(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

QToolButton *iconButton(SeftaIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(QIcon(SeftaIcons::pixmap(icon, 22, QColor(0x47, 0x55, 0x69))));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(40, 40);
    return b;
}

QLabel *chip(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(SeftaTheme::font(13, QFont::DemiBold));
    l->setStyleSheet(QStringLiteral("QLabel { background: #F1F5F9; color: #334155; border-radius: 10px; padding: 6px 12px; }"));
    return l;
}

} // namespace

SystemDatabaseUsageCard::SystemDatabaseUsageCard(QWidget *parent)
    : SystemDatabaseUsageCard([] { return SystemDatabaseUsageService::load(); },
                              [](qint64 mb) { return SystemDatabaseUsageService::saveQuotaMegabytes(mb); }, parent)
{
}

SystemDatabaseUsageCard::SystemDatabaseUsageCard(Loader loader, QuotaSaver saver, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_saver(std::move(saver))
{
    setObjectName(QStringLiteral("SystemDatabaseUsageCard"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_StyledBackground, false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 16, 18, 16);
    m_stack = new QStackedLayout;
    outer->addLayout(m_stack);

    // Loading.
    auto *loading = new QWidget(this);
    auto *loadingRow = new QHBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 8);
    loadingRow->addWidget(spinner);
    auto *loadingLabel = new QLabel(loadingText, loading);
    loadingLabel->setObjectName(QStringLiteral("usageLoading"));
    loadingLabel->setFont(SeftaTheme::font(15, QFont::Bold));
    loadingLabel->setWordWrap(true);
    loadingRow->addWidget(loadingLabel, 1);
    m_stack->addWidget(loading);

    // Figures.
    auto *figures = new QWidget(this);
    auto *column = new QVBoxLayout(figures);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new QLabel(figures);
    m_icon->setFixedSize(50, 50);
    m_icon->setAlignment(Qt::AlignCenter);
    header->addWidget(m_icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLabel = new QLabel(title, figures);
    titleLabel->setFont(SeftaTheme::font(17, QFont::Bold));
    titles->addWidget(titleLabel);
    auto *subtitle = new QLabel(QStringLiteral("يظهر لمدير النظام فقط"), figures);
    subtitle->setFont(SeftaTheme::font(13));
    subtitle->setStyleSheet(QStringLiteral("color: #64748B;"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_quota = iconButton(SeftaIcon::Tune, QStringLiteral("تعديل حد الخطة"), QStringLiteral("usageQuota"), figures);
    m_refresh = iconButton(SeftaIcon::Refresh, QStringLiteral("تحديث القياس"), QStringLiteral("usageRefresh"), figures);
    header->addWidget(m_quota);
    header->addWidget(m_refresh);
    column->addLayout(header);
    m_bar = new UsageBar(figures);
    column->addWidget(m_bar);
    auto *numbers = new QHBoxLayout;
    m_percent = new QLabel(figures);
    m_percent->setObjectName(QStringLiteral("usagePercent"));
    m_percent->setFont(SeftaTheme::font(24, QFont::Black));
    numbers->addWidget(m_percent);
    numbers->addStretch(1);
    m_sizes = new QLabel(figures);
    m_sizes->setObjectName(QStringLiteral("usageSizes"));
    m_sizes->setFont(SeftaTheme::font(14, QFont::DemiBold));
    m_sizes->setLayoutDirection(Qt::RightToLeft);
    numbers->addWidget(m_sizes);
    column->addLayout(numbers);
    // The chips wrap: a grid whose columns follow the width (three, or two when narrow).
    auto *chips = new QWidget(figures);
    auto *grid = new QGridLayout(chips);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // The six figures three to a row; the two storage quotas, longer texts, each on a row of its own that wraps
    // when narrow.
    for (int i = 0; i < 8; ++i) {
        QLabel *c = chip(chips);
        c->setObjectName(QStringLiteral("usageChip%1").arg(i));
        m_chips << c;
        if (i < 6) {
            grid->addWidget(c, i / 3, i % 3);
        } else {
            c->setWordWrap(true);
            grid->addWidget(c, i - 4, 0, 1, 3);
        }
    }
    column->addWidget(chips);
    m_stack->addWidget(figures);

    // Error.
    auto *error = new QWidget(this);
    auto *errorRow = new QHBoxLayout(error);
    auto *cloud = new QLabel(error);
    cloud->setPixmap(SeftaIcons::pixmap(SeftaIcon::CloudOff, 30, QColor(0xE8, 0x90, 0x19)));
    errorRow->addWidget(cloud);
    auto *errorLabel = new QLabel(errorText, error);
    errorLabel->setObjectName(QStringLiteral("usageError"));
    errorLabel->setWordWrap(true);
    errorLabel->setFont(SeftaTheme::font(14, QFont::DemiBold));
    errorRow->addWidget(errorLabel, 1);
    m_errorRefresh = iconButton(SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("usageErrorRefresh"), error);
    errorRow->addWidget(m_errorRefresh);
    m_stack->addWidget(error);

    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    connect(m_errorRefresh, &QToolButton::clicked, this, [this] { refresh(); });
    connect(m_quota, &QToolButton::clicked, this, [this] { changeQuota(); });
    setFace(Face::Loading);
    refresh();
}

void SystemDatabaseUsageCard::refresh()
{
    load(++m_generation);
}

QCoro::Task<> SystemDatabaseUsageCard::load(int generation)
{
    QPointer<SystemDatabaseUsageCard> self(this);
    const Loader loader = m_loader;
    try {
        const SystemDatabaseUsage usage = co_await loader();
        if (!self || generation != self->m_generation)
            co_return;
        self->showUsage(usage);
    } catch (...) {
        qDebug().noquote() << "Database usage error: " + seftaErrorMessage(std::current_exception());
        if (!self || generation != self->m_generation)
            co_return;
        self->m_usage.reset();
        self->setFace(Face::Error);
    }
}

void SystemDatabaseUsageCard::showUsage(const SystemDatabaseUsage &usage)
{
    m_usage = usage;
    const double ratio = usage.ratio();
    const QColor color = levelColor(SystemDatabaseUsageService::levelOf(ratio));
    QPixmap badge(QSize(50, 50) * 2);
    badge.setDevicePixelRatio(2);
    badge.fill(Qt::transparent);
    {
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = color;
        tint.setAlphaF(0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(0, 0, 50, 50), 16, 16);
        SeftaIcons::paint(p, QRectF(12, 12, 26, 26), SeftaIcon::Storage, color);
    }
    m_icon->setPixmap(badge);
    static_cast<UsageBar *>(m_bar)->set(ratio, color);
    m_percent->setText(SystemDatabaseUsageService::percentText(ratio));
    m_percent->setStyleSheet(QStringLiteral("color: %1;").arg(hex(color)));
    m_sizes->setText(ltr(SystemDatabaseUsageService::sizeText(usage.databaseBytes)) + QStringLiteral(" من ")
                     + ltr(SystemDatabaseUsageService::sizeText(usage.quotaBytes)));
    const QStringList texts{QStringLiteral("المتبقي ") + ltr(SystemDatabaseUsageService::sizeText(usage.remainingBytes())),
                            QString::number(usage.documentsCount) + QStringLiteral(" مستند"),
                            QString::number(usage.usersCount) + QStringLiteral(" مستخدم"),
                            QString::number(usage.studentsCount) + QStringLiteral(" طالب"),
                            QString::number(usage.teachersCount) + QStringLiteral(" مدرس"),
                            QStringLiteral("الملفات ") + ltr(SystemDatabaseUsageService::sizeText(usage.storageBytes)),
                            // The storage quotas, each with what the account or school that stores the most holds.
                            QStringLiteral("حد الحساب ") + ltr(SystemDatabaseUsageService::sizeText(usage.accountStorageQuotaBytes))
                                + QStringLiteral(" (الأعلى ") + ltr(SystemDatabaseUsageService::sizeText(usage.largestAccountStorageBytes))
                                + QLatin1Char(')'),
                            QStringLiteral("حد المدرسة ") + ltr(SystemDatabaseUsageService::sizeText(usage.schoolStorageQuotaBytes))
                                + QStringLiteral(" (الأعلى ") + ltr(SystemDatabaseUsageService::sizeText(usage.largestSchoolStorageBytes))
                                + QLatin1Char(')')};
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setText(texts.at(i));
    setFace(Face::Figures);
}

void SystemDatabaseUsageCard::setFace(Face face)
{
    m_face = face;
    m_stack->setCurrentIndex(int(face));
    updateGeometry();
    emit faceChanged(face);
}

QString SystemDatabaseUsageCard::percentText() const
{
    return m_percent->text();
}

QString SystemDatabaseUsageCard::sizesText() const
{
    return m_sizes->text();
}

QStringList SystemDatabaseUsageCard::chipTexts() const
{
    QStringList out;
    for (QLabel *c : m_chips)
        out << c->text();
    return out;
}

QColor SystemDatabaseUsageCard::statusColor() const
{
    return levelColor(SystemDatabaseUsageService::levelOf(m_usage ? m_usage->ratio() : 0.0));
}

SeftaModal *SystemDatabaseUsageCard::openQuotaDialog(QWidget *context, qint64 prefillMegabytes)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تحديد حد خطة قاعدة البيانات"));
    card->setObjectName(QStringLiteral("QuotaDialog"));
    card->addText(QStringLiteral("اكتب الحد الكلي بالميغابايت. غيّره عند ترقية خطة Supabase."));
    auto *field = new SeftaTextField(QStringLiteral("الحد بالميغابايت"), SeftaTextField::Kind::Text, card);
    field->setObjectName(QStringLiteral("field"));
    field->input()->setLayoutDirection(Qt::LeftToRight);
    field->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setText(QString::number(prefillMegabytes));
    card->body()->addWidget(field);
    auto *quick = new QHBoxLayout;
    quick->setSpacing(8);
    const QList<QPair<QString, QString>> choices{{QStringLiteral("500 MB"), QStringLiteral("500")},
                                                 {QStringLiteral("8 GB"), QStringLiteral("8192")},
                                                 {QStringLiteral("100 GB"), QStringLiteral("102400")}};
    int index = 0;
    for (const auto &choice : choices) {
        auto *b = new QPushButton(choice.first, card);
        b->setObjectName(QStringLiteral("quick%1").arg(index++));
        b->setProperty("seftaVariant", QStringLiteral("outlined"));
        b->setCursor(Qt::PointingHandCursor);
        QObject::connect(b, &QPushButton::clicked, field, [field, value = choice.second] { field->setText(value); });
        quick->addWidget(b);
    }
    quick->addStretch(1);
    card->body()->addLayout(quick);
    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::danger().name()));
    error->hide();
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    const auto accept = [modal, field, error] {
        const std::optional<qint64> mb = SystemDatabaseUsageService::parseQuotaEntry(field->text());
        if (!mb) {
            // The dialog stays open with what was typed; the line says what is accepted.
            error->setText(QStringLiteral("اكتب عدداً صحيحاً من الميغابايت أكبر من 0 ولا يتجاوز %1")
                               .arg(SystemDatabaseUsageService::kMaxQuotaMegabytes));
            error->show();
            return;
        }
        modal->done(QVariant::fromValue<qint64>(*mb));
    };
    QObject::connect(save, &QPushButton::clicked, modal, accept);
    QObject::connect(field->input(), &QLineEdit::returnPressed, modal, accept);
    SeftaModal::open(context, modal);
    field->input()->setFocus();
    return modal;
}

QCoro::Task<> SystemDatabaseUsageCard::changeQuota()
{
    QPointer<SystemDatabaseUsageCard> self(this);
    const qint64 prefill = SystemDatabaseUsageService::prefillMegabytes(m_usage ? m_usage->quotaBytes : 0);
    SeftaModal *modal = openQuotaDialog(this, prefill);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.isValid() || !self)
        co_return;
    const qint64 mb = answer.toLongLong();
    const QuotaSaver saver = m_saver;
    try {
        co_await saver(mb);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        qDebug().noquote() << "Database quota error: " + message;
        if (self)
            SeftaMessageBar::show(self->m_messagePage ? self->m_messagePage.data() : self->window(), quotaFailed + message);
        co_return;
    }
    if (self)
        self->refresh();
}

void SystemDatabaseUsageCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 0x14), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

#include "moc_system_database_usage_card.cpp"
