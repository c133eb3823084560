/*
 * Collects content as a list of blocks, places them on pages and draws the pages into a PDF. The
 * add methods only store blocks, in the header list or the body list; the Engine later turns them
 * into items with fixed rectangles in points, moving one vertical cursor down the page and opening
 * pages as needed. paintPages() then scales the items to device units and draws them over the
 * background picture. toPdf() runs the whole chain and hands the result to the post-processing
 * step, which also receives a template PDF to lay underneath. Fonts must be loaded before any text
 * is measured.
 */
#include "services/pdf/sefta_pdf_document.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_post_process.h"
#include "services/pdf/sefta_pdf_writer.h"
#include "core/clock.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Device units per point: the writer runs at 720 dots per inch, so that the layout keeps positions to a tenth of a point.
constexpr double k = SeftaPdfDocument::writerResolution / 72.0;
// Tolerance in points for the page tests: sums of many heights carry rounding errors, and a block
// that exactly fills the page must not be pushed to the next one.
constexpr double epsilon = 1e-6;

// AlignAbsolute is needed because the text runs right to left, where Qt would otherwise swap left
// and right.
Qt::Alignment qtAlignment(SeftaPdfAlign align)
{
    switch (align) {
    case SeftaPdfAlign::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case SeftaPdfAlign::Left:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case SeftaPdfAlign::Center:
        return Qt::AlignHCenter;
    case SeftaPdfAlign::Justify:
        return Qt::AlignJustify;
    }
    return Qt::AlignRight | Qt::AlignAbsolute;
}

// A text laid out in lines of one width; heights and positions in points.
struct LaidText
{
    // Shared, because a paragraph split over pages gives several items that draw different lines
    // of this one layout, and the items outlive the Engine.
    std::shared_ptr<QTextLayout> layout;
    QList<double> lineTops;     // the layout's own y of each line
    QList<double> lineHeights;  // each line's height including the gap after it (not after the last)
    double height = 0;
    double naturalWidth = 0;    // the widest line's text width
};

// Breaks text into lines and records where each one sits. With wrap off, only explicit line breaks
// split the text and naturalWidth tells how wide it wants to be, which callers use to size columns
// before laying it out again at the final width.
LaidText layText(const QString &text, const SeftaPdfTextStyle &style, double width, QPaintDevice *device,
                 bool wrap = true)
{
    LaidText laid;
    QString body = text;
    // QTextLayout breaks at a line separator, not at "\n". The pair "\r\n" is replaced first, so
    // that it gives one break and leaves no stray "\r" behind.
    body.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    laid.layout = std::make_shared<QTextLayout>(body, SeftaPdfFonts::font(style.size, style.bold), device);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(qtAlignment(style.align));
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    laid.layout->setTextOption(option);
    // Keeps the shaped text after endLayout(), since the lines are drawn later, once all pages
    // have been laid out.
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = laid.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width) * k);
        if (!laid.lineTops.isEmpty()) {
            // The gap belongs to the line above it. Three lines of height 12 with a gap of 3 get
            // tops 0, 15, 30 and heights 15, 15, 12, and the total is 42.
            y += style.lineGap;
            laid.lineHeights.last() += style.lineGap;
        }
        line.setPosition(QPointF(0, y * k));
        const double h = line.height() / k;
        laid.lineTops.append(y);
        laid.lineHeights.append(h);
        laid.naturalWidth = std::max(laid.naturalWidth, line.naturalTextWidth() / k);
        y += h;
    }
    laid.layout->endLayout();
    laid.height = y;
    return laid;
}

// Needs a count of at least 1, as it reads the first and the last line of the range; textItem()
// checks this before calling.
QString linesText(const LaidText &laid, int first, int count)
{
    const QTextLine a = laid.layout->lineAt(first);
    const QTextLine b = laid.layout->lineAt(first + count - 1);
    return laid.layout->text().mid(a.textStart(), b.textStart() + b.textLength() - a.textStart());
}

// Makes an item for a range of lines; a negative count means all lines from first on. layoutTop
// keeps the range's offset inside the whole layout, which paintItem() subtracts so that the range
// starts at the top of its rectangle.
SeftaPdfItem textItem(const LaidText &laid, QColor color, QRectF rect, int first = 0, int count = -1)
{
    SeftaPdfItem item;
    item.kind = SeftaPdfItem::Kind::Text;
    item.layout = laid.layout;
    item.firstLine = first;
    item.lineCount = count < 0 ? int(laid.lineTops.size()) - first : count;
    item.layoutTop = laid.lineTops.value(first);
    item.rect = rect;
    item.color = color;
    item.text = item.lineCount > 0 ? linesText(laid, first, item.lineCount) : QString();
    return item;
}

// Without a border width the border colour is left invalid, which paintItem() takes as no outline.
SeftaPdfItem boxItem(QRectF rect, QColor fill, QColor border, double borderWidth, double radius = 0)
{
    SeftaPdfItem item;
    item.kind = SeftaPdfItem::Kind::Box;
    item.rect = rect;
    item.fill = fill;
    item.border = borderWidth > 0 ? border : QColor();
    item.borderWidth = borderWidth;
    item.radius = radius;
    return item;
}

} // namespace

