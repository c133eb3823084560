#pragma once

#include "class_list_fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes class lists as PDF files the way the program prints its lists: A4, right to left, Noto Naskh Arabic,
// a table with the numbering column at the right edge, grid lines, the header row repeated on every page.
class PdfFixture
{
public:
    // The path of the Noto Naskh Arabic regular face (found through fontconfig); empty when it is missing.
    static QString naskhFontPath();

    // The table; a new page starts after every rowsPerPage rows.
    static QByteArray classListTable(const QList<ClassListRow> &rows, int rowsPerPage = 100);

    // One line of text per entry, each drawn as one right-to-left run.
    static QByteArray textLines(const QStringList &lines);

    // The same document encrypted with qpdf (AES-256); an empty user password makes a file that opens without one.
    static QByteArray encrypted(const QByteArray &pdf, const char *userPassword, const char *ownerPassword);
};
