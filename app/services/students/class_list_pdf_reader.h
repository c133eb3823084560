#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

// One piece of text that the PDF library found on a page, with its box in points (origin top left).
struct SEFTA_APP_EXPORT ClassListTextBox
{
    QString text;
    QRectF box;
};

// One cell of a printed line (see below): its text, the page (0-based), the printed line on that page (0-based,
// top to bottom) and the box its text covers in points.
struct SEFTA_APP_EXPORT ClassListPdfCell
{
    QString text;
    int page = 0;
    int line = 0;
    QRectF box;
};

// Reads the text of a class-list PDF as lines, rebuilt from the positioned text boxes of every page.
//
// Boxes whose vertical centres agree form one printed line. A line that holds Arabic is read right to left
// (runs of digits and Latin text inside it keep their left-to-right order); blanks come from the gaps between
// boxes, and a gap wider than a few blanks (the space between two table columns) ends one cell and starts the
// next, so each table cell is a line of its own. Text is given in logical order with the Arabic presentation
// forms folded back to letters (compatibility normalisation) and direction marks removed. Writers that give
// the lam-alef ligature no text leave a broken joining in the boxes; where the letter before the gap still
// joins forward, the lost "لا" is put back.
//
// Every failure is a SeftaError of kind Format with an Arabic message (not a PDF, damaged, locked by a
// password); the document is closed on every path.
class SEFTA_APP_EXPORT ClassListPdfReader
{
public:
    // The lines of all pages, in page order, top to bottom, and within a printed line in reading order.
    static QStringList lines(const QByteArray &bytes);

    // The lines that one page's boxes make (the rule above); public for the tests of the line rules.
    static QStringList linesFromBoxes(const QList<ClassListTextBox> &boxes);

    // The same lines as cells with their place: all pages, in the order of lines().
    static QList<ClassListPdfCell> cells(const QByteArray &bytes);
    static QList<ClassListPdfCell> cellsFromBoxes(const QList<ClassListTextBox> &boxes, int page);

    // The indexes of the cells below cells[header] that stand in the header's column, as a spreadsheet's column:
    // each cell belongs to the title of its page's header row (the header and the cells printed on its line; a later
    // page that repeats the header uses its own row) that it overlaps most across the page, or, overlapping none,
    // the nearest one. A header alone on its line makes one column of everything below it.
    static QList<qsizetype> columnBelow(const QList<ClassListPdfCell> &cells, qsizetype header);
};