// One piece of content as it was added, before any measuring. Each alternative needs a matching
// Engine::lay() overload, since std::visit does not compile without one.
struct SeftaPdfDocument::Block
{
    struct Paragraph { QString text; SeftaPdfTextStyle style; };
    struct KeyValues { QList<QPair<QString, QString>> rows; SeftaPdfTextStyle style; double rowGap; };
    struct TwoEnds { QString right; QString left; SeftaPdfTextStyle style; double borderWidth; double padding; };
    struct Space { double points; };
    struct Flexible {};
    struct Stack { QList<SeftaPdfStackLine> lines; SeftaPdfAlign side; double inset; };
    struct Table { SeftaPdfTable table; };
    struct Rule { double width; QColor color; double around; };
    struct Picture { QImage image; QSizeF size; SeftaPdfAlign side; };
    struct PageBreak {};
    std::variant<Paragraph, KeyValues, TwoEnds, Space, Flexible, Stack, Table, Rule, Picture, PageBreak> value;
};

// Places blocks on pages. With an unbounded page it only measures (used for the flexible space).
class SeftaPdfDocument::Engine
{
public:
    Engine(const SeftaPdfDocument &document, QPaintDevice *device, bool measuring = false)
        : m_doc(document), m_device(device), m_content(document.format().contentRect()), m_measuring(measuring)
    {
        // A quarter of the largest double is beyond any real page, yet leaves room to add heights
        // without overflowing.
        m_bottom = measuring ? std::numeric_limits<double>::max() / 4 : m_content.bottom();
    }

    // Starts with a page before any block is laid, so even an empty document gives one page.
    QList<SeftaPdfLaidOutPage> run()
    {
        newPage();
        layBlocks(m_doc.m_blocks);
        return m_pages;
    }

    // Lays the blocks from index from up to, but not including, to on an endless page that starts
    // at 0, so the final cursor is their total height. The items made on the way are thrown away
    // with the measuring Engine.
    double measure(const QList<std::shared_ptr<Block>> &blocks, qsizetype from, qsizetype to)
    {
        m_pages.append(SeftaPdfLaidOutPage());
        m_y = 0;
        m_flowTop = 0;
        for (qsizetype i = from; i < to; ++i)
            layBlock(*blocks.at(i), blocks, i);
        return m_y;
    }

private:
    void newPage()
    {
        m_pages.append(SeftaPdfLaidOutPage());
        m_y = m_content.top();
        // The header is laid again on each page. m_inHeader holds back page breaks meanwhile: a
        // header too tall for the page would otherwise call newPage() from within itself without
        // end.
        if (!m_measuring && !m_doc.m_headerBlocks.isEmpty()) {
            m_inHeader = true;
            for (qsizetype i = 0; i < m_doc.m_headerBlocks.size(); ++i)
                layBlock(*m_doc.m_headerBlocks.at(i), m_doc.m_headerBlocks, i);
            m_inHeader = false;
        }
        // The body starts below the header, so atTop() compares with this position and not with
        // the page's own top.
        m_flowTop = m_y;
    }

    bool fits(double h) const { return m_y + h <= m_bottom + epsilon; }
    bool atTop() const { return m_y <= m_flowTop + epsilon; }
    // A block that does not fit goes to a new page, unless it already starts a page (then it is placed and overflows).
    void breakUnlessFits(double h)
    {
        if (!fits(h) && !atTop() && !m_inHeader)
            newPage();
    }
    QList<SeftaPdfItem> &items() { return m_pages.last().items; }

    void layBlocks(const QList<std::shared_ptr<Block>> &blocks)
    {
        for (qsizetype i = 0; i < blocks.size(); ++i)
            layBlock(*blocks.at(i), blocks, i);
    }

    // Picks the lay() overload by the block's type. The list and the index are passed along for
    // the flexible space, which has to look at the blocks after it.
    void layBlock(const Block &block, const QList<std::shared_ptr<Block>> &blocks, qsizetype index)
    {
        std::visit([&](const auto &b) { lay(b, blocks, index); }, block.value);
    }

    // Splits a paragraph between lines. The lines since the last break form a chunk, and each
    // chunk becomes one item on its page, all drawing from the same layout.
    void lay(const Block::Paragraph &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        const LaidText laid = layText(b.text, b.style, m_content.width(), m_device);
        int first = 0;
        double chunkTop = m_y;
        double chunkHeight = 0;
        for (int i = 0; i < laid.lineTops.size(); ++i) {
            const double h = laid.lineHeights.at(i);
            // The fit test leaves out the gap after the line, which may hang over the bottom edge.
            // With 28 points left and lines of 12 plus a gap of 3, two lines fit: the second
            // starts at 15 and ends at 27.
            const double ink = laid.layout->lineAt(i).height() / k;
            // A line at the very top of a page is placed even when it is too tall, because a new
            // page would offer no more room.
            if (!fits(ink) && !(atTop() && chunkHeight == 0) && !m_inHeader) {
                // When the first line of a chunk already fails to fit, there is nothing to leave
                // on the old page and no item is made.
                if (i > first)
                    items().append(textItem(laid, b.style.color, QRectF(m_content.left(), chunkTop, m_content.width(),
                                                                       chunkHeight), first, i - first));
                newPage();
                first = i;
                chunkTop = m_y;
                chunkHeight = 0;
            }
            m_y += h;
            chunkHeight += h;
        }
        if (laid.lineTops.size() > first)
            items().append(textItem(laid, b.style.color, QRectF(m_content.left(), chunkTop, m_content.width(), chunkHeight),
                                    first, int(laid.lineTops.size()) - first));
    }

