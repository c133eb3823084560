#include "services/students/class_list_pdf_reader.h"

#include "core/sefta_error.h"
#include "core/digits.h"

#include <poppler-qt6.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kEmpty = QStringLiteral("الملف فارغ");
const QString kNotPdf = QStringLiteral("الملف ليس ملف PDF");
const QString kDamaged = QStringLiteral("ملف PDF تالف أو غير صالح");
const QString kLocked = QStringLiteral("ملف PDF محمي بكلمة مرور؛ أزل الحماية ثم أعد المحاولة");

// Gaps between boxes, as shares of the line height: wider than kSpaceGap is a blank between words, wider than
// kCellGap the space between two table cells. A missing lam-alef box (see restoreLamAlef) leaves a gap of
// kLostLigatureMin to kLigatureGap, unless the gap is a whole number of the line's blanks.
constexpr qreal kSpaceGap = 0.06;
constexpr qreal kCellGap = 0.6;
constexpr qreal kLostLigatureMin = 0.30;
constexpr qreal kLigatureGap = 0.42;
// The name of God drawn as one glyph for lam, lam and heh that no character names leaves, after its alef, a gap of
// kLostNameMin to kLostNameBlank (kLostNameBlank to kLostNameMax with the blank after the name).
constexpr qreal kLostNameMin = 0.45;
constexpr qreal kLostNameBlank = 0.60;
constexpr qreal kLostNameMax = 0.80;

bool isRtlLetter(char32_t u)
{
    return (u >= 0x0590 && u <= 0x08FF && !digits::isArabicIndic(u)
            && !(u >= 0x064B && u <= 0x065F))
        || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFC);
}

bool isMark(char16_t u)
{
    return (u >= 0x064B && u <= 0x065F) || u == 0x0670;
}

bool isDirectionControl(char16_t u)
{
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)
        || u == 0x061C;
}

enum class Kind { Rtl, Ltr, Neutral };

Kind kindOf(const QString &text)
{
    bool ltr = false;
    for (const QChar c : text) {
        if (isRtlLetter(c.unicode()))
            return Kind::Rtl;
        if (c.isLetterOrNumber())
            ltr = true;
    }
    return ltr ? Kind::Ltr : Kind::Neutral;
}

// Presentation forms tell how a letter joins: initial and medial forms join the next letter, final and medial
// forms the previous one.
bool joinsNext(QChar c)
{
    const QChar::Decomposition tag = c.decompositionTag();
    return tag == QChar::Initial || tag == QChar::Medial || c.unicode() == 0x0640;
}

bool joinsPrevious(QChar c)
{
    const QChar::Decomposition tag = c.decompositionTag();
    return tag == QChar::Final || tag == QChar::Medial || c.unicode() == 0x0640;
}

QChar lastLetter(const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (!isMark(text.at(i).unicode()))
            return text.at(i);
    }
    return QChar();
}

QChar firstLetter(const QString &text)
{
    for (const QChar c : text) {
        if (!isMark(c.unicode()))
            return c;
    }
    return QChar();
}

struct Item
{
    QString text;
    QRectF box;
    Kind kind = Kind::Neutral;
    bool spaceBefore = false;
    qreal gap = 0; // the gap to the item before, as a share of the line height
};

// Folds presentation forms and removes direction controls; the result is trimmed.
QString finish(const QString &raw)
{
    QString text = raw.normalized(QString::NormalizationForm_KC);
    text.removeIf([](QChar c) { return isDirectionControl(c.unicode()); });
    return text.trimmed();
}

bool isPresentationForm(QChar c)
{
    return c.unicode() >= 0xFB50 && c.unicode() <= 0xFEFC;
}

bool isArabicLetter(QChar c)
{
    return (c.unicode() >= 0x0621 && c.unicode() <= 0x064A) || isPresentationForm(c);
}

// The letter a presentation form stands for (the letter itself otherwise).
QChar baseLetter(QChar c)
{
    if (!isPresentationForm(c))
        return c;
    const QString decomposition = c.decomposition();
    return decomposition.isEmpty() ? c : decomposition.at(0);
}

// Letters that never join the letter after them (alef and its forms, dal, thal, ra, zain, waw, ta marbuta,
// alef maksura, hamza).
bool neverJoinsNext(QChar c)
{
    switch (baseLetter(c).unicode()) {
    case 0x0621: case 0x0622: case 0x0623: case 0x0624: case 0x0625: case 0x0627: case 0x0629: case 0x062F:
    case 0x0630: case 0x0631: case 0x0632: case 0x0648: case 0x0649: case 0x0671:
        return true;
    default:
        return false;
    }
}

