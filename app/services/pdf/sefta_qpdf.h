#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QPDF;
class QPDFObjectHandle;

// The small layer between our PDF code and libqpdf. Every PDF that comes from outside (templates, uploads) is opened
// here: library errors become SeftaError, encrypted files are refused, and nothing walks the object graph recursively.
namespace SeftaQpdf {

// An opened document together with the bytes it reads from (libqpdf reads lazily, so they must live as long).
struct SEFTA_APP_EXPORT Document
{
    Document();
    ~Document();
    QByteArray bytes;
    std::unique_ptr<QPDF> pdf;
};

struct SEFTA_APP_EXPORT OpenMessages
{
    QString damaged;    // the file cannot be read as a PDF
    QString encrypted;  // the file is encrypted (with or without a password to open it)
};

// Opens untrusted bytes. Throws SeftaError (state) with the damaged or the encrypted message.
SEFTA_APP_EXPORT std::unique_ptr<Document> open(const QByteArray &bytes, const OpenMessages &messages);

// Writes the whole document anew into memory: object streams, every unfiltered stream deflated at the best level.
// The progress callback (0–100) is called from the writing thread. Throws SeftaError (state) on a library error.
SEFTA_APP_EXPORT QByteArray write(QPDF &pdf, const std::function<void(int)> &progress = {},
                                  bool compressUnfiltered = true);

// Copies an object of another document, and everything it refers to, into dest; returns the copy. Works with an
// explicit stack, so an arbitrarily long chain of references cannot exhaust the thread's stack.
SEFTA_APP_EXPORT QPDFObjectHandle copyForeign(QPDF &dest, QPDFObjectHandle foreign);

// Turns a library exception into our error with the given message, keeping the library's text for the log.
[[noreturn]] SEFTA_APP_EXPORT void rethrowAs(const QString &message);

} // namespace SeftaQpdf