    // Sets two columns, bold keys at the right and values to their left. All keys share one width
    // so that the values line up, and a row that does not fit moves to the next page as a whole.
    void lay(const Block::KeyValues &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        SeftaPdfTextStyle keyStyle = b.style;
        keyStyle.bold = true;
        keyStyle.align = SeftaPdfAlign::Right;
        SeftaPdfTextStyle valueStyle = b.style;
        if (valueStyle.align == SeftaPdfAlign::Justify || valueStyle.align == SeftaPdfAlign::Center)
            valueStyle.align = SeftaPdfAlign::Right;
        const double gap = std::max(6.0, b.style.size * 0.6);
        double keyWidth = 0;
        for (const auto &row : b.rows)
            keyWidth = std::max(keyWidth, layText(row.first, keyStyle, m_content.width(), m_device, false).naturalWidth);
        // Rounding up and adding a point keeps a key from wrapping through rounding; the 45
        // percent limit leaves room for values when a key is long. With 500 points, a widest key
        // of 80.3 and size 10, the keys get 82, the gap 6 and the values 412.
        keyWidth = std::min(std::ceil(keyWidth) + 1, m_content.width() * 0.45);
        const double valueWidth = std::max(1.0, m_content.width() - keyWidth - gap);
        for (const auto &row : b.rows) {
            const LaidText key = layText(row.first, keyStyle, keyWidth, m_device);
            const LaidText value = layText(row.second, valueStyle, valueWidth, m_device);
            const double h = std::max(key.height, value.height);
            breakUnlessFits(h);
            items().append(textItem(key, b.style.color, QRectF(m_content.right() - keyWidth, m_y, keyWidth, key.height)));
            items().append(textItem(value, b.style.color, QRectF(m_content.left(), m_y, valueWidth, value.height)));
            m_y += h + b.rowGap;
        }
    }

    // Puts one text at each end of a line. Both are first measured unwrapped to find their widths,
    // then laid out again with their final width and alignment.
    void lay(const Block::TwoEnds &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        const double inner = std::max(1.0, m_content.width() - 2 * b.padding);
        LaidText right = layText(b.right, b.style, inner, m_device, false);
        LaidText left = layText(b.left, b.style, inner, m_device, false);
        const double gap = std::max(8.0, b.style.size);
        double rightWidth = std::ceil(right.naturalWidth) + 1;
        double leftWidth = std::ceil(left.naturalWidth) + 1;
        // If both do not fit side by side, they share the space evenly and wrap. With 500 points
        // inside, size 12 and texts of 300 and 250, the gap is 12 and each side gets 244.
        if (rightWidth + leftWidth + gap > inner) {
            rightWidth = leftWidth = (inner - gap) / 2;
        }
        SeftaPdfTextStyle rightStyle = b.style;
        rightStyle.align = SeftaPdfAlign::Right;
        SeftaPdfTextStyle leftStyle = b.style;
        leftStyle.align = SeftaPdfAlign::Left;
        right = layText(b.right, rightStyle, rightWidth, m_device);
        left = layText(b.left, leftStyle, leftWidth, m_device);
        const double h = std::max(right.height, left.height) + 2 * b.padding;
        breakUnlessFits(h);
        if (b.borderWidth > 0)
            items().append(boxItem(QRectF(m_content.left(), m_y, m_content.width(), h), QColor(), b.style.color,
                                   b.borderWidth));
        // The padding applies on all four sides, so the texts start this far below the border and
        // h already counts it twice.
        const double top = m_y + b.padding;
        items().append(textItem(right, b.style.color,
                                QRectF(m_content.right() - b.padding - rightWidth, top, rightWidth, right.height)));
        items().append(textItem(left, b.style.color, QRectF(m_content.left() + b.padding, top, leftWidth, left.height)));
        m_y += h;
    }

    void lay(const Block::Space &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        // Space does not open a page. What would go past the bottom edge is dropped and not
        // carried over to the next page.
        m_y = std::min(m_y + b.points, m_bottom);
    }