// Some writers map each glyph to its presentation form but give the lam-alef ligature no text, so the
// ligature's box is missing. Two traces are left and are repaired here, on the items of an Arabic cell in
// reading order:
//  - a letter in a form that joins the next letter, followed by a letter that does not join back (or by a
//    blank, or by nothing): the joining partner was the ligature;
//  - in a cell drawn with presentation forms, after a letter that never joins forward, a gap before a letter
//    that does not join back, wider than two blanks, no wider than the ligature and not a whole number of
//    the line's blanks (spaceWidth, 0 when the line has none).
// The gap that the missing box leaves is not taken for a blank.
void restoreLamAlef(QList<Item> &items, bool presentationForms, qreal spaceWidth)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].kind != Kind::Rtl)
            continue;
        const QChar before = lastLetter(items[i].text);
        if (before.isNull() || !isArabicLetter(before))
            continue;
        qsizetype j = i + 1; // the next item that holds a letter (marks can be boxes of their own)
        while (j < items.size() && firstLetter(items[j].text).isNull())
            ++j;
        const QChar after = j < items.size() ? firstLetter(items[j].text) : QChar();
        const qreal gap = j < items.size() ? items[j].gap : 0;
        if (joinsNext(before)) {
            if (!after.isNull() && gap <= kSpaceGap && joinsPrevious(after))
                continue;
            items[i].text.append(QStringLiteral("لا"));
            if (j < items.size())
                items[j].spaceBefore = gap > kLigatureGap;
            continue;
        }
        if (!presentationForms || after.isNull() || !isArabicLetter(after) || joinsPrevious(after)
            || !neverJoinsNext(before) || gap < kLostLigatureMin || gap > kLigatureGap)
            continue;
        if (spaceWidth > 0) {
            const qreal blanks = std::round(gap / spaceWidth);
            if (blanks >= 1 && std::abs(gap - blanks * spaceWidth) <= 0.1 * spaceWidth)
                continue;
        }
        items[i].text.append(QStringLiteral("لا"));
        items[j].spaceBefore = false;
    }
}

// The letters of the word that item `last` ends (from the item after the last blank before it), marks left out.
QString wordEndingAt(const QList<Item> &line, qsizetype last)
{
    QString word;
    for (qsizetype i = last; i >= 0; --i) {
        QString text = line.at(i).text;
        text.removeIf([](QChar c) { return isMark(c.unicode()); });
        word.prepend(text);
        if (line.at(i).spaceBefore || i == 0 || line.at(i).gap > kCellGap)
            break;
    }
    return word;
}

// Whether a word drawn with presentation forms is the alef that begins the name of God, left alone when the name's
// glyph has no text: the alef alone ("الله" after a blank), after a one-letter prefix ("بالله", "والله", "فالله",
// "تالله"), or alone after a letter that never joins the next ("عبدالله").
bool isAlefOfLostName(const QString &word)
{
    if (word.isEmpty() || baseLetter(word.back()) != QChar(0x0627))
        return false;
    if (word.size() == 1)
        return true;
    const QChar before = word.at(word.size() - 2);
    if (word.size() == 2) {
        switch (baseLetter(before).unicode()) {
        case 0x0628: case 0x0648: case 0x0641: case 0x062A:
            return true;
        default:
            break;
        }
    }
    // An alef in its isolated form after a letter that does not join it.
    const char16_t alef = word.back().unicode();
    return (alef == 0x0627 || alef == 0xFE8D) && neverJoinsNext(before) && isArabicLetter(before);
}

// Some writers give the name of God, drawn as one glyph after its alef, no text: the alef is followed by a gap of the
// glyph's width (and a blank), or ends the cell alone. The name is put back on the items of one line in reading order,
// before the line is cut into cells, so the gap does not split the cell.
void restoreLostName(QList<Item> &line)
{
    const bool presentationForms = std::any_of(line.cbegin(), line.cend(), [](const Item &item) {
        return std::any_of(item.text.cbegin(), item.text.cend(), isPresentationForm);
    });
    if (!presentationForms)
        return;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].kind != Kind::Rtl || !isAlefOfLostName(wordEndingAt(line, i)))
            continue;
        const bool last = i + 1 >= line.size();
        const qreal gap = last ? 0 : line[i + 1].gap;
        if (!last && gap >= kLostNameMin && gap <= kLostNameMax) {
            line[i].text.append(QStringLiteral("لله"));
            line[i + 1].gap = gap > kLostNameBlank ? kSpaceGap * 2 : 0;
            line[i + 1].spaceBefore = gap > kLostNameBlank;
        } else if ((last || gap > kCellGap) && wordEndingAt(line, i).size() == 1) {
            // A lone alef at the end of a cell is no word of its own.
            line[i].text.append(QStringLiteral("لله"));
        }
    }
}

