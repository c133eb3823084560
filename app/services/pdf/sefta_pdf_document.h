#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_pdf_page_format.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QPainter;
class QPaintDevice;
class QTextLayout;

// Horizontal placement on a right-to-left page. Right is where a line of Arabic text starts; Justify spreads every
// line but the last over the whole width. (These are physical sides: Qt's own AlignRight is mirrored for right-to-left
// text, which is why the helper keeps its own names.)
enum class SeftaPdfAlign { Right, Center, Left, Justify };

struct SEFTA_APP_EXPORT SeftaPdfTextStyle
{
    double size = 11;            // points
    bool bold = false;
    QColor color = Qt::black;
    SeftaPdfAlign align = SeftaPdfAlign::Right;
    double lineGap = 0;          // points added between two lines of the same text

    static SeftaPdfTextStyle of(double size, bool bold = false, SeftaPdfAlign align = SeftaPdfAlign::Right)
    {
        SeftaPdfTextStyle style;
        style.size = size;
        style.bold = bold;
        style.align = align;
        return style;
    }
};

// Small framed boxes of two lines each (a bold line over a smaller one) flowing in a table cell from its right edge,
// as many side by side as fit, line after line.
struct SEFTA_APP_EXPORT SeftaPdfTileFlow
{
    struct Tile
    {
        QString title;
        QString detail;
    };
    QList<Tile> tiles;
    double width = 210;       // each box's width (narrower when the cell is)
    double padding = 6;       // inside each box
    double gap = 6;           // between boxes of a line and between lines
    double lineGap = 2;       // between a box's two lines
    double titleSize = 9;     // bold
    double detailSize = 8;    // regular
    double borderWidth = 0.4;
    double radius = 5;
    QColor border = QColor(0x9E, 0x9E, 0x9E);
};

// One table cell; anything left unset takes the table's (or the column's) value.
struct SEFTA_APP_EXPORT SeftaPdfCell
{
    SeftaPdfCell() = default;
    SeftaPdfCell(QString text) : text(std::move(text)) {}          // NOLINT: a plain text is a cell
    SeftaPdfCell(const char *text) : text(QString::fromUtf8(text)) {} // NOLINT

    QString text;
    std::optional<QColor> fill;
    std::optional<QColor> color;
    std::optional<bool> bold;
    std::optional<double> size;
    std::optional<SeftaPdfAlign> align;
    // A picture cell: the image drawn at this size (points), centred in the cell, instead of the text.
    QImage image;
    QSizeF imageSize;
    std::optional<double> padding;   // the cell's own padding on every side (the row grows to fit it)
    // A cell of boxes instead of the text (when it holds at least one box).
    std::optional<SeftaPdfTileFlow> tiles;

    static SeftaPdfCell picture(QImage image, QSizeF size, std::optional<double> padding = std::nullopt)
    {
        SeftaPdfCell cell;
        cell.image = std::move(image);
        cell.imageSize = size;
        cell.padding = padding;
        return cell;
    }
};

struct SEFTA_APP_EXPORT SeftaPdfColumn
{
    QString header;
    double width = 0;   // a fixed width in points; 0 takes a share of what the fixed columns leave
    double weight = 1;  // that share, for columns without a fixed width
    SeftaPdfAlign align = SeftaPdfAlign::Center;
    std::optional<QColor> headerFill;
};

// A table whose first column lies at the right edge. Rows run on over as many pages as needed; the header row is
// repeated at the top of every page unless repeatHeader is off. A row is never split between two pages.
struct SEFTA_APP_EXPORT SeftaPdfTable
{
    QList<SeftaPdfColumn> columns;
    QList<QList<SeftaPdfCell>> rows;
    bool showHeader = true;
    bool repeatHeader = true;
    double headerSize = 9;
    double bodySize = 9;
    bool headerBold = true;
    QColor headerFill = QColor(0xE0, 0xE0, 0xE0);
    QColor borderColor = Qt::black;
    double borderWidth = 0.5;   // 0: no borders
    double paddingH = 3;
    double paddingV = 4;
    double cellSpacing = 0;     // points between neighbouring cells (boxes instead of a ruled grid)
    double cornerRadius = 0;    // rounded cells, with cellSpacing
};

// One line of a stack: a small block of lines centred on each other (a signature, a stamp box).
struct SEFTA_APP_EXPORT SeftaPdfStackLine
{
    QString text;
    SeftaPdfTextStyle style;
    double spaceBefore = 0;
};

// What lies under every page, edge to edge and stretched to the page's exact size.
class SEFTA_APP_EXPORT SeftaPdfBackground
{
public:
    enum class Kind { None, Image, TemplatePdf };

    // The background of documents whose school has no template of their type.
    static inline const QString builtinAsset = QStringLiteral("assets/images/sefta_pdf_background.png");
    static SeftaPdfBackground builtin(double opacity = 1.0);