    // Pushes the blocks after it down to the bottom of the page by measuring them first. With 300
    // points left and 120 points of blocks following, the cursor moves down by 180; if they need
    // more than is left, it does not move.
    void lay(const Block::Flexible &, const QList<std::shared_ptr<Block>> &blocks, qsizetype index)
    {
        // While measuring, the page is endless and has no free space to share out, and in a header
        // the push would leave no room for the body.
        if (m_measuring || m_inHeader)
            return;
        qsizetype end = index + 1;
        // Blocks after a page break land on another page, so they must not count as following
        // content here.
        while (end < blocks.size() && !std::holds_alternative<Block::PageBreak>(blocks.at(end)->value) &&
               !std::holds_alternative<Block::Flexible>(blocks.at(end)->value))
            ++end;
        Engine measurer(m_doc, m_device, true);
        const double following = measurer.measure(blocks, index + 1, end);
        const double free = m_bottom - m_y - following;
        if (free > 0)
            m_y += free;
    }

    // Centres the lines on each other in a column as wide as the widest one, then puts that column
    // on the chosen side. The whole stack stays on one page, and the alignment in each line's own
    // style is replaced.
    void lay(const Block::Stack &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        double width = 0;
        for (const auto &line : b.lines)
            width = std::max(width, layText(line.text, line.style, m_content.width(), m_device, false).naturalWidth);
        width = std::min(std::ceil(width) + 1, m_content.width());
        QList<LaidText> laid;
        double h = 0;
        for (const auto &line : b.lines) {
            SeftaPdfTextStyle style = line.style;
            style.align = SeftaPdfAlign::Center;
            laid.append(layText(line.text, style, width, m_device));
            h += line.spaceBefore + laid.last().height;
        }
        // The middle is the starting value, so Justify ends up there as well; the inset counts
        // only for the left and right sides.
        double x = m_content.left() + (m_content.width() - width) / 2;
        if (b.side == SeftaPdfAlign::Left)
            x = m_content.left() + b.inset;
        else if (b.side == SeftaPdfAlign::Right)
            x = m_content.right() - b.inset - width;
        breakUnlessFits(h);
        for (int i = 0; i < laid.size(); ++i) {
            m_y += b.lines.at(i).spaceBefore;
            items().append(textItem(laid.at(i), b.lines.at(i).style.color, QRectF(x, m_y, width, laid.at(i).height)));
            m_y += laid.at(i).height;
        }
    }

    void lay(const Block::Rule &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        breakUnlessFits(b.width + 2 * b.around);
        m_y += b.around;
        SeftaPdfItem item;
        item.kind = SeftaPdfItem::Kind::Line;
        // A pen draws half its width on each side of the line, so the line runs through the middle
        // of its thickness. A rule of width 1 with 4 points around takes 9 points, and its line
        // lies 4.5 below the start.
        item.rect = QRectF(m_content.left(), m_y + b.width / 2, m_content.width(), 0);
        item.color = b.color;
        item.borderWidth = b.width;
        items().append(item);
        m_y += b.width + b.around;
    }

    void lay(const Block::Picture &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        const QSizeF size(std::min(b.size.width(), m_content.width()), b.size.height());
        breakUnlessFits(size.height());
        double x = m_content.left() + (m_content.width() - size.width()) / 2;
        if (b.side == SeftaPdfAlign::Right)
            x = m_content.right() - size.width();
        else if (b.side == SeftaPdfAlign::Left)
            x = m_content.left();
        SeftaPdfItem item;
        item.kind = SeftaPdfItem::Kind::Image;
        item.rect = QRectF(QPointF(x, m_y), size);
        item.image = b.image;
        items().append(item);
        m_y += size.height();
    }

    void lay(const Block::PageBreak &, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        // A page break is carried out even on a page that is still empty, so two in a row leave a
        // page without body content. In a header it is ignored, as newPage() would lay the header
        // again.
        if (!m_measuring && !m_inHeader)
            newPage();
    }

    // Tables ---------------------------------------------------------------------------------------------------------

    // The boxes of a tiles cell laid out: each box's rectangle relative to the cell's content corner at the top right
    // (x counted leftwards from the right edge), and its two texts.
    struct LaidTiles
    {
        QList<QRectF> boxes;
        // These run parallel to boxes: entry i of each list belongs to the same tile.
        QList<LaidText> titles, details;
        double height = 0;
    };

    struct LaidRow
    {
        // cells, tiles and source each hold one entry per column, with empty ones where a cell has
        // no such content, so placeRow() can use the column index for all three.
        QList<LaidText> cells;
        QList<LaidTiles> tiles;
        QList<SeftaPdfCell> source;
        double height = 0;
        bool header = false;
    };

    // A tile flow without any tiles counts as none, and the cell is then treated as an ordinary
    // one.
    static bool hasTiles(const SeftaPdfCell &cell) { return cell.tiles && !cell.tiles->tiles.isEmpty(); }