// Glyph-mapped text of a right-to-left run names the mirrored glyph: "(" for a ")" that was typed.
QString mirrored(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.hasMirrored())
            c = c.mirroredChar();
    }
    return out;
}

// One cell of an Arabic line: items in visual right-to-left order; left-to-right runs are turned back.
QString rtlCellText(QList<Item> items, qreal spaceWidth)
{
    const bool presentationForms = std::any_of(items.cbegin(), items.cend(), [](const Item &item) {
        return std::any_of(item.text.cbegin(), item.text.cend(), isPresentationForm);
    });
    restoreLamAlef(items, presentationForms, spaceWidth);
    QString out;
    qsizetype i = 0;
    while (i < items.size()) {
        if (items[i].kind == Kind::Ltr) {
            // A left-to-right run: L items and the neutrals between them.
            qsizetype end = i;
            for (qsizetype k = i; k < items.size() && items[k].kind != Kind::Rtl; ++k) {
                if (items[k].kind == Kind::Ltr)
                    end = k;
            }
            if (items[i].spaceBefore && !out.isEmpty())
                out.append(QLatin1Char(' '));
            for (qsizetype k = end; k >= i; --k) {
                out.append(items[k].text);
                if (k > i && items[k].spaceBefore)
                    out.append(QLatin1Char(' '));
            }
            i = end + 1;
            continue;
        }
        if (items[i].spaceBefore && !out.isEmpty())
            out.append(QLatin1Char(' '));
        out.append(presentationForms ? mirrored(items[i].text) : items[i].text);
        ++i;
    }
    return finish(out);
}

QString ltrCellText(const QList<Item> &items)
{
    QString out;
    for (const Item &item : items) {
        if (item.spaceBefore && !out.isEmpty())
            out.append(QLatin1Char(' '));
        out.append(item.text);
    }
    return finish(out);
}

qreal medianHeight(const QList<Item> &items)
{
    QList<qreal> heights;
    heights.reserve(items.size());
    for (const Item &item : items)
        heights.append(item.box.height());
    std::sort(heights.begin(), heights.end());
    return heights.isEmpty() ? 0 : heights.at(heights.size() / 2);
}

void appendLine(QList<Item> line, QList<ClassListPdfCell> &out, int page, int lineIndex)
{
    const bool rtl = std::any_of(line.cbegin(), line.cend(), [](const Item &item) { return item.kind == Kind::Rtl; });
    std::stable_sort(line.begin(), line.end(), [rtl](const Item &a, const Item &b) {
        return rtl ? a.box.right() > b.box.right() : a.box.left() < b.box.left();
    });
    const qreal height = std::max<qreal>(medianHeight(line), 1.0);

    // The width of one blank on this line: the median of the gaps that are one blank wide.
    QList<qreal> blanks;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const qreal gap = (rtl ? line[i - 1].box.left() - line[i].box.right() : line[i].box.left() - line[i - 1].box.right()) / height;
        if (gap > kSpaceGap && gap < kLostLigatureMin * 0.7)
            blanks.append(gap);
    }
    std::sort(blanks.begin(), blanks.end());
    const qreal spaceWidth = blanks.isEmpty() ? 0 : blanks.at(blanks.size() / 2);

    // The gaps between neighbours, before the cells are cut.
    for (qsizetype i = 1; i < line.size(); ++i) {
        const Item &previous = line.at(i - 1);
        const qreal gap = rtl ? previous.box.left() - line[i].box.right() : line[i].box.left() - previous.box.right();
        line[i].gap = gap / height;
        line[i].spaceBefore = line[i].gap > kSpaceGap && line[i].gap <= kCellGap;
    }
    if (rtl)
        restoreLostName(line);

    QList<Item> cell;
    auto flush = [&]() {
        if (cell.isEmpty())
            return;
        const QString text = rtl ? rtlCellText(cell, spaceWidth) : ltrCellText(cell);
        QRectF box;
        for (const Item &item : cell)
            box = box.isNull() ? item.box : box.united(item.box);
        if (!text.isEmpty())
            out.append({text, page, lineIndex, box});
        cell.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        Item item = line.at(i);
        if (i > 0 && item.gap > kCellGap) {
            item.spaceBefore = false;
            flush();
        }
        cell.append(item);
    }
    flush();
}

} // namespace

QStringList ClassListPdfReader::linesFromBoxes(const QList<ClassListTextBox> &boxes)
{
    QStringList out;
    for (const ClassListPdfCell &cell : cellsFromBoxes(boxes, 0))
        out.append(cell.text);
    return out;
}

