#include "services/results/exam_result_cards_pdf.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_post_process.h"
#include "services/pdf/sefta_pdf_writer.h"
#include "services/school_runtime/school_runtime_service.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr double k = 10.0;  // device pixels per point at the writer's 720 dpi
constexpr double a4Short = 595.28;
constexpr double a4Long = 841.89;

QRectF dev(const QRectF &pt)
{
    return QRectF(pt.left() * k, pt.top() * k, pt.width() * k, pt.height() * k);
}

// The printed card's own inks (a paper document, not the screen's theme).
struct Ink
{
    QColor navy{0x1F, 0x2A, 0x44};
    QColor gold{0xC9, 0xA4, 0x52};
    QColor grid{0xB8, 0xC4, 0xD6};
    QColor pale{0xF4, 0xF6, 0xFA};
    QColor text{0x1B, 0x1F, 0x27};
    QColor white{Qt::white};
    QColor red{0xB4, 0x23, 0x18};
    QColor green{0x16, 0x7A, 0x3F};
    QColor redPale{0xFD, 0xEC, 0xEC};
    QColor greenPale{0xEA, 0xF7, 0xEF};
    QColor grey{0x4B, 0x55, 0x63};
};

bool isBadWord(const QString &word)
{
    return word == ExamResults::supplementary || word == ExamResults::failed;
}