    LaidTiles layTiles(const SeftaPdfTileFlow &flow, double inner) const
    {
        LaidTiles laid;
        const double width = std::max(1.0, std::min(flow.width, inner));
        // n tiles need n widths and n - 1 gaps, hence the gap added to the inner width. With 200
        // inside, width 60 and gap 10 this gives 210 / 70 = 3, and 3 * 60 + 2 * 10 is exactly 200.
        const int perLine = std::max(1, int((inner + flow.gap) / (width + flow.gap)));
        const double textWidth = std::max(1.0, width - 2 * flow.padding);
        double top = 0;
        for (qsizetype first = 0; first < flow.tiles.size(); first += perLine) {
            double lineHeight = 0;
            const qsizetype last = std::min<qsizetype>(flow.tiles.size(), first + perLine);
            for (qsizetype i = first; i < last; ++i) {
                laid.titles.append(layText(flow.tiles.at(i).title, SeftaPdfTextStyle::of(flow.titleSize, true), textWidth, m_device));
                laid.details.append(layText(flow.tiles.at(i).detail, SeftaPdfTextStyle::of(flow.detailSize), textWidth, m_device));
                lineHeight = std::max(lineHeight, laid.titles.last().height + flow.lineGap + laid.details.last().height + 2 * flow.padding);
            }
            // The boxes need a second pass because all tiles in a line take the height of the
            // tallest one, which is known only once each has been laid out.
            for (qsizetype i = first; i < last; ++i)
                laid.boxes.append(QRectF(double(i - first) * (width + flow.gap), top, width, lineHeight));
            top += lineHeight + (last < flow.tiles.size() ? flow.gap : 0);
        }
        laid.height = top;
        return laid;
    }

    // A column with a positive width is fixed; the others share what is left by weight. With 500
    // points, one column fixed at 100 and two with weights 1 and 3, the shares are 100 and 300. If
    // the fixed columns alone exceed the page, nothing is left for the weighted ones.
    QList<double> columnWidths(const SeftaPdfTable &t) const
    {
        QList<double> widths;
        double fixed = 0;
        double weights = 0;
        for (const auto &c : t.columns) {
            fixed += std::max(0.0, c.width);
            if (c.width <= 0)
                weights += std::max(0.0, c.weight);
        }
        const double total = m_content.width();
        const double scale = fixed > total ? total / fixed : 1.0;   // fixed widths wider than the page shrink to fit
        const double rest = std::max(0.0, total - fixed * scale);
        for (const auto &c : t.columns) {
            if (c.width > 0)
                widths.append(c.width * scale);
            else
                widths.append(weights > 0 ? rest * std::max(0.0, c.weight) / weights : 0);
        }
        return widths;
    }

    // Lays out a row's cells and finds its height without placing anything. A setting on the cell
    // wins over the one from the table or the column.
    LaidRow layRow(const SeftaPdfTable &t, const QList<double> &widths, const QList<SeftaPdfCell> &cells, bool header)
    {
        LaidRow row;
        row.header = header;
        double rowHeight = 0;
        for (int c = 0; c < t.columns.size(); ++c) {
            // value() gives a default cell when the row has fewer cells than the table has
            // columns; surplus cells are not read.
            const SeftaPdfCell cell = cells.value(c);
            SeftaPdfTextStyle style;
            style.size = cell.size.value_or(header ? t.headerSize : t.bodySize);
            style.bold = cell.bold.value_or(header ? t.headerBold : false);
            style.align = cell.align.value_or(t.columns.at(c).align);
            style.color = cell.color.value_or(Qt::black);
            // The width must match the text rectangle in placeRow(), which takes off the same
            // padding and spacing. Otherwise the lines would be broken for a different width than
            // they are drawn in.
            const double inner = std::max(1.0, widths.at(c) - 2 * t.paddingH - t.cellSpacing);
            const bool tiles = hasTiles(cell);
            row.cells.append(layText(cell.image.isNull() && !tiles ? cell.text : QString(), style, inner, m_device));
            row.tiles.append(tiles ? layTiles(*cell.tiles, std::max(1.0, widths.at(c) - 2 * cell.padding.value_or(t.paddingH)
                                                                              - t.cellSpacing))
                                   : LaidTiles{});
            row.source.append(cell);
            const double content = tiles ? row.tiles.last().height
                : cell.image.isNull()    ? row.cells.last().height
                                         : cell.imageSize.height();
            rowHeight = std::max(rowHeight, content + 2 * cell.padding.value_or(t.paddingV));
        }
        // The spacing is part of the row's height; placeRow() leaves half of it above the cell and
        // half below.
        row.height = rowHeight + t.cellSpacing;
        return row;
    }