    static SeftaPdfBackground none() { return {}; }
    // A picture drawn as the bottom layer of every page (the school template's rasterised page, or the built-in one).
    static SeftaPdfBackground image(QImage image, double opacity = 1.0);
    // PNG bytes of such a picture; throws SeftaError (format) when they do not decode.
    static SeftaPdfBackground png(const QByteArray &pngBytes, double opacity = 1.0);
    // The first page of a template PDF laid under every page as vector content (no loss of quality, one copy in the file).
    static SeftaPdfBackground templatePdf(QByteArray pdfBytes);

    Kind kind() const { return m_kind; }
    const QImage &picture() const { return m_image; }
    double opacity() const { return m_opacity; }
    const QByteArray &templateBytes() const { return m_pdf; }

private:
    Kind m_kind = Kind::None;
    QImage m_image;
    double m_opacity = 1.0;
    QByteArray m_pdf;
};

// One thing placed on a laid-out page, in points from the page's top-left corner. Tests read these to check where
// things went before anything is painted.
struct SEFTA_APP_EXPORT SeftaPdfItem
{
    enum class Kind { Text, Box, Line, Image };
    Kind kind = Kind::Text;
    QRectF rect;
    QString text;                // Text: the characters of the lines placed here

    // painting data
    QColor color = Qt::black;    // Text: the pen; Line: the stroke
    QColor fill;                 // Box: invalid for none
    QColor border;               // Box: invalid for none
    double borderWidth = 0;
    double radius = 0;
    QImage image;
    double opacity = 1.0;
    std::shared_ptr<QTextLayout> layout;
    int firstLine = 0;
    int lineCount = 0;
    double layoutTop = 0;        // Text: the layout's own y (points) of firstLine
};

struct SEFTA_APP_EXPORT SeftaPdfLaidOutPage
{
    QList<SeftaPdfItem> items;
    QList<SeftaPdfItem> textItems() const;
};

// The layout helper every producer uses: a right-to-left flow of headings, paragraphs, key/value rows, tables and
// stacks over pages of one format, in the bundled Arabic fonts, on an optional background, written to PDF bytes.
class SEFTA_APP_EXPORT SeftaPdfDocument
{
public:
    explicit SeftaPdfDocument(SeftaPdfPageFormat format = SeftaPdfPageFormat::a4());
    ~SeftaPdfDocument();
    SeftaPdfDocument(const SeftaPdfDocument &) = delete;
    SeftaPdfDocument &operator=(const SeftaPdfDocument &) = delete;

    const SeftaPdfPageFormat &format() const { return m_format; }

    // A document with a title carries an information dictionary (creator "Sefta", the title, the creation moment);
    // one without carries none.
    void setTitle(const QString &title) { m_title = title; }
    void setBackground(SeftaPdfBackground background) { m_background = std::move(background); }

    // Blocks added between these two calls are laid at the top of every page, before the page's own flow.
    void beginPageHeader();
    void endPageHeader();

    void addHeading(const QString &text, double size = 16, SeftaPdfAlign align = SeftaPdfAlign::Center);
    void addParagraph(const QString &text, const SeftaPdfTextStyle &style = {});
    // Rows of "key" (bold, at the right) and its value beside it on the left, the values lined up in one column.
    void addKeyValues(const QList<QPair<QString, QString>> &rows, const SeftaPdfTextStyle &style = {}, double rowGap = 4);
    // Two texts on one line, one at each end, optionally in a framed box (border width 0 for none).
    void addTwoEnds(const QString &right, const QString &left, const SeftaPdfTextStyle &style = {},
                    double borderWidth = 0, double padding = 0);
    void addSpace(double points);
    // Takes whatever height the blocks after it leave free on the page, so they end at the bottom of the content box.
    void addFlexibleSpace();
    // Lines centred on each other, the block placed at one side of the content box with an inset from that side.
    void addStack(const QList<SeftaPdfStackLine> &lines, SeftaPdfAlign side, double inset = 0);
    void addTable(const SeftaPdfTable &table);
    void addRule(double width = 0.5, QColor color = Qt::black, double spaceAround = 4);
    void addImage(const QImage &image, QSizeF size, SeftaPdfAlign side = SeftaPdfAlign::Center);
    void addPageBreak();

    // The pages as they will be painted. Throws SeftaError when the fonts cannot be loaded.
    QList<SeftaPdfLaidOutPage> layout() const;

    // Lays out, paints and writes the document. Throws SeftaError (fonts, a broken background template, writing).
    QByteArray toPdf() const;

    // The resolution of the writer every layout is measured against and painted on: device units are points × 10.
    static constexpr int writerResolution = 720;
    // Paints laid-out pages with a painter begun on a device of writerResolution whose pages have the format's size
    // and no margins, calling newPage before every page after the first: the picture background, then the items (a
    // template background is laid under the finished file, not painted). toPdf() paints through it; a test paints
    // the same pages on another writer to compare the two.
    void paint(QPainter &painter, const QList<SeftaPdfLaidOutPage> &pages, const std::function<void()> &newPage) const;

    struct Block;

private:
    class Engine;

    void add(Block block);

    SeftaPdfPageFormat m_format;
    QString m_title;
    SeftaPdfBackground m_background;
    QList<std::shared_ptr<Block>> m_blocks;
    QList<std::shared_ptr<Block>> m_headerBlocks;
    bool m_inHeader = false;
};