QString n(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

// Draws right-to-left text in a box (points), with the given alignment, wrapping to at most maxLines lines.
void text(QPainter &p, const QRectF &box, const QString &s, double size, bool bold, const QColor &colour,
          Qt::Alignment align = Qt::AlignCenter, int maxLines = 2)
{
    p.save();
    QFont f = SeftaPdfFonts::font(size, bold);
    p.setFont(f);
    p.setPen(colour);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(align | Qt::AlignAbsolute);
    option.setWrapMode(maxLines > 1 ? QTextOption::WordWrap : QTextOption::NoWrap);
    const QRectF r = dev(box);
    p.setClipRect(r);
    p.drawText(r, s, option);
    p.restore();
}

class CardPainter
{
public:
    CardPainter(QPainter &painter, bool showDecision, bool onTemplate, const QImage &logo)
        : p(painter), m_show(showDecision), m_template(onTemplate), m_logo(logo)
    {
    }

    void draw(const ExamResultCardData &card, const QRectF &box)
    {
        // Frame.
        p.save();
        p.setPen(QPen(ink.gold, 1.15 * k));
        p.setBrush(m_template ? QBrush(Qt::NoBrush) : QBrush(ink.white));
        p.drawRoundedRect(dev(box), 9 * k, 9 * k);
        p.restore();
        const bool withLogo = !m_template && !m_logo.isNull();
        if (withLogo) {
            p.save();
            p.setOpacity(0.045);
            const QRectF mark(box.center().x() - 90, box.center().y() - 90, 180, 180);
            p.drawImage(dev(mark), m_logo);
            p.restore();
        }
        const QRectF inner = box.adjusted(10, 10, -10, -10);
        double y = inner.top();

        // Header: the mark at the right, the school and the card's title in the middle.
        if (withLogo)
            p.drawImage(dev(QRectF(inner.right() - 48, y, 48, 48)), m_logo);
        const QString school = card.schoolName.trimmed().isEmpty() ? QStringLiteral("المدرسة") : card.schoolName;
        text(p, QRectF(inner.left() + 48, y + 4, inner.width() - 96, 20), school, 11.5, true, ink.navy, Qt::AlignCenter, 1);
        text(p, QRectF(inner.left() + 48, y + 26, inner.width() - 96, 16), QStringLiteral("بطاقة نتيجة الطالب"), 8.5, true, ink.gold,
             Qt::AlignCenter, 1);
        y += 54;

        // Information box.
        const double infoHeight = 3 * 15 + 8;
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(ink.pale);
        p.drawRoundedRect(dev(QRectF(inner.left(), y, inner.width(), infoHeight)), 6 * k, 6 * k);
        p.restore();
        const QStringList labels{QStringLiteral("اسم الطالب"), QStringLiteral("الصف والشعبة"), QStringLiteral("السنة الدراسية")};
        const QStringList values{card.studentName, card.gradeName + QStringLiteral(" - ") + card.sectionName, card.academicYear};
        for (int i = 0; i < 3; ++i) {
            const double ly = y + 4 + i * 15;
            text(p, QRectF(inner.right() - 6 - 65, ly, 65, 14), labels.at(i) + QLatin1Char(':'), 7.3, true, ink.text,
                 Qt::AlignRight | Qt::AlignVCenter, 1);
            text(p, QRectF(inner.left() + 6, ly, inner.width() - 12 - 65 - 4, 14), values.at(i), 7.1, false, ink.text,
                 Qt::AlignRight | Qt::AlignVCenter, 1);
        }
        y += infoHeight + 8;

        // The subject table, columns from the right.
        const QList<double> weights{1.6, 0.82, 0.82, 0.82, 0.82, 0.82, 1.55};
        const QStringList headers{QStringLiteral("المادة"),          QStringLiteral("الفصل\nالأول"),   QStringLiteral("نصف\nالسنة"),
                                  QStringLiteral("الفصل\nالثاني"),    QStringLiteral("السعي\nالسنوي"), QStringLiteral("الامتحان\nالنهائي"),
                                  QStringLiteral("النتيجة\nالنهائية")};
        double total = 0;
        for (const double w : weights)
            total += w;
        QList<QPair<double, double>> cols;  // left and width of each column
        double right = inner.right();
        for (const double w : weights) {
            const double width = inner.width() * w / total;
            cols << qMakePair(right - width, width);
            right -= width;
        }
        const double resultHeight = 34;
        const double tableBottom = inner.bottom() - resultHeight - 8;
        const double headerHeight = 24;
        const int rows = int(card.subjects.size());
        const double rowHeight = rows > 0 ? std::min(16.0, std::max(9.0, (tableBottom - y - headerHeight) / rows)) : 16.0;
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(ink.navy);
        p.drawRect(dev(QRectF(inner.left(), y, inner.width(), headerHeight)));
        p.restore();
        for (int c = 0; c < cols.size(); ++c)
            text(p, QRectF(cols.at(c).first, y, cols.at(c).second, headerHeight), headers.at(c), 7, true, ink.white);
        double ry = y + headerHeight;
        for (const ExamResultSubjectRow &row : card.subjects) {
            if (ry + rowHeight > tableBottom + 0.01)
                break;  // a card is one page: lines beyond its area are not drawn
            const QStringList cells{row.subjectName, n(row.firstSemesterAverage), n(row.midYear), n(row.secondSemesterAverage),
                                    n(row.annualPursuit), n(row.finalExam)};
            for (int c = 0; c < cells.size(); ++c)
                text(p, QRectF(cols.at(c).first, ry, cols.at(c).second, rowHeight), cells.at(c), 7.1, c == 0, ink.text,
                     Qt::AlignCenter, 1);
            finalCell(row, QRectF(cols.at(6).first, ry, cols.at(6).second, rowHeight));
            ry += rowHeight;
        }
        // Grid.
        p.save();
        p.setPen(QPen(ink.grid, 0.45 * k));
        p.setBrush(Qt::NoBrush);
        p.drawRect(dev(QRectF(inner.left(), y, inner.width(), ry - y)));
        for (int c = 1; c < cols.size(); ++c)
            p.drawLine(dev(QRectF(cols.at(c).first + cols.at(c).second, y, 0, 0)).topLeft(),
                       dev(QRectF(cols.at(c).first + cols.at(c).second, ry, 0, 0)).topLeft());
        for (double ly = y + headerHeight; ly < ry - 0.01; ly += rowHeight)
            p.drawLine(QPointF(inner.left() * k, ly * k), QPointF(inner.right() * k, ly * k));
        p.restore();

        // The result box at the foot; its fill follows the word it prints.
        const QRectF resultBox(inner.left(), inner.bottom() - resultHeight, inner.width(), resultHeight);
        const QString word = ExamResultCardsPdf::printedResult(card, m_show);
        p.save();
        p.setPen(Qt::NoPen);
        const bool verdict = ExamResults::isVerdict(word);
        p.setBrush(!verdict ? QColor(0xF2, 0xF4, 0xF7) : isBadWord(word) ? ink.redPale : ink.greenPale);
        p.drawRoundedRect(dev(resultBox), 6 * k, 6 * k);
        p.restore();
        const double wordWidth = verdict ? 120 : 180;
        text(p, QRectF(resultBox.right() - 8 - wordWidth, resultBox.top(), wordWidth, resultHeight), QStringLiteral("النتيجة: ") + word,
             10.5, true, !verdict ? ink.grey : isBadWord(word) ? ink.red : ink.green, Qt::AlignRight | Qt::AlignVCenter, 1);
        if (m_show && card.hasDecision()) {
            const QRectF summary(resultBox.left() + 8, resultBox.top() + 2, resultBox.width() - 16 - wordWidth - 10, resultHeight - 4);
            text(p, summary, card.decisionSummary().join(QStringLiteral("  •  ")), 7.2, true, ink.navy, Qt::AlignLeft | Qt::AlignVCenter, 2);
        }
    }

private:
    void finalCell(const ExamResultSubjectRow &row, const QRectF &cell)
    {
        if (!m_show) {
            text(p, cell, n(row.beforeDecision()), 7.1, false, ink.text, Qt::AlignCenter, 1);
            return;
        }
        if (!row.decisionApplied) {
            text(p, cell, n(row.finalAverage), 7.1, false, ink.text, Qt::AlignCenter, 1);
            return;
        }
        // The original struck through in red, then "  >  " and the decided value in green, read left to right.
        const double third = cell.width() / 3;
        if (row.originalFinalAverage) {
            p.save();
            QFont f = SeftaPdfFonts::font(6.5, false);
            f.setStrikeOut(true);
            p.setFont(f);
            p.setPen(ink.red);
            p.drawText(dev(QRectF(cell.left(), cell.top(), third, cell.height())), Qt::AlignCenter,
                       QString::number(*row.originalFinalAverage));
            p.restore();
            text(p, QRectF(cell.left() + third, cell.top(), third, cell.height()), QStringLiteral(">"), 8.2, true, ink.grey,
                 Qt::AlignCenter, 1);
        }
        text(p, QRectF(cell.left() + 2 * third, cell.top(), third, cell.height()), n(row.finalAverage), 7.4, true, ink.green,
             Qt::AlignCenter, 1);
    }

    QPainter &p;
    Ink ink;
    bool m_show;
    bool m_template;
    QImage m_logo;
};

} // namespace