QList<ClassListPdfCell> ClassListPdfReader::cellsFromBoxes(const QList<ClassListTextBox> &boxes, int page)
{
    QList<Item> items;
    items.reserve(boxes.size());
    for (const ClassListTextBox &box : boxes) {
        QString text = box.text;
        text.removeIf([](QChar c) { return isDirectionControl(c.unicode()); });
        if (text.trimmed().isEmpty() || !box.box.isValid())
            continue;
        items.append({text, box.box, kindOf(text), false, 0});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.box.center().y() < b.box.center().y(); });

    QList<ClassListPdfCell> out;
    QList<Item> line;
    int lineIndex = 0;
    qreal lineCentre = 0;
    qreal lineHeight = 0;
    for (const Item &item : items) {
        const qreal tolerance = 0.35 * std::max(lineHeight, item.box.height());
        if (!line.isEmpty() && item.box.center().y() - lineCentre > tolerance) {
            appendLine(line, out, page, lineIndex++);
            line.clear();
        }
        if (line.isEmpty()) {
            lineCentre = item.box.center().y();
            lineHeight = item.box.height();
        }
        line.append(item);
    }
    if (!line.isEmpty())
        appendLine(line, out, page, lineIndex);
    return out;
}

QList<qsizetype> ClassListPdfReader::columnBelow(const QList<ClassListPdfCell> &cells, qsizetype header)
{
    QList<qsizetype> out;
    if (header < 0 || header >= cells.size())
        return out;
    const ClassListPdfCell &title = cells.at(header);
    // The header row of each page: the cells on the line of the header text there (the first page's row for pages
    // that do not repeat it). Each row is kept with the index of its header cell.
    struct Row
    {
        QList<qsizetype> cells;
        qsizetype header = -1;
    };
    QHash<int, Row> rows;
    for (qsizetype i = header; i < cells.size(); ++i) {
        const ClassListPdfCell &cell = cells.at(i);
        if ((i == header || (cell.page > title.page && cell.text == title.text)) && !rows.contains(cell.page)) {
            Row row;
            row.header = i;
            for (qsizetype k = 0; k < cells.size(); ++k) {
                if (cells.at(k).page == cell.page && cells.at(k).line == cell.line)
                    row.cells.append(k);
            }
            rows.insert(cell.page, row);
        }
    }
    const Row *current = &rows[title.page];
    for (qsizetype i = header + 1; i < cells.size(); ++i) {
        const ClassListPdfCell &cell = cells.at(i);
        if (rows.contains(cell.page))
            current = &rows[cell.page];
        if (current->cells.contains(i))
            continue; // the header row itself
        if (cell.page == cells.at(current->header).page && cell.line <= cells.at(current->header).line)
            continue; // above the repeated header: the page's own furniture
        qsizetype best = -1;
        qreal bestOverlap = 0;
        qreal bestDistance = 0;
        for (qsizetype k : current->cells) {
            const QRectF &box = cells.at(k).box;
            const qreal overlap = std::min(box.right(), cell.box.right()) - std::max(box.left(), cell.box.left());
            const qreal distance = std::abs(box.center().x() - cell.box.center().x());
            if (best < 0 || (overlap > 0 && overlap > bestOverlap) || (bestOverlap <= 0 && overlap <= 0 && distance < bestDistance)) {
                best = k;
                bestOverlap = std::max<qreal>(overlap, 0);
                bestDistance = distance;
            }
        }
        if (best == current->header)
            out.append(i);
    }
    return out;
}

QStringList ClassListPdfReader::lines(const QByteArray &bytes)
{
    QStringList out;
    for (const ClassListPdfCell &cell : cells(bytes))
        out.append(cell.text);
    return out;
}

QList<ClassListPdfCell> ClassListPdfReader::cells(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw SeftaError::format(kEmpty);
    const qsizetype signature = bytes.indexOf("%PDF-");
    if (signature < 0 || signature > 1024)
        throw SeftaError::format(kNotPdf);

    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        throw SeftaError::format(kDamaged);
    if (document->isLocked())
        throw SeftaError::format(kLocked);

    const int pageCount = document->numPages();
    if (pageCount <= 0)
        throw SeftaError::format(kDamaged);
    QList<ClassListPdfCell> out;
    for (int i = 0; i < pageCount; ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        QList<ClassListTextBox> boxes;
        for (const std::unique_ptr<Poppler::TextBox> &box : page->textList())
            boxes.append({box->text(), box->boundingBox()});
        out.append(cellsFromBoxes(boxes, i));
    }
    return out;
}