    void placeRow(const SeftaPdfTable &t, const QList<double> &widths, const LaidRow &row)
    {
        // Columns run from right to left: column 0 touches the right edge of the content area, and
        // this edge moves left by one column width after each cell.
        double right = m_content.right();
        const double half = t.cellSpacing / 2;
        for (int c = 0; c < t.columns.size(); ++c) {
            const QRectF cellRect(right - widths.at(c) + half, m_y + half, widths.at(c) - t.cellSpacing,
                                  row.height - t.cellSpacing);
            QColor fill = row.source.at(c).fill.value_or(QColor());
            if (row.header && !row.source.at(c).fill)
                fill = t.columns.at(c).headerFill.value_or(t.headerFill);
            // The box is added before the cell's content, because items are painted in list order
            // and a filled box would cover anything added earlier.
            if (fill.isValid() || t.borderWidth > 0)
                items().append(boxItem(cellRect, fill, t.borderColor, t.borderWidth, t.cornerRadius));
            if (const SeftaPdfCell &source = row.source.at(c); !source.image.isNull()) {
                SeftaPdfItem picture;
                picture.kind = SeftaPdfItem::Kind::Image;
                const QSizeF size(std::min(source.imageSize.width(), cellRect.width()), source.imageSize.height());
                picture.rect = QRectF(cellRect.center() - QPointF(size.width() / 2, size.height() / 2), size);
                picture.image = source.image;
                items().append(picture);
                // The edge has to move before leaving the iteration, or the next column would be
                // placed on top of this one.
                right -= widths.at(c);
                continue;
            }
            if (const SeftaPdfCell &source = row.source.at(c); hasTiles(source)) {
                const SeftaPdfTileFlow &flow = *source.tiles;
                const LaidTiles &laid = row.tiles.at(c);
                const double pad = source.padding.value_or(t.paddingV);
                const double edge = cellRect.right() - source.padding.value_or(t.paddingH);
                for (qsizetype i = 0; i < laid.boxes.size(); ++i) {
                    // Tile positions count leftwards from the cell's inner right edge. With that
                    // edge at 400, width 60 and gap 10, the first box spans 340 to 400 and the
                    // second, at x = 70, spans 270 to 330.
                    const QRectF box(edge - laid.boxes.at(i).x() - laid.boxes.at(i).width(), cellRect.top() + pad + laid.boxes.at(i).y(),
                                     laid.boxes.at(i).width(), laid.boxes.at(i).height());
                    items().append(boxItem(box, QColor(), flow.border, flow.borderWidth, flow.radius));
                    const QRectF inside = box.adjusted(flow.padding, flow.padding, -flow.padding, -flow.padding);
                    const LaidText &title = laid.titles.at(i);
                    const LaidText &detail = laid.details.at(i);
                    items().append(textItem(title, Qt::black, QRectF(inside.left(), inside.top(), inside.width(), title.height)));
                    items().append(textItem(detail, QColor(0x42, 0x42, 0x42),
                                            QRectF(inside.left(), inside.top() + title.height + flow.lineGap, inside.width(),
                                                   detail.height)));
                }
                right -= widths.at(c);
                continue;
            }
            const LaidText &text = row.cells.at(c);
            // Text is centred vertically, so short cells line up with the middle of the tallest
            // one in the row.
            const double textTop = cellRect.top() + (cellRect.height() - text.height) / 2;
            items().append(textItem(text, row.source.at(c).color.value_or(Qt::black),
                                    QRectF(cellRect.left() + t.paddingH, textTop, cellRect.width() - 2 * t.paddingH,
                                           text.height)));
            right -= widths.at(c);
        }
        m_y += row.height;
    }

    // Lays out all rows before placing any, since the first break decision needs the height of the
    // first row. Rows are not split: one that does not fit moves to the next page whole.
    void lay(const Block::Table &b, const QList<std::shared_ptr<Block>> &, qsizetype)
    {
        const SeftaPdfTable &t = b.table;
        if (t.columns.isEmpty())
            return;
        const QList<double> widths = columnWidths(t);
        std::optional<LaidRow> header;
        if (t.showHeader) {
            QList<SeftaPdfCell> cells;
            for (const auto &c : t.columns)
                cells.append(SeftaPdfCell(c.header));
            header = layRow(t, widths, cells, true);
        }
        QList<LaidRow> rows;
        rows.reserve(t.rows.size());
        for (const auto &cells : t.rows)
            rows.append(layRow(t, widths, cells, false));

        const double headerHeight = header ? header->height : 0;
        // The header never stays alone at the bottom of a page: it goes with the first row.
        breakUnlessFits(headerHeight + (rows.isEmpty() ? 0 : rows.first().height));
        if (header)
            placeRow(t, widths, *header);
        double tableTop = m_y;   // where rows start on this page
        for (const LaidRow &row : rows) {
            // The second condition asks for at least one row already placed on this page. Without
            // it, a row taller than a page would open a new page although that gives it no more
            // room.
            if (!fits(row.height) && m_y > tableTop + epsilon && !m_inHeader) {
                newPage();
                if (header && t.repeatHeader)
                    placeRow(t, widths, *header);
                // Taken after a repeated header, so that the header by itself does not count as a
                // placed row.
                tableTop = m_y;
            }
            placeRow(t, widths, row);
        }
    }

    const SeftaPdfDocument &m_doc;
    QPaintDevice *m_device;
    QRectF m_content;
    bool m_measuring;
    double m_bottom = 0;
    // The cursor: the y in points where the next block starts on the last page of m_pages.
    double m_y = 0;
    double m_flowTop = 0;
    // True only while newPage() lays the header. The document has a flag of the same name with
    // another job: it chooses the list that add() appends to.
    bool m_inHeader = false;
    QList<SeftaPdfLaidOutPage> m_pages;
};

// ------------------------------------------------------------------------------------------------------------------

