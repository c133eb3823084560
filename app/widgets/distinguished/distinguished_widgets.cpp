#include "widgets/distinguished/distinguished_widgets.h"

#include "core/sefta_error.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

DistinguishedPhoto::DistinguishedPhoto(QString imageId, int diameter, bool ring, QWidget *parent)
    : QLabel(parent), m_diameter(diameter), m_ring(ring)
{
    setObjectName(QStringLiteral("distinguishedPhoto"));
    setFixedSize(diameter, diameter);
    setAlignment(Qt::AlignCenter);
    showIcon();
    QPointer<DistinguishedPhoto> self(this);
    // A photo that cannot be loaded keeps the icon: the board is still readable without it.
    SeftaPageTask::run(nullptr, nullptr, [self, imageId]() -> QCoro::Task<> {
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await DistinguishedStudentsService::loadImage(imageId);
        } catch (...) {
            qDebug("Distinguished photo load: %s", qPrintable(seftaErrorMessage(std::current_exception())));
        }
        if (self && bytes)
            self->showPhoto(*bytes);
    });
}

void DistinguishedPhoto::showIcon()
{
    m_hasPhoto = false;
    setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, m_diameter / 2, QColor::fromRgba(SeftaTheme::fieldLabel)));
    setStyleSheet(SeftaTheme::themed(QStringLiteral("QLabel { background: @surfaceVariant; border-radius: %1px; }").arg(m_diameter / 2)));
}

void DistinguishedPhoto::showPhoto(const QByteArray &bytes)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    const int side = int(m_diameter * dpr);
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        p.setClipPath(circle);
        // Cover the circle: the shorter side of the photo fills it, centred.
        const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
        if (m_ring) {
            p.setClipping(false);
            p.setPen(QPen(SeftaTheme::warning(), 2 * dpr));
            p.drawEllipse(QRectF(dpr, dpr, side - 2 * dpr, side - 2 * dpr));
        }
    }
    out.setDevicePixelRatio(dpr);
    setStyleSheet(QString());
    setPixmap(out);
    m_hasPhoto = true;
    emit photoLoaded();
}

QString seftaDistinguishedAverage(double average) { return QString::number(average, 'f', 2) + QLatin1Char('%'); }

DistinguishedCardParts seftaDistinguishedCard(const DistinguishedStudent &student, int photoDiameter, QWidget *parent)
{
    DistinguishedCardParts parts;
    QVBoxLayout *column = nullptr;
    parts.card = seftaCard(parent, &column, QStringLiteral("distinguishedCard"));
    parts.row = new QHBoxLayout;
    parts.row->setSpacing(12);
    parts.row->addWidget(new DistinguishedPhoto(student.imageId, photoDiameter, true, parts.card), 0, Qt::AlignTop);
    parts.texts = new QVBoxLayout;
    QLabel *name = seftaTextLabel(student.studentName, parts.card, SeftaTextSize::field, QFont::Bold);
    name->setObjectName(QStringLiteral("studentName"));
    parts.texts->addWidget(name);
    if (student.graduationYear >= 1)
        parts.texts->addWidget(seftaTextLabel(QStringLiteral("سنة التخرج: ") + QString::number(student.graduationYear), parts.card, SeftaTextSize::body));
    parts.row->addLayout(parts.texts, 1);
    column->addLayout(parts.row);
    return parts;
}

DistinguishedStudentsBoard::DistinguishedStudentsBoard(QString schoolId, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("distinguishedBoard"));
    setLayoutDirection(Qt::RightToLeft);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(10);
    hide();
    if (schoolId.trimmed().isEmpty())
        return;
    m_sub = DistinguishedStudentsService::watch(schoolId)
                .listen(this, [this](const QList<DistinguishedStudent> &rows) { showStudents(rows); },
                        [](const std::exception_ptr &e) { qDebug("Distinguished board: %s", qPrintable(seftaErrorMessage(e))); });
}

void DistinguishedStudentsBoard::showStudents(const QList<DistinguishedStudent> &students)
{
    m_students = students;
    seftaClearLayout(m_column);
    setVisible(!students.isEmpty());
    if (students.isEmpty())
        return;
    auto *heading = new QHBoxLayout;
    auto *badge = new QLabel(this);
    badge->setPixmap(SeftaIcons::pixmap(SeftaIcon::Verified, 24, SeftaTheme::warning()));
    heading->addWidget(badge);
    heading->addWidget(seftaTextLabel(QStringLiteral("طلابنا المتميزون"), this, SeftaTextSize::heading, QFont::Bold), 1);
    m_column->addLayout(heading);
    for (const DistinguishedStudent &s : students) {
        const DistinguishedCardParts parts = seftaDistinguishedCard(s, 78, this);
        QLabel *average = seftaTextLabel(QStringLiteral("المعدل: ") + seftaDistinguishedAverage(s.average), parts.card, SeftaTextSize::body, QFont::DemiBold);
        average->setObjectName(QStringLiteral("average"));
        parts.texts->addWidget(average);
        m_column->addWidget(parts.card);
    }
}

#include "moc_distinguished_widgets.cpp"
