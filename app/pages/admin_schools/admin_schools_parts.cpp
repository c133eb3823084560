#include "pages/admin_schools/admin_schools_parts.h"

#include "core/sefta_error.h"
#include "services/schools/admin_school_service.h"
#include "services/schools/school_record.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_app_bar.h"

#include <QBuffer>
#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QImage decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

namespace AdminSchoolsParts {

QToolButton *addBarAction(SeftaAppBar *bar, SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    return bar->addEndAction(icon, tooltip, objectName);
}

bool isImage(const QByteArray &bytes)
{
    return !decode(bytes).isNull();
}

QLabel *avatar(const QByteArray &logo, SeftaIcon fallback, int diameter, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(diameter, diameter);
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(diameter, diameter) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, diameter, diameter));
    const QImage image = decode(logo);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    if (!image.isNull()) {
        painter.setClipPath(circle);
        const QImage scaled = image.scaled(QSize(diameter, diameter) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRectF source((scaled.width() - diameter * dpr) / 2, (scaled.height() - diameter * dpr) / 2, diameter * dpr,
                            diameter * dpr);
        painter.drawImage(QRectF(0, 0, diameter, diameter), scaled, source);
        label->setProperty("seftaShowsLogo", true);
    } else {
        painter.fillPath(circle, scheme.primaryContainer);
        const qreal side = diameter * 0.5;
        SeftaIcons::paint(painter, QRectF((diameter - side) / 2, (diameter - side) / 2, side, side), fallback,
                          scheme.onPrimaryContainer);
        label->setProperty("seftaShowsLogo", false);
    }
    painter.end();
    label->setPixmap(pixmap);
    return label;
}

QFrame *card(QHBoxLayout **row, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("seftaCard", true);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    if (row)
        *row = layout;
    return frame;
}

QLabel *text(const QString &content, int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setFont(SeftaTheme::font(pixelSize, bold ? QFont::Bold : QFont::Normal));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

namespace {

class NoteEdit : public QPlainTextEdit
{
public:
    NoteEdit(int lines, QWidget *parent) : QPlainTextEdit(parent)
    {
        setTabChangesFocus(true);
        // The theme pads text boxes by 17 px above and below inside a 1 px border; the document adds its margin.
        const int frame = 2 * (17 + 1) + int(2 * document()->documentMargin()) + 12;
        m_height = fontMetrics().lineSpacing() * lines + frame;
        setFixedHeight(m_height);
    }
    QSize minimumSizeHint() const override { return QSize(80, m_height); }
    QSize sizeHint() const override { return QSize(QPlainTextEdit::sizeHint().width(), m_height); }

private:
    int m_height = 0;
};

} // namespace

QPlainTextEdit *noteEdit(int lines, QWidget *parent)
{
    return new NoteEdit(lines, parent);
}

QString errorText(const std::exception_ptr &error)
{
    return seftaErrorMessage(error);
}

QCoro::Task<bool> confirmDeleteSchool(QWidget *page, QString message)
{
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف المدرسة");
    spec.message = std::move(message);
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteSchoolDialog");
    co_return co_await SeftaConfirmDialog::ask(page, spec);
}

QCoro::Task<std::optional<QString>> deleteSchool(QString schoolId, bool withLinkedData)
{
    try {
        co_await AdminSchoolService::deleteSchool(schoolId, withLinkedData);
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    co_return std::nullopt;
}

void SchoolCards::update(QVBoxLayout *list, int first, const QList<QJsonObject> &schools, const QSet<QString> &deleting,
                         const std::function<QWidget *(const QJsonObject &)> &make)
{
    QHash<QString, qsizetype> before;
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        before.insert(m_shown[i].id, i);
    QList<Shown> shown;
    shown.reserve(schools.size());
    QSet<qsizetype> kept;
    for (const QJsonObject &school : schools) {
        const QString id = SchoolRecord::id(school);
        const bool marked = deleting.contains(id);
        const auto at = before.constFind(id);
        if (at != before.cend() && !kept.contains(*at) && m_shown[*at].school == school && m_shown[*at].deleting == marked) {
            kept.insert(*at);
            shown << m_shown[*at];
        } else {
            shown << Shown{id, school, marked, make(school)};
        }
    }
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (kept.contains(i))
            continue;
        // Out of the list at once, so nothing lays it out or shows it until it is deleted.
        list->removeWidget(m_shown[i].card);
        m_shown[i].card->hide();
        m_shown[i].card->deleteLater();
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWidget *card = shown[i].card;
        const QLayoutItem *there = list->itemAt(first + i);
        if (there && there->widget() == card)
            continue;
        if (list->indexOf(card) >= 0)
            list->removeWidget(card);
        // Never past the end: a box layout's insert at a row it does not have writes outside its list.
        list->insertWidget(std::min(first + i, list->count()), card);
    }
    m_shown = shown;
}

} // namespace AdminSchoolsParts