QString ExamResultCardsPdf::printedResult(const ExamResultCardData &card, bool showDecision)
{
    return showDecision ? card.result : card.resultBeforeDecision;
}

QCoro::Task<QString> ExamResultCardsPdf::templateKey(QString schoolId)
{
    if (schoolId.trimmed().isEmpty())
        co_return QString();
    const QJsonObject settings = co_await SchoolRuntimeService::read(schoolId);
    const QJsonValue entry = settings.value(QStringLiteral("resultCardTemplate"));
    if (!entry.isObject())
        co_return QString();
    co_return json::text(entry.toObject().value(QStringLiteral("key"))).trimmed();
}

QImage ExamResultCardsPdf::templateBackground(const QByteArray &pdf)
{
    // The structure is read (damaged or encrypted files refused with their own message) before the pages are counted.
    {
        std::unique_ptr<SeftaQpdf::Document> checked = SeftaPdfPostProcess::openTemplate(pdf);
        if (SeftaPdfPostProcess::pageCount(*checked) != 1)
            throw SeftaError::state(onePageMessage);
    }
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        throw SeftaError::state(SeftaPdfPostProcess::templateDamagedMessage);
    if (document.pageCount() != 1)
        throw SeftaError::state(onePageMessage);
    const QSizeF size = document.pagePointSize(0);
    document.close();
    if (std::abs(size.width() - a4Short) > 4 || std::abs(size.height() - a4Long) > 4)
        throw SeftaError::state(a4PortraitMessage);
    const QByteArray png = SchoolPdfTemplateService::rasterizeFirstPage(pdf, 150);
    QImage image;
    if (png.isEmpty() || !image.loadFromData(png, "PNG"))
        throw SeftaError::state(SeftaPdfPostProcess::templateDamagedMessage);
    return image;
}