QList<SeftaPdfItem> SeftaPdfLaidOutPage::textItems() const
{
    QList<SeftaPdfItem> texts;
    for (const auto &item : items)
        if (item.kind == SeftaPdfItem::Kind::Text)
            texts.append(item);
    return texts;
}

SeftaPdfBackground SeftaPdfBackground::image(QImage image, double opacity)
{
    SeftaPdfBackground b;
    // The null test has to come before the move on the next line, which empties the parameter. A
    // null picture gives a background that draws nothing.
    b.m_kind = image.isNull() ? Kind::None : Kind::Image;
    b.m_image = std::move(image);
    b.m_opacity = std::clamp(opacity, 0.0, 1.0);
    return b;
}

SeftaPdfBackground SeftaPdfBackground::png(const QByteArray &pngBytes, double opacity)
{
    // A school's background comes again with every document it prints, and decoding the page-sized picture is most
    // of the time a receipt takes: the last two stay decoded, found by their bytes.
    static QMutex mutex;
    // Most recently used first, so the entry dropped at the end is the one unused for longest.
    static QList<QPair<QByteArray, QImage>> recent;
    QImage picture;
    {
        QMutexLocker lock(&mutex);
        for (qsizetype i = 0; i < recent.size(); ++i) {
            if (recent.at(i).first == pngBytes) {
                picture = recent.at(i).second;
                // The picture is copied out before the move, because moving the entry changes
                // which one index i refers to. Copying a QImage only shares its pixels.
                recent.move(i, 0);
                break;
            }
        }
    }
    // Decoding runs outside the lock, so another thread looking for a cached picture does not wait
    // for it. Bytes that cannot be decoded throw before anything is stored.
    if (picture.isNull()) {
        if (!picture.loadFromData(pngBytes))
            throw SeftaError::format(QStringLiteral("تعذر قراءة صورة خلفية PDF"));
        QMutexLocker lock(&mutex);
        recent.prepend({pngBytes, picture});
        if (recent.size() > 2)
            recent.removeLast();
    }
    return image(std::move(picture), opacity);
}

SeftaPdfBackground SeftaPdfBackground::builtin(double opacity)
{
    return png(SeftaPdfFonts::assetBytes(builtinAsset), opacity);
}

// The bytes are only stored here; toPdf() opens them, so a damaged template shows up there.
SeftaPdfBackground SeftaPdfBackground::templatePdf(QByteArray pdfBytes)
{
    SeftaPdfBackground b;
    b.m_kind = Kind::TemplatePdf;
    b.m_pdf = std::move(pdfBytes);
    return b;
}

SeftaPdfDocument::SeftaPdfDocument(SeftaPdfPageFormat format) : m_format(format) {}
SeftaPdfDocument::~SeftaPdfDocument() = default;

// Stores the block without measuring it. Which list it joins depends on whether a call to
// beginPageHeader() is still open.
void SeftaPdfDocument::add(Block block)
{
    (m_inHeader ? m_headerBlocks : m_blocks).append(std::make_shared<Block>(std::move(block)));
}

// Everything added until endPageHeader() is repeated at the top of each page. Since layout happens
// later, the header also reaches pages whose content was added before it.
void SeftaPdfDocument::beginPageHeader() { m_inHeader = true; }
void SeftaPdfDocument::endPageHeader() { m_inHeader = false; }

void SeftaPdfDocument::addHeading(const QString &text, double size, SeftaPdfAlign align)
{
    add({Block::Paragraph{text, SeftaPdfTextStyle::of(size, true, align)}});
}

void SeftaPdfDocument::addParagraph(const QString &text, const SeftaPdfTextStyle &style)
{
    add({Block::Paragraph{text, style}});
}

void SeftaPdfDocument::addKeyValues(const QList<QPair<QString, QString>> &rows, const SeftaPdfTextStyle &style,
                                    double rowGap)
{
    add({Block::KeyValues{rows, style, rowGap}});
}

void SeftaPdfDocument::addTwoEnds(const QString &right, const QString &left, const SeftaPdfTextStyle &style,
                                  double borderWidth, double padding)
{
    add({Block::TwoEnds{right, left, style, borderWidth, padding}});
}

void SeftaPdfDocument::addSpace(double points) { add({Block::Space{points}}); }
void SeftaPdfDocument::addFlexibleSpace() { add({Block::Flexible{}}); }

void SeftaPdfDocument::addStack(const QList<SeftaPdfStackLine> &lines, SeftaPdfAlign side, double inset)
{
    add({Block::Stack{lines, side, inset}});
}

void SeftaPdfDocument::addTable(const SeftaPdfTable &table) { add({Block::Table{table}}); }

void SeftaPdfDocument::addRule(double width, QColor color, double spaceAround)
{
    add({Block::Rule{width, color, spaceAround}});
}

void SeftaPdfDocument::addImage(const QImage &image, QSizeF size, SeftaPdfAlign side)
{
    add({Block::Picture{image, size, side}});
}

void SeftaPdfDocument::addPageBreak() { add({Block::PageBreak{}}); }