QByteArray ExamResultCardsPdf::layout(const QList<ExamResultCardData> &cards, bool showDecision, const QImage &background)
{
    SeftaPdfFonts::ensureLoaded();
    QImage logo;
    try {
        logo.loadFromData(SeftaPdfFonts::assetBytes(QStringLiteral("assets/images/sefta_splash_mark.png")), "PNG");
    } catch (...) {
        logo = QImage();  // cards without the mark
    }
    const bool onTemplate = !background.isNull() && !cards.isEmpty();
    double width = a4Long, height = a4Short;
    if (onTemplate)
        std::swap(width, height);

    SeftaPdfWriter writer(QSizeF(width, height), int(72 * k));
    {
        QPainter painter;
        if (!painter.begin(&writer))
            throw SeftaError::state(QStringLiteral("تعذر إنشاء ملف PDF"));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setLayoutDirection(Qt::RightToLeft);
        CardPainter cardPainter(painter, showDecision, onTemplate, logo);
        if (cards.isEmpty()) {
            text(painter, QRectF(56.7, 56.7, width - 113.4, height - 113.4), emptyText, 14, true, Ink().text, Qt::AlignCenter, 2);
        } else if (onTemplate) {
            for (qsizetype i = 0; i < cards.size(); ++i) {
                if (i > 0)
                    writer.newPage();
                painter.drawImage(dev(QRectF(0, 0, width, height)), background);
                cardPainter.draw(cards.at(i), QRectF(24, 72, width - 48, height - 72 - 40));
            }
        } else {
            const double margin = 16;
            const double gap = 7;
            const double cardWidth = (width - 2 * margin - 2 * gap) / 2;
            const QColor rule = Ink().grid;
            for (qsizetype i = 0; i < cards.size(); i += 2) {
                if (i > 0)
                    writer.newPage();
                const QRectF rightHalf(width - margin - cardWidth, margin, cardWidth, height - 2 * margin);
                const QRectF leftHalf(margin, margin, cardWidth, height - 2 * margin);
                cardPainter.draw(cards.at(i), rightHalf);
                if (i + 1 < cards.size()) {
                    painter.save();
                    painter.setPen(QPen(rule, 0.55 * k));
                    painter.drawLine(QPointF(width / 2 * k, margin * k), QPointF(width / 2 * k, (height - margin) * k));
                    painter.restore();
                    cardPainter.draw(cards.at(i + 1), leftHalf);
                }
            }
        }
        painter.end();
    }
    SeftaPdfPostProcess::Options options;
    options.width = width;
    options.height = height;
    options.title = documentTitle;
    options.createdUtc = Clock::currentDateTimeUtc();
    return SeftaPdfPostProcess::finish(writer.toPdf(), options);
}

QCoro::Task<QByteArray> ExamResultCardsPdf::buildPdf(QList<ExamResultCardData> cards, bool showDecision, QString schoolId)
{
    QImage background;
    if (!cards.isEmpty() && !schoolId.trimmed().isEmpty()) {
        const QString key = co_await templateKey(schoolId);
        if (!key.isEmpty()) {
            const QByteArray pdf = co_await CloudflareSchoolFiles::read(key);
            background = templateBackground(pdf);
        }
    }
    co_return layout(cards, showDecision, background);
}