namespace {

void paintItem(QPainter &painter, const SeftaPdfItem &item)
{
    const QRectF r(item.rect.left() * k, item.rect.top() * k, item.rect.width() * k, item.rect.height() * k);
    switch (item.kind) {
    case SeftaPdfItem::Kind::Text: {
        painter.setPen(item.color);
        // The lines keep their positions from the whole layout, so the origin is shifted up by the
        // first line's offset. If the range starts 30 points down the layout and the rectangle's
        // top is 50, the origin is 20 and the line lands on 50.
        const QPointF origin(r.left(), r.top() - item.layoutTop * k);
        for (int i = item.firstLine; i < item.firstLine + item.lineCount; ++i)
            item.layout->lineAt(i).draw(&painter, origin);
        break;
    }
    case SeftaPdfItem::Kind::Box: {
        if (item.border.isValid() && item.borderWidth > 0)
            painter.setPen(QPen(item.border, item.borderWidth * k, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        else
            painter.setPen(Qt::NoPen);
        painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
        if (item.radius > 0)
            painter.drawRoundedRect(r, item.radius * k, item.radius * k);
        else
            painter.drawRect(r);
        // The brush is reset so that this box's fill does not carry over to later drawing with the
        // same painter.
        painter.setBrush(Qt::NoBrush);
        break;
    }
    case SeftaPdfItem::Kind::Line:
        painter.setPen(QPen(item.color, item.borderWidth * k, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(r.topLeft(), r.topRight());
        break;
    case SeftaPdfItem::Kind::Image:
        painter.setOpacity(item.opacity);
        painter.drawImage(r, item.image);
        painter.setOpacity(1.0);
        break;
    }
}

// Draws each page's background first and its items on top. The painter already stands on the first
// page, so newPage is called only between pages.
void paintPages(QPainter &painter, const SeftaPdfPageFormat &format, const SeftaPdfBackground &background,
                const QList<SeftaPdfLaidOutPage> &pages, const std::function<void()> &newPage)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF full(0, 0, format.width() * k, format.height() * k);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            newPage();
        // Only a picture is drawn here. A template PDF leaves the page bare, and toPdf() passes it
        // on as an underlay instead. The picture covers the full page, margins included.
        if (background.kind() == SeftaPdfBackground::Kind::Image) {
            painter.setOpacity(background.opacity());
            painter.drawImage(full, background.picture());
            painter.setOpacity(1.0);
        }
        for (const SeftaPdfItem &item : pages.at(p).items)
            paintItem(painter, item);
    }
}

} // namespace

QList<SeftaPdfLaidOutPage> SeftaPdfDocument::layout() const
{
    SeftaPdfFonts::ensureLoaded();
    // The layout is measured against the writer it is painted on (no file is begun until a painter starts).
    SeftaPdfWriter writer(m_format.size(), writerResolution);
    // The writer serves only as the measuring device. It has the same size and resolution as the
    // one in toPdf(), so lines and pages break at the same places in both.
    return Engine(*this, &writer).run();
}

// The painter must work in units of writerResolution, as the items are scaled from points by that
// factor.
void SeftaPdfDocument::paint(QPainter &painter, const QList<SeftaPdfLaidOutPage> &pages,
                             const std::function<void()> &newPage) const
{
    paintPages(painter, m_format, m_background, pages, newPage);
}

QByteArray SeftaPdfDocument::toPdf() const
{
    SeftaPdfFonts::ensureLoaded();

    // A template is opened (and refused if damaged or encrypted) before anything is drawn; one without a page leaves
    // the documents on the built-in background, as a school without a template would.
    std::unique_ptr<SeftaQpdf::Document> underlay;
    std::optional<SeftaPdfBackground> builtin;
    if (m_background.kind() == SeftaPdfBackground::Kind::TemplatePdf) {
        underlay = SeftaPdfPostProcess::openTemplate(m_background.templateBytes());
        // With the underlay reset, the post-processing step gets a null pointer, and the built-in
        // picture is drawn on the pages in its place.
        if (SeftaPdfPostProcess::pageCount(*underlay) == 0) {
            underlay.reset();
            builtin = SeftaPdfBackground::builtin();
        }
    }

    SeftaPdfWriter writer(m_format.size(), writerResolution);
    {
        // Laid out against the same writer it is painted on, so the measured text widths hold for
        // the drawing. The painter has to be finished before the bytes are taken from the writer
        // below.
        const QList<SeftaPdfLaidOutPage> pages = Engine(*this, &writer).run();
        QPainter painter;
        if (!painter.begin(&writer))
            throw SeftaError::state(QStringLiteral("تعذر إنشاء ملف PDF"));
        paintPages(painter, m_format, builtin ? *builtin : m_background, pages, [&writer] { writer.newPage(); });
        painter.end();
    }

    SeftaPdfPostProcess::Options options;
    options.width = m_format.width();
    options.height = m_format.height();
    options.title = m_title;
    options.createdUtc = Clock::currentDateTimeUtc();
    // A plain pointer: the opened template stays owned by this function and lives until finish()
    // has returned.
    options.underlay = underlay.get();
    return SeftaPdfPostProcess::finish(writer.toPdf(), options);
}
